/*
 * The history tab of the equity pane shows a date picker with presets, a price-adjustment caption,
 * a quote chart and a table of the quotes in the picked range. A new equity, a picker trigger or a
 * changed preference runs loadQuotes, which fetches from the equity's quote provider and hands the
 * answer to applyQuotesAnswer. That method stores the quotes in m_currentQuotes, which the chart
 * is given and which the table model's providers and the tooltip read. Events are fetched
 * separately over the equity's whole date range, only for the caption. Table selection and chart
 * highlight follow each other in both directions.
 */
#include "HistoryViewController.h"

#include "AppDelegate.h"
#include "Formatting.h"
#include "IdentifiedColumnsTableModel.h"
#include "NumberFormatter.h"
#include "QuoteChartView.h"
#include "QuoteProvider.h"
#include "TableColumnFitter.h"
#include "WholeRangeQuotes.h"
#include "YearMonthDay.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// The system's brown, blended into the rows of quotes fetched from the network.
const QColor kFetchedRowTint(162, 132, 94);

// Moves each RGB channel linearly toward `with` by fraction and keeps the first color's alpha:
// with fraction 0.3, a channel of 1.0 blended toward 0.4 gives 1.0 × 0.7 + 0.4 × 0.3 = 0.82.
QColor blended(const QColor& color, double fraction, const QColor& with)
{
    const auto mix = [fraction](double a, double b) { return a * (1 - fraction) + b * fraction; };
    return QColor::fromRgbF(static_cast<float>(mix(color.redF(), with.redF())),
                            static_cast<float>(mix(color.greenF(), with.greenF())),
                            static_cast<float>(mix(color.blueF(), with.blueF())), static_cast<float>(color.alphaF()));
}

// Shown in cells and tooltips in place of a price, change or volume that is missing or cannot be
// formatted.
const QString kEmDash = QStringLiteral("—");

} // namespace

// Each preset computes its range from today and the equity's calendar. daysBack steps back `days`
// days through normalizing, so a day number below 1 rolls into the previous month. A range ending
// today spans days + 1 days (Past 7 days runs from today minus 6 through today). Yesterday starts
// and ends on the same day.
std::vector<QueryDatesPicker::Preset> HistoryViewController::datePresets()
{
    using Preset = QueryDatesPicker::Preset;
    using Range = QueryDatesPicker::PresetRange;
    const auto daysBack = [](const QString& title, int64_t days, bool endsToday, QuoteInterval interval) {
        return Preset{title, [=](const YearMonthDay& today, const Calendar& calendar) {
                          const YearMonthDay first =
                              YearMonthDay::normalizing(today.year, today.month, today.day - days, calendar);
                          return Range{first, endsToday ? today : first, interval};
                      }};
    };
    return {
        daysBack(QStringLiteral("Today"), 0, true, QuoteInterval::fiveMinutes),
        daysBack(QStringLiteral("Yesterday"), 1, false, QuoteInterval::fiveMinutes),
        daysBack(QStringLiteral("Past 7 days"), 6, true, QuoteInterval::oneHour),
        daysBack(QStringLiteral("Past 30 days"), 29, true, QuoteInterval::oneHour),
        daysBack(QStringLiteral("Past 60 days"), 59, true, QuoteInterval::oneHour),
        Preset{QStringLiteral("Past year"),
               [](const YearMonthDay& today, const Calendar& calendar) {
                   // Starts on the day after today's date one year earlier, so the range never
                   // holds the same day of the year twice. On the 15th of a month, it starts on
                   // the 16th of that month a year before.
                   return Range{YearMonthDay::normalizing(today.year - 1, today.month, today.day + 1, calendar), today,
                                QuoteInterval::oneDay};
               }},
    };
}

