#include "PortfolioPaneTestSupport.h"

#include "../import_export/ScopedLocale.h"
#include "ClockOverride.h"
#include "EquityQuoteDidChange.h"
#include "FigureRuns.h"
#include "Formatting.h"
#include "MoneyChartView.h"
#include "PortfolioDidChange.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioTransaction.h"
#include "QueryDatesPicker.h"
#include "RenderCheck.h"
#include "RenderedView.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string_view>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Trade = Kind::Trade;
using Yield = Kind::Yield;

QStringList presetTitles(const QueryDatesPicker& picker)
{
    QStringList titles;
    for (const auto& preset : picker.presets())
        titles << preset.title;
    return titles;
}

QStringList popUpItems(const QComboBox& box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << (box.itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")
                      ? QStringLiteral("—")
                      : box.itemText(i));
    return items;
}

QStringList symbolsOf(const Portfolio::TransactionList& transactions)
{
    QStringList notes;
    for (const auto& entry : transactions)
        notes << entry->basic.note.value_or(QString());
    return notes;
}

BasicTransaction noted(Kind kind, Date trade, Date settlement, const char* note)
{
    return BasicTransaction{std::move(kind), trade, settlement, QString::fromLatin1(note)};
}

std::shared_ptr<const PortfolioSnapshotGroup> groupOf(PortfolioSnapshotGroup::Equities equities,
                                                      PortfolioSnapshotGroup::Currencies currencies)
{
    return std::make_shared<const PortfolioSnapshotGroup>(std::vector<PortfolioSnapshotGroup::DailySnapshot>{},
                                                          PortfolioSnapshotGroup::TradingSummaries{},
                                                          std::move(currencies), std::move(equities));
}

} // namespace

TEST(PortfolioPane, AnEmptyPortfolioGetsTheCurrentYearAndNoPresets)
{
    PaneWorkspace workspace;
    auto pane = workspace.makePane();
    EXPECT_FALSE(pane->addTransactionButton->isEnabled());
    workspace.portfolio->name = QStringLiteral("Retirement");
    workspace.show(*pane);

    EXPECT_EQ(pane->nameLabel->text(), "Retirement");
    EXPECT_EQ(pane->currentValueLabel->text(), "Empty portfolio");
    EXPECT_TRUE(pane->summaryText().isEmpty());
    EXPECT_TRUE(pane->addTransactionButton->isEnabled());
    const int64_t year = pane->queryDatesPicker->today().year;
    EXPECT_TRUE(pane->queryDatesPicker->presets().empty());
    EXPECT_TRUE(pane->queryDatesPicker->presetPopUpButton()->isHidden());
    EXPECT_EQ(pane->queryDatesPicker->startDatePicker()->minimumDate(), QDate(static_cast<int>(year), 1, 1));
    EXPECT_EQ(pane->queryDatesPicker->endDatePicker()->maximumDate(), QDate(static_cast<int>(year), 12, 31));
    EXPECT_EQ(pane->queryDatesPicker->startDate(), YearMonthDay(year, 1, 1));
    EXPECT_TRUE(pane->queryDatesPicker->intervalPopUpButton()->isHidden());
    // Every tab got the slice, in tab order, for a changed portfolio without changes, and then its snapshots.
    for (const auto* tab : workspace.tabs) {
        ASSERT_EQ(tab->updates.size(), 2u);
        EXPECT_EQ(tab->updates[0].slice.portfolio, workspace.portfolio);
        EXPECT_TRUE(tab->updates[0].reason.isPortfolioChanged());
        EXPECT_EQ(tab->updates[0].reason.transactionChanges(), nullptr);
        EXPECT_EQ(tab->updates[0].slice.snapshotGroup, nullptr);
        EXPECT_TRUE(tab->updates[1].reason.isSnapshotsArrived());
        EXPECT_EQ(tab->updates[1].slice.portfolio, workspace.portfolio);
        EXPECT_NE(tab->updates[1].slice.snapshotGroup, nullptr);
    }
}

