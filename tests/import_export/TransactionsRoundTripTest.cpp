// A ledger exported by the transactions exporter and imported back by the transactions importer, in every
// date and number style of the export.
#include "ClockOverride.h"
#include "DelimitedTextImport.h"
#include "DelimitedTextWriter.h"
#include "EventLoop.h"
#include "ExporterTestSupport.h"
#include "LocaleDateStyles.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsExporter.h"
#include "PortfolioTransactionsImporter.h"
#include "Progress.h"
#include "ScopedLocale.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::currency;
using test::dec;
using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

Date on(int64_t year, int64_t month, int64_t day)
{
    return Calendar().startOfDay(test::day(year, month, day));
}

BasicTransaction record(Date trade, Kind kind, std::optional<QString> note = std::nullopt,
                        std::optional<Date> settled = {})
{
    return BasicTransaction{std::move(kind), trade, settled.value_or(trade), std::move(note)};
}

CurrencyAmount usd(const char* amount)
{
    return {currency("USD"), dec(amount)};
}

CurrencyAmount cad(const char* amount)
{
    return {currency("CAD"), dec(amount)};
}

// Every kind of entry in a US-dollar portfolio with Canadian-dollar cash, over the turn of a year whose last
// days belong to the next week-based year.
std::vector<BasicTransaction> generatedLedger(const std::shared_ptr<EquityInfo>& xyz,
                                              const std::shared_ptr<EquityInfo>& abc)
{
    return {
        record(on(2023, 1, 3), Kind::transfer(usd("10000")), "opening, \"first\" deposit"),
        record(on(2023, 1, 4), Kind::transfer(cad("5000"))),
        record(on(2023, 2, 13), Kind::Trade{xyz, cad("1234.56"), dec("912.34"), dec("100")}, std::nullopt,
               on(2023, 2, 15)),
        record(on(2023, 3, 1), Kind::Trade{abc, usd("2500"), dec("2500"), dec("1050")}),
        record(on(2023, 5, 9), Kind::Yield{YieldType::dividend, xyz, dec("100"), cad("45.10"), dec("33.33")}),
        record(on(2023, 6, 12),
               Kind::Yield{YieldType::capitalGainsDividend, abc, dec("1050"), usd("12.50"), dec("12.50")}),
        record(on(2023, 7, 7),
               Kind::Yield{YieldType::reinvestedDistribution, xyz, dec("100"), cad("20"), dec("14.80")}),
        record(on(2023, 8, 8), Kind::Yield{YieldType::returnOfCapital, abc, dec("1050"), usd("5.25"), dec("5.25")}),
        record(on(2023, 9, 29), Kind::Split{xyz, dec("100"), dec("250")}),
        record(on(2023, 10, 2), Kind::JournaledShares{abc, dec("10.5"), dec("480.00")}, "from the old\naccount"),
        record(on(2023, 11, 30), Kind::Trade{xyz, cad("-600.25"), dec("-440.18"), dec("-75")},
               "sold \"some\", at last"),
        record(on(2023, 12, 1), Kind::Split{abc, dec("1060.5"), dec("530.25")}),
        record(on(2024, 1, 31), Kind::cashAdjustment(cad("-3.99")), "fees"),
        record(on(2024, 2, 29), Kind::cashAdjustment(usd("1.01"))),
        record(on(2024, 12, 30), Kind::transfer(usd("-1250.75")), std::nullopt, on(2025, 1, 2)),
        record(on(2024, 12, 31), Kind::transfer(cad("-100"))),
    };
}

struct Style {
    std::optional<QString> dateFormat; // none: the short date style
    bool accounting;
    bool thousands;
    bool symbol;

    std::string description() const
    {
        return dateFormat.value_or("short style").toStdString() + (accounting ? ", accounting" : "") +
               (thousands ? ", grouped" : "") + (symbol ? ", symbol" : "");
    }
};

