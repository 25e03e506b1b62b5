/*
 * Builds the overview tab: a quote chart over a period picked from a row of exclusive push
 * buttons, a label of the covered dates, and a table of splits and dividends filtered by two check
 * boxes. Each preset turns today's year, month and day into start components and an interval.
 * loadQuotes resolves those through the equity's calendar into a QuoteQuery and hands it to the
 * inherited fetch, whose callback applyQuotesAnswer fills the chart and the label.
 * loadEquityEvents asks for every event of the equity's history, and applyEventsAnswer stores them
 * and lets filterEquityEvents copy the passing ones into the list the table model reads. Both
 * answers rebuild the currency formatters, and tooltip reads the quotes the last applied answer
 * stored.
 */
#include "OverviewViewController.h"

#include "AppDelegate.h"
#include "Formatting.h"
#include "IdentifiedColumnsTableModel.h"
#include "QuoteChartView.h"
#include "QuoteProvider.h"
#include "TableColumnFitter.h"
#include "WholeRangeQuotes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// Adds the offsets to today's fields, taking an unset field as 0, and leaves out-of-range results
// such as month 0 or day 32 for the calendar to normalise; e.g. month 6, day 15 with the 3M
// offsets (0, -3, +1) gives month 3, day 16.
std::pair<DateComponents, QuoteInterval> shifted(DateComponents today, int64_t years, int64_t months, int64_t days,
                                                 QuoteInterval interval)
{
    today.year = today.year.value_or(0) + years;
    today.month = today.month.value_or(0) + months;
    today.day = today.day.value_or(0) + days;
    return {today, interval};
}

// The vector's order fixes the segment ids: the constructor gives the button for preset i the id
// i, and loadQuotes picks preset i for segment i, so index 0 must stay the 1D preset that
// loadQuotes bypasses.
std::vector<OverviewViewController::PeriodPreset> makePeriodPresets()
{
    using Preset = OverviewViewController::PeriodPreset;
    // Captures the offsets and interval by value, so each preset's start function stays valid
    // after this call returns.
    const auto back = [](const QString& title, int64_t years, int64_t months, int64_t days, QuoteInterval interval) {
        return Preset{title,
                      [=](const DateComponents& today) { return shifted(today, years, months, days, interval); }};
    };
    // The added day makes a span end today and start the day after the same date one period back,
    // and 7D's -6 days gives today plus six earlier days, seven in all.
    return {
        // Not used for loading: the first segment loads the current trading period.
        back(QStringLiteral("1D"), 0, 0, 0, QuoteInterval::oneMinute),
        back(QStringLiteral("7D"), 0, 0, -6, QuoteInterval::fiveMinutes),
        back(QStringLiteral("1M"), 0, -1, 1, QuoteInterval::fiveMinutes),
        back(QStringLiteral("3M"), 0, -3, 1, QuoteInterval::oneHour),
        back(QStringLiteral("6M"), 0, -6, 1, QuoteInterval::oneHour),
        back(QStringLiteral("1Y"), -1, 0, 1, QuoteInterval::oneHour),
        back(QStringLiteral("2Y"), -2, 0, 1, QuoteInterval::oneDay),
        back(QStringLiteral("5Y"), -5, 0, 1, QuoteInterval::oneDay),
        back(QStringLiteral("10Y"), -10, 0, 1, QuoteInterval::oneDay),
        // Fresh components that lie some two thousand years back, before any quote.
        Preset{QStringLiteral("Max"),
               [](const DateComponents&) {
                   DateComponents start;
                   start.year = 0;
                   start.month = 0;
                   start.day = 0;
                   return std::pair{start, QuoteInterval(QuoteInterval::oneDay)};
               }},
    };
}

// Compares only the year, month and day fields, so two instants hours apart on the same calendar
// day match; used to show one date instead of a range.
bool sameDay(Date a, Date b, const Calendar& calendar)
{
    const DateComponents x = calendar.components(a);
    const DateComponents y = calendar.components(b);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

} // namespace

