#pragma once

#include "NotificationCenter.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

class QMenu;

namespace quorvel {
class EditTransactionViewController;
class EquityViewController;
class MainWindow;
class PortfolioViewController;
} // namespace quorvel

namespace quorvel::test {

class FakeYahooServer;

// A part of a picture that must show data: a widget, and how many distinct colours it must hold at least
// (a drawn text or line brings its anti-aliasing shades; an empty table or chart has two or three).
struct Expect {
    QPointer<QWidget> widget;
    QString what;
    int minimumColours = 8;
};

// The walk's pictures and what it found wrong in them. Pictures are numbered in the order taken and listed
// in index.txt and index.html; a walk that continues an earlier one (the offline part after the online one)
// numbers on from the earlier index and keeps its failures in the page. Main thread only.
class Tour {
public:
    // The server whose requests are waited on, if any; a walk without one waits on the requests reported
    // to the network-activity monitor alone.
    Tour(QString directory, FakeYahooServer* server, bool continuesEarlierWalk);
    ~Tour();

    // Waits until no request has come for a while (the views' requests answered and applied) and no view
    // says it is still loading.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(400),
                std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Keeps a picture of the top-level window (and what lies over it on screen) and checks its data and texts,
    // and, when it shows a portfolio's holdings, that they add up to the header.
    void shoot(const QString& name, const QString& title, QWidget* target, const std::vector<Expect>& expects = {});
    // Keeps a picture of an area of the screen, checks its data and returns the picture.
    QImage shootArea(const QString& name, const QString& title, const QRect& area, const std::vector<Expect>& expects);
    // A chart of the window with no point to draw shows its no-data text alone, not axes scaled to nothing.
    void checkChartsWithoutPoints(const QImage& picture, const QRect& area, QWidget* window);
    // Texts that never belong on screen: a number that is not one, the generic currency sign, the code XXX
    // ("no currency", the placeholder of an equity whose currency is not known yet), a date in the first
    // millennium (the calendar's first day, "January 1, 1", standing for a missing date, or the like).
    void checkTexts(QWidget* window);

    // Every tab of the portfolio pane, its chart and its table. Names the pictures PREFIX-<tab>.
    void shootPortfolioTabs(MainWindow* window, const QString& prefix, const QString& workspace,
                            bool expectsValues = true);
    // The holdings rows of the pane's portfolio add up to the total value its header shows, within the
    // rounding of the rows to the currency's minor units, and the chart of all assets ends at that total. A header
    // that cannot value the portfolio (a held equity without a recent price) has no total to add up to; a range
    // ending before today holds other holdings.
    void checkHoldingsAddUp(PortfolioViewController* pane);
    // The net-deposits line of the pane's chart stands on every day at what the ledger has deposited up to that day,
    // converted at the day's rates as the chart converts it (a currency without a rate that day counts nothing).
    // Returns how many days it held to the ledger.
    int checkNetDeposits(PortfolioViewController* pane);
    // The source list's row of the pane's portfolio shows the value the header shows.
    void checkSourceListRow(MainWindow* window, PortfolioViewController* pane);
    // What the transaction editor's equity pop-up or search box shows is the equity the editor holds.
    void checkEditorEquity(EditTransactionViewController* editor);

    // Notes a failure of the last picture, or of the named one.
    void fail(const QString& message);
    void fail(const QString& file, const QString& message);

    // index.txt (file, tab, title per line), failures.txt and index.html (the pictures with their titles,
    // then every failure).
    void writeIndex() const;

    int pictureCount() const { return m_count; }
    const QStringList& failures() const { return m_failures; }

    // The panes of a workspace window; null when it shows none.
    static PortfolioViewController* portfolioPane(MainWindow* window);
    static EquityViewController* equityPane(MainWindow* window);
    // Where the walk shows a workspace window: at the top left, at the default size, in front.
    static void placeWindow(MainWindow* window);

    // Whether a visible view says it is still loading its data.
    static bool isLoading();

private:
    size_t requestsSeen() const;

    QString m_directory;
    FakeYahooServer* m_server;
    std::shared_ptr<std::atomic<size_t>> m_activity = std::make_shared<std::atomic<size_t>>(0);
    NotificationCenter::ObserverToken m_activityWatch;
    int m_count = 0;
    std::vector<std::pair<QString, QString>> m_index;
    QStringList m_earlierFailures;
    QStringList m_failures;
};

template <typename T> T* findChild(QWidget* parent)
{
    return parent ? parent->findChild<T*>() : nullptr;
}

// Opens the workspace window's menu of that title below the menu bar; null when there is none.
QMenu* openMenu(QMainWindow* window, const QString& title);
// The item of the window's menu whose title is given (without its mnemonic mark); null when there is none.
QAction* menuAction(QMainWindow* window, const QString& menuTitle, const QString& itemTitle);

} // namespace quorvel::test