QString exportText(const std::vector<std::shared_ptr<PortfolioTransaction>>& entries,
                   const std::shared_ptr<Portfolio>& portfolio, const Style& style, const QString& path)
{
    const auto exporter = PortfolioTransactionsExporter::make(entries, portfolio, nullptr);
    auto configuration = exporter->configuration();
    configuration.fieldOrder = exporter->allFieldNames();
    configuration.useDateFormatString = style.dateFormat.has_value();
    configuration.dateFormatString = style.dateFormat.value_or(configuration.dateFormatString);
    configuration.negativeNumbersAccountingStyle = style.accounting;
    configuration.includeThousandsSeparator = style.thousands;
    configuration.includeCurrencySymbol = style.symbol;
    bool applied = configuration == exporter->configuration();
    exporter->didChangeConfiguration = [&](const ImportExportConfiguration&) { applied = true; };
    exporter->setConfiguration(configuration);
    EXPECT_TRUE(test::spinUntil([&] { return applied; }));
    Progress progress;
    DelimitedTextWriter::writeExport(*exporter, progress, path);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Imports the file with the order of its dates guessed, or with the custom pattern.
std::vector<BasicTransaction> importBack(const QString& path, const std::shared_ptr<QuoteProvider>& provider,
                                         const std::optional<QString>& pattern = std::nullopt)
{
    const auto manager = std::make_shared<PortfolioManager>(provider);
    const auto portfolio = manager->createPortfolio(currency("USD"));
    const auto importer = std::make_shared<PortfolioTransactionsImporter>(portfolio, nullptr);
    auto configuration = importer->configuration();
    configuration.fieldOrder = test::kImportFieldsOfExportColumns;
    configuration.includesHeaderRow = true;
    configuration.useDateFormatString = pattern.has_value();
    configuration.dateFormatString = pattern.value_or(configuration.dateFormatString);
    bool applied = false;
    importer->didChangeConfiguration = [&](const ImportExportConfiguration&) { applied = true; };
    importer->setConfiguration(configuration);
    EXPECT_TRUE(test::spinUntil([&] { return applied; }));
    Progress progress;
    DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(path, *importer), *importer, progress);
    std::vector<BasicTransaction> records;
    for (const auto& entry : portfolio->transactions())
        records.push_back(entry->basic);
    return records;
}

// Whether the records read back equal the ledger's, entry by entry.
void expectSameRecords(const std::vector<BasicTransaction>& imported,
                       const std::vector<std::shared_ptr<PortfolioTransaction>>& entries, const std::string& what)
{
    ASSERT_EQ(imported.size(), entries.size()) << what;
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(imported[i], entries[i]->basic)
            << what << ", entry " << i << ": " << imported[i].description().toStdString() << " instead of "
            << entries[i]->basic.description().toStdString();
}

TEST(TransactionsRoundTrip, EveryExportStyleImportsBackTheSameEntries)
{
    test::ExportFixture f;
    const auto xyz = f.equity("XYZ", "CAD");
    const auto abc = f.equity("ABC", "USD");
    f.manager->addTransactions(generatedLedger(xyz, abc), f.portfolio, nullptr);
    // In ledger (settlement) order, as the transactions tab exports them and as they import back.
    const auto entries = f.portfolio->transactions();
    ASSERT_EQ(entries.size(), 16u);

    std::vector<Style> styles;
    for (const std::optional<QString>& dateFormat :
         {std::optional<QString>(), std::optional<QString>("yyyy-MM-dd"), std::optional<QString>("dd/MM/yyyy")})
        for (const bool accounting : {true, false})
            for (const bool thousands : {true, false})
                for (const bool symbol : {true, false})
                    styles.push_back({dateFormat, accounting, thousands, symbol});

    QTemporaryDir directory;
    for (const Style& style : styles) {
        const QString path = directory.filePath("export.csv");
        const QString text = exportText(entries, f.portfolio, style, path);
        std::vector<BasicTransaction> imported;
        try {
            imported = importBack(path, f.provider);
        } catch (const std::exception& error) {
            ADD_FAILURE() << style.description() << ": " << error.what() << "\n" << text.toStdString();
            continue;
        }
        ASSERT_EQ(imported.size(), entries.size()) << style.description();
        for (size_t i = 0; i < entries.size(); ++i) {
            const BasicTransaction& original = entries[i]->basic;
            EXPECT_EQ(imported[i], original)
                << style.description() << ", entry " << i << ": " << imported[i].description().toStdString()
                << " instead of " << original.description().toStdString();
            EXPECT_EQ(imported[i].note, original.note) << style.description() << ", entry " << i;
        }
    }
}