// Builds header, chart, period buttons, filter boxes and events table top to bottom, with stretch
// factors 3 and 2 sharing the height between chart and table; signals are connected only once
// every widget exists.
OverviewViewController::OverviewViewController(QWidget* parent)
    : EquityQuotesViewController(220, parent), m_periodPresets(makePeriodPresets())
{
    // The range label shows dates only, while tooltips also show the time, which intraday bars
    // need.
    m_labelDateFormatter.setDateStyle(DateFormatter::Style::longStyle);
    m_labelDateFormatter.setTimeStyle(DateFormatter::Style::none);
    m_tooltipDateFormatter.setDateStyle(DateFormatter::Style::longStyle);
    m_tooltipDateFormatter.setTimeStyle(DateFormatter::Style::shortStyle);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    m_dateRangeLabel = new QLabel(this);
    header->addWidget(m_dateRangeLabel);
    header->addStretch(1);
    header->addWidget(priceAdjustmentLabel());
    layout->addLayout(header);
    layout->addWidget(quoteChartView(), 3);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_periodSegmentedControl = new QButtonGroup(this);
    // At most one button is checked, so checkedId names a single preset, or -1 before any is
    // checked.
    m_periodSegmentedControl->setExclusive(true);
    segments->addStretch(1);
    for (size_t i = 0; i < m_periodPresets.size(); ++i) {
        auto* button = new QPushButton(m_periodPresets[i].title, this);
        button->setCheckable(true);
        button->setAutoDefault(false);
        // The id is the preset's index, which selectedSegment returns and loadQuotes uses to pick
        // the preset.
        m_periodSegmentedControl->addButton(button, static_cast<int>(i));
        segments->addWidget(button);
    }
    segments->addStretch(1);
    layout->addLayout(segments);

    auto* filters = new QHBoxLayout;
    m_splitsCheckbox = new QCheckBox(QStringLiteral("Splits"), this);
    m_dividendsCheckbox = new QCheckBox(QStringLiteral("Dividends"), this);
    m_splitsCheckbox->setChecked(true);
    m_dividendsCheckbox->setChecked(true);
    filters->addWidget(m_splitsCheckbox);
    filters->addWidget(m_dividendsCheckbox);
    filters->addStretch(1);
    layout->addLayout(filters);

    m_eventsTableView = new QTableView(this);
    // The identifiers are the ones objectValue matches; only the amount column sets the third
    // flag.
    m_eventsModel = new IdentifiedColumnsTableModel({{QStringLiteral("date"), QStringLiteral("Date"), false},
                                                     {QStringLiteral("event"), QStringLiteral("Event"), false},
                                                     {QStringLiteral("amount"), QStringLiteral("Amount"), true}},
                                                    this);
    // The model asks the controller for its row count and cells on each reload, so the filtered
    // list is the only source of the table's rows and reloadData must follow any change to it.
    m_eventsModel->rowCountProvider = [this] { return static_cast<int>(m_filteredEquityEvents.size()); };
    m_eventsModel->objectValueProvider = [this](const QString& identifier, int row) {
        return objectValue(identifier, row);
    };
    m_eventsTableView->setModel(m_eventsModel);
    m_eventsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_eventsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_eventsTableView->setAlternatingRowColors(true);
    m_eventsTableView->verticalHeader()->hide();
    TableColumnFitter::install(m_eventsTableView);
    layout->addWidget(m_eventsTableView, 2);

    // Only quotes depend on the period. idClicked comes from user clicks, not from setChecked, so
    // setSelectedSegment in code triggers no load.
    connect(m_periodSegmentedControl, &QButtonGroup::idClicked, this, [this](int) { segmentedControlAction(); });
    connect(m_splitsCheckbox, &QCheckBox::clicked, this, [this] { checkboxButtonAction(); });
    connect(m_dividendsCheckbox, &QCheckBox::clicked, this, [this] { checkboxButtonAction(); });

    // What the view does once loaded.
    setSelectedSegment(0);
    // With no equity yet, these clear the chart and the table rather than fetch.
    loadQuotes();
    loadEquityEvents();
}

OverviewViewController::~OverviewViewController() = default;

void OverviewViewController::setCurrentEquity(std::shared_ptr<EquityInfo> equity)
{
    // Emptying the stored quotes keeps tooltip from reading the previous equity's quotes while the
    // new request is outstanding.
    m_currentEquity = std::move(equity);
    m_currentQuotes.clear();
    loadQuotes();
    loadEquityEvents();
}

