// Every day of the years 1000 to 9999 that the transactions exporter writes, in the locale's short style and in
// custom patterns, reads back through the transactions importer as the same day under the same locale: every locale
// ICU offers, and other calendars than their own. The locales are split into shards, each its own test, so that they
// run side by side.
#include "ExporterTestSupport.h"
#include "ImporterTestSupport.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsExporter.h"
#include "ScopedLocale.h"
#include "YearMonthDay.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvel {
namespace {

using test::currency;
using test::dec;

constexpr int kShards = 4;

// Every locale ICU offers, and locales in calendars of their own that none of them uses by default, split into
// shards.
std::vector<std::string> localesOfShard(int shard)
{
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::vector<std::string> all{"ja_JP@calendar=japanese", "en_US@calendar=buddhist",
                                 "de_DE@calendar=persian",  "en_GB@calendar=islamic-umalqura",
                                 "zh_TW@calendar=roc",      "he_IL@calendar=hebrew",
                                 "hi_IN@calendar=indian"};
    for (int32_t i = 0; i < count; ++i)
        all.emplace_back(locales[i].getName());
    std::vector<std::string> ids;
    for (size_t i = size_t(shard); i < all.size(); i += kShards)
        ids.push_back(all[i]);
    return ids;
}

// The first and last recordable days, a day beyond the two-digit years of the short styles, days within them (on
// 29 February among them), and days whose year in the Buddhist (1482, written 2025), Persian (2600, written 1978) or
// Islamic (2587, written 2039) calendar is also a Gregorian year near today.
std::vector<YearMonthDay> writtenDays()
{
    return {{1000, 1, 1},  {1482, 6, 15}, {1940, 1, 1}, {1991, 2, 1},  {2003, 9, 9},
            {2024, 2, 29}, {2600, 3, 15}, {2587, 8, 2}, {9999, 12, 31}};
}

std::string isoText(const YearMonthDay& day)
{
    return QString::asprintf("%04lld-%02lld-%02lld", static_cast<long long>(day.year),
                             static_cast<long long>(day.month), static_cast<long long>(day.day))
        .toStdString();
}

struct ExportFormat {
    std::optional<QString> pattern; // none: the export's built-in format, which the import tells from the texts

    std::string description() const { return pattern.value_or("short style").toStdString(); }
};

// The export's built-in format, and custom patterns with a two-digit year, year-first numbers and a month's name;
// a custom pattern is given to the import as well.
const std::vector<ExportFormat>& exportFormats()
{
    static const std::vector<ExportFormat> formats{{std::nullopt}, {"d/M/yy"}, {"yyyy-MM-dd"}, {"d MMMM y"}};
    return formats;
}

// A deposit on each written day, and the stored options of an export and an import in each format.
class ExportedDays : public testing::TestWithParam<int> {
protected:
    test::ExportFixture ledger;
    std::vector<std::shared_ptr<PortfolioTransaction>> entries;
    QTemporaryDir directory;
    std::vector<std::unique_ptr<UserDefaults>> exportOptions;
    std::vector<std::unique_ptr<UserDefaults>> importOptions;
    test::ImporterFixture importing{false};

    void SetUp() override
    {
        std::vector<BasicTransaction> deposits;
        for (const YearMonthDay& written : writtenDays()) {
            const Date day = Calendar().startOfDay(test::day(written.year, written.month, written.day));
            deposits.push_back(BasicTransaction{BasicTransaction::Kind::transfer({currency("USD"), dec("1")}), day, day,
                                                std::nullopt});
        }
        entries = ledger.manager->addTransactions(deposits, ledger.portfolio, nullptr);
        for (size_t i = 0; i < exportFormats().size(); ++i) {
            const ExportFormat& format = exportFormats()[i];
            PortfolioExporter::Configuration exported;
            exported.useDateFormatString = format.pattern.has_value();
            exported.dateFormatString = format.pattern.value_or(exported.dateFormatString);
            exportOptions.push_back(std::make_unique<UserDefaults>(directory.filePath(QString("export%1").arg(i))));
            exportOptions.back()->setJSONEncodedValue(exported, "portfolioTransactionsExportConfiguration");
            PortfolioTransactionsImporter::Configuration imported;
            imported.fieldOrder = QStringList{"tradeDate", "type", "cashAmount"};
            imported.useDateFormatString = exported.useDateFormatString;
            imported.dateFormatString = exported.dateFormatString;
            importOptions.push_back(std::make_unique<UserDefaults>(directory.filePath(QString("import%1").arg(i))));
            importOptions.back()->setJSONEncodedValue(imported,
                                                      PortfolioTransactionsImporter::configurationUserDefaultsKey());
        }
    }

    // Each text of the export in the format that does not import as the day it was written for, with what it gave.
    std::string misread(size_t format)
    {
        const auto exporter =
            PortfolioTransactionsExporter::make(entries, ledger.portfolio, exportOptions[format].get());
        QStringList texts;
        for (size_t row = 0; row < entries.size(); ++row)
            texts.append(exporter->cellText(int64_t(row), PortfolioTransactionsExportField::tradeDate).value_or(""));
        const auto importer =
            std::make_shared<PortfolioTransactionsImporter>(importing.portfolio, importOptions[format].get());
        try {
            if (!importer->fieldsRequiringSamples().empty())
                importer->inspectSamples({{PortfolioTransactionsImportField::tradeDate, texts}});
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            return " " + texts.join(" | ").toStdString() + ": " + error.what();
        }
        std::string found;
        for (size_t i = 0; i < entries.size(); ++i) {
            const QString& text = texts[qsizetype(i)];
            const YearMonthDay expected(entries[i]->basic.tradeDate, Calendar());
            std::string read;
            try {
                importer->importRow(test::row({{test::ImportField::tradeDate, text},
                                               {test::ImportField::type, "deposit"},
                                               {test::ImportField::cashAmount, "1"}}));
                const YearMonthDay recorded(importer->transactionsToRecord().back().tradeDate, Calendar());
                if (recorded == expected)
                    continue;
                read = isoText(recorded);
            } catch (const PortfolioTransactionsImporter::ImportError& error) {
                read = error.what();
            }
            found += " " + isoText(expected) + " written " + text.toStdString() + ", read " + read + ";";
        }
        return found;
    }
};

TEST_P(ExportedDays, ReadBackAsTheSameDaysInEveryLocaleAndCalendar)
{
    for (const std::string& locale : localesOfShard(GetParam())) {
        const test::ScopedLocale scoped(locale.c_str());
        for (size_t format = 0; format < exportFormats().size(); ++format)
            EXPECT_EQ(misread(format), "") << locale << ", " << exportFormats()[format].description();
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ExportedDays, testing::Range(0, kShards));

} // namespace
} // namespace quorvel
