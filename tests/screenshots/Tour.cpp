/*
 * Takes numbered screenshots of the application's windows and checks what they show, collecting
 * every failure for a final index. A Tour counts network activity, from a fake quote server's log
 * and from activity notifications, so settle can wait until requests stop and no view says it is
 * loading. shoot and shootArea save a PNG under a running number, record its title, check the
 * listed widgets for blankness, and then run checks for texts, charts, holdings totals,
 * source-list values and net deposits on portfolio panes. fail records a message against a file
 * name. writeIndex writes index.txt, failures.txt and index.html, and the constructor can read
 * those first two back to continue an earlier walk's numbering.
 */
#include "Tour.h"

#include "AssetEntriesViewController.h"
#include "CombinedChartView.h"
#include "Decimal.h"
#include "EditTransactionViewController.h"
#include "EquityComboBoxDataSource.h"
#include "EquityViewController.h"
#include "EventLoop.h"
#include "FakeYahooServer.h"
#include "LineChartDataSet.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "MoneyChartView.h"
#include "NetworkActivityDidOccur.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioSourceTableCellView.h"
#include "PortfolioViewController.h"
#include "RenderedView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

using namespace std::chrono_literals;

namespace quorvel::test {

namespace {

// What the window's visible widgets show as text, with the class of the widget that shows it: labels,
// buttons, fields, pop-ups, the rows of tables and the tick labels of charts.
std::vector<std::pair<QString, QString>> visibleTexts(QWidget* window)
{
    // The window is added to its own children, so its own text is checked too; findChildren
    // searches all descendants.
    std::vector<std::pair<QString, QString>> texts;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        // isVisible is false for a widget under a hidden ancestor, so the texts of hidden pages
        // are skipped.
        if (!widget->isVisible())
            continue;
        const QString where = QString::fromLatin1(widget->metaObject()->className());
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.emplace_back(where, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.emplace_back(where, button->text());
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            texts.emplace_back(where, field->text());
        else if (auto* popUp = qobject_cast<QComboBox*>(widget))
            texts.emplace_back(where, popUp->currentText());
        else if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QAbstractItemModel& model = *view->model();
            // At most 100 rows of each model are read, with every column of those rows.
            for (int row = 0; row < std::min(model.rowCount(), 100); ++row)
                for (int column = 0; column < model.columnCount(); ++column)
                    texts.emplace_back(where, model.data(model.index(row, column)).toString());
        } else if (auto* plot = qobject_cast<QCustomPlot*>(widget)) {
            // A chart without a point draws its no-data text, not its axes.
            if (auto* chart = qobject_cast<CombinedChartView*>(plot); chart && !chart->hasEntries())
                continue;
            // Only axes that are visible and draw tick labels contribute texts.
            for (QCPAxisRect* rect : plot->axisRects())
                for (QCPAxis* axis : rect->axes())
                    if (axis->visible() && axis->tickLabels())
                        for (const QString& label : axis->tickVectorLabels())
                            texts.emplace_back(where, label);
        }
    }
    return texts;
}

// Counts the distinct pixel colours inside rect and stops adding at 256, so the result runs from
// 0, for an empty rect, to 256.
int distinctColours(const QImage& picture, const QRect& rect)
{
    std::set<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right() && colours.size() < 256; ++x)
            colours.insert(picture.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The amount a money text of the walk's locale (en_US) shows: "$1,234.56", "-$3.10" or "($3.10)"; nothing
// for a text without digits ("⚠️", an empty cell).
std::optional<Decimal> moneyAmount(const QString& text)
{
    QString digits;
    // Only digits and dots are kept, so "$1,234.56" becomes "1234.56" and "($3.10)" becomes
    // "3.10".
    for (const QChar c : text)
        if (c.isDigit() || c == u'.')
            digits.append(c);
    if (digits.isEmpty())
        return std::nullopt;
    const auto amount = Decimal::parse(digits);
    if (!amount)
        return std::nullopt;
    // The sign comes from the whole text: a parenthesis, a hyphen or a minus sign anywhere makes
    // the amount negative.
    const bool negative = text.contains(u'(') || text.contains(u'-') || text.contains(u'\u2212');
    return negative ? -*amount : *amount;
}

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Empty lines are dropped, including the one after a final newline.
    lines.removeAll(QString());
    return lines;
}

} // namespace

