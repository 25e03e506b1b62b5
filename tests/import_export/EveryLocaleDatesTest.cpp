// Under every locale ICU offers, the days of an export in each date style and in custom patterns read back as
// the same days under the same locale, and an ISO file records its Gregorian days; the amounts of an export in
// each of its number styles, in the locale's digits and signs, read back as the same numbers. The locales are
// split into shards, each its own test, so that they run side by side; each shard reads a locale's data once.
#include "CalendarEras.h"
#include "DatePatternParts.h"
#include "DelimitedTextImport.h"
#include "ExportDateWriter.h"
#include "LenientDateFormatter.h"
#include "ExporterTestSupport.h"
#include "ImporterTestSupport.h"
#include "LocaleDateStyles.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsExporter.h"
#include "Progress.h"
#include "ScopedLocale.h"
#include "YearMonthDay.h"

#include <unicode/datefmt.h>
#include <unicode/fieldpos.h>
#include <unicode/fpositer.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvel {
namespace {

using test::currency;
using test::dec;
using Kind = BasicTransaction::Kind;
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

// The number styles of an export: negative amounts in the accounting style or with a sign, digits grouped or
// not, the currency's symbol or none; each pair of the three options in all four of its settings, which four
// styles give.
struct NumberStyle {
    bool accounting;
    bool grouped;
    bool symbol;

    std::string description() const
    {
        return std::string(accounting ? "accounting" : "signed") + (grouped ? ", grouped" : "") +
               (symbol ? ", symbol" : "");
    }
};

const std::vector<NumberStyle>& numberStyles()
{
    static const std::vector<NumberStyle> styles{
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, true}};
    return styles;
}

// Entries of every kind in a US-dollar portfolio whose amounts have several groups of digits, fractions down to
// their currency's minor units (none in yen, three in dinars), both signs and zero; the Canadian-dollar ones at
// a rate of 1.3456, so that each reads back through the rate too.
std::vector<BasicTransaction> amountsLedger(const std::shared_ptr<EquityInfo>& xyz,
                                            const std::shared_ptr<EquityInfo>& abc)
{
    const auto on = [](int64_t month, int64_t day) { return Calendar().startOfDay(test::day(2023, month, day)); };
    const auto money = [](const char* code, const char* amount) { return CurrencyAmount{currency(code), dec(amount)}; };
    const auto record = [](Date day, Kind kind) { return BasicTransaction{std::move(kind), day, day, std::nullopt}; };
    return {
        record(on(1, 3), Kind::transfer(money("USD", "1234567.89"))),
        record(on(1, 4), Kind::transfer(money("CAD", "98765.43"))),
        record(on(1, 5), Kind::transfer(money("JPY", "1234567"))),
        record(on(1, 6), Kind::cashAdjustment(money("KWD", "1234.567"))),
        record(on(2, 13), Kind::Trade{xyz, money("CAD", "1000"), dec("1345.60"), dec("1000")}),
        record(on(3, 1), Kind::Trade{abc, money("USD", "2500.50"), dec("2500.50"), dec("1050.125")}),
        record(on(5, 9),
               Kind::Yield{Kind::Yield::YieldType::dividend, xyz, dec("1000"), money("CAD", "25"), dec("33.64")}),
        record(on(9, 29), Kind::Split{xyz, dec("1000"), dec("2500")}),
        record(on(10, 2), Kind::JournaledShares{abc, dec("10.5"), dec("480.01")}),
        record(on(11, 30), Kind::Trade{xyz, money("CAD", "-500"), dec("-672.80"), dec("-750")}),
        record(on(12, 1), Kind::cashAdjustment(money("CAD", "-0.05"))),
        record(on(12, 4), Kind::cashAdjustment(money("USD", "0"))),
    };
}