int OverviewViewController::selectedSegment() const
{
    // Returns -1 when no button is checked, which loadQuotes treats like segment 0.
    return m_periodSegmentedControl->checkedId();
}

void OverviewViewController::setSelectedSegment(int segment)
{
    // An id without a button, such as -1 or one past the last preset, leaves the selection as it
    // is.
    if (QAbstractButton* button = m_periodSegmentedControl->button(segment))
        button->setChecked(true);
}

void OverviewViewController::segmentedControlAction()
{
    loadQuotes();
}

void OverviewViewController::checkboxButtonAction()
{
    filterEquityEvents();
}

void OverviewViewController::filterEquityEvents()
{
    m_filteredEquityEvents.clear();
    const bool splits = m_splitsCheckbox->isChecked();
    const bool dividends = m_dividendsCheckbox->isChecked();
    // Walks backwards, so events stored oldest first come out newest first; any event that is not
    // a dividend falls under the Splits box.
    for (auto it = m_allEquityEvents.rbegin(); it != m_allEquityEvents.rend(); ++it) {
        const bool isDividend = std::holds_alternative<EquityEvent::Dividend>(it->kind);
        if (isDividend ? dividends : splits)
            m_filteredEquityEvents.push_back(*it);
    }
    // Reload before scrolling so the view's rows already match the new list.
    m_eventsModel->reloadData();
    m_eventsTableView->scrollToTop();
}

void OverviewViewController::clearQuoteDisplay()
{
    quoteChartView()->clear();
    m_dateRangeLabel->setText(QString());
    priceAdjustmentLabel()->setText(QString());
}

void OverviewViewController::loadQuotes()
{
    const std::shared_ptr<EquityInfo> equity = m_currentEquity;
    // The equity holds its provider weakly; without an equity or a live provider the chart and its
    // captions are cleared, with no error to report.
    const std::shared_ptr<QuoteProvider> provider = equity ? equity->quoteProvider().lock() : nullptr;
    if (!provider) {
        clearQuoteDisplay();
        setNoQuotesText(nullptr);
        return;
    }
    const Currency currency = equity->currency();
    // Chart prices are formatted with five fraction digits, more than dividends get.
    m_currencyFormatter = currencyFormatter(currency, 5);
    quoteChartView()->setCurrency(currency);

    const Calendar calendar = equity->calendar();
    // Labels and tooltips follow the local time zone when the user prefers it, while the period's
    // start below is still worked out in the equity's own calendar.
    Calendar zoned = AppDelegate::shared().preferLocalTimeZone() ? Calendar::current() : calendar;
    m_labelDateFormatter.setCalendar(zoned);
    m_tooltipDateFormatter.setCalendar(zoned);

    std::optional<QuoteQuery> query;
    const int segment = selectedSegment();
    // Segment 0, no selection (-1) and any id past the presets all ask for the current trading
    // period rather than a dated range.
    if (segment <= 0 || segment >= static_cast<int>(m_periodPresets.size())) {
        query = QuoteQuery::currentPeriod(equity, false);
    } else {
        const Date now = this->now();
        const DateComponents components = calendar.components(now);
        // Only the date fields are copied, so the presets work on a day without the time of day.
        DateComponents today;
        today.year = components.year;
        today.month = components.month;
        today.day = components.day;
        const auto [startComponents, interval] = m_periodPresets[static_cast<size_t>(segment)].start(today);
        const std::optional<Date> start = calendar.date(startComponents);
        // Components the calendar cannot turn into a date end the load without a request, leaving
        // the previous chart on screen.
        if (!start)
            return;
        // Whole seconds: the fractional part of now is dropped.
        const Date end(std::floor(now.secondsSince1970));
        query = QuoteQuery{equity, DateRange{std::min(*start, end), end},
                           QuoteQuery::Quotes{interval, AppDelegate::shared().quotePriceAdjustment()}};
    }

    // The query is copied into the callback, so the answer is applied with the range it was asked
    // for even if the selection changes meanwhile.
    fetch(FetchKind::quotes, provider, *query,
          [this, query = *query](const Result<QuoteFetchResult>& answer) { applyQuotesAnswer(query, answer); });
}