// The activity observer captures m_activity rather than this, and counts each notification on
// whatever thread reports it.
Tour::Tour(QString directory, FakeYahooServer* server, bool continuesEarlierWalk)
    : m_directory(std::move(directory)), m_server(server)
{
    // Reported on the thread that makes the request.
    m_activityWatch = NetworkActivityDidOccur::observe(
        nullptr, [activity = m_activity](const NetworkActivityDidOccur&) { ++*activity; });
    // A fresh walk starts with no index entries and numbering at zero.
    if (!continuesEarlierWalk)
        return;
    for (const QString& line : readLines(QDir(m_directory).filePath(QStringLiteral("index.txt")))) {
        const auto fields = line.split(u'\t');
        // Each index line is "file<TAB>title"; a line without a tab gets an empty title.
        m_index.push_back({fields.value(0), fields.value(1)});
    }
    // Numbering continues from the earlier walk, so with 12 entries already recorded the next
    // picture is numbered 13 and no earlier file is overwritten.
    m_count = static_cast<int>(m_index.size());
    // Earlier failures are kept so writeIndex writes them back ahead of this walk's.
    m_earlierFailures = readLines(QDir(m_directory).filePath(QStringLiteral("failures.txt")));
}

Tour::~Tour() = default;

size_t Tour::requestsSeen() const
{
    // Only changes in this sum matter to settle, so the two sources are simply added.
    return (m_server ? m_server->log().size() : 0) + m_activity->load();
}

// Polls every 25 ms. Each new request restarts the quiet period, and the loop stops once the quiet
// period has passed with no loading label, or at the limit. For example, with quiet at 100 ms and
// a request seen at 60 ms, the loop cannot stop before about 160 ms.
void Tour::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    size_t seen = requestsSeen();
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        spinFor(25ms);
        if (requestsSeen() != seen) {
            seen = requestsSeen();
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince >= quiet && !isLoading()) {
            break;
        }
    }
    // Objects queued for deletion are deleted now, so later searches of the widget tree do not
    // find them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spinFor(50ms);
}

// Whether a visible view says it is still loading its data ("Hold tight; loading data…").
bool Tour::isLoading()
{
    // Every visible label of every visible top-level window is checked, case-insensitively.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(QStringLiteral("loading"), Qt::CaseInsensitive))
                return true;
    }
    return false;
}

void Tour::shoot(const QString& name, const QString& title, QWidget* target, const std::vector<Expect>& expects)
{
    if (!target) {
        fail(name, QStringLiteral("the view to picture is missing"));
        return;
    }
    QWidget* window = target->window();
    window->raise();
    // The pause gives the raised window time to repaint before the screen is grabbed.
    spinFor(150ms);
    // The whole window frame is grabbed, whatever widget was passed as the target.
    const QRect area = window->frameGeometry();
    const QImage picture = shootArea(name, title, area, expects);
    checkChartsWithoutPoints(picture, area, window);
    checkTexts(window);
    // Every picture of a portfolio's holdings: its rows add up to its header; and of a portfolio pane: the source
    // list shows the header's value.
    PortfolioViewController* pane = portfolioPane(dynamic_cast<MainWindow*>(window));
    // The holdings check runs only when the holdings tab is the one showing.
    if (pane && pane->isVisible() &&
        qobject_cast<PortfolioHoldingsViewController*>(pane->tabViewController->currentWidget()))
        checkHoldingsAddUp(pane);
    if (pane && pane->isVisible()) {
        checkSourceListRow(dynamic_cast<MainWindow*>(window), pane);
        checkNetDeposits(pane);
    }
}