TEST(PortfolioPane, PresetsSpanTheLedgerWithOneEntryPerPastYear)
{
    struct Case {
        const char* what;
        int64_t firstYearBack;    // the first transaction's year, counted back from this year
        int64_t lastSettlesAhead; // the last settlement's year, counted forward from this year
        QStringList years;        // counted back from this year ("-1" is last year)
    };
    const std::vector<Case> cases{
        {"this year only", 0, 0, {}},
        {"three years back", 3, 0, {"-1", "-2", "-3"}},
        {"settles next year", 1, 1, {"+1", "-1"}},
    };
    for (const auto& c : cases) {
        PaneWorkspace workspace;
        auto pane = workspace.makePane();
        const int64_t year = pane->queryDatesPicker->today().year;
        const Date first = day(year - c.firstYearBack, 1, 2);
        const Date last = day(year + c.lastSettlesAhead, c.lastSettlesAhead ? 2 : 1, 3);
        workspace.manager->addTransactions(
            {BasicTransaction{Kind::transfer(money("USD", "100")), first, first, std::nullopt},
             BasicTransaction{Kind::transfer(money("USD", "100")), first, last, std::nullopt}},
            workspace.portfolio, nullptr);
        workspace.show(*pane);

        QStringList expected{"All time",      "—",        "Year to date", "Past month", "Past 3 months",
                             "Past 6 months", "Past year"};
        if (!c.years.isEmpty())
            expected << "—";
        for (const auto& offset : c.years)
            expected << QString::number(year + offset.toLongLong());
        EXPECT_EQ(presetTitles(*pane->queryDatesPicker), expected) << c.what;

        // "All time" runs from the first trade day to the later of today and the last settlement.
        const YearMonthDay today = pane->queryDatesPicker->today();
        const YearMonthDay lastDay(last, workspace.manager->calendar());
        const auto allTime = pane->queryDatesPicker->presets()[0].range(today, workspace.manager->calendar());
        EXPECT_EQ(allTime.start, YearMonthDay(first, workspace.manager->calendar())) << c.what;
        EXPECT_EQ(allTime.end, std::max(today, lastDay)) << c.what;
        if (!c.years.isEmpty()) {
            const auto yearRange = pane->queryDatesPicker->presets()[8].range(today, workspace.manager->calendar());
            const int64_t shown = year + c.years[0].toLongLong();
            EXPECT_EQ(yearRange.start, YearMonthDay(shown, 1, 1)) << c.what;
            EXPECT_EQ(yearRange.end, YearMonthDay(shown, 12, 31)) << c.what;
        }
    }
}

TEST(PortfolioPane, RelativePresetsRollOverMonthEnds)
{
    PaneWorkspace workspace;
    auto pane = workspace.makePane();
    const Date first = day(2020, 1, 2);
    workspace.manager->addTransactions(
        {BasicTransaction{Kind::transfer(money("USD", "1")), first, first, std::nullopt}}, workspace.portfolio,
        nullptr);
    workspace.show(*pane);
    const auto& presets = pane->queryDatesPicker->presets();
    const Calendar calendar = workspace.manager->calendar();
    const int64_t year = pane->queryDatesPicker->today().year;
    struct Case {
        size_t preset;
        YearMonthDay today;
        YearMonthDay start;
    };
    const std::vector<Case> cases{
        {3, {2024, 1, 31}, {2024, 1, 1}},   // past month: the 32nd of December rolls into January
        {4, {2024, 3, 15}, {2023, 12, 16}}, // past 3 months: month 0 is December of the year before
        {5, {2024, 8, 31}, {2024, 3, 3}},   // past 6 months: 32 February rolls into March
        {6, {2024, 2, 29}, {2023, 3, 2}},   // past year: 30 February of a common year
        {2, {2024, 5, 5}, {year, 1, 1}},    // year to date: the year when the presets were built
    };
    for (const auto& c : cases) {
        const auto range = presets.at(c.preset).range(c.today, calendar);
        EXPECT_EQ(range.start, c.start) << presets[c.preset].title.toStdString();
        EXPECT_EQ(range.end, c.today) << presets[c.preset].title.toStdString();
    }
}

// Where the locale counts in another calendar, the presets count its years and months: "Year to date" from the first
// day of its year, a past month of its months, one preset per year of it titled with its number in its digits.
TEST(PortfolioPane, PresetsCountTheYearsAndMonthsOfTheLocalesCalendar)
{
    struct Case {
        const char* locale;
        QStringList years;
        YearMonthDay lastYearStart; // of the first year preset
        YearMonthDay lastYearEnd;
        YearMonthDay yearStart; // of "Year to date"
        YearMonthDay monthBack; // of "Past month"
    };
    const std::vector<Case> cases{
        {"en_US", {"2023", "2022", "2021"}, {2023, 1, 1}, {2023, 12, 31}, {2024, 1, 1}, {2024, 4, 6}},
        {"th_TH", {"2566", "2565", "2564"}, {2023, 1, 1}, {2023, 12, 31}, {2024, 1, 1}, {2024, 4, 6}},
        // 1 Farvardin 1402 to 29 Esfand; Farvardin 1403 began on 20 March 2024; 17 Farvardin, a month before 16
        // Ordibehesht plus a day.
        {"fa_IR", {"۱۴۰۲", "۱۴۰۱", "۱۴۰۰"}, {2023, 3, 21}, {2024, 3, 19}, {2024, 3, 20}, {2024, 4, 5}},
    };
    const ClockOverride clock(day(2024, 5, 5));
    for (const Case& c : cases) {
        const test::ScopedLocale scoped(c.locale);
        PaneWorkspace workspace;
        auto pane = workspace.makePane();
        const Date first = day(2021, 6, 1);
        workspace.manager->addTransactions(
            {BasicTransaction{Kind::transfer(money("USD", "100")), first, first, std::nullopt}}, workspace.portfolio,
            nullptr);
        workspace.show(*pane);
        const auto& presets = pane->queryDatesPicker->presets();
        ASSERT_EQ(presets.size(), 11u) << c.locale;
        const QStringList titles{presets[8].title, presets[9].title, presets[10].title};
        EXPECT_EQ(titles, c.years) << c.locale;
        const Calendar calendar = workspace.manager->calendar();
        const YearMonthDay today(2024, 5, 5);
        EXPECT_EQ(presets[8].range(today, calendar).start, c.lastYearStart) << c.locale;
        EXPECT_EQ(presets[8].range(today, calendar).end, c.lastYearEnd) << c.locale;
        EXPECT_EQ(presets[2].range(today, calendar).start, c.yearStart) << c.locale;
        EXPECT_EQ(presets[3].range(today, calendar).start, c.monthBack) << c.locale;
    }
}