// Month names of other scripts, as the locale writes them ("1月 3, 2023", "янв. 3, 2023"), and the years of
// its own calendar (Buddhist in th_TH, but Gregorian ones in "yyyy-MM-dd"), read back with the guessed date
// format as the same days.
TEST(TransactionsRoundTrip, MonthNamesOfOtherScriptsReadBack)
{
    test::ExportFixture f;
    const auto xyz = f.equity("XYZ", "CAD");
    const auto abc = f.equity("ABC", "USD");
    f.manager->addTransactions(generatedLedger(xyz, abc), f.portfolio, nullptr);
    const auto entries = f.portfolio->transactions();
    QTemporaryDir directory;
    for (const char* locale : {"ja_JP", "zh_CN", "ru_RU", "th_TH"}) {
        const test::ScopedLocale scoped(locale);
        for (const std::optional<QString>& dateFormat :
             {std::optional<QString>("MMM d, yyyy"), std::optional<QString>("d MMMM y"),
              std::optional<QString>("yyyy-MM-dd"), std::optional<QString>()}) {
            const Style style{dateFormat, false, false, false};
            const std::string what = std::string(locale) + ", " + style.description();
            const QString path = directory.filePath("export.csv");
            const QString text = exportText(entries, f.portfolio, style, path);
            if (dateFormat == "yyyy-MM-dd")
                EXPECT_TRUE(text.contains("\"2023-01-03\",\"2023-01-03\"")) << what << "\n" << text.toStdString();
            std::vector<BasicTransaction> imported;
            try {
                imported = importBack(path, f.provider);
            } catch (const std::exception& error) {
                ADD_FAILURE() << what << ": " << error.what() << "\n" << text.toStdString();
                continue;
            }
            ASSERT_EQ(imported.size(), entries.size()) << what;
            for (size_t i = 0; i < entries.size(); ++i)
                EXPECT_EQ(imported[i], entries[i]->basic)
                    << what << ", entry " << i << ": " << imported[i].description().toStdString() << " instead of "
                    << entries[i]->basic.description().toStdString();
        }
    }
}