void Tour::checkChartsWithoutPoints(const QImage& picture, const QRect& area, QWidget* window)
{
    // A portfolio without transactions held nothing and deposited nothing on any day: its value chart has no point
    // to draw, whatever series of zeros it was handed.
    const CombinedChartView* chartOfNothing = nullptr;
    // A visible pane whose portfolio has no transactions marks its value chart for checking even
    // if that chart reports entries.
    if (const PortfolioViewController* pane = portfolioPane(dynamic_cast<MainWindow*>(window));
        pane && pane->isVisible() && pane->currentPortfolio() && pane->currentPortfolio()->transactions().empty())
        chartOfNothing = pane->performanceChartView->barLineChart();
    for (const CombinedChartView* chart : window->findChildren<CombinedChartView*>()) {
        if (!chart->isVisible() || (chart->hasEntries() && chart != chartOfNothing))
            continue;
        // Inside the border a thumbnail draws: at most the one line of the no-data text, no axes, no labels.
        // What other windows (an alert) lay over the chart is not the chart's drawing.
        const QRect rect = QRect(chart->mapToGlobal(QPoint(0, 0)), chart->size()).adjusted(3, 3, -3, -3);
        // The chart's global rect is moved into the picture's coordinates, whose origin is the
        // grabbed area's top-left.
        QImage drawn = picture.copy(rect.translated(-area.topLeft()));
        {
            QPainter painter(&drawn);
            // Other visible top-level windows over the chart are painted out with the chart's base
            // colour; their frames are moved into the copy's coordinates.
            for (QWidget* other : QApplication::topLevelWidgets())
                if (other != window && other->isVisible() && other->frameGeometry().intersects(rect))
                    painter.fillRect(other->frameGeometry().translated(-rect.topLeft()), chart->palette().base());
        }
        const QRect ink = test::inkBounds(drawn, drawn.rect());
        // Ink up to two lines of the chart's font passes. With a 16-pixel font height, ink up to
        // 32 pixels tall is taken as the no-data text, and anything taller fails.
        if (ink.height() > 2 * QFontMetrics(chart->font()).height())
            fail(QStringLiteral("a chart with no point to draw draws %1×%2 pixels of axes or labels instead of its "
                                "no-data text alone")
                     .arg(ink.width())
                     .arg(ink.height()));
    }
}

void Tour::checkTexts(QWidget* window)
{
    // The pattern flags NaN, the generic currency sign, the ISO code XXX, a long date with a year
    // of one to three digits such as "March 5, 24", and a negative zero percentage.
    static const QRegularExpression suspect(
        QStringLiteral("\\bNaN\\b|¤|\\bXXX\\b|\\b(January|February|March|April|May|June|July|August|September|October|"
                       "November|December) \\d{1,2}, \\d{1,3}(?![\\d,])|"
                       // A percentage that reads as a negative zero ("-0.0%").
                       "(?<![\\d.,])[-\\x{2212}]0(\\.0+)?%"));
    QSet<QString> reported;
    for (const auto& [where, text] : visibleTexts(window)) {
        const auto match = suspect.match(text);
        // The finding is built for every text but used only on a match; it holds the matched part,
        // the first 60 characters and the widget class.
        const QString finding = QStringLiteral("shows “%1” in “%2” (%3)").arg(match.captured(), text.left(60), where);
        // At most three distinct findings are reported for each call, and a repeated finding is
        // reported once.
        if (match.hasMatch() && reported.size() < 3 && !reported.contains(finding)) {
            reported.insert(finding);
            fail(finding);
        }
    }
}

QImage Tour::shootArea(const QString& name, const QString& title, const QRect& area, const std::vector<Expect>& expects)
{
    const QImage picture =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    QString slug = name.toLower();
    // Runs of characters other than lowercase letters and digits become one hyphen, so "Thai
    // Calendar" becomes "thai-calendar".
    slug.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    // The counter is bumped before saving and padded to two digits: the fifth picture is
    // "05-thai-calendar.png", and from the hundredth the number has three digits.
    const QString file = QStringLiteral("%1-%2.png").arg(++m_count, 2, 10, QLatin1Char('0')).arg(slug);
    if (!picture.save(QDir(m_directory).filePath(file)))
        fail(file, QStringLiteral("could not be written"));
    // The entry is recorded even when saving failed.
    m_index.push_back({file, title});
    for (const Expect& expect : expects) {
        if (!expect.widget || !expect.widget->isVisible()) {
            fail(file, expect.what + QStringLiteral(" is not on screen"));
            continue;
        }
        const QRect rect =
            QRect(expect.widget->mapToGlobal(QPoint(0, 0)), expect.widget->size()).translated(-area.topLeft());
        // Only the part inside the picture is counted, so a widget outside the grabbed area counts
        // 0 colours.
        const int colours = distinctColours(picture, rect.intersected(picture.rect()));
        if (colours < expect.minimumColours)
            fail(file, QStringLiteral("%1 is blank (%2 colours)").arg(expect.what).arg(colours));
    }
    std::cout << "  " << file.toStdString() << "  " << title.toStdString() << std::endl;
    return picture;
}