// The import's field for each exported column that an import of the file maps.
const std::vector<std::pair<PortfolioTransactionsExportField, PortfolioTransactionsImportField>>& importedColumns()
{
    using Out = PortfolioTransactionsExportField;
    using In = PortfolioTransactionsImportField;
    static const std::vector<std::pair<Out, In>> columns{
        {Out::tradeDate, In::tradeDate},
        {Out::settlementDate, In::settlementDate},
        {Out::type, In::type},
        {Out::symbol, In::symbol},
        {Out::numberOfShares, In::numberOfShares},
        {Out::sharesNet, In::sharesNet},
        {Out::cashAdded, In::cashAmount},
        {Out::cashCurrency, In::cashCurrency},
        {Out::exchangeRate, In::exchangeRate},
        {Out::equivalentAmount, In::equivalentAmount},
        {Out::costBaseAdded, In::costBaseAdded},
        {Out::note, In::note},
    };
    return columns;
}

// A deposit on each swept day in a ledger, and the stored options of an export in each format and of an
// import with the guessed order and with each custom pattern; the entries of the amounts ledger, and the stored
// options of an export in each number style and of an import of ISO dates.
class EveryLocale : public testing::TestWithParam<int> {
protected:
    test::ExportFixture ledger;
    std::vector<std::shared_ptr<PortfolioTransaction>> entries;
    std::vector<Date> days;
    QTemporaryDir directory;
    std::vector<std::unique_ptr<UserDefaults>> exportOptions; // one for each format
    std::vector<std::unique_ptr<UserDefaults>> importOptions; // guessed, then one for each format
    test::ImporterFixture importing{false};
    std::shared_ptr<Portfolio> amounts;
    std::vector<std::shared_ptr<PortfolioTransaction>> amountEntries;
    std::vector<std::unique_ptr<UserDefaults>> amountExportOptions; // one for each number style
    std::unique_ptr<UserDefaults> amountImportOptions;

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

        amounts = ledger.manager->createPortfolio(currency("USD"));
        ledger.manager->addTransactions(amountsLedger(ledger.equity("XYZ", "CAD"), ledger.equity("ABC", "USD")),
                                        amounts, nullptr);
        amountEntries = amounts->transactions();
        for (const NumberStyle& style : numberStyles()) {
            PortfolioExporter::Configuration exported;
            exported.useDateFormatString = true; // ISO dates, whatever the locale
            exported.negativeNumbersAccountingStyle = style.accounting;
            exported.includeThousandsSeparator = style.grouped;
            exported.includeCurrencySymbol = style.symbol;
            amountExportOptions.push_back(options(QStringLiteral("amounts%1").arg(amountExportOptions.size())));
            amountExportOptions.back()->setJSONEncodedValue(exported, "portfolioTransactionsExportConfiguration");
        }
        PortfolioTransactionsImporter::Configuration isoDates = guessed;
        isoDates.useDateFormatString = true;
        amountImportOptions = options("amountsImport");
        amountImportOptions->setJSONEncodedValue(isoDates,
                                                 PortfolioTransactionsImporter::configurationUserDefaultsKey());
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
        return misread(reader, texts, days);
    }
    std::string misread(const PortfolioTransactionsImporter& reader, const QStringList& texts,
                        const std::vector<Date>& writtenDays)
    {
        std::string found;
        for (size_t i = 0; i < writtenDays.size(); ++i) {
            const auto read = reader.dateFormatter().dateFromString(texts[qsizetype(i)]);
            if (read != writtenDays[i])
                found += " " + texts[qsizetype(i)].toStdString() + " as " +
                         (read ? isoText(YearMonthDay(*read, Calendar())).toStdString() : "nothing") + ";";
        }
        return found;
    }
};

// Each export reads back through the order guessed from it. A two-digit year that could stand first or last is
// refused unless the texts are in the shape of the locale's short style; a custom pattern whose texts are exactly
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
                // A two-digit year that one date alone puts elsewhere than the locale's order (the "99" of
                // "99-12-31" among "23-01-05" where the short style is "d-M-yy") may be a slip of the keyboard: the
                // others keep the locale's order, and the import is refused at that date's line, recording nothing.
                const bool refusedAtALine = std::any_of(texts.begin(), texts.end(), [&](const QString& text) {
                    return !guessed->dateFormatter().dateFromString(text);
                });
                EXPECT_TRUE(wrong.empty() || (!format.style && LocaleDateStyles::styleOf(texts)) ||
                            (format.twoDigitYear && refusedAtALine))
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