HistoryViewController::HistoryViewController(QWidget* parent) : EquityQuotesViewController(200, parent)
{
    auto* layout = new QVBoxLayout(this);
    m_queryDatesPicker = new QueryDatesPicker(this);
    layout->addWidget(m_queryDatesPicker);
    layout->addWidget(priceAdjustmentLabel());
    // The chart and the table (added below with 3) share spare height in the ratio 2 : 3.
    layout->addWidget(quoteChartView(), 2);

    m_quoteTableView = new QTableView(this);
    m_quoteTableModel = new IdentifiedColumnsTableModel({{QStringLiteral("date"), QStringLiteral("Date"), false},
                                                         {QStringLiteral("open"), QStringLiteral("Open"), true},
                                                         {QStringLiteral("close"), QStringLiteral("Close"), true},
                                                         {QStringLiteral("change"), QStringLiteral("Change"), true},
                                                         {QStringLiteral("low"), QStringLiteral("Low"), true},
                                                         {QStringLiteral("high"), QStringLiteral("High"), true},
                                                         {QStringLiteral("volume"), QStringLiteral("Volume"), true}},
                                                        this);
    // The model keeps no rows of its own. Row count, cell text and row color are read live from
    // m_currentQuotes, and the view learns of changes only through reloadData.
    m_quoteTableModel->rowCountProvider = [this] { return static_cast<int>(m_currentQuotes.size()); };
    m_quoteTableModel->objectValueProvider = [this](const QString& identifier, int row) {
        return objectValue(identifier, row);
    };
    m_quoteTableModel->rowBackgroundProvider = [this](int row) { return std::optional<QColor>(rowBackground(row)); };
    m_quoteTableView->setModel(m_quoteTableModel);
    m_quoteTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_quoteTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_quoteTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_quoteTableView->verticalHeader()->hide();
    TableColumnFitter::install(m_quoteTableView);
    layout->addWidget(m_quoteTableView, 3);

    connect(m_queryDatesPicker, &QueryDatesPicker::triggered, this, [this] { queryChangedAction(); });
    connect(m_quoteTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableSelectionChanged(); });

    // What the view does once loaded.
    QPointer<HistoryViewController> weakSelf(this);
    // The QPointer yields no equity once the controller is gone. Without an equity or a live
    // provider, the picker is offered no intervals at all.
    m_queryDatesPicker->setAvailableIntervalsFilter([weakSelf](const DateRange& range) {
        const auto equity = weakSelf ? weakSelf->m_currentEquity : nullptr;
        const auto provider = equity ? equity->quoteProvider().lock() : nullptr;
        if (!provider)
            return std::unordered_set<QuoteInterval>();
        return provider->availableIntervals(equity, range);
    });
    // The presets are installed before applyPreset(0) picks Today with five-minute quotes, so the
    // first loadQuotes below reads that range and interval.
    m_queryDatesPicker->setPresets(datePresets());
    m_queryDatesPicker->applyPreset(0);

    connect(quoteChartView(), &BaseChartView::valueSelected, this, &HistoryViewController::chartValueSelected);

    AppDelegate& settings = AppDelegate::shared();
    // Both preferences change what the rows show (their dates' time zone, the tint of fetched
    // rows), so the quotes are loaded again. The connections are kept so the destructor can drop
    // them from the shared settings object.
    m_keyPathObservers.push_back(
        connect(&settings, &AppDelegate::preferLocalTimeZoneChanged, this, [this] { loadQuotes(); }));
    m_keyPathObservers.push_back(
        connect(&settings, &AppDelegate::indicateFetchedRowsChanged, this, [this] { loadQuotes(); }));

    loadEquityEvents();
    loadQuotes();
}

HistoryViewController::~HistoryViewController()
{
    for (const QMetaObject::Connection& connection : m_keyPathObservers)
        disconnect(connection);
}

void HistoryViewController::setCurrentEquity(std::shared_ptr<EquityInfo> equity)
{
    // Compared before the assignment, because the branch below needs to know whether the previous
    // figures belong to another equity.
    const bool isAnotherEquity = !EquityInfo::Equal()(m_currentEquity, equity);
    m_currentEquity = std::move(equity);
    // Until loadQuotes stores a new query, objectValue and tooltip return empty values. loadQuotes
    // returns early without an equity, without a provider or with a future range.
    m_currentQuery.reset();
    m_currentQuotes.clear();
    m_allEquityEvents.clear();
    // The same equity again (another data source or price adjustment) keeps its figures until the new ones come;
    // another equity never shows the previous one's, also when its own do not come.
    if (isAnotherEquity) {
        quoteChartView()->clear();
        setNoQuotesText(nullptr);
        m_quoteTableModel->reloadData();
        updatePriceAdjustmentLabel();
    }
    loadEquityEvents();
    loadQuotes();
}

void HistoryViewController::queryChangedAction()
{
    loadQuotes();
}

// Fetches the events of the equity's full date range without price adjustment. The caption is
// rebuilt from the events whether or not the fetch succeeds.
void HistoryViewController::loadEquityEvents()
{
    const std::shared_ptr<EquityInfo> equity = m_currentEquity;
    const std::shared_ptr<QuoteProvider> provider = equity ? equity->quoteProvider().lock() : nullptr;
    if (!provider)
        return;
    const QuoteQuery query{equity, equity->fullDateRange(), QuoteQuery::EventsWithoutAdjustment{}};
    fetch(FetchKind::events, provider, query, [this](const Result<QuoteFetchResult>& answer) {
        // A failure is not shown: the caption goes without events.
        m_allEquityEvents.clear();
        if (answer.isSuccess() && answer.value().events)
            m_allEquityEvents = *answer.value().events;
        updatePriceAdjustmentLabel();
    });
}