// The built-in date format writes the locale's short style with the year in full, in the locale's calendar, and the
// era after a day whose year would read as one of the other calendar or as none near today; a custom pattern with a
// two-digit year writes it in full outside the window of two-digit years. A ledger of days of any years, exported and
// imported back under the same locale (with the custom pattern given), is the same ledger in every calendar.
TEST(TransactionsRoundTrip, DaysOfAnyYearReadBackInEveryCalendar)
{
    test::ExportFixture f;
    std::vector<BasicTransaction> deposits;
    for (const Date day : {on(1000, 1, 1), on(1482, 6, 15), on(1940, 1, 1), on(1991, 2, 1), on(2003, 9, 9),
                           on(2024, 2, 29), on(2600, 3, 15), on(9999, 12, 31)})
        deposits.push_back(record(day, Kind::transfer(usd("1"))));
    const auto entries = f.manager->addTransactions(deposits, f.portfolio, nullptr);
    struct Case {
        const char* locale;
        std::optional<QString> pattern;
        QString written; // a day's text the file holds
    };
    const std::vector<Case> cases{
        {"en_US", std::nullopt, "\"1/1/1940\""},
        {"en_US", "d/M/yy", "\"1/1/1940\",\"1/1/1940\""},
        {"de_DE", std::nullopt, "\"01.01.1940\""},
        {"de_DE", "d/M/yy", "\"29/2/24\""},
        {"th_TH", std::nullopt, "\"1/2/2534\""},
        {"th_TH", std::nullopt, "\"15/6/2025 พ.ศ.\""},
        {"th_TH", "d/M/yy", "\"1/2/34\""},
        {"fa_IR", std::nullopt, "\"۱۳۶۹/۱۱/۱۲\""},
        {"fa_IR", "d/M/yy", "\"۱۲/۱۱/۱۳۶۹\""},
        {"ar_SA", std::nullopt, "هـ"},
        {"ar_SA", "d/M/yy", "هـ"},
        {"ja_JP@calendar=japanese", std::nullopt, "\"H3/2/1\""},
        {"ja_JP@calendar=japanese", "d/M/yy", "平成"},
    };
    QTemporaryDir directory;
    const QString path = directory.filePath("export.csv");
    for (const Case& c : cases) {
        const test::ScopedLocale scoped(c.locale);
        const Style style{c.pattern, true, true, true};
        const std::string what = std::string(c.locale) + ", " + style.description();
        const QString text = exportText(entries, f.portfolio, style, path);
        EXPECT_TRUE(text.contains(c.written)) << what << "\n" << text.toStdString();
        try {
            expectSameRecords(importBack(path, f.provider, c.pattern), entries, what);
        } catch (const std::exception& error) {
            ADD_FAILURE() << what << ": " << error.what() << "\n" << text.toStdString();
        }
    }
}

// A file exported today imports back as the same ledger on a clock that has moved on, within the twenty years the
// export looks ahead: a two-digit year that will leave its window (1950 as "50" would be 2050 in 2046) and a day
// that will leave the reach of the locale's calendar (1940, Buddhist 2483) are written so that they still read as
// the days they are.
TEST(TransactionsRoundTrip, ExportsReadBackTheSameYearsLater)
{
    test::ExportFixture f;
    std::vector<BasicTransaction> deposits;
    for (const Date day : {on(1940, 1, 1), on(1950, 6, 1), on(1991, 2, 1), on(2003, 9, 9), on(2045, 3, 1)})
        deposits.push_back(record(day, Kind::transfer(usd("1"))));
    const auto entries = f.manager->addTransactions(deposits, f.portfolio, nullptr);
    const Date now = Date::now();
    constexpr double year = 365.2425 * 86400;
    QTemporaryDir directory;
    const QString path = directory.filePath("export.csv");
    for (const auto& [locale, pattern] : std::vector<std::pair<const char*, std::optional<QString>>>{
             {"en_US", "d/M/yy"}, {"th_TH", std::nullopt}, {"th_TH", "d/M/yy"}, {"fa_IR", "yy/M/d"}}) {
        const test::ScopedLocale scoped(locale);
        const Style style{pattern, true, true, true};
        const QString text = exportText(entries, f.portfolio, style, path);
        for (const int years : {10, 20}) {
            const ClockOverride later(now.addingSeconds(years * year));
            const std::string what =
                std::string(locale) + ", " + style.description() + ", " + std::to_string(years) + " years later";
            try {
                expectSameRecords(importBack(path, f.provider, pattern), entries, what);
            } catch (const std::exception& error) {
                ADD_FAILURE() << what << ": " << error.what() << "\n" << text.toStdString();
            }
        }
    }
}

