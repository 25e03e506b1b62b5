/*
 * Tests HistoryViewController, which pairs a date-range picker with a quote table and a quote
 * chart for one equity, and fetches quotes and events through a provider. A first test checks the
 * date presets as calendar arithmetic alone. The fixture backs an equity with a scripted provider
 * and loads three daily quotes; tests then read cells, tooltips and row colours, link chart
 * highlights to table selection, and follow failed, partial and late fetches. Answers are applied
 * asynchronously on the main queue, so checks wait with spinUntil; a held provider keeps requests
 * until a test answers them, which lets a test choose the order answers arrive.
 */
#include "HistoryViewController.h"

#include "ChartTestSupport.h"
#include "Dispatch.h"
#include "EquityTestSupport.h"
#include "IdentifiedColumnsTableModel.h"
#include "PartialFetchError.h"
#include "QuoteChartView.h"
#include "QuoteProviderError.h"
#include "QuoteServiceUnreachable.h"
#include "ScriptedQuoteProvider.h"
#include "YearMonthDay.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using test::dec;
using test::newYorkDate;

// Each case pairs a preset index with a today and the range and bar interval it must yield: preset
// 0 is today alone and preset 1 the day before alone, both at five minutes; preset 2 runs from six
// days before today to today; the last steps back a year, and a day that year lacks rolls over
// into the next month.
TEST(EquityHistoryPresets, CountBackFromTodayAndRollOverByTheCalendar)
{
    struct Case {
        size_t preset;
        YearMonthDay today, first, last;
        QuoteInterval interval;
    };
    const std::vector<Case> cases{
        {0, {2024, 3, 1}, {2024, 3, 1}, {2024, 3, 1}, QuoteInterval::fiveMinutes},
        {1, {2024, 3, 1}, {2024, 2, 29}, {2024, 2, 29}, QuoteInterval::fiveMinutes},
        {2, {2024, 3, 3}, {2024, 2, 26}, {2024, 3, 3}, QuoteInterval::oneHour},
        {3, {2024, 3, 1}, {2024, 2, 1}, {2024, 3, 1}, QuoteInterval::oneHour},
        {4, {2024, 3, 1}, {2024, 1, 2}, {2024, 3, 1}, QuoteInterval::oneHour},
        // 30 February 2023 is 2 March 2023.
        {5, {2024, 2, 29}, {2023, 3, 2}, {2024, 2, 29}, QuoteInterval::oneDay},
    };
    // The cases assume exactly six presets in this order, so the size is checked before indexing.
    const auto presets = HistoryViewController::datePresets();
    ASSERT_EQ(presets.size(), 6u);
    for (const Case& c : cases) {
        // range takes the calendar day together with the test's New York calendar, which places
        // that day.
        const auto range = presets[c.preset].range(c.today, test::newYork());
        EXPECT_EQ(range.start, c.first) << presets[c.preset].title.toStdString();
        EXPECT_EQ(range.end, c.last) << presets[c.preset].title.toStdString();
        EXPECT_EQ(range.interval, c.interval) << presets[c.preset].title.toStdString();
    }
}