void Tour::shootPortfolioTabs(MainWindow* window, const QString& prefix, const QString& workspace, bool expectsValues)
{
    PortfolioViewController* pane = portfolioPane(window);
    if (!pane || !pane->isVisible()) {
        fail(prefix, QStringLiteral("the portfolio pane is not shown"));
        return;
    }
    // The tabs show the pane's portfolio once its daily snapshots have come (from the quote cache, maybe
    // without a request); until then they keep what they showed before.
    const auto handedOver = [&] {
        for (int tab = 0; tab < pane->tabViewController->count(); ++tab)
            if (auto* listing = qobject_cast<AssetEntriesViewController*>(pane->tabViewController->widget(tab)))
                if (listing->currentData().portfolio != pane->currentPortfolio() ||
                    !listing->currentData().snapshotGroup)
                    return false;
        return true;
    };
    if (!spinUntil(handedOver, 30s))
        fail(prefix, QStringLiteral("the pane's tabs never got its portfolio's data"));
    for (int tab = 0; tab < pane->tabViewController->count(); ++tab) {
        pane->tabViewController->setCurrentIndex(tab);
        const QString tabTitle = pane->tabViewController->tabText(tab);
        QWidget* page = pane->tabViewController->widget(tab);
        auto* table = findChild<QTableView>(page);
        // A tab without a table counts as filled; a table gets 20 seconds to show rows.
        const bool filled =
            spinUntil([&] { return !table || (table->model() && table->model()->rowCount() > 0); }, 20s);
        settle(200ms);
        // Without prices a tab may rightly list nothing (no realised gains priced, say); a table with rows
        // must still show them.
        std::vector<Expect> expects;
        if (expectsValues)
            expects.push_back({pane->performanceChartView, QStringLiteral("the value chart"), 16});
        // A table must be non-blank only when values are expected or when it has rows.
        if (table && (expectsValues || filled))
            expects.push_back({table->viewport(), tabTitle + QStringLiteral(" table")});
        shoot(prefix + QLatin1Char('-') + tabTitle,
              workspace + QStringLiteral(": portfolio pane, ") + tabTitle + QStringLiteral(" tab"), window, expects);
    }
}

void Tour::checkHoldingsAddUp(PortfolioViewController* pane)
{
    PortfolioHoldingsViewController* holdings = nullptr;
    // The loop does not stop at a match, so the last holdings tab found is the one used.
    for (int tab = 0; pane && tab < pane->tabViewController->count(); ++tab)
        if (auto* found = qobject_cast<PortfolioHoldingsViewController*>(pane->tabViewController->widget(tab)))
            holdings = found;
    if (!holdings) {
        fail(QStringLiteral("the portfolio pane has no holdings tab"));
        return;
    }
    const auto& portfolio = pane->currentPortfolio();
    const PortfolioDataSlice& slice = holdings->currentData();
    if (!portfolio || slice.portfolio != portfolio || !slice.snapshotGroup) {
        fail(QStringLiteral("the holdings tab does not show the pane's portfolio"));
        return;
    }
    const QString header = pane->currentValueLabel->text();
    // A header without an amount, such as an empty portfolio's, is logged rather than failed.
    const auto total = moneyAmount(header);
    if (!total) {
        std::cout << "    holdings: the header has no total (“" << header.toStdString() << "”)" << std::endl;
        return;
    }
    // The holdings of a range ending before today are not those the header values.
    const auto manager = portfolio->manager.lock();
    // Ranges ending on or after today are compared.
    if (manager && slice.ymdRange.upperBound() < YearMonthDay(Date::now(), manager->calendar())) {
        std::cout << "    holdings: the range ends before today; not compared" << std::endl;
        return;
    }

    Decimal sum;
    QStringList rows;
    QStringList unvalued;
    const int count = static_cast<int>(holdings->assetEntries().size());
    for (int row = 0; row < count; ++row) {
        const QString name = holdings->cellValue(QStringLiteral("name"), row).value<AttributedText>().string();
        const QString value = holdings->cellValue(QStringLiteral("marketValue"), row).toString();
        rows << name + u' ' + value;
        // A row whose value has no amount is listed as unvalued and left out of the sum.
        if (const auto amount = moneyAmount(value))
            sum = sum + *amount;
        else
            unvalued << name;
    }
    // Each row and the total are rounded to the currency's minor units: half a unit each at most.
    const Decimal unit = Decimal(1).scaledByPowerOfTen(-static_cast<int>(portfolio->primaryCurrency.minorUnits));
    // Each of the rows and the header may be off by half a unit. With two minor units and 5 rows,
    // the unit is 0.01 and the tolerance is 0.01 × 6 / 2 = 0.03.
    const Decimal tolerance = unit * Decimal(count + 1) / Decimal(2);
    const Decimal difference = sum - *total;
    if (!unvalued.isEmpty()) {
        fail(QStringLiteral("the header shows %1, but the holdings rows of %2 have no market value")
                 .arg(header, unvalued.join(QStringLiteral(", "))));
    } else if (difference.abs() > tolerance) {
        fail(QStringLiteral("the holdings rows add up to %1, the header shows %2 (off by %3): %4")
                 .arg(sum.toString(), header, difference.toString(), rows.mid(0, 8).join(QStringLiteral("; "))));
    } else {
        std::cout << "    holdings: " << count << " rows add up to the header's " << header.toStdString() << std::endl;
    }

    // The chart of all assets ends on the range's last day at the header's total: its rounding to the minor units
    // is all that parts them.
    if (pane->currentAsset)
        return;
    const auto last = pane->performanceChartView->prescribedClosingValue();
    if (!last) {
        fail(QStringLiteral("the header shows %1, but the value chart has no last value").arg(header));
        return;
    }
    const double off = *last - total->toDouble();
    // The chart may differ from the header by half a minor unit plus 1e-6 for double rounding:
    // 0.005 for a currency with two minor units.
    if (std::abs(off) > unit.toDouble() / 2 + 1e-6)
        fail(QStringLiteral("the value chart ends at %1, the header shows %2").arg(*last, 0, 'f', 4).arg(header));
    else
        std::cout << "    chart: ends at the header's " << header.toStdString() << std::endl;
}