TEST(PortfolioPane, LabelsShowTheValueTheGainAndTheLatestQuoteDate)
{
    PaneWorkspace workspace;
    const auto xyz = workspace.equity("XYZ", "USD", "60");
    const auto abc = workspace.equity("ABC", "USD");
    xyz->setRecentDate(day(2024, 6, 3));
    abc->setRecentDate(day(2024, 6, 4));
    workspace.record(
        {Kind::transfer(money("USD", "1000")), Kind(Trade{xyz, money("USD", "500"), dec("500"), dec("10")})});
    auto pane = workspace.makePane();
    workspace.show(*pane);

    const QString asOf = QStringLiteral(" as of ") +
                         Formatting::isolated(Formatting::dateTimeFormatter(*xyz).stringFromDate(day(2024, 6, 3))) +
                         QStringLiteral(".");
    EXPECT_EQ(pane->currentValueLabel->text(), "$1,100.00");
    EXPECT_EQ(pane->summaryText().string(), QStringLiteral("(▲ \u2068$100.00\u2069)") + asOf);
    EXPECT_EQ(pane->summaryText().foregroundAt(1), Formatting::signStyle(dec("1")).color);

    // A held equity without a recent price makes the value indeterminate; the "as of" text follows the
    // latest quote of any held equity.
    workspace.record({Kind(Trade{abc, money("USD", "100"), dec("100"), dec("1")})});
    const QString abcAsOf = QStringLiteral(" as of ") +
                            Formatting::isolated(Formatting::dateTimeFormatter(*abc).stringFromDate(day(2024, 6, 4))) +
                            QStringLiteral(".");
    EXPECT_EQ(pane->currentValueLabel->text(), QStringLiteral("\u26A0\uFE0F"));
    EXPECT_EQ(pane->summaryText().string(), QStringLiteral("Current portfolio value is indeterminate") + abcAsOf);
}

// Under locales that write amounts right to left the header reads as its English words do, from the left edge: the
// value, its gain beside it, then "as of" and the date, each figure whole in its own direction and in the locale's
// digits. Each piece is found by its own drawing.
TEST(PortfolioPane, TheHeadersFiguresStandInReadingOrderUnderRightToLeftLocales)
{
    for (const char* locale : {"ar_SA", "fa_IR", "he_IL"}) {
        SCOPED_TRACE(locale);
        const ScopedLocale scoped(locale);
        PaneWorkspace workspace;
        const auto xyz = workspace.equity("XYZ", "USD", "60");
        xyz->setRecentDate(day(2024, 6, 3));
        workspace.record(
            {Kind::transfer(money("USD", "1000")), Kind(Trade{xyz, money("USD", "500"), dec("500"), dec("10")})});
        auto pane = workspace.makePane();
        pane->resize(1100, 500);
        workspace.show(*pane);
        const QImage picture = renderWindow(pane.get(), QStringLiteral("pane-header-%1").arg(locale));

        EXPECT_EQ(digitZeros(pane->currentValueLabel->text()).size(), 1u);
        if (std::string_view(locale) != "he_IL")
            EXPECT_FALSE(digitZeros(pane->currentValueLabel->text()).count(u'0'));
        const QRect valueInk = inkBounds(picture, inWindow(pane->currentValueLabel));
        const QRect summaryArea = inWindow(pane->summaryLabel);
        const QRect summaryInk = inkBounds(picture, summaryArea);
        ASSERT_FALSE(valueInk.isEmpty());
        ASSERT_FALSE(summaryInk.isEmpty());
        EXPECT_LE(summaryInk.left() - summaryArea.left(), 4) << "the summary leaves its leading edge";

        const QString summary = pane->summaryText().string();
        const qsizetype asOf = summary.indexOf(QStringLiteral(") as of "));
        ASSERT_TRUE(summary.startsWith(u'(') && asOf > 0) << summary.toStdString();
        const QFont font = pane->summaryLabel->font();
        const std::vector<SentencePiece> pieces{
            {QStringLiteral("the gain"), summary.mid(1, asOf - 1), font},
            {QStringLiteral("“as of”"), QStringLiteral("as of"), font},
            {QStringLiteral("the date"),
             Formatting::isolated(Formatting::dateTimeFormatter(*xyz).stringFromDate(day(2024, 6, 3))), font},
        };
        EXPECT_EQ(
            piecesOutOfReadingOrder(picture, summaryArea, pieces, QFontMetrics(font).height(), valueInk).toStdString(),
            "");
    }
}