// settings is declared first, so it is constructed before the tab and destroyed after it.
class HistoryTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        equity = test::makeEquity(scripted, QStringLiteral("ACME"));
        // Every error the tab presents is kept as text in errors, which the failure tests wait on
        // and compare.
        tab.setErrorPresenter([this](std::exception_ptr error) {
            errors.push_back(QString::fromStdString(Result<int>::errorText(error)));
        });
    }

    // Three days: a full one from the cache, an incomplete one without volume, one without open and high.
    static std::vector<Quote> threeQuotes()
    {
        // dailyQuotes takes an open and a close per day. The first day opens at 10, and every
        // row's change is measured from it: closes of 11, 12.5 and 9 give +10%, +25% and -10%.
        std::vector<Quote> quotes = test::dailyQuotes({{"10", "11"}, {"12", "12.5"}, {"9", "9"}});
        quotes[0].volume = 1000;
        quotes[0].isCached = true;
        quotes[1].isPartial = true;
        quotes[2].open.reset();
        quotes[2].high.reset();
        quotes[2].volume = 5;
        return quotes;
    }

    void loadThreeQuotes()
    {
        // The answer is scripted before the equity is set, so the first fetch returns these
        // quotes; the wait ends once all three are current.
        scripted->setQuotes(equity->id(), threeQuotes());
        tab.setCurrentEquity(equity);
        ASSERT_TRUE(test::spinUntil([&] { return tab.currentQuotes().size() == 3; }));
    }

    // Finds the column by its identifier rather than its position and returns the cell's display
    // text.
    QString cell(int row, const char* column) const
    {
        IdentifiedColumnsTableModel* model = tab.quoteTableModel();
        return model->data(model->index(row, model->columnOf(QString::fromLatin1(column)))).toString();
    }

    test::SettingsGuard settings;
    std::shared_ptr<test::ScriptedQuoteProvider> scripted = std::make_shared<test::ScriptedQuoteProvider>();
    std::shared_ptr<EquityInfo> equity;
    HistoryViewController tab;
    std::vector<QString> errors;
};

TEST_F(HistoryTabTest, RangesThatEndTodayEndAtThePresentMoment)
{
    const Date now = Date::now();
    // A fixed clock makes now the instant both presets must end at; the upper bound is now rounded
    // down to whole seconds.
    tab.setClock([now] { return now; });
    tab.setCurrentEquity(equity);
    const Date startOfToday = test::newYork().startOfDay(now);
    // Presets 0 and 2 both end today; only preset 0 also starts at the start of today in New York.
    for (const size_t preset : {size_t(0), size_t(2)}) {
        tab.queryDatesPicker()->applyPreset(preset);
        tab.queryChangedAction();
        ASSERT_TRUE(tab.currentQuery());
        EXPECT_EQ(tab.currentQuery()->dateRange.upperBound, Date(std::floor(now.secondsSince1970))) << preset;
        if (preset == 0) {
            EXPECT_EQ(tab.currentQuery()->dateRange.lowerBound, startOfToday);
        }
    }
    // Every request asks for the events once and then for the quotes.
    EXPECT_TRUE(
        std::holds_alternative<QuoteQuery::EventsWithoutAdjustment>(scripted->requests().front().query.seeking));
    // That first request asks for unadjusted events over the equity's full date range, whatever
    // dates are picked.
    EXPECT_EQ(scripted->requests().front().query.dateRange, equity->fullDateRange());
}

TEST_F(HistoryTabTest, TheTableShowsEachQuoteWithItsChangeFromTheFirstOpen)
{
    loadThreeQuotes();
    EXPECT_EQ(tab.quoteTableModel()->rowCount(), 3);
    EXPECT_EQ(cell(0, "open"), QStringLiteral("$10.00"));
    EXPECT_EQ(cell(0, "close"), QStringLiteral("$11.00"));
    EXPECT_EQ(cell(0, "volume"), QStringLiteral("1000"));
    // Every row compares its close with the first row's open.
    EXPECT_EQ(cell(0, "change"), QStringLiteral("+10.00%"));
    EXPECT_EQ(cell(1, "change"), QStringLiteral("+25.00%"));
    EXPECT_EQ(cell(2, "change"), QStringLiteral("-10.00%"));
    EXPECT_TRUE(cell(1, "date").endsWith(QStringLiteral(" (incomplete)"))) << cell(1, "date").toStdString();
    EXPECT_FALSE(cell(0, "date").endsWith(QStringLiteral(" (incomplete)")));
    // Missing values show as a dash: row 1 has no volume, row 2 no open and no high.
    EXPECT_EQ(cell(1, "volume"), QStringLiteral("—"));
    EXPECT_EQ(cell(2, "open"), QStringLiteral("—"));
    EXPECT_EQ(cell(2, "high"), QStringLiteral("—"));
    // An unknown column yields "!" and a row past the end yields an invalid value instead of
    // failing.
    EXPECT_EQ(tab.objectValue(QStringLiteral("bogus"), 0).toString(), QStringLiteral("!"));
    EXPECT_FALSE(tab.objectValue(QStringLiteral("close"), 3).isValid());

    // A tooltip leads with open → close and then the date; row 2 has no open, so it starts with
    // the date, and row 3 lies past the end and gives empty text.
    EXPECT_TRUE(tab.tooltip(0).string().startsWith(QStringLiteral("$10.00 → $11.00\nMarch 4, 2024")))
        << tab.tooltip(0).string().toStdString();
    EXPECT_TRUE(tab.tooltip(2).string().startsWith(QStringLiteral("March 6, 2024")));
    EXPECT_TRUE(tab.tooltip(3).isEmpty());
}