// Returns how many net-deposits points match the ledger. It stops at the first point that fails
// and returns the count so far.
int Tour::checkNetDeposits(PortfolioViewController* pane)
{
    const auto& portfolio = pane->currentPortfolio();
    const auto& group = pane->currentData.snapshotGroup;
    const auto& data = pane->performanceChartView->barLineChart()->data();
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    // A chart still waiting for the days of a change shows those before it.
    if (!manager || !group || pane->currentData.snapshotsPending || !data || !data->lineData)
        return 0;
    const LineChartDataSet* line = nullptr;
    // The data set labelled "Net Deposits" is the one checked; if several carry that label, the
    // last one wins.
    for (const auto& set : data->lineData->dataSets())
        if (set->label() == QLatin1String("Net Deposits"))
            line = dynamic_cast<const LineChartDataSet*>(set.get());
    if (!line)
        return 0;
    const Calendar& calendar = manager->calendar();
    const auto& entries = portfolio->transactions();
    const auto& days = group->sortedSnapshots();
    // Shares journaled in count as put in at the cost base they brought, and shares journaled out as taken out at
    // the cost base they took away: each journal entry's move of its equity's cost base in the ledger's holdings,
    // from just before it to just after it, in the primary currency.
    std::vector<Decimal> journaledBefore(entries.size() + 1); // the sum over the entries before each position
    try {
        for (std::size_t k = 0; k < entries.size(); ++k) {
            journaledBefore[k + 1] = journaledBefore[k];
            const auto* journal = entries[k]->basic.kind.journaledShares();
            if (!journal)
                continue;
            const auto costBase = [&](std::size_t before) {
                return manager->snapshotBeforeIndex(before, portfolio).equitySnapshot(journal->equity).costBase;
            };
            // snapshotBeforeIndex(n) is the ledger before its first n entries, so the difference
            // between n = k+1 and n = k is entry k's move.
            journaledBefore[k + 1] = journaledBefore[k] + costBase(k + 1) - costBase(k);
        }
    } catch (const std::exception& error) {
        fail(QStringLiteral("the ledger's journal entries cannot be read: %1").arg(QString::fromUtf8(error.what())));
        return 0;
    }
    int held = 0;
    for (const ChartDataEntry& point : line->entries()) {
        // A point's x value is the index of its day among the group's sorted snapshots.
        const auto index = static_cast<std::size_t>(point.x);
        if (point.x < 0 || index >= days.size()) {
            fail(QStringLiteral("the net-deposits line has a point at %1, past the range's days").arg(point.x));
            return held;
        }
        const YearMonthDay& ymd = days[index].ymd;
        DateComponents nextDay;
        nextDay.year = ymd.year;
        nextDay.month = ymd.month;
        nextDay.day = ymd.day + 1;
        // The end is the start of the day after the point's day; if the calendar gives no date for
        // it, the check stops with the count so far.
        const auto end = calendar.date(nextDay);
        if (!end)
            return held;
        // partition_point needs the entries ordered by settlement date. It gives the number of
        // entries settled before the end.
        const auto settled = std::partition_point(entries.begin(), entries.end(),
                                                  [&](const auto& entry) { return entry->settlementDate() < *end; }) -
                             entries.begin();
        Decimal deposited = journaledBefore[static_cast<std::size_t>(settled)];
        try {
            const PortfolioSnapshot ledger = manager->snapshotBeforeIndex(settled, portfolio);
            for (const auto& [currency, record] : ledger.currencySnapshots()) {
                // Cash in the primary currency counts at rate 1, and other currencies at that
                // day's exchange rate; a missing rate falls back to a default Decimal.
                const auto rate = currency == portfolio->primaryCurrency
                                      ? std::optional<Decimal>(Decimal(1))
                                      : days[index].snapshot.currencySnapshot(currency).exchangeRate;
                deposited = deposited + record.netCashDeposited * rate.value_or(Decimal());
            }
        } catch (const std::exception& error) {
            fail(QStringLiteral("the ledger up to %1 cannot be read: %2")
                     .arg(ymd.description(), QString::fromUtf8(error.what())));
            return held;
        }
        // A point may differ from the ledger by at most 0.005.
        if (std::abs(point.y - deposited.toDouble()) > 0.005) {
            fail(QStringLiteral("the net-deposits line shows %1 on %2, the ledger %3")
                     .arg(point.y, 0, 'f', 2)
                     .arg(ymd.description(), deposited.toString()));
            return held;
        }
        ++held;
    }
    std::cout << "    net deposits: " << held << " days hold the ledger's" << std::endl;
    return held;
}

