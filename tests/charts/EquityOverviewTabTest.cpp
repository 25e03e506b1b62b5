/*
 * Drives an OverviewViewController with quote providers that answer only when told. The fixture
 * gives it an equity on a fixed trading day, a fixed clock and an error presenter that records
 * each failure's text. Most tests call setCurrentEquity, which leaves a quotes request and an
 * events-only request pending on the held provider. They answer these one at a time through
 * answerQuotes or answerEvents and wait with spinUntil for the answer to be applied. Segment
 * clicks, or setSelectedSegment with loadQuotes, issue further quote requests, and assertions read
 * the chart, the date range label, the tooltips and the events table model.
 */
#include "OverviewViewController.h"

#include "Dispatch.h"
#include "EquityTestSupport.h"
#include "PartialFetchError.h"
#include "QuoteChartView.h"
#include "QuoteProviderError.h"
#include "RenderedView.h"
#include "ScriptedQuoteProvider.h"

#include <QAbstractItemModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::dec;
using test::newYorkDate;

// An equity in its trading day of Friday 31 May 2024, seen at 12:30:00.75 that day.
class OverviewTabTest : public ::testing::Test {
protected:
    // Sets up the equity, the clock and the error hook; the controller is not given the equity
    // here, and each test does that itself.
    void SetUp() override
    {
        equity = test::makeEquity(held, QStringLiteral("ACME"));
        // The latest session runs from 9:30 to 16:00 New York time, so at 12:30 the trading-day
        // segment covers a session still in progress.
        equity->setRecentTradingPeriod(DateRange{newYorkDate(2024, 5, 31, 9, 30), newYorkDate(2024, 5, 31, 16)});
        equity->setRecentDate(newYorkDate(2024, 5, 31, 12, 30));
        // A recent price of 22 against a previous close of 10 makes the trading day's tooltip read
        // +120.00%: (22 − 10) / 10 = 1.2.
        equity->setRecentPrice(dec("22"));
        equity->setPreviousClosePrice(dec("10"));
        // The Max label starts from this first trade date; one test moves it to 1999.
        equity->setFirstTradeDate(newYorkDate(2000, 1, 3));
        // The extra 0.75 s puts now off a whole second, yet the expected period ends are still
        // 12:30 exactly.
        tab.setClock([] { return newYorkDate(2024, 5, 31, 12, 30).addingSeconds(0.75); });
        // Records each reported failure as text, so tests can assert the exact messages or that
        // there were none.
        tab.setErrorPresenter([this](std::exception_ptr error) {
            errors.push_back(QString::fromStdString(Result<int>::errorText(error)));
        });
    }

    void selectSegment(int segment)
    {
        // A real mouse click, so the segment change goes through the button group's signals as a
        // user's click would.
        QTest::mouseClick(tab.periodSegmentedControl()->button(segment), Qt::LeftButton);
    }

    // The text the events table shows in the cell.
    QString eventCell(int row, int column) const
    {
        // Reads through the model rather than the rendered view; data() with no role gives the
        // display text.
        QAbstractItemModel* model = tab.eventsTableView()->model();
        return model->data(model->index(row, column)).toString();
    }

    bool answerQuotes(Result<QuoteFetchResult> result)
    {
        // Picks the pending request for chart quotes, meaning any subject other than events-only;
        // every caller asserts the returned flag.
        return held->answer(
            [](const QuoteQuery& query) { return !std::holds_alternative<QuoteQuery::EventsOnly>(query.seeking); },
            std::move(result));
    }
    bool answerEvents(Result<QuoteFetchResult> result)
    {
        // The same, for the events-only request that setCurrentEquity issues next to the quotes
        // request.
        return held->answer(
            [](const QuoteQuery& query) { return std::holds_alternative<QuoteQuery::EventsOnly>(query.seeking); },
            std::move(result));
    }

    // Builds a success with quotes and no events; an eventsResult given to a quotes request is how
    // a test produces an answer without quotes.
    static Result<QuoteFetchResult> quotesResult(std::vector<Quote> quotes)
    {
        QuoteFetchResult result;
        result.quotes = std::move(quotes);
        return Result<QuoteFetchResult>::success(result);
    }
    static Result<QuoteFetchResult> eventsResult(std::vector<EquityEvent> events)
    {
        QuoteFetchResult result;
        result.events = std::move(events);
        return Result<QuoteFetchResult>::success(result);
    }