// Each row of an export in each number style, its cells as the locale writes them ("؜-‏١٬٢٣٤٫٥٦ US$" in
// ar_SA,
// "‎(‎$ ۱٬۲۳۴٫۵۶)" in fa_IR), converts back into the entry it was written from; a row with an exchange rate
// does so through the rate too, without its equivalent amount. One importer, and so one number formatter, per locale.
TEST_P(EveryLocale, ExportedAmountsReadBackAsTheSameNumbers)
{
    using ImportField = PortfolioTransactionsImportField;
    const auto importInto = ledger.manager->createPortfolio(currency("USD"));
    for (const std::string& locale : localesOfShard(GetParam())) {
        const test::ScopedLocale scoped(locale.c_str());
        const auto reader = std::make_shared<PortfolioTransactionsImporter>(importInto, amountImportOptions.get());
        std::vector<const BasicTransaction*> expected;
        std::vector<std::string> written; // the cells of each row read, for the message
        for (size_t s = 0; s < numberStyles().size(); ++s) {
            const auto exporter =
                PortfolioTransactionsExporter::make(amountEntries, amounts, amountExportOptions[s].get());
            for (size_t i = 0; i < amountEntries.size(); ++i) {
                PortfolioTransactionsImporter::Row row;
                std::string cells = numberStyles()[s].description() + ":";
                for (const auto& [column, field] : importedColumns()) {
                    row[field] = exporter->cellText(int64_t(i), column).value_or(QString());
                    cells += " [" + row[field].toStdString() + "]";
                }
                std::vector<PortfolioTransactionsImporter::Row> rows{row};
                if (!row[ImportField::exchangeRate].isEmpty()) {
                    rows.push_back(row);
                    rows.back().erase(ImportField::equivalentAmount);
                }
                for (const auto& converted : rows) {
                    try {
                        reader->importRow(converted);
                        expected.push_back(&amountEntries[i]->basic);
                        written.push_back(cells);
                    } catch (const PortfolioTransactionsImporter::ImportError& error) {
                        ADD_FAILURE() << locale << ", " << cells << ": " << error.what();
                    }
                }
            }
        }
        const auto& records = reader->transactionsToRecord();
        ASSERT_EQ(records.size(), expected.size()) << locale;
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i], *expected[i])
                << locale << ", " << written[i] << ": read as " << records[i].description().toStdString();
    }
}

// Days whose two-digit year could stand first or last, written in the shape of each locale's short style with
// every number zero-padded to two digits, and with a four-digit year, read back in the locale's order as the same
// days: the texts are not exactly the style's ("05.03.07" where it writes "5.3.07"), yet its shape settles where
// the year stands. Locales whose short style writes a name or an era are passed over, and the two-digit years of a
// calendar other than the Gregorian one where the locale never writes them (fa_IR), which name days of both
// calendars near today.
TEST_P(EveryLocale, ShortStyleShapesReadBackInTheLocalesOrder)
{
    const std::vector<Date> ambiguous{Calendar().startOfDay(test::day(2005, 3, 7)),
                                      Calendar().startOfDay(test::day(2023, 1, 5)),
                                      Calendar().startOfDay(test::day(2011, 12, 1))};
    int read = 0;
    for (const std::string& locale : localesOfShard(GetParam())) {
        const test::ScopedLocale scoped(locale.c_str());
        const QStringList styles = LocaleDateStyles::patterns();
        ASSERT_FALSE(styles.isEmpty()) << locale;
        bool numeric = true;
        const bool writesTwoDigitYears = std::any_of(styles.begin(), styles.end(), [](const QString& style) {
            const auto parts = DatePatternParts::of(style);
            return std::any_of(parts.begin(), parts.end(),
                               [](const auto& part) { return part.letter == u'y' && part.count == 2; });
        });
        for (const QString& width : {QStringLiteral("yy"), QStringLiteral("yyyy")}) {
            if (width == "yy" && !CalendarEras::localeIsGregorian() && !writesTwoDigitYears)
                continue;
            QString pattern;
            for (const DatePatternParts::Part& part : DatePatternParts::of(styles.front())) {
                if (!part.isField())
                    pattern += u'\'' + QString(part.literal).replace(u'\'', QStringLiteral("''")) + u'\'';
                else if (part.letter == u'd' || ((part.letter == u'M' || part.letter == u'L') && part.count <= 2))
                    pattern += QString(2, part.letter);
                else if (part.letter == u'y')
                    pattern += width;
                else
                    numeric = false;
            }
            if (!numeric)
                break;
            DateFormatter writer;
            writer.setDateFormat(pattern);
            QStringList texts;
            for (const Date written : ambiguous)
                texts.append(writer.stringFromDate(written));
            const std::string what = locale + ", " + styles.front().toStdString() + " as " + pattern.toStdString();
            try {
                const auto guessed = importer(0, texts);
                EXPECT_EQ(misread(*guessed, texts, ambiguous), "")
                    << what << ", guessed as " << guessed->dateFormatter().dateFormat().toStdString();
                ++read;
            } catch (const PortfolioTransactionsImporter::ImportError& error) {
                ADD_FAILURE() << what << ": " << error.what();
            }
        }
    }
    EXPECT_GT(read, 0);
}