void Tour::checkSourceListRow(MainWindow* window, PortfolioViewController* pane)
{
    const auto& portfolio = pane->currentPortfolio();
    const auto* table = window->splitViewController()->masterSourceViewController()->portfoliosTableView();
    // Only the row whose cell shows the pane's portfolio is compared, and the method returns after
    // it.
    for (int row = 0; portfolio && row < table->model()->rowCount(); ++row) {
        const auto* cell =
            dynamic_cast<PortfolioSourceTableCellView*>(table->indexWidget(table->model()->index(row, 0)));
        if (!cell || cell->objectValue() != portfolio)
            continue;
        const QString header = pane->currentValueLabel->text();
        const QString listed = cell->valueField()->text();
        // An empty portfolio's header says so; its row shows the value nothing, in its currency.
        if (listed != header && moneyAmount(header))
            fail(QStringLiteral("the source list shows %1 for the portfolio, its header %2").arg(listed, header));
        return;
    }
}

void Tour::checkEditorEquity(EditTransactionViewController* editor)
{
    if (!editor)
        return;
    const TransactionForm* form = editor->form();
    const auto& held = form->currentEquity();
    // Equities are the same when the pointers are identical or when EquityInfo::Equal holds; a
    // null on either side is never the same.
    const auto same = [&](const std::shared_ptr<EquityInfo>& shown) {
        return shown && held && (shown == held || EquityInfo::Equal()(shown, held));
    };
    std::shared_ptr<EquityInfo> shown;
    QString shownText;
    // The pop-up's index selects among the form's held equities; an index out of range leaves
    // nothing shown.
    if (editor->equityPopUpButton->isVisible()) {
        const int index = editor->equityPopUpButton->currentIndex();
        const auto& equities = form->heldEquities();
        if (index >= 0 && index < static_cast<int>(equities.size())) {
            shown = equities[static_cast<size_t>(index)];
            shownText = editor->equityPopUpButton->currentText();
        }
    } else if (editor->equityComboBox->isVisible()) {
        // The search box shows an equity when its text is one of its list's entries.
        const EquityComboBoxDataSource& list = *editor->equityComboBox->equityComboBoxDataSource();
        shownText = editor->equityComboBox->text();
        // The last list entry whose display text equals the box's text is the one taken as shown.
        for (int row = 0; !shownText.isEmpty() && row < list.rowCount(); ++row)
            if (list.data(list.index(row), Qt::DisplayRole).toString() == shownText)
                shown = list.equityAt(row);
    }
    // Nothing is reported when no equity is shown.
    if (shown && !same(shown))
        fail(QStringLiteral("the equity pop-up shows “%1”, but the editor holds %2")
                 .arg(shownText,
                      held ? QStringLiteral("“") + held->symbol() + QStringLiteral("”") : QStringLiteral("no equity")));
}