    // Declared first, so it is constructed before every other member and destroyed after all of
    // them, the controller included.
    test::SettingsGuard settings;
    // Keeps every request until a test answers it; tests inspect and clear pending directly.
    std::shared_ptr<test::HeldQuoteProvider> held = std::make_shared<test::HeldQuoteProvider>();
    std::shared_ptr<EquityInfo> equity;
    // Declared after held and equity, so it is destroyed before them.
    OverviewViewController tab;
    // Filled only by the presenter set in SetUp, so failures of a separately built controller
    // never land here.
    std::vector<QString> errors;
};

TEST_F(OverviewTabTest, EachPeriodAsksForItsRangeAndInterval)
{
    // Fixes the adjustment setting so the expected Quotes subjects below can name it.
    test::SettingsGuard::setPriceAdjustment(QuoteQuery::PriceAdjustment::adjustedForSplitsAndDividends);
    tab.setCurrentEquity(equity);
    // Giving the equity issues two requests, and the first of them is the day's quotes.
    ASSERT_EQ(held->pending.size(), 2u);
    const QuoteQuery first = held->pending.front().query;
    EXPECT_EQ(first, QuoteQuery::currentPeriod(equity, false)) << "the first segment loads the trading period";

    // 12:30 without the clock's 0.75 s; every period below must end here.
    const Date end = newYorkDate(2024, 5, 31, 12, 30);
    struct Case {
        int segment;
        Date start;
        QuoteInterval interval;
    };
    // "1M" on the 31st starts on 32 April, which the calendar turns into 2 May.
    for (const Case& c : std::vector<Case>{{1, newYorkDate(2024, 5, 25), QuoteInterval::fiveMinutes},
                                           {2, newYorkDate(2024, 5, 2), QuoteInterval::fiveMinutes},
                                           {5, newYorkDate(2023, 6, 1), QuoteInterval::oneHour},
                                           {8, newYorkDate(2014, 6, 1), QuoteInterval::oneDay}}) {
        // Clearing first lets the size check count only this click's requests; the interval widens
        // with the span, from five minutes up to a day.
        held->pending.clear();
        selectSegment(c.segment);
        ASSERT_EQ(held->pending.size(), 1u) << "a period change reloads the quotes only";
        const QuoteQuery& query = held->pending.front().query;
        EXPECT_EQ(query.dateRange, (DateRange{c.start, end})) << c.segment;
        EXPECT_EQ(query.seeking, QuoteQuery::Subject(QuoteQuery::Quotes{
                                     c.interval, QuoteQuery::PriceAdjustment::adjustedForSplitsAndDividends}))
            << c.segment;
    }

    held->pending.clear();
    // Segment 9 is Max: only its end is fixed, and its start just has to lie before year 100.
    selectSegment(9);
    ASSERT_EQ(held->pending.size(), 1u);
    EXPECT_LT(held->pending.front().query.dateRange.lowerBound, newYorkDate(100, 1, 1)) << "Max reaches back";
    EXPECT_EQ(held->pending.front().query.dateRange.upperBound, end);
}