void OverviewViewController::applyQuotesAnswer(const QuoteQuery& query, const Result<QuoteFetchResult>& answer)
{
    // A failure may carry what the provider gathered all the same (the quote cache's part, while the quote
    // service cannot be reached). It is shown only when it holds every quote of the range: the range's label and the
    // percentage axis would otherwise tell of a span the chart does not hold.
    const std::vector<Quote>* quotes = wholeRangeQuotes(query, answer);
    if (!quotes) {
        const std::exception_ptr error = unusable(answer, &QuoteFetchResult::quotes);
        clearQuoteDisplay();
        // The chart says in place why it is empty, also once the alert is answered (or when none is shown).
        setNoQuotesText(error);
        presentError(error);
        return;
    }
    setNoQuotesText(nullptr);
    // The answer may have told the currency of an equity not described when it was asked for.
    const Currency currency = query.equity->currency();
    m_currencyFormatter = currencyFormatter(currency, 5);
    quoteChartView()->setCurrency(currency);
    // Kept for tooltip, whose quote indices refer to this vector.
    m_currentQuotes = *quotes;
    m_quotesStandForDays = QuoteChartView::barsStandForDays(query);
    quoteChartView()->displayQuotes(m_currentQuotes, query);

    // For a current-period query the label takes the equity's recent trading period instead of the
    // query's range, or an empty range at the distant past when none is known.
    DateRange range = query.dateRange;
    if (std::holds_alternative<QuoteQuery::CurrentPeriodQuotes>(query.seeking))
        range = (query.equity ? query.equity->recentTradingPeriod() : std::nullopt)
                    .value_or(DateRange::emptyAtDistantPast());
    // "Max" asks from some two thousand years back; the label starts where the equity's history does.
    if (const auto firstTrade = query.equity ? query.equity->firstTradeDate() : std::nullopt;
        firstTrade && range.lowerBound < *firstTrade && *firstTrade < range.upperBound)
        range.lowerBound = *firstTrade;
    // A default calendar when the query has no equity.
    const Calendar calendar = query.equity ? query.equity->calendar() : Calendar();
    QString text = m_labelDateFormatter.stringFromDate(range.lowerBound);
    // One date when both ends fall on the same day, as for 1D; otherwise "start – end".
    if (!sameDay(range.lowerBound, range.upperBound, calendar))
        text += QStringLiteral(" – ") + m_labelDateFormatter.stringFromDate(range.upperBound);
    m_dateRangeLabel->setText(text);
    updatePriceAdjustmentLabel();
}

void OverviewViewController::loadEquityEvents()
{
    // Emptied and reloaded first, so the table shows none of the previous equity's events while
    // the fetch runs, or at all when there is no provider.
    m_allEquityEvents.clear();
    m_filteredEquityEvents.clear();
    m_eventsModel->reloadData();

    const std::shared_ptr<EquityInfo> equity = m_currentEquity;
    const std::shared_ptr<QuoteProvider> provider = equity ? equity->quoteProvider().lock() : nullptr;
    if (!provider)
        return;

    // Events over the whole history at market-nominal adjustment, independent of the selected
    // period and of the price-adjustment preference the quotes use.
    const QuoteQuery query{equity, equity->fullDateRange(),
                           QuoteQuery::EventsOnly{QuoteQuery::PriceAdjustment::marketNominal}};
    fetch(FetchKind::events, provider, query,
          [this](const Result<QuoteFetchResult>& answer) { applyEventsAnswer(answer); });
}

void OverviewViewController::applyEventsAnswer(const Result<QuoteFetchResult>& answer)
{
    // On an unusable answer the table stays empty, since loadEquityEvents already cleared it.
    if (const std::exception_ptr error = unusable(answer, &QuoteFetchResult::events)) {
        presentError(error);
        return;
    }
    // Made now: the answer may have told the currency of an equity not described when it was asked for.
    if (m_currentEquity) {
        const Currency currency = m_currentEquity->currency();
        // Dividends get the currency's own minor units as fraction digits, e.g. 2, unlike the five
        // digits of chart prices.
        m_dividendFormatter = currencyFormatter(currency, currency.minorUnits);
    }
    // unusable returned no error, so the events are taken as present.
    m_allEquityEvents = *answer.value().events;
    filterEquityEvents();
    updatePriceAdjustmentLabel();
}