// Sets the currency and the calendar for the equity first, then clamps the picked range to the
// present. It fetches quotes at the picker's interval with the app's price adjustment, and records
// the query as current.
void HistoryViewController::loadQuotes()
{
    const std::shared_ptr<EquityInfo> equity = m_currentEquity;
    const std::shared_ptr<QuoteProvider> provider = equity ? equity->quoteProvider().lock() : nullptr;
    if (!provider)
        return;
    const Currency currency = equity->currency();
    m_currencyFormatter = currencyFormatter(currency, 5);
    quoteChartView()->setCurrency(currency);
    m_queryDatesPicker->setCalendar(equity->calendar());

    const DateRange picked = m_queryDatesPicker->dateRange();
    // Truncated to whole seconds. A picked range whose upper bound lies in the future is asked for
    // only up to this moment.
    const Date now(std::floor(this->now().secondsSince1970));
    const Date end = std::min(picked.upperBound, now);
    // Days that lie wholly after the present moment hold no quotes yet.
    if (picked.lowerBound > end)
        return;

    const QuoteQuery query{
        equity, DateRange{picked.lowerBound, end},
        QuoteQuery::Quotes{m_queryDatesPicker->interval(), AppDelegate::shared().quotePriceAdjustment()}};
    // The callback captures the query it asked for, so the answer is drawn and labeled against
    // that query's equity and range.
    fetch(FetchKind::quotes, provider, query,
          [this, query](const Result<QuoteFetchResult>& answer) { applyQuotesAnswer(query, answer); });
    m_currentQuery = query;
}

void HistoryViewController::applyQuotesAnswer(const QuoteQuery& query, const Result<QuoteFetchResult>& answer)
{
    // A failure may carry what the provider gathered all the same (the quote cache's part, while the quote
    // service cannot be reached). It is shown only when it holds every quote of the range, which the table and
    // chart would otherwise seem to show whole; else the failure is told and the previous answer stays.
    const std::vector<Quote>* quotes = wholeRangeQuotes(query, answer);
    if (!quotes) {
        const std::exception_ptr error = unusable(answer, &QuoteFetchResult::quotes);
        // A chart without quotes says in place why, also once the alert is answered (or when none is shown).
        setNoQuotesText(error);
        presentError(error);
        return;
    }
    setNoQuotesText(nullptr);
    // The answer may have told the currency of an equity not described when it was asked for.
    const Currency currency = query.equity->currency();
    m_currencyFormatter = currencyFormatter(currency, 5);
    quoteChartView()->setCurrency(currency);
    m_currentQuotes = *quotes;
    quoteChartView()->displayQuotes(m_currentQuotes, query);
    updatePriceAdjustmentLabel();
    m_quoteTableModel->reloadData();
    // Scrolls near the end of the table, so a table of 10 quotes brings row 8 into view. With
    // fewer than two quotes it does not scroll.
    if (m_currentQuotes.size() >= 2)
        m_quoteTableView->scrollTo(m_quoteTableModel->index(static_cast<int>(m_currentQuotes.size()) - 2, 0));
}

QVariant HistoryViewController::objectValue(const QString& columnIdentifier, int row) const
{
    // An out-of-range row, or no current query, gives an empty cell. The range check also means
    // m_currentQuotes is not empty when front() is read below.
    if (!m_currentQuery || row < 0 || row >= static_cast<int>(m_currentQuotes.size()))
        return QVariant();
    const Quote& quote = m_currentQuotes[static_cast<size_t>(row)];
    const auto price = [this](const std::optional<Decimal>& value) {
        const std::optional<QString> text =
            value ? m_currencyFormatter.stringFromNumber(Formatting::displayedPrice(*value)) : std::nullopt;
        return text.value_or(kEmDash);
    };
    if (columnIdentifier == QLatin1String("date")) {
        if (!m_currentQuery->equity)
            return QVariant();
        QString text = Formatting::quoteDateRangeText(quote, *m_currentQuery->equity);
        if (quote.isPartial)
            text += QStringLiteral(" (incomplete)");
        return text;
    }
    if (columnIdentifier == QLatin1String("open"))
        return price(quote.open);
    if (columnIdentifier == QLatin1String("close"))
        return price(quote.close);
    if (columnIdentifier == QLatin1String("low"))
        return price(quote.low);
    if (columnIdentifier == QLatin1String("high"))
        return price(quote.high);
    if (columnIdentifier == QLatin1String("change")) {
        // Measured from the open of the first row, not from the row before.
        const std::optional<Decimal>& firstOpen = m_currentQuotes.front().open;
        if (!firstOpen || !quote.close)
            return kEmDash;
        NumberFormatter percent;
        percent.setNumberStyle(NumberFormatter::Style::percent);
        percent.setPositivePrefix(QStringLiteral("+"));
        percent.setMinimumFractionDigits(2);
        return percent.stringFromNumber(*quote.close / *firstOpen - Decimal(1)).value_or(kEmDash);
    }
    if (columnIdentifier == QLatin1String("volume"))
        return quote.volume ? QString::number(*quote.volume) : kEmDash;
    // Any column identifier not handled above shows "!".
    return QStringLiteral("!");
}