TEST_F(OverviewTabTest, ShowsTheQuotesWithTheirDaysAndTooltipsAgainstTheRightReference)
{
    tab.setCurrentEquity(equity);
    // Each pair is an open and a close, as the tooltip figures below bear out: the first close is
    // 22 and the first open is 20.
    ASSERT_TRUE(answerQuotes(quotesResult(test::dailyQuotes({{"20", "22"}, {"22", "21"}}))));
    ASSERT_TRUE(test::spinUntil([&] { return tab.currentQuotes().size() == 2; }));
    EXPECT_EQ(tab.quoteChartView()->lineDataSet()->entryCount(), 2u);
    EXPECT_EQ(tab.dateRangeLabel()->text(), QStringLiteral("May 31, 2024")) << "a trading day is one date";
    // The trading period compares with the previous close of 10, other periods with the first open of 20.
    EXPECT_TRUE(tab.tooltip(0).string().startsWith(QStringLiteral("$22.00 (\u2068+120.00%")))
        << tab.tooltip(0).string().toStdString();
    // U+2068 opens a directional isolate around the change, and the quote's day follows on a new
    // line.
    EXPECT_TRUE(tab.tooltip(0).string().contains(QStringLiteral(")\nMarch 5, 2024")));
    // Index 5 is past the two quotes, so there is no tooltip to show.
    EXPECT_TRUE(tab.tooltip(5).isEmpty());
    // Without a previous close there is no change to tell, only the close and its day.
    equity->setPreviousClosePrice(std::nullopt);
    EXPECT_TRUE(tab.tooltip(0).string().startsWith(QStringLiteral("$22.00\nMarch 5, 2024")))
        << tab.tooltip(0).string().toStdString();
    equity->setPreviousClosePrice(dec("10"));

    selectSegment(1);
    ASSERT_TRUE(answerQuotes(quotesResult(test::dailyQuotes({{"20", "22"}, {"22", "21"}}))));
    // Waits on the label, since the quote count stays at 2 and would not reveal that the new
    // answer has been applied.
    ASSERT_TRUE(test::spinUntil([&] { return !tab.dateRangeLabel()->text().startsWith(QStringLiteral("May 31")); }));
    EXPECT_EQ(tab.dateRangeLabel()->text(), QStringLiteral("May 25, 2024 – May 31, 2024"));
    // For 7D the reference is the first open: (22 − 20) / 20 = 10.00%.
    EXPECT_TRUE(tab.tooltip(0).string().startsWith(QStringLiteral("$22.00 (\u2068+10.00%")))
        << tab.tooltip(0).string().toStdString();

    // "Max" asks from two thousand years back; its label starts with the equity's first trade.
    equity->setFirstTradeDate(newYorkDate(1999, 3, 10));
    selectSegment(9);
    ASSERT_TRUE(answerQuotes(quotesResult(test::dailyQuotes({{"20", "22"}, {"22", "21"}}))));
    ASSERT_TRUE(test::spinUntil([&] { return !tab.dateRangeLabel()->text().startsWith(QStringLiteral("May 25")); }));
    EXPECT_EQ(tab.dateRangeLabel()->text(), QStringLiteral("March 10, 1999 – May 31, 2024"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(OverviewTabTest, TheCheckBoxesFilterTheEventsNewestFirst)
{
    tab.setCurrentEquity(equity);
    // The events arrive oldest first; the table must list them newest first.
    ASSERT_TRUE(answerEvents(eventsResult({{newYorkDate(2024, 1, 10, 9, 30), EquityEvent::Split{{2, 1}}},
                                           {newYorkDate(2024, 2, 15, 9, 30), EquityEvent::Dividend{dec("0.2")}},
                                           {newYorkDate(2024, 5, 15, 9, 30), EquityEvent::Dividend{dec("0.25")}}})));
    ASSERT_TRUE(test::spinUntil([&] { return tab.filteredEquityEvents().size() == 3; }));
    QAbstractItemModel* model = tab.eventsTableView()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(eventCell(0, 0), QStringLiteral("May 15, 2024"));
    EXPECT_EQ(eventCell(0, 1), QStringLiteral("Dividend"));
    EXPECT_EQ(eventCell(0, 2), QStringLiteral("$0.25"));
    EXPECT_EQ(eventCell(1, 2), QStringLiteral("$0.20")) << "exactly the currency's minor-unit digits";
    EXPECT_EQ(eventCell(2, 1), QStringLiteral("Split"));
    // A split shows its ratio as two numbers joined by a colon.
    EXPECT_EQ(eventCell(2, 2), QStringLiteral("2:1"));

    QTest::mouseClick(tab.splitsCheckbox(), Qt::LeftButton);
    QTest::mouseClick(tab.dividendsCheckbox(), Qt::LeftButton);
    // Unchecking both kinds hides every row; checking splits again brings back only the split.
    EXPECT_EQ(model->rowCount(), 0);
    QTest::mouseClick(tab.splitsCheckbox(), Qt::LeftButton);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(eventCell(0, 1), QStringLiteral("Split"));
    // Only the quotes request from setCurrentEquity is still pending, because the events request
    // was answered above.
    EXPECT_TRUE(held->pending.size() == 1) << "the check boxes fetch nothing";
}

TEST_F(OverviewTabTest, DividendsShowTheCurrencyKnownWhenTheyArriveAndNeverAsNothing)
{
    // Asked for while the equity's currency was not known yet; the answers told it by the time the events came.
    struct Case {
        const char* currency;
        const char* amount;
        const char* shown;
    };
    // 0.2725 is cut to the two minor-unit digits, while 0.004, which would become $0.00, keeps its
    // digits. Yen shows decimals only when the amount has them, XXX shows no symbol, and a true
    // zero still shows $0.00.
    const Case cases[] = {
        {"USD", "0.27", "$0.27"}, {"USD", "0.2725", "$0.27"}, {"USD", "0.004", "$0.004"}, {"JPY", "12", "¥12"},
        {"JPY", "0.5", "¥0.5"},   {"XXX", "0.27", "0.27"},    {"USD", "0", "$0.00"},
    };
    for (const Case& c : cases) {
        // The currency is unknown when the events are asked for and set before they arrive, so the
        // shown symbol must come from the currency at arrival.
        equity->setCurrency(Currency::XXX());
        tab.setCurrentEquity(equity);
        equity->setCurrency(*Currency::byCode(QString::fromLatin1(c.currency)));
        ASSERT_TRUE(
            answerEvents(eventsResult({{newYorkDate(2024, 2, 15, 9, 30), EquityEvent::Dividend{dec(c.amount)}}})));
        ASSERT_TRUE(test::spinUntil([&] { return tab.filteredEquityEvents().size() == 1; }));
        EXPECT_EQ(eventCell(0, 2), QString::fromUtf8(c.shown)) << c.currency << " " << c.amount;
        // Drops the unanswered quote requests, so each pass starts with an empty pending list.
        held->pending.clear();
    }
}

TEST_F(OverviewTabTest, TheCaptionFollowsWhicheverAnswerArrivesLast)
{
    // With splits-only adjustment and a split among the fetched days, the caption must name splits
    // once both answers are in.
    test::SettingsGuard::setPriceAdjustment(QuoteQuery::PriceAdjustment::adjustedForSplits);
    for (const bool eventsFirst : {true, false}) {
        // A new controller on each pass, so the second order does not inherit the caption from the
        // first; it has no error presenter.
        OverviewViewController fresh;
        fresh.setCurrentEquity(equity);
        const auto events = eventsResult({{newYorkDate(2024, 3, 6, 9, 30), EquityEvent::Split{{2, 1}}}});
        const auto quotes = quotesResult(test::dailyQuotes({{"10", "11"}, {"11", "12"}, {"6", "6.5"}}));
        ASSERT_TRUE(eventsFirst ? answerEvents(events) : answerQuotes(quotes));
        ASSERT_TRUE(test::spinUntil(
            [&] { return eventsFirst ? fresh.allEquityEvents().size() == 1 : fresh.currentQuotes().size() == 3; }));
        // With only one answer in, the caption stays hidden whichever answer came first.
        EXPECT_TRUE(fresh.priceAdjustmentLabel()->isHidden()) << eventsFirst;
        ASSERT_TRUE(eventsFirst ? answerQuotes(quotes) : answerEvents(events));
        ASSERT_TRUE(test::spinUntil([&] { return !fresh.priceAdjustmentLabel()->isHidden(); })) << eventsFirst;
        EXPECT_EQ(fresh.priceAdjustmentLabel()->text(), QStringLiteral("Prices adjusted for splits."));
    }
}

TEST_F(OverviewTabTest, AnAnswerWithoutQuotesClearsTheChartAndSaysWhy)
{
    tab.setCurrentEquity(equity);
    ASSERT_TRUE(answerQuotes(quotesResult(test::dailyQuotes({{"20", "22"}}))));
    ASSERT_TRUE(test::spinUntil([&] { return tab.quoteChartView()->barLineChart()->hasData(); }));

    selectSegment(1);
    // An events result carries no quotes, so the quotes request gets an answer that does not fit
    // it.
    ASSERT_TRUE(answerQuotes(eventsResult({})));
    ASSERT_TRUE(test::spinUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Fetch result does not satisfy the query.")});
    // The failed answer also clears the earlier day's chart and its label.
    EXPECT_FALSE(tab.quoteChartView()->barLineChart()->hasData());
    EXPECT_TRUE(tab.dateRangeLabel()->text().isEmpty());
}

TEST_F(OverviewTabTest, TheDaysMinutesAnsweringAfterAPeriodAskedForLaterAreDropped)
{
    // The day's minutes are asked for as the equity is given, then a period; the day's answer comes last.
    tab.setCurrentEquity(equity);
    selectSegment(1);
    // As the comment above says, this answer goes to the 7D request, and the failure after it goes
    // to the day's request.
    ASSERT_TRUE(
        held->answer([](const QuoteQuery& query) { return std::holds_alternative<QuoteQuery::Quotes>(query.seeking); },
                     quotesResult(test::dailyQuotes({{"20", "21"}, {"21", "22"}}))));
    ASSERT_TRUE(answerQuotes(Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable())));
    bool applied = false;
    DispatchQueue::mainQueue()->async([&] { applied = true; }); // runs after both answers
    ASSERT_TRUE(test::spinUntil([&] { return applied; }));
    // The day's late failure is dropped without being reported.
    EXPECT_EQ(errors, std::vector<QString>{});
    EXPECT_EQ(tab.currentQuotes().size(), 2u);
    EXPECT_EQ(tab.quoteChartView()->lineDataSet()->entryCount(), 2u);
    // The dash shows that the 7D range is displayed, not the single day.
    EXPECT_TRUE(tab.dateRangeLabel()->text().contains(QStringLiteral(" – ")));
}

// While the quote service cannot be reached, a failed fetch carries the quote cache's part of the range and the spans
// it holds whole. The chart shows that part only when it holds every quote of the period it is labelled with: the
// missing spans lie before the first trade or between sessions (weekdays from 9:30 to 16:00, as the equity's latest
// trading period). Otherwise it is cleared and the failure told, as any failed fetch.
TEST_F(OverviewTabTest, AFailedFetchsPartIsShownOnlyWhereItHoldsTheWholePeriod)
{
    // Every case returns these two quotes; only the whole spans, the clock and the segment differ.
    auto part = std::make_shared<QuoteFetchResult>();
    part->quotes = test::dailyQuotes({{"20", "21"}, {"21", "22"}});
    const auto offline = QuoteProviderError::dataInconsistency("Could not connect to the server.");
    const Date fridayClose = newYorkDate(2024, 5, 31, 16);
    struct Case {
        const char* name;
        int segment;
        Date now;
        std::vector<DateRange> whole; // the spans the cache's part holds whole
        const char* label;            // empty: the chart is cleared and the failure told
    };
    // On Monday 3 June at 8:00 the 7D range from 28 May lacks nothing after Friday's close, since
    // the weekend and Monday's pre-open hold no session. At 11:00 Monday's session from 9:30 is
    // missing. The gap from noon on 29 May to 30 May drops that afternoon's session.
    const std::vector<Case> cases{
        {"7D, all of it",
         1,
         newYorkDate(2024, 5, 31, 12, 30),
         {{newYorkDate(2024, 5, 25), newYorkDate(2024, 5, 31, 12, 30)}},
         "May 25, 2024 – May 31, 2024"},
        {"7D, its first weekdays missing",
         1,
         newYorkDate(2024, 5, 31, 12, 30),
         {{newYorkDate(2024, 5, 29), newYorkDate(2024, 5, 31, 12, 30)}},
         ""},
        {"7D that evening, up to the close",
         1,
         newYorkDate(2024, 5, 31, 20),
         {{newYorkDate(2024, 5, 25), fridayClose}},
         "May 25, 2024 – May 31, 2024"},
        {"7D on Monday before the open, up to Friday's close",
         1,
         newYorkDate(2024, 6, 3, 8),
         {{newYorkDate(2024, 5, 28), fridayClose}},
         "May 28, 2024 – June 3, 2024"},
        {"7D on Monday mid-session, up to Friday's close",
         1,
         newYorkDate(2024, 6, 3, 11),
         {{newYorkDate(2024, 5, 28), fridayClose}},
         ""},
        {"7D, a session in the middle missing",
         1,
         newYorkDate(2024, 5, 31, 20),
         {{newYorkDate(2024, 5, 25), newYorkDate(2024, 5, 29, 12)}, {newYorkDate(2024, 5, 30), fridayClose}},
         ""},
        {"1Y over one month of the cache",
         5,
         newYorkDate(2024, 5, 31, 20),
         {{newYorkDate(2024, 4, 30), fridayClose}},
         ""},
        {"Max, from the first trade",
         9,
         newYorkDate(2024, 5, 31, 20),
         {{newYorkDate(2000, 1, 3), fridayClose}},
         "January 3, 2000 – May 31, 2024"},
        {"Max, a year after the first trade",
         9,
         newYorkDate(2024, 5, 31, 20),
         {{newYorkDate(2001, 1, 3), fridayClose}},
         ""},
    };
    // Gives the window a definite size before it is rendered and its label inspected.
    tab.resize(820, 560);
    tab.setCurrentEquity(equity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held->pending.clear();
        errors.clear();
        // Each case sets its own now, which decides which sessions the period must hold.
        tab.setClock([now = c.now] { return now; });
        tab.setSelectedSegment(c.segment);
        // The segment is set directly and the quotes are loaded explicitly under the case's clock.
        tab.loadQuotes();
        ASSERT_TRUE(answerQuotes(
            Result<QuoteFetchResult>::failure(PartialFetchError(std::make_exception_ptr(offline), part, c.whole))));
        bool applied = false;
        DispatchQueue::mainQueue()->async([&] { applied = true; }); // runs after the answer
        ASSERT_TRUE(test::spinUntil([&] { return applied; }));

        // Rendered so the label is checked as drawn, not only by its text.
        const QImage image = test::renderWindow(&tab);
        QLabel* label = tab.dateRangeLabel();
        EXPECT_EQ(tab.dateRangeLabel()->text().toStdString(), c.label);
        // A non-empty expected label means the part is shown without reporting the failure.
        if (*c.label) {
            EXPECT_EQ(errors, std::vector<QString>{});
            EXPECT_EQ(tab.quoteChartView()->lineDataSet()->entryCount(), 2u);
            QString found;
            EXPECT_TRUE(test::showsText(image, test::inWindow(label, label->contentsRect()), label->text(),
                                        label->font(), &found))
                << found.toStdString();
        } else {
            // The recorded text is the inner offline error's message.
            EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Could not connect to the server.")});
            EXPECT_FALSE(tab.quoteChartView()->barLineChart()->hasData());
            EXPECT_TRUE(test::inkBounds(image, test::inWindow(label)).isEmpty()) << "the label names no period";
        }
    }
}

TEST_F(OverviewTabTest, AnEquityWhoseProviderIsGoneClearsEverythingAndFetchesNothing)
{
    auto scripted = std::make_shared<test::ScriptedQuoteProvider>();
    auto live = test::makeEquity(scripted, QStringLiteral("LIVE"));
    QuoteFetchResult answer;
    answer.quotes = test::dailyQuotes({{"20", "22"}});
    answer.events = std::vector<EquityEvent>{{newYorkDate(2024, 1, 10), EquityEvent::Split{{2, 1}}}};
    // One success carries both quotes and events for the live equity.
    scripted->setAnswer(live->id(), Result<QuoteFetchResult>::success(answer));
    // The segment is chosen before the equity is given, so the requests counted below come from
    // setCurrentEquity.
    tab.setSelectedSegment(1);
    tab.setCurrentEquity(live);
    ASSERT_TRUE(test::spinUntil(
        [&] { return tab.quoteChartView()->barLineChart()->hasData() && tab.filteredEquityEvents().size() == 1; }));

    auto orphanProvider = std::make_shared<test::ScriptedQuoteProvider>();
    auto orphan = test::makeEquity(orphanProvider, QStringLiteral("GONE"));
    // The orphan's provider is released before the equity is shown.
    orphanProvider.reset();
    tab.setCurrentEquity(orphan);
    // These checks run right after setCurrentEquity with no spinning, so the clearing must happen
    // synchronously.
    EXPECT_FALSE(tab.quoteChartView()->barLineChart()->hasData());
    EXPECT_TRUE(tab.dateRangeLabel()->text().isEmpty());
    EXPECT_EQ(tab.eventsTableView()->model()->rowCount(), 0);
    // Only the live equity's two requests reached the scripted provider.
    EXPECT_EQ(scripted->requests().size(), 2u);
    // Gives any late answer or error time to arrive before checking that none was reported.
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace quorvel
