// Under every locale ICU offers, the days of an export in each date style and in custom patterns read back as
// the same days under the same locale, and an ISO file records its Gregorian days. The locales are split into
// shards, each its own test, so that they run side by side; each shard reads a locale's data once.
#include "DelimitedTextImport.h"
#include "ExporterTestSupport.h"
#include "ImporterTestSupport.h"
#include "LocaleDateStyles.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsExporter.h"
#include "Progress.h"
#include "ScopedLocale.h"
#include "YearMonthDay.h"

#include <unicode/datefmt.h>

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvel {
namespace {

using test::currency;
using test::dec;
using Style = DateFormatter::Style;
using Code = PortfolioTransactionsImporter::ImportError::Code;

constexpr int kShards = 4;

std::vector<std::string> localesOfShard(int shard)
{
    int32_t count = 0;
    const icu::Locale* locales = icu::DateFormat::getAvailableLocales(count);
    std::vector<std::string> ids;
    for (int32_t i = shard; i < count; i += kShards)
        ids.emplace_back(locales[i].getName());
    return ids;
}

// Days of every month, at its start and end and on the 12th and 13th, of the last century (within the
// short styles' two-digit years), on 29 February and in the last days of a year that belong to the next
// week-based year.
std::vector<YearMonthDay> sweptDays()
{
    return {{1999, 12, 31}, {2023, 1, 5},   {2023, 2, 13}, {2023, 3, 1},  {2023, 4, 28},
            {2023, 5, 9},   {2023, 6, 30},  {2023, 7, 12}, {2023, 8, 17}, {2023, 9, 3},
            {2023, 10, 31}, {2023, 11, 11}, {2024, 2, 29}, {2024, 12, 30}};
}

QString isoText(const YearMonthDay& written)
{
    return QString::asprintf("%04lld-%02lld-%02lld", static_cast<long long>(written.year),
                             static_cast<long long>(written.month), static_cast<long long>(written.day));
}

struct ExportFormat {
    std::optional<Style> style; // the locale's style, or a custom pattern
    QString pattern;
    bool twoDigitYear = false;

    std::string description() const
    {
        if (!style)
            return pattern.toStdString();
        switch (*style) {
        case Style::shortStyle:
            return "short style";
        case Style::mediumStyle:
            return "medium style";
        case Style::longStyle:
            return "long style";
        case Style::fullStyle:
            return "full style";
        case Style::none:
            break;
        }
        return "no style";
    }
};

const std::vector<ExportFormat>& exportFormats()
{
    // The locale's styles, and custom patterns with numbers and with names, with four- and two-digit years.
    static const std::vector<ExportFormat> formats{
        {Style::shortStyle, {}, true},    {Style::mediumStyle, {}},      {Style::longStyle, {}},
        {Style::fullStyle, {}},           {std::nullopt, "yyyy-MM-dd"},  {std::nullopt, "yy-MM-dd", true},
        {std::nullopt, "dd.MM.yy", true}, {std::nullopt, "MMM d, yyyy"}, {std::nullopt, "dd-MMM-yy", true},
        {std::nullopt, "EEEE, d MMMM y"},
    };
    return formats;
}

// A deposit on each swept day in a ledger, and the stored options of an export in each format and of an
// import with the guessed order and with each custom pattern.
class EveryLocale : public testing::TestWithParam<int> {
protected:
    test::ExportFixture ledger;
    std::vector<std::shared_ptr<PortfolioTransaction>> entries;
    std::vector<Date> days;
    QTemporaryDir directory;
    std::vector<std::unique_ptr<UserDefaults>> exportOptions; // one for each format
    std::vector<std::unique_ptr<UserDefaults>> importOptions; // guessed, then one for each format
    test::ImporterFixture importing{false};

    void SetUp() override
    {
        std::vector<BasicTransaction> deposits;
        for (const YearMonthDay& written : sweptDays()) {
            days.push_back(Calendar().startOfDay(test::day(written.year, written.month, written.day)));
            deposits.push_back(BasicTransaction{BasicTransaction::Kind::transfer({currency("USD"), dec("100")}),
                                                days.back(), days.back(), std::nullopt});
        }
        entries = ledger.manager->addTransactions(deposits, ledger.portfolio, nullptr);

        const auto options = [&](const QString& name) {
            return std::make_unique<UserDefaults>(directory.filePath(name + ".ini"));
        };
        PortfolioTransactionsImporter::Configuration guessed;
        guessed.fieldOrder = QStringList{"tradeDate"};
        importOptions.push_back(options("guessed"));
        importOptions.back()->setJSONEncodedValue(guessed,
                                                  PortfolioTransactionsImporter::configurationUserDefaultsKey());
        for (size_t i = 0; i < exportFormats().size(); ++i) {
            const ExportFormat& format = exportFormats()[i];
            PortfolioExporter::Configuration exported;
            exported.useDateFormatString = !format.style;
            exported.dateFormatString = format.pattern;
            exportOptions.push_back(options(QStringLiteral("export%1").arg(i)));
            exportOptions.back()->setJSONEncodedValue(exported, "portfolioTransactionsExportConfiguration");
            PortfolioTransactionsImporter::Configuration custom = guessed;
            custom.useDateFormatString = !format.style;
            custom.dateFormatString = format.pattern;
            importOptions.push_back(options(QStringLiteral("import%1").arg(i)));
            importOptions.back()->setJSONEncodedValue(custom,
                                                      PortfolioTransactionsImporter::configurationUserDefaultsKey());
        }
    }

    // The trade-date texts of the export in the format; the exporter writes the short style and custom
    // patterns, and its date formatter the locale's other styles, as other programs of the locale write them.
    QStringList exported(size_t format)
    {
        QStringList texts;
        if (const auto style = exportFormats()[format].style; style && *style != Style::shortStyle) {
            DateFormatter writer;
            writer.setDateStyle(*style);
            for (const Date written : days)
                texts.append(writer.stringFromDate(written));
            return texts;
        }
        const auto exporter =
            PortfolioTransactionsExporter::make(entries, ledger.portfolio, exportOptions[format].get());
        for (size_t row = 0; row < entries.size(); ++row)
            texts.append(exporter->cellText(int64_t(row), PortfolioTransactionsExportField::tradeDate).value_or(""));
        return texts;
    }

    // An importer with the options (the guessed order first, then each format's), given the texts as samples.
    std::shared_ptr<PortfolioTransactionsImporter> importer(size_t options, const QStringList& texts)
    {
        auto made = std::make_shared<PortfolioTransactionsImporter>(importing.portfolio, importOptions[options].get());
        if (!made->fieldsRequiringSamples().empty())
            made->inspectSamples({{PortfolioTransactionsImportField::tradeDate, texts}});
        return made;
    }

    // Each text the importer does not read as the day it was written for, with what it read.
    std::string misread(const PortfolioTransactionsImporter& reader, const QStringList& texts)
    {
        std::string found;
        for (size_t i = 0; i < days.size(); ++i) {
            const auto read = reader.dateFormatter().dateFromString(texts[qsizetype(i)]);
            if (read != days[i])
                found += " " + texts[qsizetype(i)].toStdString() + " as " +
                         (read ? isoText(YearMonthDay(*read, Calendar())).toStdString() : "nothing") + ";";
        }
        return found;
    }
};

// Each export reads back through the order guessed from it. A two-digit year that could stand first or last is
// refused unless the texts are exactly the locale's short style; a custom pattern whose texts are exactly
// another of the locale's styles is read as that style (its texts cannot tell the two apart). Each custom
// pattern reads back through the same pattern; "yyyy-MM-dd" writes ISO dates, and a file of ISO dates records
// the days it names in the Gregorian calendar.
TEST_P(EveryLocale, ExportsReadBackAsTheSameDays)
{
    QStringList iso;
    QByteArray file = "Date,Type,Amount\n";
    for (const YearMonthDay& written : sweptDays()) {
        iso.append(isoText(written));
        file += iso.back().toLatin1() + ",deposit,1\n";
    }
    const QString isoPath = directory.filePath("iso.csv");
    QFile out(isoPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    PortfolioTransactionsImporter::Configuration isoImport;
    isoImport.fieldOrder = QStringList{"tradeDate", "type", "cashAmount"};
    UserDefaults isoOptions(directory.filePath("iso.ini"));
    isoOptions.setJSONEncodedValue(isoImport, PortfolioTransactionsImporter::configurationUserDefaultsKey());

    for (const std::string& locale : localesOfShard(GetParam())) {
        const test::ScopedLocale scoped(locale.c_str());
        for (size_t f = 0; f < exportFormats().size(); ++f) {
            const ExportFormat& format = exportFormats()[f];
            const std::string what = locale + ", " + format.description();
            const QStringList texts = exported(f);
            ASSERT_FALSE(texts.contains(QString())) << what;
            if (format.pattern == "yyyy-MM-dd")
                EXPECT_EQ(texts, iso) << what;
            try {
                const auto guessed = importer(0, texts);
                const std::string wrong = misread(*guessed, texts);
                EXPECT_TRUE(wrong.empty() || (!format.style && LocaleDateStyles::styleOf(texts)))
                    << what << ", guessed as " << guessed->dateFormatter().dateFormat().toStdString() << ":" << wrong;
            } catch (const PortfolioTransactionsImporter::ImportError& error) {
                EXPECT_TRUE(format.twoDigitYear && error.code() == Code::yearPositionUndecided)
                    << what << ": " << error.what() << " (" << texts.first().toStdString() << ")";
            }
            if (!format.style)
                EXPECT_EQ(misread(*importer(f + 1, texts), texts), "") << what << ", read as its own pattern";
        }

        const auto portfolio = importing.manager->createPortfolio(currency("USD"));
        const auto isoImporter = std::make_shared<PortfolioTransactionsImporter>(portfolio, &isoOptions);
        Progress progress;
        try {
            DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(isoPath, *isoImporter), *isoImporter,
                                            progress);
        } catch (const std::exception& error) {
            ADD_FAILURE() << locale << ", ISO file: " << error.what();
            continue;
        }
        QStringList recorded;
        for (const auto& entry : portfolio->transactions())
            recorded.append(isoText(YearMonthDay(entry->basic.tradeDate, Calendar())));
        EXPECT_EQ(recorded, iso) << locale << ", ISO file";
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, EveryLocale, testing::Range(0, kShards));

} // namespace
} // namespace quorvel