TEST(PortfolioPane, OfflineTheHeaderSaysTheValueIsIndeterminateWithoutNamingADate)
{
    // No held equity has a quote yet (the provider fails every request): there is no date to name.
    PaneWorkspace workspace;
    const auto xyz = workspace.equity("XYZ", "USD");
    workspace.record(
        {Kind::transfer(money("USD", "1000")), Kind(Trade{xyz, money("USD", "500"), dec("500"), dec("10")})});
    auto pane = workspace.makePane();
    workspace.show(*pane);

    const QString expected = QStringLiteral("Current portfolio value is indeterminate.");
    EXPECT_EQ(pane->summaryText().string().toStdString(), expected.toStdString());
    const QImage picture = renderWindow(pane.get(), QStringLiteral("pane-header-offline"));
    QString found;
    EXPECT_TRUE(showsText(picture, inWindow(pane->summaryLabel), expected, pane->summaryLabel->font(), &found))
        << found.toStdString();
    EXPECT_TRUE(showsText(picture, inWindow(pane->currentValueLabel), pane->currentValueLabel->text(),
                          pane->currentValueLabel->font(), &found))
        << found.toStdString();

    // Once one held equity has a quote, its date is named again.
    xyz->setRecentDate(day(2024, 6, 3));
    pane->updateLabels();
    EXPECT_EQ(pane->summaryText().string().toStdString(),
              (QStringLiteral("Current portfolio value is indeterminate as of ") +
               Formatting::isolated(Formatting::dateTimeFormatter(*xyz).stringFromDate(day(2024, 6, 3))) +
               QStringLiteral("."))
                  .toStdString());
}

TEST(PortfolioPane, TheSliceHoldsTheEntriesSettlingInTheRangeThatMatchTheFilter)
{
    PaneWorkspace workspace;
    const auto xyz = workspace.equity("XYZ", "USD", "10");
    workspace.manager->addTransactions(
        {
            noted(Kind::transfer(money("USD", "1000")), day(2024, 1, 2), day(2024, 1, 2), "usd deposit"),
            noted(Kind::transfer(money("EUR", "100")), day(2024, 1, 3), day(2024, 1, 3), "eur deposit"),
            // Traded on the 4th, settled on the 8th.
            noted(Kind(Trade{xyz, money("USD", "100"), dec("100"), dec("10")}), day(2024, 1, 4), day(2024, 1, 8),
                  "buy"),
            noted(Kind(Kind::Split{xyz, dec("10"), dec("20")}), day(2024, 1, 9), day(2024, 1, 9), "split"),
            noted(Kind(Yield{Yield::YieldType::dividend, xyz, std::nullopt, money("USD", "5"), dec("5")}),
                  day(2024, 1, 10), day(2024, 1, 10), "dividend"),
            noted(Kind::cashAdjustment(money("USD", "-1")), day(2024, 1, 11), day(2024, 1, 11), "fee"),
        },
        workspace.portfolio, nullptr);
    auto pane = workspace.makePane();
    workspace.show(*pane);
    pane->queryDatesPicker->setStartDate({2024, 1, 2});
    pane->queryDatesPicker->setEndDate({2024, 1, 11});

    struct Case {
        const char* what;
        std::optional<PortfolioAsset> asset;
        YearMonthDay start;
        YearMonthDay end;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"all",
         std::nullopt,
         {2024, 1, 2},
         {2024, 1, 11},
         {"usd deposit", "eur deposit", "buy", "split", "dividend", "fee"}},
        {"by settlement day", std::nullopt, {2024, 1, 5}, {2024, 1, 9}, {"buy", "split"}},
        {"one day", std::nullopt, {2024, 1, 2}, {2024, 1, 2}, {"usd deposit"}},
        {"nothing settles", std::nullopt, {2024, 1, 4}, {2024, 1, 7}, {}},
        {"equity", PortfolioAsset::equity(xyz), {2024, 1, 2}, {2024, 1, 11}, {"buy", "split", "dividend"}},
        {"dollars",
         PortfolioAsset::cash(currency("USD")),
         {2024, 1, 2},
         {2024, 1, 11},
         {"usd deposit", "buy", "dividend", "fee"}},
        {"euros", PortfolioAsset::cash(currency("EUR")), {2024, 1, 2}, {2024, 1, 11}, {"eur deposit"}},
    };
    for (const auto& c : cases) {
        pane->queryDatesPicker->setStartDate(c.start);
        pane->queryDatesPicker->setEndDate(c.end);
        pane->currentAsset = c.asset;
        pane->reload(PortfolioViewController::ReloadReason::assetFilterChanged());
        ASSERT_TRUE(pane->currentData.transactions) << c.what;
        EXPECT_EQ(symbolsOf(*pane->currentData.transactions), c.expected) << c.what;
        EXPECT_EQ(pane->currentData.ymdRange, PortfolioDataSlice::DayRange(c.start, c.end)) << c.what;
    }
}