// A statement's date in the years of another calendar (Persian, Islamic, Buddhist) is never booked as a day more than
// a century from today: it is read in the locale's calendar where that puts it near today, else refused at its row,
// naming a calendar it is near today in. Only a text the application itself writes for a far day, exactly in one of
// the locale's styles or in the export's built-in format ("1405/08/13" under ja_JP, whose short style puts the year
// first), reads as that far Gregorian day, as every day an export writes must.
TEST_P(EveryLocale, AStatementsFarYearIsReadNearTodayOrRefusedNamingItsCalendar)
{
    const Date today = Date::now();
    int refused = 0;
    for (const std::string& locale : localesOfShard(GetParam())) {
        const test::ScopedLocale scoped(locale.c_str());
        for (const QString& text :
             {QStringLiteral("1405/08/13"), QStringLiteral("۱۴۰۵/۰۶/۱۸"), QStringLiteral("2566/08/13")}) {
            const std::string what = locale + ", " + text.toStdString();
            const auto guessed = importer(0, {text});
            try {
                guessed->importRow(test::row({{test::ImportField::tradeDate, text},
                                              {test::ImportField::type, "deposit"},
                                              {test::ImportField::cashAmount, "1"}}));
            } catch (const PortfolioTransactionsImporter::ImportError& error) {
                EXPECT_EQ(error.code(), Code::dateFarFromToday) << what << ": " << error.what();
                EXPECT_TRUE(error.description().contains(QStringLiteral("within a century of today in the ")))
                    << what << ": " << error.what();
                ++refused;
                continue;
            }
            const Date recorded = guessed->transactionsToRecord().back().tradeDate;
            const bool near = std::abs(recorded.secondsSince(today)) <= LenientDateFormatter::reachInSeconds;
            EXPECT_TRUE(near || LocaleDateStyles::styleOf({text}) || ExportDateWriter().wroteEvery({text}))
                << what << " recorded " << isoText(YearMonthDay(recorded, Calendar())).toStdString();
        }
    }
    EXPECT_GT(refused, 0);
}

