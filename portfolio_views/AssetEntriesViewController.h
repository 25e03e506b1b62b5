#pragma once

#include "Calendar.h"
#include "CurrentPortfolioHaving.h"
#include "Date.h"
#include "Decimal.h"
#include "PortfolioAsset.h"
#include "PortfolioDataSlice.h"

#include <memory>
#include <optional>
#include <vector>

#include <QStringList>
#include <QVariant>
#include <QWidget>

class QLabel;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace quorvel {

class AssetEntriesTableModel;
struct YearMonthDay;

// A tab of the portfolio pane that lists some of the slice's asset entries in a table under a title line: the
// holdings and the realised-gains tab. It keeps the slice the pane hands over and the entries the tab lists;
// a subclass reads each entry's figures from the slice, makes the cells of its columns from them, names its
// exporter and redraws the rest in reloadViews(). The table is told of the entries and figures that changed
// with each new slice, and formats a row again only then. Main thread only.
class AssetEntriesViewController : public QWidget, public CurrentPortfolioHaving {
    Q_OBJECT

public:
    // A column of the table: the identifier its cells are asked by and the header's title.
    struct TableColumn {
        QString identifier;
        QString title;
    };

    ~AssetEntriesViewController() override;

    QLabel* titleLabel() const { return m_titleLabel; }
    const PortfolioDataSlice& currentData() const { return m_currentData; }
    const std::vector<PortfolioAsset>& assetEntries() const { return m_assetEntries; }

    // Keeps the slice and the entries the tab lists, then redraws. The reason is ignored. While the slice's
    // snapshots are pending the tab lists nothing and its table says that it is loading.
    void updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason& reason) final;
    // A new exporter over the slice; null while the slice has no portfolio.
    std::shared_ptr<ExportBroker> exportBroker() const final;

    // The value of a cell: the entry's attributed title in the first column, the name, else an AttributedText, a
    // QString or a share count as its plain decimal text; an invalid QVariant for an empty cell, an unknown column or
    // while the slice has no portfolio.
    QVariant cellValue(const QString& columnIdentifier, int row) const;

    // The decimals an entry's cells are made of, read from the slice; entries with equal figures show equal cells.
    using Figures = std::vector<std::optional<Decimal>>;

protected:
    // Which of the slice's entries the tab lists: those held on the range's last day (cash, then equities),
    // or the equities traded in the range.
    enum class Listing { heldAssets, tradedEquities };

    // The identifiers of the columns, in their order.
    static QStringList identifiers(const std::vector<TableColumn>& columns);
    // Whether the column is one of the identifiers and shows numbers (every column but the first, the name).
    static bool isNumericColumn(const QString& columnIdentifier, const QStringList& columnIdentifiers);

    // The title line above an empty layout; the subclass adds its content and calls reloadViews().
    AssetEntriesViewController(const std::vector<TableColumn>& columns, Listing listing, QWidget* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The titles of the table's columns, in their order.
    const QStringList& columnTitles() const { return m_columnTitles; }

    // Places the content below the title line, taking the height that is left.
    void addContent(QWidget* content);
    // Shows the entries in the table the way the tabs do: whole rows selected, no row headers or grid, the cells
    // drawn by a TextTableCellDelegate, the columns as wide as their titles and the amounts they show (the name
    // gives way first).
    void setUpTable(QTableView* table);

    // The calendar of the slice's portfolio manager; nothing without a portfolio or a manager.
    std::optional<Calendar> managerCalendar() const;
    // The start of the day, its day number moved by the offset (the calendar carries out-of-range days into the
    // neighbouring month); nothing where the calendar has no such day.
    static std::optional<Date> startOfDay(const YearMonthDay& day, const Calendar& calendar, int64_t dayOffset = 0);
    // "March 1, 2024 (yesterday)": the day's long date and how far it lies from today.
    static QString dayFromToday(Date day, Date today, const Calendar& calendar);

    // The title line's text for the slice; it may speak of today ("Current holdings", "as of today").
    virtual QString titleText() const = 0;
    // Shows titleText() in the title line, and shows it again once the day has changed in the manager's calendar:
    // a tab left open over midnight does not call yesterday today.
    void updateTitle();

    // Redraws what the tab shows besides the table.
    virtual void reloadViews() = 0;
    virtual std::shared_ptr<ExportBroker> makeExportBroker() const = 0;
    // The entry's figures in the current slice.
    virtual Figures entryFigures(const PortfolioAsset& entry) const = 0;
    // The value of the entry's cell in the column at the position (never the first), as cellValue() answers it,
    // made from the entry's figures.
    virtual QVariant entryValue(int column, const PortfolioAsset& entry, const Figures& figures) const = 0;

private:
    friend class AssetEntriesTableModel;

    // Wakes at the next start of day after the titled one (at least once a minute, as a timer may oversleep a
    // suspended machine or a changed clock) and writes the title again when the day has changed.
    void armDayTimer(const Calendar& calendar, Date now);
    void dayTimerFired();

    QStringList m_columnIdentifiers;
    QStringList m_columnTitles;
    Listing m_listing;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_titleLabel = nullptr;
    QTimer* m_dayTimer = nullptr;
    std::optional<Date> m_titledDay; // the start of the day on which the title was written
    PortfolioDataSlice m_currentData;
    std::vector<PortfolioAsset> m_assetEntries;
    AssetEntriesTableModel* m_tableModel = nullptr;
    QLabel* m_loadingLabel = nullptr; // over the table's rows
    Currency m_shownCurrency;         // the primary currency of the portfolio the table shows
};

} // namespace quorvel