TEST(PortfolioPane, TheAssetPopUpListsEquitiesThenCurrenciesAndKeepsAListedChoice)
{
    PaneWorkspace workspace;
    const auto b = workspace.equity("BBB");
    const auto a = workspace.equity("AAA");
    auto pane = workspace.makePane();
    workspace.show(*pane);

    struct Case {
        const char* what;
        std::shared_ptr<const PortfolioSnapshotGroup> group;
        QStringList items;
    };
    const std::vector<Case> cases{
        {"nothing fetched", nullptr, {"All"}},
        {"equities only", groupOf({b, a}, {}), {"All", "—", "AAA", "BBB"}},
        {"currencies only",
         groupOf({}, {currency("USD"), currency("EUR")}),
         {"All", "—", "EUR · Euro", "USD · US Dollar"}},
        {"both", groupOf({a}, {currency("USD")}), {"All", "—", "AAA", "—", "USD · US Dollar"}},
    };
    for (const auto& c : cases) {
        pane->currentData.snapshotGroup = c.group;
        pane->updateAssetPopUpButton();
        EXPECT_EQ(popUpItems(*pane->assetPopUpButton), c.items) << c.what;
        EXPECT_EQ(pane->availableAssets.size(), static_cast<size_t>(c.items.size())) << c.what;
    }

    // Choosing an asset keeps it while it is listed; once it is not, the filter is back on "All".
    pane->currentData.snapshotGroup = groupOf({a, b}, {currency("USD")});
    pane->updateAssetPopUpButton();
    pane->assetPopUpButton->setCurrentIndex(3);
    emit pane->assetPopUpButton->activated(3);
    ASSERT_TRUE(pane->currentAsset);
    EXPECT_EQ(*pane->currentAsset, PortfolioAsset::equity(b));
    pane->currentData.snapshotGroup = groupOf({b}, {currency("USD")});
    pane->updateAssetPopUpButton();
    EXPECT_EQ(pane->assetPopUpButton->currentIndex(), 2);
    EXPECT_EQ(*pane->currentAsset, PortfolioAsset::equity(b));
    pane->currentData.snapshotGroup = groupOf({a}, {currency("USD")});
    pane->updateAssetPopUpButton();
    EXPECT_EQ(pane->assetPopUpButton->currentIndex(), 0);
    EXPECT_FALSE(pane->currentAsset);
}

// After each change to the ledger the pane fetches again: the pop-up lists what was then held or traded, under the
// titles then known, and keeps the asset chosen in it.
TEST(PortfolioPane, TheAssetPopUpFollowsTheLedgerAndKeepsTheChosenAsset)
{
    PaneWorkspace workspace;
    const auto xyz = workspace.equity("XYZ");
    const auto aaa = workspace.equity("AAA");
    workspace.record(
        {Kind::transfer(money("USD", "1000")), Kind(Trade{xyz, money("USD", "100"), dec("100"), dec("10")})});
    auto pane = workspace.makePane();
    workspace.show(*pane);
    auto& tab = *workspace.tabs.front();
    QComboBox& popUp = *pane->assetPopUpButton;
    ASSERT_EQ(popUpItems(popUp), (QStringList{"All", "—", "XYZ", "—", "USD · US Dollar"}));
    popUp.setCurrentIndex(2);
    emit popUp.activated(2);
    ASSERT_EQ(pane->currentAsset, PortfolioAsset::equity(xyz));
    // Marks the items as they are now, to tell them from items filled in again.
    popUp.setItemData(2, QStringLiteral("first filling"), Qt::UserRole + 42);

    int dayOfMonth = 10;
    const auto recordAndWait = [&](Kind kind) {
        const std::size_t before = tab.updates.size();
        const Date date = day(2024, 1, dayOfMonth++);
        workspace.manager->addTransactions({BasicTransaction{std::move(kind), date, date, std::nullopt}},
                                           workspace.portfolio, nullptr);
        return workspace.waitForAnswer(before);
    };

    // The same assets: the very same items, the choice kept.
    ASSERT_TRUE(recordAndWait(Kind::transfer(money("USD", "5"))));
    EXPECT_EQ(popUpItems(popUp), (QStringList{"All", "—", "XYZ", "—", "USD · US Dollar"}));
    EXPECT_EQ(popUp.itemData(2, Qt::UserRole + 42).toString(), "first filling");
    EXPECT_EQ(popUp.currentText(), "XYZ");
    EXPECT_EQ(pane->currentAsset, PortfolioAsset::equity(xyz));

    // A new equity traded is listed in its place, the chosen one still chosen.
    ASSERT_TRUE(recordAndWait(Kind(Trade{aaa, money("USD", "50"), dec("50"), dec("5")})));
    EXPECT_EQ(popUpItems(popUp), (QStringList{"All", "—", "AAA", "XYZ", "—", "USD · US Dollar"}));
    EXPECT_EQ(popUp.currentIndex(), 3);
    EXPECT_EQ(pane->currentAsset, PortfolioAsset::equity(xyz));

    // A name learned since is shown with the symbol.
    xyz->setName(QStringLiteral("Xyz Industries"));
    ASSERT_TRUE(recordAndWait(Kind::transfer(money("USD", "5"))));
    EXPECT_EQ(popUpItems(popUp), (QStringList{"All", "—", "AAA", "XYZ · Xyz Industries", "—", "USD · US Dollar"}));
    EXPECT_EQ(popUp.currentText(), "XYZ · Xyz Industries");
    EXPECT_EQ(pane->currentAsset, PortfolioAsset::equity(xyz));
}