void Tour::fail(const QString& message)
{
    // Messages before any picture are filed under "walk".
    fail(m_index.empty() ? QStringLiteral("walk") : m_index.back().first, message);
}

void Tour::fail(const QString& file, const QString& message)
{
    // Failures are kept for writeIndex and also printed as they happen.
    m_failures.push_back(file + QStringLiteral(": ") + message);
    std::cout << "FAILED " << m_failures.back().toStdString() << std::endl;
}

void Tour::writeIndex() const
{
    QFile text(QDir(m_directory).filePath(QStringLiteral("index.txt")));
    QFile failures(QDir(m_directory).filePath(QStringLiteral("failures.txt")));
    QFile html(QDir(m_directory).filePath(QStringLiteral("index.html")));
    // If any of the three files cannot be opened, nothing is written.
    if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !failures.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !html.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream textOut(&text);
    QTextStream failuresOut(&failures);
    QTextStream htmlOut(&html);
    htmlOut << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quorvel views</title></head><body>\n";
    for (const auto& [file, title] : m_index) {
        // These tab-separated lines are what the constructor reads back to continue a walk.
        textOut << file << '\t' << title << '\n';
        htmlOut << "<h2>" << title.toHtmlEscaped() << "</h2>\n<p><img src=\"" << file << "\" alt=\""
                << title.toHtmlEscaped() << "\"></p>\n";
    }
    // Earlier failures come first, so a continued walk keeps the whole list in order.
    const QStringList all = m_earlierFailures + m_failures;
    if (!all.isEmpty()) {
        htmlOut << "<h2>Failures</h2>\n<ul>\n";
        for (const QString& failure : all) {
            failuresOut << failure << '\n';
            htmlOut << "<li>" << failure.toHtmlEscaped() << "</li>\n";
        }
        htmlOut << "</ul>\n";
    }
    htmlOut << "</body></html>\n";
}

PortfolioViewController* Tour::portfolioPane(MainWindow* window)
{
    // A null window, or a split view without a portfolio item, gives null; so does an item whose
    // widget is not a PortfolioViewController.
    auto* pane = window ? window->splitViewController()->portfolioViewController() : nullptr;
    return pane ? qobject_cast<PortfolioViewController*>(pane->widget()) : nullptr;
}

EquityViewController* Tour::equityPane(MainWindow* window)
{
    auto* pane = window ? window->splitViewController()->equityViewController() : nullptr;
    return pane ? qobject_cast<EquityViewController*>(pane->widget()) : nullptr;
}

void Tour::placeWindow(MainWindow* window)
{
    window->move(0, 0);
    // A fixed origin and size keep pictures of the same view comparable.
    window->resize(1280, 820);
    window->raise();
    window->activateWindow();
}

QMenu* openMenu(QMainWindow* window, const QString& title)
{
    for (QAction* action : window->menuBar()->actions()) {
        // Mnemonic markers are removed before comparing, so "&File" matches "File"; the matching
        // menu is made the menu bar's active action.
        if (action->menu() && action->text().remove(QLatin1Char('&')) == title) {
            window->menuBar()->setActiveAction(action);
            return action->menu();
        }
    }
    return nullptr;
}

QAction* menuAction(QMainWindow* window, const QString& menuTitle, const QString& itemTitle)
{
    for (QAction* menu : window->menuBar()->actions()) {
        if (!menu->menu() || menu->text().remove(QLatin1Char('&')) != menuTitle)
            continue;
        for (QAction* item : menu->menu()->actions())
            if (item->text().remove(QLatin1Char('&')) == itemTitle)
                return item;
    }
    return nullptr;
}

} // namespace quorvel::test
