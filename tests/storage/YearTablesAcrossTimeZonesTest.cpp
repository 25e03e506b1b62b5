// The year tables are keyed by the years of the calendar that wrote them, and the file does not say which
// that was. A workspace reopened in another time zone must still open, value and change its ledgers.

#include "StoredChangesTestSupport.h"

#include "Calendar.h"
#include "EventLoop.h"
#include "ScriptedQuoteProvider.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const char* const kNewYork = "America/New_York";
const char* const kTokyo = "Asia/Tokyo";

Date wallClock(const char* zone, int year, int month, int dayOfMonth, int hour)
{
    return Date(
        QDateTime(QDate(year, month, dayOfMonth), QTime(hour, 0), QTimeZone(QByteArray(zone))).toSecsSinceEpoch());
}

// "USD 1000/1000, XYZ 10 cb500": cash on hand / net deposits, then shares held and cost base.
std::string holdings(const PortfolioSnapshot& snapshot)
{
    std::string text;
    for (const auto& [currency, cash] : snapshot.currencySnapshots())
        text += currency.code.toStdString() + " " + cash.cashOnHand.toStdString() + "/" +
                cash.netCashDeposited.toStdString();
    for (const auto& [equity, holding] : snapshot.equitySnapshots())
        text += ", " + equity->id().toStdString() + " " + holding.sharesHeld.toStdString() + " cb" +
                holding.costBase.toStdString();
    return text;
}

std::map<int64_t, std::string> years(const Portfolio& portfolio)
{
    std::map<int64_t, std::string> result;
    for (const auto& [year, snapshot] : portfolio.snapshotsByYear)
        result.emplace(year, holdings(snapshot));
    return result;
}

class YearTablesAcrossTimeZonesTest : public StoredPortfolioTest {
protected:
    YearTablesAcrossTimeZonesTest() { m_provider = m_scripted; }

    std::shared_ptr<StoredPortfolioManager> openIn(const char* zone)
    {
        return StoredPortfolioManager::open(m_provider, path(), Calendar(QString::fromLatin1(zone)));
    }

    // The daily holdings over the days, as the value chart asks for them.
    std::vector<std::string> daily(PortfolioManager& manager, const std::shared_ptr<Portfolio>& portfolio,
                                   YearMonthDay first, YearMonthDay last)
    {
        std::optional<Result<PortfolioManager::FetchDailySnapshotsResult>> outcome;
        manager.fetchDailySnapshots(portfolio, first, last, [&](auto result) { outcome.emplace(std::move(result)); });
        EXPECT_TRUE(spinUntil([&] { return outcome.has_value(); }));
        if (!outcome || outcome->isFailure())
            return {outcome ? outcome->errorText() : "no answer"};
        std::vector<std::string> lines;
        for (const auto& day : outcome->value().snapshotGroup.sortedSnapshots())
            lines.push_back(std::to_string(day.ymd.day) + ": " + holdings(day.snapshot));
        return lines;
    }

    std::shared_ptr<ScriptedQuoteProvider> m_scripted = std::make_shared<ScriptedQuoteProvider>();
    std::shared_ptr<EquityInfo> m_xyz = m_scripted->equityInfo("XYZ");
};

} // namespace

TEST_F(YearTablesAcrossTimeZonesTest, ALedgerWrittenInOneZoneOpensValuesAndChangesInAnother)
{
    m_xyz->setCurrency(currencyCoded("USD"));
    // Written in New York, as every build writes its year tables: the purchase falls in 2023 there, while in
    // Tokyo it is already 10:00 on 1 January 2024.
    {
        auto manager = openIn(kNewYork);
        auto portfolio = manager->createPortfolio(currencyCoded("USD"));
        manager->addTransactions({recordOn(depositOf("1000"), wallClock(kNewYork, 2023, 6, 1, 12)),
                                  recordOn(tradeOf(m_xyz, "10", "500"), wallClock(kNewYork, 2023, 12, 31, 20)),
                                  recordOn(depositOf("100"), wallClock(kNewYork, 2024, 3, 1, 12))},
                                 portfolio, nullptr);
        ASSERT_EQ(years(*portfolio), (std::map<int64_t, std::string>{{2023, "USD 500/1000, XYZ 10 cb500"},
                                                                     {2024, "USD 600/1100, XYZ 10 cb500"}}));
    }

    {
        auto manager = openIn(kTokyo);
        auto portfolio = manager->portfolios().front();
        // The days after the purchase start from the holdings at the end of 2023 in Tokyo (without quotes, the
        // day before the range, XYZ's sessions on Thursday and Friday and the day of the deposit have a snapshot).
        EXPECT_EQ(daily(*manager, portfolio, {2024, 2, 29}, {2024, 3, 2}),
                  (std::vector<std::string>{"28: USD 500/1000, XYZ 10 cb500", "29: USD 500/1000, XYZ 10 cb500",
                                            "1: USD 500/1000, XYZ 10 cb500", "2: USD 600/1100, XYZ 10 cb500"}));
        // One change at the end of the ledger, one right after the purchase.
        manager->addTransactions({recordOn(depositOf("50"), wallClock(kTokyo, 2024, 4, 1, 12))}, portfolio, nullptr);
        manager->addTransactions({recordOn(depositOf("5"), wallClock(kTokyo, 2024, 1, 1, 12))}, portfolio, nullptr);
        EXPECT_EQ(years(*portfolio),
                  (std::map<int64_t, std::string>{{2023, "USD 1000/1000"}, {2024, "USD 655/1155, XYZ 10 cb500"}}));
        EXPECT_TRUE(manager->recalculateTransactions(0, portfolio).empty()) << "every stored value already held";
    }

    // Back in New York, where the deposit made at noon in Tokyo settled on 31 December.
    auto manager = openIn(kNewYork);
    auto portfolio = manager->portfolios().front();
    manager->addTransactions({recordOn(depositOf("1"), wallClock(kNewYork, 2023, 12, 31, 21))}, portfolio, nullptr);
    EXPECT_EQ(years(*portfolio), (std::map<int64_t, std::string>{{2023, "USD 506/1006, XYZ 10 cb500"},
                                                                 {2024, "USD 656/1156, XYZ 10 cb500"}}));
    const auto aligned = portfolio->snapshotsByYear;
    EXPECT_TRUE(manager->recalculateTransactions(0, portfolio).empty());
    EXPECT_EQ(portfolio->snapshotsByYear, aligned);
}

TEST_F(YearTablesAcrossTimeZonesTest, YearsFarFromEveryEntryAreTakenAsStored)
{
    // Entries in mid-year only: the stored snapshots are used as they are, whichever zone reads them.
    {
        auto manager = openIn(kTokyo);
        auto portfolio = manager->createPortfolio(currencyCoded("USD"));
        manager->addTransactions(
            {recordOn(depositOf("10"), utcDay(2022, 6, 1)), recordOn(depositOf("20"), utcDay(2023, 6, 1))}, portfolio,
            nullptr);
        manager->database().executeUpdate("UPDATE cashByYear SET netDeposited = 7 WHERE year = 2022");
    }
    auto manager = openIn(kNewYork);
    auto portfolio = manager->portfolios().front();
    ASSERT_EQ(portfolio->transactions().size(), 2u);
    EXPECT_EQ(years(*portfolio), (std::map<int64_t, std::string>{{2022, "USD 10/0.07"}, {2023, "USD 30/30"}}));
}