TEST(PortfolioPane, OnlyChangesOfItsOwnPortfolioReload)
{
    PaneWorkspace workspace;
    const auto other = workspace.manager->createPortfolio(currency("USD"));
    auto pane = workspace.makePane();
    workspace.show(*pane);
    auto& tab = *workspace.tabs.front();
    // The slice without its snapshots when the fetch began, then with them.
    ASSERT_EQ(tab.updates.size(), 2u);
    EXPECT_TRUE(tab.updates[0].slice.snapshotsPending);
    EXPECT_TRUE(tab.updates[1].reason.isSnapshotsArrived());

    // Another portfolio, or no portfolio at all, leaves the pane as it is.
    workspace.manager->addTransactions(
        {BasicTransaction{Kind::transfer(money("USD", "5")), day(2024, 1, 2), day(2024, 1, 2), std::nullopt}}, other,
        nullptr);
    PortfolioDidChange{}.post(nullptr);
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(tab.updates.size(), 2u);

    // Its own ledger change reaches the tabs with the changed entries, before the snapshots do.
    const auto added = workspace.manager->addTransactions(
        {BasicTransaction{Kind::transfer(money("USD", "5")), day(2024, 1, 2), day(2024, 1, 2), std::nullopt}},
        workspace.portfolio, nullptr);
    ASSERT_TRUE(spinUntil([&] { return tab.updates.size() == 4; }));
    const auto* changes = tab.updates[2].reason.transactionChanges();
    ASSERT_NE(changes, nullptr);
    ASSERT_TRUE(changes->inserted);
    EXPECT_EQ(changes->inserted->count(added.front()), 1u);
    EXPECT_TRUE(tab.updates[3].reason.isSnapshotsArrived());

    // A settings change carries no entries.
    workspace.portfolio->name = QStringLiteral("Renamed");
    workspace.manager->updatePortfolio(workspace.portfolio);
    ASSERT_TRUE(spinUntil([&] { return tab.updates.size() == 6; }));
    EXPECT_TRUE(tab.updates[4].reason.isPortfolioChanged());
    EXPECT_EQ(tab.updates[4].reason.transactionChanges(), nullptr);
    EXPECT_EQ(pane->nameLabel->text(), "Renamed");
}