// Alternates the palette's Base and AlternateBase by row parity, so row 3 gets AlternateBase; abs
// keeps a negative row within the two colors. Rows whose quote did not come from the cache are
// tinted 30% toward brown, but only while the preference is on.
QColor HistoryViewController::rowBackground(int row) const
{
    const QPalette& palette = m_quoteTableView->palette();
    const QColor colors[] = {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)};
    const QColor color = colors[static_cast<size_t>(std::abs(row)) % std::size(colors)];
    const bool fetched = row >= 0 && row < static_cast<int>(m_currentQuotes.size()) &&
                         !m_currentQuotes[static_cast<size_t>(row)].isCached;
    if (fetched && AppDelegate::shared().indicateFetchedRows())
        return blended(color, 0.3, kFetchedRowTint);
    return color;
}

// Puts an "open → close" line first, but only when both prices exist and can be formatted. The
// quote's date range always follows; an invalid index or no query gives empty text.
AttributedText HistoryViewController::tooltip(int quoteIndex) const
{
    if (!m_currentQuery || !m_currentQuery->equity || quoteIndex < 0 ||
        quoteIndex >= static_cast<int>(m_currentQuotes.size()))
        return AttributedText();
    const Quote& quote = m_currentQuotes[static_cast<size_t>(quoteIndex)];
    QString text;
    if (quote.open && quote.close) {
        const auto open = m_currencyFormatter.stringFromNumber(Formatting::displayedPrice(*quote.open));
        const auto close = m_currencyFormatter.stringFromNumber(Formatting::displayedPrice(*quote.close));
        if (open && close)
            text = *open + QStringLiteral(" → ") + *close + QStringLiteral("\n");
    }
    text += Formatting::quoteDateRangeText(quote, *m_currentQuery->equity);
    return AttributedText(text);
}

// With exactly one row selected, searches each sub-data of the combined chart for the interactive
// data set. It highlights that set's entry whose x equals the row index. In every other case,
// including several selected rows or no matching entry, the highlight is cleared.
void HistoryViewController::tableSelectionChanged()
{
    CombinedChartView* chart = quoteChartView()->barLineChart();
    const QModelIndexList rows = m_quoteTableView->selectionModel()->selectedRows();
    const std::shared_ptr<ChartDataSet>& interactive = quoteChartView()->interactiveDataSet();
    if (rows.size() == 1 && interactive) {
        const int row = rows.front().row();
        const auto allData = BaseChartView::allChartData(BaseChartView::UnderlyingChartView(chart));
        for (size_t dataIndex = 0; dataIndex < allData.size(); ++dataIndex) {
            const int setIndex = allData[dataIndex]->indexOfDataSet(interactive.get());
            // This sub-data does not hold the interactive set.
            if (setIndex < 0)
                continue;
            for (size_t entry = 0; entry < interactive->entryCount(); ++entry) {
                if (interactive->xAt(entry) != static_cast<double>(row))
                    continue;
                chart->highlightValue(Highlight{static_cast<double>(row), interactive->yAt(entry),
                                                static_cast<int>(dataIndex), setIndex, entry},
                                      false);
                return;
            }
        }
    }
    chart->highlightValue(std::nullopt, false);
}

// No index clears the table selection. An index with no row is ignored. Otherwise the whole row is
// selected, scrolled into view and focused; selecting fires tableSelectionChanged, which
// highlights the matching entry in the chart again.
void HistoryViewController::chartValueSelected(std::optional<int> index)
{
    if (!index) {
        m_quoteTableView->clearSelection();
        return;
    }
    const QModelIndex row = m_quoteTableModel->index(*index, 0);
    if (!row.isValid())
        return;
    m_quoteTableView->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_quoteTableView->scrollTo(row);
    m_quoteTableView->setFocus(Qt::OtherFocusReason);
}

} // namespace quorvel
