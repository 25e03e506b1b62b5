// A workspace goes wherever its user goes. An entry recorded near the first or the last recordable year is in
// another year in another time zone (20:00 on 31 December 9999 in New York is 1 January 10000 in Tokyo), and
// must still open, change and save there, and open again where it was made.

#include "WorkspaceTestSupport.h"

#include "BasicTransaction.h"
#include "Calendar.h"
#include "CurrencyAmount.h"
#include "DateFormatter.h"
#include "PortfolioManagerError.h"
#include "StoredPortfolio.h"
#include "TestEnvironment.h"

#include <unicode/timezone.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Kind = BasicTransaction::Kind;

// Sets the process's time zone, the one the user's calendar (and so every document opened meanwhile) works in,
// for the life of the object.
class ZoneOverride {
public:
    explicit ZoneOverride(const char* zone) { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone)); }
    ~ZoneOverride() { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(kTimeZone)); }
    ZoneOverride(const ZoneOverride&) = delete;
    ZoneOverride& operator=(const ZoneOverride&) = delete;
};

struct WallClock {
    int year, month, day, hour;
};

Date at(const char* zone, WallClock wall)
{
    DateComponents components;
    components.year = wall.year;
    components.month = wall.month;
    components.day = wall.day;
    components.hour = wall.hour;
    return *Calendar(QString::fromLatin1(zone)).date(components);
}

BasicTransaction deposit(const char* amount, Date date)
{
    return {Kind::transfer({*Currency::byCode("USD"), Decimal::fromString(amount)}), date, date, std::nullopt};
}

// As the transactions table shows a date.
QString shown(Date date)
{
    DateFormatter formatter;
    formatter.setDateStyle(DateFormatter::Style::mediumStyle);
    formatter.setTimeStyle(DateFormatter::Style::none);
    return formatter.stringFromDate(date);
}

} // namespace

TEST_F(WorkspaceTest, AnEntryNearTheEdgeOfTheRecordableYearsOpensChangesAndSavesInEveryZone)
{
    struct Case {
        const char* what;
        const char* writer;
        WallClock wall;
        std::vector<const char*> readers;
        const char* shownByFirstReader;
    };
    const std::vector<Case> cases = {
        {"New Year's Eve of 9999 in New York",
         "America/New_York",
         {9999, 12, 31, 20},
         {"Asia/Tokyo", "UTC", "Pacific/Auckland", "Pacific/Kiritimati"},
         "Jan 1, 10000"},
        {"New Year's morning of 1000 in Tokyo",
         "Asia/Tokyo",
         {1000, 1, 1, 5},
         {"America/New_York", "UTC", "Pacific/Honolulu", "Asia/Manila"},
         "Dec 31, 999"},
        // Where clocks ran furthest ahead of UTC at the first year (local mean time, +15:13:42), and where
        // they run furthest behind at the last (−12:00).
        {"the first hour of 1000 in Metlakatla",
         "America/Metlakatla",
         {1000, 1, 1, 0},
         {"Etc/GMT+12", "UTC"},
         "Dec 30, 999"},
        {"the last hour of 9999 twelve hours behind UTC",
         "Etc/GMT+12",
         {9999, 12, 31, 23},
         {"Etc/GMT-14", "UTC"},
         "Jan 2, 10000"},
    };
    for (const Case& c : cases) {
        const QString package = path(QString::fromLatin1(c.what) + ".quorvel");
        const Date edge = at(c.writer, c.wall);
        {
            const ZoneOverride zone(c.writer);
            const auto draft = controller().newDocument();
            const auto manager = draft->model()->portfolioManagers.at(0);
            const auto portfolio = manager->createPortfolio(*Currency::byCode("USD"));
            portfolio->name = "Edge";
            manager->updatePortfolio(portfolio);
            manager->addTransactions({deposit("100", at(c.writer, {2020, 6, 1, 12})), deposit("1", edge)}, portfolio,
                                     nullptr);
            controller().saveDocumentAs(draft, package);
            controller().closeDocument(draft);
        }

        // Each zone opens it, records a deposit before the edge entry (which the ledger then walks again and
        // puts in that zone's year) and notes the edge entry, and saves.
        std::size_t entryCount = 2;
        for (const char* reader : c.readers) {
            const std::string where = std::string(c.what) + ", opened in " + reader;
            const ZoneOverride zone(reader);
            std::shared_ptr<WorkspaceDocument> document;
            ASSERT_NO_THROW(document = controller().openDocument(package)) << where;
            const auto manager = document->model()->portfolioManagers.at(0);
            const auto portfolio = std::dynamic_pointer_cast<StoredPortfolio>(document->model()->portfolios.at(0));
            std::string printed = printedBy([&] { EXPECT_EQ(portfolio->transactions().size(), entryCount) << where; });
            EXPECT_EQ(printed, "") << where;
            EXPECT_FALSE(portfolio->ledgerLoadFailure()) << where;
            const auto found = std::find_if(portfolio->transactions().begin(), portfolio->transactions().end(),
                                            [&](const auto& entry) { return entry->settlementDate() == edge; });
            ASSERT_NE(found, portfolio->transactions().end()) << where;
            const std::shared_ptr<PortfolioTransaction> edgeEntry = *found;
            if (reader == c.readers.front()) {
                EXPECT_EQ(shown(edge).toStdString(), c.shownByFirstReader) << where;
            }

            try {
                manager->addTransactions({deposit("10", at(reader, {2020, 6, 2, 12}))}, portfolio, nullptr);
                BasicTransaction noted = edgeEntry->basic;
                noted.note = QString::fromLatin1(reader);
                manager->reviseTransactions({edgeEntry}, {noted}, std::nullopt, portfolio, nullptr);
            } catch (const PortfolioManagerError& error) {
                ADD_FAILURE() << where << ": " << error.errorDescription().toStdString();
            }
            ++entryCount;
            EXPECT_NO_THROW(controller().saveDocument(document)) << where;
            controller().closeDocument(document);
        }

        // Back where it was made: every change is there, and every stored value follows from the ledger.
        const ZoneOverride zone(c.writer);
        std::shared_ptr<WorkspaceDocument> document;
        ASSERT_NO_THROW(document = controller().openDocument(package)) << c.what;
        const auto manager = document->model()->portfolioManagers.at(0);
        const auto portfolio = document->model()->portfolios.at(0);
        printedBy([&] { ASSERT_EQ(portfolio->transactions().size(), entryCount) << c.what; });
        const auto& entries = portfolio->transactions();
        const auto edgeEntry = std::find_if(entries.begin(), entries.end(),
                                            [&](const auto& entry) { return entry->settlementDate() == edge; });
        ASSERT_NE(edgeEntry, entries.end()) << c.what;
        EXPECT_EQ((*edgeEntry)->basic.note, QString::fromLatin1(c.readers.back())) << c.what;
        const Decimal deposited = Decimal(101) + Decimal(10) * Decimal(static_cast<int64_t>(c.readers.size()));
        EXPECT_EQ(portfolio->snapshotsByYear.rbegin()->second.currencySnapshots().begin()->second.cashOnHand, deposited)
            << c.what;
        EXPECT_TRUE(manager->recalculateTransactions(0, portfolio).empty()) << c.what;
        controller().closeDocument(document);
    }
}