// A refresh of the portfolio's recent prices, or a fetch's answer that tells a newer one, moves the header; when
// they price a day of the range, the tabs follow them, and the header waits for their figures, so that both are
// always of one moment. The pane says each time that it has valued its portfolio.
TEST(PortfolioPane, AWatchlistRefreshOfItsPortfolioMovesTheHeaderAndTheTabsTogether)
{
    PaneWorkspace workspace;
    const auto xyz = workspace.equity("XYZ", "USD", "10");
    workspace.record(
        {Kind::transfer(money("USD", "100")), Kind(Trade{xyz, money("USD", "100"), dec("100"), dec("10")})});
    auto pane = workspace.makePane();
    workspace.show(*pane); // the service cannot be reached: XYZ has no prices
    ASSERT_EQ(pane->incompleteEquities, PortfolioManager::EquitySet{xyz});
    EXPECT_EQ(pane->currentValueLabel->text(), "$100.00");
    auto& tab = *workspace.tabs.front();
    const auto post = [](PortfolioManager::PortfolioList portfolios, bool anyAnswered) {
        PortfolioEquitiesDidRefresh{std::move(portfolios), anyAnswered}.post(nullptr);
    };
    // The service's answer: a close early in the range.
    Quote close;
    close.fromDate = day(2024, 1, 3);
    close.toDate = day(2024, 1, 4);
    close.close = dec("13");
    QuoteFetchResult bars;
    bars.quotes = std::vector<Quote>{close};
    bars.prices = QuoteQuery::PriceAdjustment::marketNominal;
    const Date now = Date::now();
    const Date tomorrow = now.addingSeconds(86400 * 2);
    const auto other = workspace.equity("OTHER", "USD", "1");
    int valued = 0;
    QObject::connect(pane.get(), &PortfolioViewController::portfolioValued, pane.get(),
                     [&](const std::shared_ptr<Portfolio>& portfolio) { valued += portfolio == workspace.portfolio; });

    // How the move is announced.
    enum class Via { portfoliosRefresh, watchlistRefresh, answerOfIt, answerOfAnother };
    struct Step {
        const char* name;
        bool ofThisPortfolio;
        bool anyAnswered;
        bool serviceAnswers; // the daily quotes come
        const char* price;   // the recent price the refresh brought
        std::optional<Date> quoted;
        const char* value;
        bool fetches;
        Via via = Via::portfoliosRefresh;
    };
    const std::vector<Step> steps{
        {"another portfolio's refresh", false, true, true, "11", std::nullopt, "$100.00", false},
        {"a refresh nobody answered", true, false, false, "12", std::nullopt, "$120.00", false},
        {"the first refresh answered again", true, true, true, "13", std::nullopt, "$130.00", true},
        // Nothing is missing any more: the labels alone follow a price of no day of the range.
        {"a later refresh", true, true, true, "14", std::nullopt, "$140.00", false},
        {"a price quoted today", true, true, true, "15", now, "$150.00", true},
        {"the same quote again", true, true, true, "15", now, "$150.00", false},
        {"a price quoted after the range's last day", true, true, true, "16", tomorrow, "$160.00", false},
        {"the watchlist's refresh, quoted today", true, true, true, "17", now, "$170.00", true, Via::watchlistRefresh},
        {"a fetch's answer, quoted today", true, true, true, "18", now, "$180.00", true, Via::answerOfIt},
        {"a fetch's answer about another equity", true, true, true, "19", now, "$180.00", false, Via::answerOfAnother},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.serviceAnswers)
            workspace.countingProvider().answer = bars;
        const int requests = workspace.countingProvider().requests;
        const size_t updates = tab.updates.size();
        const QString before = pane->currentValueLabel->text();
        const int valuedBefore = valued;
        xyz->setRecentPrice(dec(step.price));
        xyz->setRecentDate(step.quoted);
        switch (step.via) {
        case Via::portfoliosRefresh:
            post({step.ofThisPortfolio ? workspace.portfolio : workspace.manager->createPortfolio(currency("USD"))},
                 step.anyAnswered);
            break;
        case Via::watchlistRefresh:
            WatchlistEquitiesDidRefresh{{xyz}}.post(nullptr);
            break;
        case Via::answerOfIt:
            EquityQuoteDidChange{xyz}.post(nullptr);
            break;
        case Via::answerOfAnother:
            EquityQuoteDidChange{other}.post(nullptr);
            break;
        }
        if (step.fetches) {
            // The tabs keep their figures, and the header its value, until the answer brings both.
            EXPECT_EQ(pane->currentValueLabel->text(), before);
            EXPECT_EQ(tab.updates.size(), updates);
            ASSERT_TRUE(spinUntil([&] { return tab.updates.size() > updates; }));
            EXPECT_TRUE(tab.updates.back().reason.isSnapshotsArrived());
            EXPECT_TRUE(pane->incompleteEquities.empty());
        } else {
            spinFor(std::chrono::milliseconds(50));
            EXPECT_EQ(tab.updates.size(), updates);
        }
        EXPECT_EQ(pane->currentValueLabel->text(), step.value);
        EXPECT_EQ(workspace.countingProvider().requests, requests + (step.fetches ? 1 : 0));
        EXPECT_EQ(valued - valuedBefore, step.ofThisPortfolio && step.via != Via::answerOfAnother ? 1 : 0);
    }

    // Moves while the answer is on its way wait for it: it brings the latest price, and the header with it.
    const int requests = workspace.countingProvider().requests;
    for (const char* price : {"20", "21", "22"}) {
        xyz->setRecentPrice(dec(price));
        EquityQuoteDidChange{xyz}.post(nullptr);
        EXPECT_EQ(pane->currentValueLabel->text(), "$180.00");
    }
    ASSERT_TRUE(spinUntil([&] { return pane->currentValueLabel->text() == "$220.00"; }));
    EXPECT_EQ(workspace.countingProvider().requests, requests + 1);
}

TEST(PortfolioPane, ChangingTheFilterRedrawsAtOnceWithoutFetching)
{
    PaneWorkspace workspace;
    const auto xyz = workspace.equity("XYZ", "USD", "10");
    workspace.record(
        {Kind::transfer(money("USD", "100")), Kind(Trade{xyz, money("USD", "100"), dec("100"), dec("10")})});
    auto pane = workspace.makePane();
    workspace.show(*pane);
    const int requests = workspace.countingProvider().requests;
    EXPECT_GT(requests, 0);
    const auto group = pane->currentData.snapshotGroup;
    ASSERT_EQ(popUpItems(*pane->assetPopUpButton), (QStringList{"All", "—", "XYZ", "—", "USD · US Dollar"}));

    auto& tab = *workspace.tabs.front();
    const size_t updates = tab.updates.size();
    pane->assetPopUpButton->setCurrentIndex(2);
    emit pane->assetPopUpButton->activated(2);
    ASSERT_EQ(tab.updates.size(), updates + 1);
    EXPECT_TRUE(tab.updates.back().reason.isPortfolioChanged());
    EXPECT_EQ(tab.updates.back().slice.snapshotGroup, group);
    EXPECT_EQ(tab.updates.back().slice.transactions->size(), 1u);
    EXPECT_EQ(workspace.countingProvider().requests, requests);

    // A change of the days fetches again and keeps the filter; the tabs get the days' entries as a changed
    // portfolio at once, and the snapshots once they arrive.
    pane->queryDatesPicker->setStartDate({2024, 1, 3});
    pane->datePickerAction();
    ASSERT_EQ(tab.updates.size(), updates + 2);
    EXPECT_TRUE(tab.updates.back().reason.isPortfolioChanged());
    EXPECT_TRUE(tab.updates.back().slice.snapshotsPending);
    EXPECT_EQ(tab.updates.back().slice.ymdRange.lowerBound(), YearMonthDay(2024, 1, 3));
    ASSERT_TRUE(workspace.waitForAnswer(updates + 2));
    EXPECT_EQ(tab.updates.size(), updates + 3);
    EXPECT_GT(workspace.countingProvider().requests, requests);
    EXPECT_TRUE(tab.updates.back().reason.isSnapshotsArrived());
    EXPECT_EQ(pane->currentAsset, PortfolioAsset::equity(xyz));
    EXPECT_EQ(tab.updates.back().slice.ymdRange.lowerBound(), YearMonthDay(2024, 1, 3));
}