QVariant OverviewViewController::objectValue(const QString& columnIdentifier, int row) const
{
    if (!m_currentEquity || row < 0 || row >= static_cast<int>(m_filteredEquityEvents.size()))
        return QVariant();
    const EquityEvent& event = m_filteredEquityEvents[static_cast<size_t>(row)];
    const auto* dividend = std::get_if<EquityEvent::Dividend>(&event.kind);
    const auto* split = std::get_if<EquityEvent::Split>(&event.kind);
    if (columnIdentifier == QLatin1String("date")) {
        // Starts from the formatter Formatting builds for this equity and keeps only a medium date
        // without time.
        DateFormatter formatter = Formatting::dateTimeFormatter(*m_currentEquity);
        formatter.setDateStyle(DateFormatter::Style::mediumStyle);
        formatter.setTimeStyle(DateFormatter::Style::none);
        return formatter.stringFromDate(event.date);
    }
    if (columnIdentifier == QLatin1String("event"))
        return dividend ? QStringLiteral("Dividend") : QStringLiteral("Split");
    if (columnIdentifier == QLatin1String("amount")) {
        if (split)
            return QStringLiteral("%1:%2").arg(split->ratio.numerator).arg(split->ratio.denominator);
        const std::optional<QString> text = dividendText(dividend->amount);
        return text ? QVariant(*text) : QVariant();
    }
    return QVariant();
}

std::optional<QString> OverviewViewController::dividendText(const Decimal& amount) const
{
    // No text until an events answer has built the dividend formatter, or without an equity.
    if (!m_dividendFormatter || !m_currentEquity)
        return std::nullopt;
    const Currency currency = m_currentEquity->currency();
    // Without a currency there are no minor units to round to.
    if (currency == Currency::XXX())
        return DecimalNumberFormatter().stringFromNumber(amount);
    // Less than half a minor unit keeps its own digits rather than reading as nothing.
    if (!amount.isZero() &&
        amount.rounded(static_cast<int>(currency.minorUnits), Decimal::RoundingMode::halfEven).isZero()) {
        // E.g. with 2 minor units, 0.004 rounds half-even to 0.00, so the digits become max(2, 3)
        // = 3 and the text keeps the 4 instead of reading 0.00.
        const int64_t digits = std::max<int64_t>(currency.minorUnits, -amount.exponent());
        return currencyFormatter(currency, digits).stringFromNumber(amount);
    }
    return m_dividendFormatter->stringFromNumber(amount);
}

AttributedText OverviewViewController::tooltip(int quoteIndex) const
{
    if (!m_currentEquity || quoteIndex < 0 || quoteIndex >= static_cast<int>(m_currentQuotes.size()))
        return AttributedText();
    const Quote& quote = m_currentQuotes[static_cast<size_t>(quoteIndex)];
    // 1D compares with the previous close; every other period compares with the open of its first
    // bar. The index check above ensures front() exists.
    const std::optional<Decimal> reference =
        selectedSegment() == 0 ? m_currentEquity->previousClosePrice() : m_currentQuotes.front().open;
    std::optional<QString> close;
    // A missing close is formatted as a zero price.
    if (m_currencyFormatter)
        close = m_currencyFormatter->stringFromNumber(Formatting::displayedPrice(quote.close.value_or(Decimal(0))));
    AttributedText text(close.value_or(QString()));
    // The change only where both prices are known.
    const AttributedText change = Formatting::attributedPriceChange(*m_currentEquity, reference, quote.close);
    if (!change.isEmpty()) {
        text.append(QStringLiteral(" ("));
        // Each run is copied with its own format, so the change's formatting survives inside the
        // parentheses.
        for (const AttributedText::Run& run : change.runs())
            text.append(change.string().mid(run.start, run.length), run.format);
        text.append(QStringLiteral(")"));
    }
    // A daily bar ends where the next session starts: it is dated by its own day.
    text.append(QStringLiteral("\n") + (m_quotesStandForDays ? Formatting::quoteDateRangeText(quote, *m_currentEquity)
                                                             : m_tooltipDateFormatter.stringFromDate(quote.toDate)));
    return text;
}

} // namespace quorvel