// One slip of the keyboard among dates with two-digit years, written in each locale's short style, puts a number
// beyond 31 where the day goes ("45.03.24" in de_DE): the other dates keep the order the locale writes, and the slip
// is refused at its row, naming it, rather than turning every date round or refusing a good one.
TEST_P(EveryLocale, ASlipAmongTwoDigitYearsIsRefusedAtItsRow)
{
    int tried = 0;
    for (const std::string& locale : localesOfShard(GetParam())) {
        const test::ScopedLocale scoped(locale.c_str());
        std::unique_ptr<icu::DateFormat> shortStyle(
            icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
        const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(shortStyle.get());
        ASSERT_TRUE(simple) << locale;
        icu::UnicodeString written;
        simple->toPattern(written);
        const QString pattern = QString::fromUtf16(written.getBuffer(), written.length());
        const auto parts = DatePatternParts::of(pattern);
        if (std::none_of(parts.begin(), parts.end(),
                         [](const auto& part) { return part.letter == u'y' && part.count == 2; }))
            continue;
        shortStyle->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
        const std::vector<YearMonthDay> days{{2024, 1, 5}, {2024, 2, 5}, {2024, 3, 5}};
        QStringList texts;
        for (const YearMonthDay& day : days) {
            const Date noon = Calendar().startOfDay(test::day(day.year, day.month, day.day)).addingSeconds(43200);
            icu::UnicodeString text;
            icu::FieldPositionIterator fields;
            UErrorCode status = U_ZERO_ERROR;
            shortStyle->format(noon.secondsSince1970 * 1000.0, text, &fields, status);
            QString made = QString::fromUtf16(text.getBuffer(), text.length());
            icu::FieldPosition field;
            qsizetype dayStart = -1;
            qsizetype dayEnd = -1;
            while (fields.next(field)) {
                const QString written = made.mid(field.getBeginIndex(), field.getEndIndex() - field.getBeginIndex());
                if (field.getField() == UDAT_DATE_FIELD) {
                    dayStart = field.getBeginIndex();
                    dayEnd = field.getEndIndex();
                }
                // A month written otherwise than in digits or by name (haw's "i", "ii" in Roman numerals) is no
                // text the importer reads in an order of fields: the slip aside, not what this test is about.
                if (field.getField() == UDAT_MONTH_FIELD && written.size() <= 3 &&
                    std::any_of(written.begin(), written.end(), [](QChar c) { return c.isLetter(); }))
                    dayStart = -2;
            }
            ASSERT_TRUE(U_SUCCESS(status)) << locale;
            if (dayStart == -2)
                break;
            ASSERT_LT(dayStart, dayEnd) << locale;
            if (texts.size() == 2) {
                // The day's 5, or 05, becomes 45 in the locale's digits.
                const auto digits = made.mid(dayStart, dayEnd - dayStart).toUcs4();
                const char32_t zero = char32_t(digits.back()) - 5;
                const char32_t slip[]{zero + 4, zero + 5};
                made.replace(dayStart, dayEnd - dayStart, QString::fromUcs4(slip, 2));
            }
            texts.append(made);
        }
        if (texts.size() != 3)
            continue;
        ++tried;
        const std::string what = locale + ", " + pattern.toStdString() + ": " + texts.join(" | ").toStdString();
        std::shared_ptr<PortfolioTransactionsImporter> guessed;
        try {
            guessed = importer(0, texts);
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            ADD_FAILURE() << what << ": " << error.what();
            continue;
        }
        const std::string order = guessed->dateFormatter().dateFormat().toStdString();
        for (size_t i = 0; i < days.size(); ++i) {
            const QString& text = texts[qsizetype(i)];
            try {
                guessed->importRow(test::row({{test::ImportField::tradeDate, text},
                                              {test::ImportField::type, "deposit"},
                                              {test::ImportField::cashAmount, "1"}}));
                EXPECT_LT(i, 2u) << what << ", read in " << order << ": the slip is recorded";
                EXPECT_EQ(YearMonthDay(guessed->transactionsToRecord().back().tradeDate, Calendar()), days[i])
                    << what << ", read in " << order;
            } catch (const PortfolioTransactionsImporter::ImportError& error) {
                EXPECT_EQ(i, 2u) << what << ", read in " << order << ": " << error.what();
                EXPECT_EQ(error.text().toStdString(), text.toStdString()) << what << ": " << error.what();
            }
        }
    }
    RecordProperty("locales", tried);
    EXPECT_GT(tried, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, EveryLocale, testing::Range(0, kShards));

} // namespace
} // namespace quorvel