// A day typed over the start field is taken whole when the entry ends: one fetch then, none per key.
TEST(PortfolioPane, ATypedDayIsFetchedOnceWhenTheEntryEnds)
{
    PaneWorkspace workspace;
    const auto xyz = workspace.equity("XYZ", "USD", "10");
    workspace.record(
        {Kind::transfer(money("USD", "100")), Kind(Trade{xyz, money("USD", "100"), dec("100"), dec("10")})});
    auto pane = workspace.makePane();
    workspace.show(*pane);
    auto& tab = *workspace.tabs.front();
    const size_t updates = tab.updates.size();
    const int requestsPerFetch = workspace.countingProvider().requests;
    ASSERT_GT(requestsPerFetch, 0);

    DayPicker* start = pane->queryDatesPicker->startDatePicker();
    grabWindow(pane.get(), QSize(900, 600));
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    start->setFocus();
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(start, "2/5/2024");
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(workspace.countingProvider().requests, requestsPerFetch) << "a fetch before the entry ended";
    EXPECT_EQ(tab.updates.size(), updates);
    QTest::keyClick(start, Qt::Key_Tab);
    ASSERT_TRUE(workspace.waitForAnswer(updates));
    spinFor(std::chrono::milliseconds(50));

    EXPECT_EQ(pane->queryDatesPicker->startDate(), YearMonthDay(2024, 2, 5));
    EXPECT_EQ(tab.updates.size(), updates + 2); // the entries at once, then the snapshots
    EXPECT_EQ(tab.updates.back().slice.ymdRange.lowerBound(), YearMonthDay(2024, 2, 5));
    EXPECT_EQ(workspace.countingProvider().requests, 2 * requestsPerFetch);
    const QImage picture = grabWindow(pane.get());
    // The glyph match: the field's arrow button beside the text would spoil a match by the ink's size.
    EXPECT_TRUE(showsText(picture, rectInWindow(start, start->rect()), "2/5/2024", start->font(), std::nullopt));
}

TEST(PortfolioPane, APortfolioWithoutItsManagerClearsTheChartAndFetchesNothing)
{
    PaneWorkspace workspace;
    auto pane = workspace.makePane();
    const auto orphan = workspace.portfolio;
    workspace.manager.reset();
    pane->setCurrentPortfolio(orphan);

    EXPECT_EQ(pane->performanceChartView->barLineChart()->noDataText(), "No portfolio selected.");
    EXPECT_FALSE(pane->performanceChartView->barLineChart()->hasData());
    ASSERT_EQ(workspace.tabs.front()->updates.size(), 1u);
    EXPECT_TRUE(workspace.tabs.front()->updates[0].reason.isPortfolioChanged());
    EXPECT_EQ(workspace.tabs.front()->updates[0].slice.snapshotGroup, nullptr);
}

TEST(PortfolioPane, TheLastSelectedTabIsSelectedInTheNextPane)
{
    PaneWorkspace workspace;
    {
        auto pane = workspace.makePane();
        EXPECT_EQ(pane->tabViewController->currentIndex(), 0);
        pane->tabViewController->setCurrentIndex(2);
    }
    EXPECT_EQ(workspace.defaults->object(QStringLiteral("portfolioDetail.lastTabIndex")).toInt(), 2);
    auto pane = workspace.makePane();
    EXPECT_EQ(pane->tabViewController->currentIndex(), 2);
}

TEST(PortfolioPane, AnswersAndAnnouncementsAfterThePaneWentAwayDoNothing)
{
    PaneWorkspace workspace;
    const auto xyz = workspace.equity("XYZ", "USD", "10");
    workspace.record(
        {Kind::transfer(money("USD", "100")), Kind(Trade{xyz, money("USD", "100"), dec("100"), dec("10")})});
    auto pane = workspace.makePane();
    pane->setCurrentPortfolio(workspace.portfolio); // the fetch is still on its way
    pane.reset();
    workspace.manager->addTransactions(
        {BasicTransaction{Kind::transfer(money("USD", "5")), day(2024, 1, 5), day(2024, 1, 5), std::nullopt}},
        workspace.portfolio, nullptr);
    PortfolioEquitiesDidRefresh{{workspace.portfolio}}.post(nullptr);
    spinFor(std::chrono::milliseconds(100));
    SUCCEED();
}