// Shares journaled out without a stated cost base take the ledger's share of it; the export writes that
// computed change, and the import records it as stated: the same ledger, but a record that now states it.
TEST(TransactionsRoundTrip, SharesJournaledOutReadBackWithTheirComputedCostBase)
{
    test::ExportFixture f;
    const auto abc = f.equity("ABC", "USD");
    f.manager->addTransactions({record(on(2024, 1, 2), Kind::transfer(usd("100"))),
                                record(on(2024, 1, 3), Kind::Trade{abc, usd("100"), dec("100"), dec("10")}),
                                record(on(2024, 1, 4), Kind::JournaledShares{abc, dec("-4"), std::nullopt})},
                               f.portfolio, nullptr);
    QTemporaryDir directory;
    const QString path = directory.filePath("journal.csv");
    exportText(f.portfolio->transactions(), f.portfolio, {QStringLiteral("yyyy-MM-dd"), true, true, true}, path);
    const auto imported = importBack(path, f.provider);
    ASSERT_EQ(imported.size(), 3u);
    const auto* journal = imported[2].kind.journaledShares();
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->sharesAdded, dec("-4"));
    EXPECT_EQ(journal->costBaseAdded, std::optional(dec("-40")));
    // The records read back make the same ledger.
    const auto again = f.manager->createPortfolio(f.portfolio->primaryCurrency);
    again->usesCashAccounts = f.portfolio->usesCashAccounts;
    f.manager->addTransactions(imported, again, nullptr);
    ASSERT_EQ(again->transactions().size(), 3u);
    EXPECT_EQ(f.portfolio->transactions()[2]->costBaseNet(), std::optional(dec("60")));
    EXPECT_EQ(again->transactions()[2]->costBaseNet(), std::optional(dec("60")));
    EXPECT_EQ(again->transactions()[2]->sharesNet, f.portfolio->transactions()[2]->sharesNet);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Dates written in the patterns of the locale's long and full styles read back, with their weekday names (which
// end with or are a month's name in some: "четвер", "Dydd Mawrth", "Meurzh") and the letters they glue to a
// month's name ("urtarrilaren", "нэгдүгээр сарын", "کانوونی دووەمی").
TEST(TransactionsRoundTrip, LongAndFullStylesReadBackInEveryScript)
{
    test::ExportFixture f;
    f.manager->addTransactions(generatedLedger(f.equity("XYZ", "CAD"), f.equity("ABC", "USD")), f.portfolio, nullptr);
    const auto entries = f.portfolio->transactions();
    QTemporaryDir directory;
    const QString path = directory.filePath("export.csv");
    for (const char* locale : {"uk_UA", "be_BY", "cy_GB", "br_FR", "eu_ES", "mn_MN", "bo_CN"}) {
        const test::ScopedLocale scoped(locale);
        const QStringList patterns = LocaleDateStyles::patterns();
        for (const QString& pattern : patterns.mid(2)) {
            const std::string what = std::string(locale) + ", " + pattern.toStdString();
            const QString text = exportText(entries, f.portfolio, {pattern, false, false, false}, path);
            try {
                expectSameRecords(importBack(path, f.provider), entries, what);
            } catch (const std::exception& error) {
                ADD_FAILURE() << what << ": " << error.what() << "\n" << text.toStdString();
            }
        }
    }
}

// A short style's dates read back in the locale's order also when no day exceeds 12, whether its two-digit
// year stands first or last.
TEST(TransactionsRoundTrip, ShortStyleWithNoDayAbove12ReadsBack)
{
    test::ExportFixture f;
    f.manager->addTransactions({record(on(2023, 3, 5), Kind::transfer(usd("1"))),
                                record(on(2023, 4, 7), Kind::transfer(usd("1"))),
                                record(on(2023, 6, 2), Kind::transfer(usd("1")))},
                               f.portfolio, nullptr);
    const auto entries = f.portfolio->transactions();
    QTemporaryDir directory;
    const QString path = directory.filePath("export.csv");
    for (const char* locale : {"or_IN", "en_US", "en_GB", "de_DE", "ja_JP", "ko_KR", "eu_ES", "th_TH"}) {
        const test::ScopedLocale scoped(locale);
        const QString text = exportText(entries, f.portfolio, {std::nullopt, false, false, false}, path);
        try {
            expectSameRecords(importBack(path, f.provider), entries, locale);
        } catch (const std::exception& error) {
            ADD_FAILURE() << locale << ": " << error.what() << "\n" << text.toStdString();
        }
    }
}

} // namespace
} // namespace quorvel