TEST_F(HistoryTabTest, FetchedRowsAreTintedOnlyWhenAskedAndTheSettingReloads)
{
    loadThreeQuotes();
    const QPalette palette = tab.quoteTableView()->palette();
    // Untinted rows alternate between the palette's Base and AlternateBase colours.
    EXPECT_EQ(tab.rowBackground(0), palette.color(QPalette::Base));
    EXPECT_EQ(tab.rowBackground(1), palette.color(QPalette::AlternateBase));

    const size_t requests = scripted->requests().size();
    // Turning the setting on reloads the quotes with exactly one new request; afterwards only the
    // rows not taken from the cache, 1 and 2, change colour.
    AppDelegate::shared().setIndicateFetchedRows(true);
    EXPECT_EQ(scripted->requests().size(), requests + 1) << "the setting reloads the quotes only";
    EXPECT_EQ(tab.rowBackground(0), palette.color(QPalette::Base)) << "a cached row keeps its colour";
    EXPECT_NE(tab.rowBackground(1), palette.color(QPalette::AlternateBase));
    EXPECT_NE(tab.rowBackground(2), palette.color(QPalette::Base));
}

TEST_F(HistoryTabTest, TheChartAndTheTableSelectTogether)
{
    loadThreeQuotes();
    CombinedChartView* chart = tab.quoteChartView()->barLineChart();
    QItemSelectionModel* selection = tab.quoteTableView()->selectionModel();

    // A point chosen in the chart selects its row.
    chart->highlightValue(Highlight{1, 12.5, 0, 0, 1}, true);
    ASSERT_EQ(selection->selectedRows().size(), 1);
    EXPECT_EQ(selection->selectedRows().front().row(), 1);

    // One selected row highlights its point; two remove the highlight.
    selection->select(tab.quoteTableModel()->index(2, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(chart->highlighted().size(), 1u);
    EXPECT_EQ(chart->highlighted().front().x, 2);
    EXPECT_EQ(chart->highlighted().front().y, 9);
    // Adding row 0 makes two selected rows, which clears the chart's highlight.
    selection->select(tab.quoteTableModel()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(chart->highlighted().empty());

    // Removing the chart's highlight empties the table's selection as well.
    chart->highlightValue(std::nullopt, true);
    EXPECT_TRUE(selection->selectedRows().empty());
}

TEST_F(HistoryTabTest, AFailedFetchIsShownAndThePreviousAnswerStays)
{
    loadThreeQuotes();
    // An empty success answer does not satisfy the query: it is presented as an error while the
    // three rows and chart points stay.
    scripted->setAnswer(equity->id(), Result<QuoteFetchResult>::success(QuoteFetchResult{}));
    tab.queryChangedAction();
    ASSERT_TRUE(test::spinUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front(), QStringLiteral("Fetch result does not satisfy the query."));
    EXPECT_EQ(tab.quoteTableModel()->rowCount(), 3);
    EXPECT_EQ(tab.quoteChartView()->lineDataSet()->entryCount(), 3u);
}

// While the quote service cannot be reached, a failed fetch carries the quote cache's part of the range: the tab
// shows it when it holds every session of the days picked, and otherwise keeps the previous answer and tells the
// failure, as for any failed fetch.
TEST_F(HistoryTabTest, AFailedFetchsPartIsShownOnlyWhenItHoldsEveryDayPicked)
{
    auto part = std::make_shared<QuoteFetchResult>();
    part->quotes = test::dailyQuotes({{"20", "21"}, {"21", "22"}});
    const auto offline = QuoteProviderError::dataInconsistency("Could not connect to the server.");
    struct Case {
        const char* name;
        DateRange whole; // the span the cache's part holds whole
        int rows;        // 2: the part; 3: the previous answer
    };
    // Monday 4 to Friday 8 March picked, on the Sunday after.
    const std::vector<Case> cases{
        {"every day", {newYorkDate(2024, 3, 4), newYorkDate(2024, 3, 9)}, 2},
        {"up to Wednesday", {newYorkDate(2024, 3, 4), newYorkDate(2024, 3, 7)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the three loaded quotes, so 3 rows afterwards means the previous
        // answer stayed.
        loadThreeQuotes();
        errors.clear();
        tab.queryDatesPicker()->setStartDate(YearMonthDay(2024, 3, 4));
        tab.queryDatesPicker()->setEndDate(YearMonthDay(2024, 3, 8));
        scripted->setAnswer(equity->id(),
                            Result<QuoteFetchResult>::failure(PartialFetchError(std::make_exception_ptr(offline), part,
                                                                                std::vector<DateRange>{c.whole})));
        tab.queryChangedAction();
        // Waits for whichever outcome comes first: an error, or the part's two rows.
        ASSERT_TRUE(test::spinUntil([&] { return !errors.empty() || tab.quoteTableModel()->rowCount() == 2; }));
        EXPECT_EQ(tab.quoteTableModel()->rowCount(), c.rows);
        EXPECT_EQ(tab.quoteChartView()->lineDataSet()->entryCount(), static_cast<size_t>(c.rows));
        EXPECT_EQ(errors, c.rows == 2 ? std::vector<QString>{}
                                      : std::vector<QString>{QStringLiteral("Could not connect to the server.")});
    }
}

// A chart left without quotes says why: while the quote service cannot be reached, that it cannot and how much of the
// days picked the quote cache holds; for any other failure, nothing more than that there is nothing to draw. Quotes
// that come again take the words away.
TEST_F(HistoryTabTest, AnEmptyChartSaysTheQuoteServiceCannotBeReachedAndWhatTheCacheHolds)
{
    const auto unreachable = std::make_exception_ptr(QuoteServiceUnreachable(QStringLiteral("Connection refused")));
    auto part = std::make_shared<QuoteFetchResult>();
    part->quotes = test::dailyQuotes({{"20", "21"}});
    struct Case {
        const char* name;
        Result<QuoteFetchResult> answer;
        QString text;
    };
    const std::vector<Case> cases{
        {"unreachable", Result<QuoteFetchResult>::failure(unreachable),
         QStringLiteral("The quote service cannot be reached.\nThe quote cache holds none of these days' prices; "
                        "they are shown once the service answers again.")},
        {"unreachable, some in the cache", Result<QuoteFetchResult>::failure(PartialFetchError(unreachable, part, {})),
         QStringLiteral("The quote service cannot be reached.\nThe quote cache holds only some of these days' "
                        "prices; they are all shown once the service answers again.")},
        {"another failure", Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable()),
         QStringLiteral("No chart data available.")},
    };
    // The tab is made large enough that drawsNoDataText can find every line of the message in the
    // grabbed picture.
    tab.resize(1000, 600);
    std::shared_ptr<EquityInfo> other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new equity per case starts each one with an empty chart, so the text seen comes from
        // this case's failure alone.
        other = test::makeEquity(scripted, QStringLiteral("OTHER"));
        scripted->setAnswer(other->id(), c.answer);
        errors.clear();
        tab.setCurrentEquity(other);
        ASSERT_TRUE(test::spinUntil([&] { return !errors.empty(); }));
        CombinedChartView* chart = tab.quoteChartView()->barLineChart();
        EXPECT_FALSE(chart->hasEntries());
        EXPECT_EQ(chart->noDataText().toStdString(), c.text.toStdString());
        const QImage picture = test::grabWindow(&tab);
        EXPECT_TRUE(test::drawsNoDataText(picture, chart));
    }
    // After the loop one error is recorded; a second unreachable failure makes it two, and the
    // success that follows restores the default text.
    scripted->setAnswer(other->id(), Result<QuoteFetchResult>::failure(unreachable));
    tab.queryChangedAction();
    ASSERT_TRUE(test::spinUntil([&] { return errors.size() == 2; }));
    scripted->setQuotes(other->id(), threeQuotes());
    tab.queryChangedAction();
    ASSERT_TRUE(test::spinUntil([&] { return tab.currentQuotes().size() == 3; }));
    EXPECT_EQ(tab.quoteChartView()->barLineChart()->noDataText(), QStringLiteral("No chart data available."));
}

TEST_F(HistoryTabTest, AnotherEquityNeverShowsThePreviousOnesFigures)
{
    // ACME's quotes shown and asked for again; then OTHER, whose load fails after ACME's late answer came.
    auto held = std::make_shared<test::HeldQuoteProvider>();
    auto acme = test::makeEquity(held, QStringLiteral("ACME"));
    auto other = test::makeEquity(held, QStringLiteral("OTHER"));
    // Matches a request for quotes, not events, of one equity; each answer is asserted, so it must
    // find a held request that matches.
    const auto isQuotesOf = [](const std::shared_ptr<EquityInfo>& equity) {
        return [equity](const QuoteQuery& query) {
            return query.equity == equity && std::holds_alternative<QuoteQuery::Quotes>(query.seeking);
        };
    };
    QuoteFetchResult quotes;
    quotes.quotes = threeQuotes();
    tab.setCurrentEquity(acme);
    ASSERT_TRUE(held->answer(isQuotesOf(acme), Result<QuoteFetchResult>::success(quotes)));
    ASSERT_TRUE(test::spinUntil([&] { return tab.quoteTableModel()->rowCount() == 3; }));
    // This second request for the first equity stays held until after the switch.
    tab.queryChangedAction();

    // The switch empties table and chart at once, before any answer arrives.
    tab.setCurrentEquity(other);
    EXPECT_EQ(tab.quoteTableModel()->rowCount(), 0);
    EXPECT_FALSE(tab.quoteChartView()->barLineChart()->hasData());
    // The first equity's late answer is released first and must be ignored; then the second
    // equity's failure is presented.
    ASSERT_TRUE(held->answer(isQuotesOf(acme), Result<QuoteFetchResult>::success(quotes)));
    ASSERT_TRUE(held->answer(isQuotesOf(other), Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable())));
    ASSERT_TRUE(test::spinUntil([&] { return !errors.empty(); }));
    // A short extra spin lets any further queued work run, so the checks also catch anything
    // applied after the error.
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Not available.")});
    EXPECT_EQ(tab.quoteTableModel()->rowCount(), 0);
    EXPECT_TRUE(tab.currentQuotes().empty());
    EXPECT_FALSE(tab.quoteChartView()->barLineChart()->hasData());
}

TEST_F(HistoryTabTest, TheAnswerToTheLatestRequestIsShownWhateverOrderTheAnswersComeIn)
{
    // Today's bars are asked for as the equity is given, then the user picks a past week at one day; today's
    // answer (empty, or failing) comes before or after the week's.
    struct Case {
        const char* name;
        bool todayAnswersLast;
        Result<QuoteFetchResult> today;
    };
    QuoteFetchResult noQuotes;
    noQuotes.quotes = std::vector<Quote>{};
    QuoteFetchResult week;
    week.quotes = threeQuotes();
    const std::vector<Case> cases{
        {"today's empty answer last", true, Result<QuoteFetchResult>::success(noQuotes)},
        {"today's failure last", true, Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable())},
        {"today's empty answer first", false, Result<QuoteFetchResult>::success(noQuotes)},
    };
    // Tells requests apart by bar interval: today's bars are five-minute ones, the picked week's
    // one-day ones.
    const auto quotesAt = [](QuoteInterval interval) {
        return [interval](const QuoteQuery& query) {
            const auto* quotes = std::get_if<QuoteQuery::Quotes>(&query.seeking);
            return quotes && quotes->interval == interval;
        };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto held = std::make_shared<test::HeldQuoteProvider>();
        auto acme = test::makeEquity(held, QStringLiteral("ACME"));
        std::vector<QString> presented;
        HistoryViewController history;
        history.setErrorPresenter([&](std::exception_ptr error) {
            presented.push_back(QString::fromStdString(Result<int>::errorText(error)));
        });
        history.setCurrentEquity(acme);
        QueryDatesPicker& picker = *history.queryDatesPicker();
        picker.setInterval(QuoteInterval::oneDay);
        picker.setStartDate(YearMonthDay(2024, 2, 26));
        picker.endDatePicker()->setDate(QDate(2024, 3, 1)); // as the user does: the picker triggers the reload
        ASSERT_TRUE(history.currentQuery());
        ASSERT_EQ(std::get<QuoteQuery::Quotes>(history.currentQuery()->seeking).interval, QuoteInterval::oneDay);

        // Answers are released in the case's order; either way the week, the latest request, must
        // be shown, and today's answer must present no error.
        if (c.todayAnswersLast)
            ASSERT_TRUE(held->answer(quotesAt(QuoteInterval::oneDay), Result<QuoteFetchResult>::success(week)));
        ASSERT_TRUE(held->answer(quotesAt(QuoteInterval::fiveMinutes), c.today));
        if (!c.todayAnswersLast)
            ASSERT_TRUE(held->answer(quotesAt(QuoteInterval::oneDay), Result<QuoteFetchResult>::success(week)));
        // Answers are applied on the main queue in order: once a block posted after them has run, both were.
        bool applied = false;
        DispatchQueue::mainQueue()->async([&] { applied = true; });
        ASSERT_TRUE(test::spinUntil([&] { return applied; }));

        EXPECT_EQ(presented, std::vector<QString>{});
        ASSERT_EQ(history.quoteTableModel()->rowCount(), 3);
        // Row 2's close of 9 shows that the week's quotes are in the table.
        EXPECT_EQ(history.objectValue(QStringLiteral("close"), 2).toString(), QStringLiteral("$9.00"));
        EXPECT_EQ(history.quoteChartView()->lineDataSet()->entryCount(), 3u);
    }
}

TEST_F(HistoryTabTest, TheCaptionUsesTheUnadjustedEvents)
{
    // Split adjustment is chosen so the caption names it, and the answer carries one split event.
    test::SettingsGuard::setPriceAdjustment(QuoteQuery::PriceAdjustment::adjustedForSplits);
    QuoteFetchResult answer;
    answer.quotes = threeQuotes();
    answer.events = std::vector<EquityEvent>{{newYorkDate(2024, 3, 5, 9, 30), EquityEvent::Split{{2, 1}}}};
    scripted->setAnswer(equity->id(), Result<QuoteFetchResult>::success(answer));
    tab.setCurrentEquity(equity);
    // Waits for both the quotes and the single event before reading the caption.
    ASSERT_TRUE(test::spinUntil([&] { return tab.currentQuotes().size() == 3 && tab.allEquityEvents().size() == 1; }));
    EXPECT_FALSE(tab.priceAdjustmentLabel()->isHidden());
    EXPECT_EQ(tab.priceAdjustmentLabel()->text(), QStringLiteral("Prices adjusted for splits."));

    // A new equity forgets the events at once.
    auto other = test::makeEquity(scripted, QStringLiteral("OTHER"));
    tab.setCurrentEquity(other);
    EXPECT_TRUE(tab.allEquityEvents().empty());
    EXPECT_TRUE(tab.currentQuotes().empty());
}

} // namespace
} // namespace quorvel
