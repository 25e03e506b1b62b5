// Dates of an imported file that no one can mean, a day that does not exist or a year outside 1000 to 9999,
// refuse the whole file with their line and text instead of being recorded as another day; the days next to
// them are recorded as written. The dates a locale writes are recorded as the days they name: ISO dates in
// the calendar, the locale's or the Gregorian, that puts them nearer today, the locale's own forms in its calendar,
// weekday names and the letters a locale glues to a month's name passed over.
#include "DelimitedTextImport.h"
#include "FigureTexts.h"
#include "ImportExportError.h"
#include "DateFormatter.h"
#include "ImporterTestSupport.h"
#include "Progress.h"
#include "ScopedLocale.h"
#include "StoredPortfolioManager.h"
#include "TestEnvironment.h"
#include "YearMonthDay.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>

#include <unicode/timezone.h>

#include <random>
#include <variant>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct Outcome {
    QString refusal; // the message, or empty when the file was recorded
    std::vector<YearMonthDay> days;
};

// Imports a three-line file (a header, then a deposit on each of the two dates) into a new stored ledger,
// and reads back what the file of the ledger then holds.
Outcome importDeposits(const QString& first, const QString& second, const std::optional<QString>& pattern)
{
    QTemporaryDir directory;
    const QString databasePath = directory.filePath("LocalPortfolios.sqlite3");
    const auto provider = std::make_shared<QuoteProvider>();
    Outcome outcome;
    {
        const auto manager = StoredPortfolioManager::open(provider, databasePath);
        const auto portfolio = manager->createPortfolio(currency("USD"));
        UserDefaults defaults(directory.filePath("defaults.ini"));
        PortfolioTransactionsImporter::Configuration configuration;
        configuration.fieldOrder = QStringList{"tradeDate", "type", "cashAmount"};
        configuration.useDateFormatString = pattern.has_value();
        configuration.dateFormatString = pattern.value_or(configuration.dateFormatString);
        defaults.setJSONEncodedValue(configuration, PortfolioTransactionsImporter::configurationUserDefaultsKey());
        const auto importer = std::make_shared<PortfolioTransactionsImporter>(portfolio, &defaults);

        const QString path = directory.filePath("deposits.csv");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("Date,Type,Amount\n\"%1\",deposit,100\n\"%2\",deposit,5\n").arg(first, second).toUtf8());
        file.close();
        Progress progress;
        try {
            DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(path, *importer), *importer,
                                            progress);
        } catch (const ImportExportError& error) {
            outcome.refusal = error.errorDescription();
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            outcome.refusal = error.description(); // the dates fit no order
        }
    }
    const auto reopened = StoredPortfolioManager::open(provider, databasePath);
    for (const auto& entry : reopened->portfolios().front()->transactions())
        outcome.days.push_back(YearMonthDay(entry->settlementDate(), Calendar()));
    return outcome;
}

} // namespace

TEST(ImportedDates, ImpossibleAndUnmeantDatesRefuseTheFileWithTheirLine)
{
    struct Case {
        QString first;
        QString second;
        std::optional<QString> pattern; // none: guessed from the file
        QString refusal;                // empty: recorded
        YearMonthDay recorded;          // the second day, when recorded
    };
    // The message names the format or the order guessed, and the month's days.
    const auto impossible = [](const char* text, const char* format, const char* day) {
        return QStringLiteral("Problem on line 3: The date “%1” does not exist: in the %2 it is %3.")
            .arg(QLatin1String(text), QString::fromUtf8(format), QLatin1String(day));
    };
    const auto unmeant = [](const char* text) {
        return QStringLiteral("Problem on line 3: The date “%1” is not within the years 1000 to 9999.")
            .arg(QLatin1String(text));
    };
    const std::vector<Case> cases{
        {"2021-01-04",
         "2021-02-30",
         std::nullopt,
         impossible("2021-02-30", "order “y M d”", "day 30 of February 2021, which has 28 days"),
         {}},
        {"2021-01-04",
         "2021-04-31",
         std::nullopt,
         impossible("2021-04-31", "order “y M d”", "day 31 of April 2021, which has 30 days"),
         {}},
        {"04/01/2021",
         "31/02/2021",
         std::nullopt,
         impossible("31/02/2021", "order “d M y”", "day 31 of February 2021, which has 28 days"),
         {}},
        {"01/04/2021",
         "02/29/2021",
         std::nullopt,
         impossible("02/29/2021", "order “M d y”", "day 29 of February 2021, which has 28 days"),
         {}},
        {"2021-01-04",
         "2021-02-30",
         "yyyy-MM-dd",
         impossible("2021-02-30", "format “yyyy-MM-dd”", "day 30 of February 2021, which has 28 days"),
         {}},
        {"04/01/2021",
         "31/02/2021",
         "dd/MM/yyyy",
         impossible("31/02/2021", "format “dd/MM/yyyy”", "day 31 of February 2021, which has 28 days"),
         {}},
        {"Jan 4, 2021",
         "Feb 29, 2021",
         "MMM d, yyyy",
         impossible("Feb 29, 2021", "format “MMM d, yyyy”", "day 29 of February 2021, which has 28 days"),
         {}},
        {"2024-01-04", "2024-02-29", std::nullopt, {}, {2024, 2, 29}},
        {"02/28/2021", "02/29/2024", "MM/dd/yyyy", {}, {2024, 2, 29}},
        {"2000-01-03", "2000000-01-03", std::nullopt, unmeant("2000000-01-03"), {}},
        {"2000-01-03", "20020-01-03", std::nullopt, unmeant("20020-01-03"), {}},
        {"2000-01-03", "20020-01-03", "yyyy-MM-dd", unmeant("20020-01-03"), {}},
        {"2000-01-03", "0999-12-31", std::nullopt, unmeant("0999-12-31"), {}},
        {"1000-01-01", "1000-01-02", std::nullopt, {}, {1000, 1, 2}},
        {"9999-12-30", "9999-12-31", std::nullopt, {}, {9999, 12, 31}},
        // Midnight of the first day after the last year here is still in 9999 twelve hours behind UTC, where
        // an entry shown here on that day may have been recorded (and exported from here); the next is in
        // 10000 everywhere.
        {"9999-12-31", "10000-01-01", std::nullopt, {}, {10000, 1, 1}},
        {"9999-12-31", "10000-01-02", std::nullopt, unmeant("10000-01-02"), {}},
    };
    for (const Case& c : cases) {
        const std::string what = (c.second + " in " + c.pattern.value_or("the guessed order")).toStdString();
        const Outcome outcome = importDeposits(c.first, c.second, c.pattern);
        EXPECT_EQ(outcome.refusal, c.refusal) << what;
        if (c.refusal.isEmpty()) {
            ASSERT_EQ(outcome.days.size(), 2u) << what;
            EXPECT_EQ(outcome.days[1], c.recorded) << what;
        } else {
            EXPECT_TRUE(outcome.days.empty()) << what;
        }
    }
}

// A pattern that writes its numbers padded reads them unpadded, in any locale and calendar, as the day the text
// plainly says. What is no day of the pattern still refuses the file, with the format and what it expected where
// the text has something else, never as a day that does not exist or one outside the recordable years.
TEST(ImportedDates, PaddedPatternsReadUnpaddedNumbersAndRefuseWhatIsNoDayOfThem)
{
    struct Case {
        const char* locale;
        QString pattern;
        QString first; // recorded
        QString second;
        QString refusal; // what follows the second text in the message; empty: recorded as `recorded`
        YearMonthDay recorded{};
    };
    const auto notADay = [](const char* pattern, const char* what) {
        return QStringLiteral(" is not a day in the format “%1”: it expects %2.")
            .arg(QLatin1String(pattern), QString::fromUtf8(what));
    };
    const std::vector<Case> cases{
        {"en_US", "dd/MM/yyyy", "01/01/2024", "1/2/2024", {}, {2024, 2, 1}},
        {"en_US", "yyyy-MM-dd", "2021-01-04", "2021-3-5", {}, {2021, 3, 5}},
        {"en_US", "dd.MM.yyyy", "04.01.2021", "5.3.2021", {}, {2021, 3, 5}},
        {"en_US", "dd MMM yyyy", "04 Jan 2024", "5 Jan 2024", {}, {2024, 1, 5}},
        {"th_TH", "dd/MM/yyyy", "04/01/2567", "5/1/2567", {}, {2024, 1, 5}},
        {"en_US", "dd/MM/yyyy HH:mm", "01/01/2024 10:00", "1/2/2024 9:05", {}, {2024, 2, 1}},
        {"en_US", "yyyy-MM-dd", "2021-01-04", "2021-3-5T10:30:00", {}, {2021, 3, 5}},
        {"en_US", "dd/MM/yyyy", "01/01/2024", "31/02/2024",
         " does not exist: in the format “dd/MM/yyyy” it is day 31 of February 2024, which has 29 days."},
        {"th_TH", "dd/MM/yyyy", "04/01/2567", "31/2/2567",
         " does not exist: in the format “dd/MM/yyyy” it is day 31 of February 2567, which has 29 days."},
        {"en_US", "dd/MM/yyyy", "01/01/2024", "32/1/2024",
         notADay("dd/MM/yyyy", "a day from 1 to 31 where it has “32”")},
        {"en_US", "dd/MM/yyyy", "01/01/2024", "0/1/2024", notADay("dd/MM/yyyy", "a day from 1 to 31 where it has “0”")},
        {"en_US", "yyyy-MM-dd", "2024-01-04", "2024-13-01",
         notADay("yyyy-MM-dd", "a month from 1 to 12 where it has “13”")},
        {"en_US", "dd/MM/yyyy", "01/01/2024", "15/03/2024xyz",
         notADay("dd/MM/yyyy", "the date to end where it has “xyz”")},
        // A remembered pattern meeting a file in another order, and a year it reads as the year 24.
        {"en_US", "yyyy-MM-dd", "2024-01-04", "01/08/2024",
         notADay("yyyy-MM-dd", "a year of four digits where it has “01”")},
        {"en_US", "yyyy-MM-dd", "2024-01-04", "24-01-05",
         notADay("yyyy-MM-dd", "a year of four digits where it has “24”")},
        {"en_US", "dd/MM/yyyy", "01/01/2024", "Jan 5, 2024",
         notADay("dd/MM/yyyy", "a day from 1 to 31 where it has “Jan”")},
        {"en_US", "yyyy-MM-dd", "2024-01-04", "2024-01",
         notADay("yyyy-MM-dd", "a day from 1 to 31 where the text ends")},
        {"en_US", "dd/MM/yyyy HH:mm", "01/01/2024 10:00", "1/2/2024 25:00",
         notADay("dd/MM/yyyy HH:mm", "an hour from 0 to 23 where it has “25”")},
        // Numbers and words the pattern quotes are expected as it writes them.
        {"en_US", "yyyy-MM-dd 'run 2'", "2024-01-04 run 2", "2024-01-05",
         notADay("yyyy-MM-dd 'run 2'", "“run 2” where the text ends")},
        // A letter quoted right after a number is read with it, and the fields after it are named where they stand.
        {"en_US", "yyyy-MM-dd'T'HH:mm:ss", "2024-01-04T10:00:00", "2024-02-30T10:00:00",
         " does not exist: in the format “yyyy-MM-dd'T'HH:mm:ss” it is day 30 of February 2024, which has 29 days."},
        {"en_US", "yyyy-MM-dd'T'HH:mm:ss", "2024-01-04T10:00:00", "2024-01-05T10:00",
         notADay("yyyy-MM-dd'T'HH:mm:ss", "a second from 0 to 59 where the text ends")},
    };
    for (const Case& c : cases) {
        const ScopedLocale scoped(c.locale);
        const std::string what =
            std::string(c.locale) + ": " + c.second.toStdString() + " in " + c.pattern.toStdString();
        const Outcome outcome = importDeposits(c.first, c.second, c.pattern);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(outcome.refusal, "") << what;
            EXPECT_EQ(outcome.days.size(), 2u) << what;
            if (outcome.days.size() == 2) {
                EXPECT_EQ(outcome.days[1], c.recorded) << what;
            }
            continue;
        }
        EXPECT_EQ(outcome.refusal, "Problem on line 3: The date “" + c.second + "”" + c.refusal) << what;
        EXPECT_TRUE(outcome.days.empty()) << what;
    }
}

// Dates written that read as no day at all are not missing: the refusal quotes the first and says how dates were
// expected, in the locale's words.
TEST(ImportedDates, DatesWrittenButNotReadSayHowTheyWereExpected)
{
    struct Case {
        const char* locale;
        QString first;
        QString second;
        QString refusal;
    };
    const std::vector<Case> cases{
        {"de_DE", "January 10, 2025", "January 11, 2025",
         "Problem on line 2: The date “January 10, 2025” could not be read in the order “d M y”: it expects the day, "
         "month and year, in numbers or with the month’s name in German."},
        {"en_US", "10 Januar 2025", "11 Januar 2025",
         "Problem on line 2: The date “10 Januar 2025” could not be read in the order “M d y”: it expects the month, "
         "day and year, in numbers or with the month’s name in English."},
    };
    for (const Case& c : cases) {
        const ScopedLocale scoped(c.locale);
        const Outcome outcome = importDeposits(c.first, c.second, std::nullopt);
        EXPECT_EQ(outcome.refusal, c.refusal) << c.locale;
        EXPECT_TRUE(outcome.days.empty()) << c.locale;
    }
}

// A file whose times fall where the user's clocks skip or repeat an hour (the midnight Chile and Lebanon leave out
// when summer time begins) records the days written, as it does in any other zone.
TEST(ImportedDates, TimesTheZoneSkipsOrRepeatsRecordTheirDays)
{
    struct Case {
        const char* zone;
        QString pattern;
        QString first;
        QString second;
        YearMonthDay recorded;
    };
    const std::vector<Case> cases{
        {"America/Santiago", "yyyy-MM-dd HH:mm", "2024-09-07 00:00", "2024-09-08 00:00", {2024, 9, 8}},
        {"Asia/Beirut", "dd/MM/yyyy HH:mm", "30/03/2024 00:00", "31/03/2024 00:00", {2024, 3, 31}},
        {"America/Havana", "yyyy-MM-dd'T'HH:mm:ss", "2024-03-09T00:00:00", "2024-03-10T00:00:00", {2024, 3, 10}},
        {"America/New_York", "yyyy-MM-dd HH:mm", "2024-03-09 02:30", "2024-03-10 02:30", {2024, 3, 10}},
        {"America/New_York", "yyyy-MM-dd HH:mm", "2024-11-02 01:30", "2024-11-03 01:30", {2024, 11, 3}},
        {"America/Santiago", "yyyy-MM-dd HH:mm", "2024-04-05 23:30", "2024-04-06 23:30", {2024, 4, 6}},
    };
    for (const Case& c : cases) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(c.zone));
        const auto restore = qScopeGuard([] { icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(kTimeZone)); });
        const std::string what = std::string(c.zone) + ": " + c.second.toStdString() + " in " + c.pattern.toStdString();
        const Outcome outcome = importDeposits(c.first, c.second, c.pattern);
        EXPECT_EQ(outcome.refusal, "") << what;
        ASSERT_EQ(outcome.days.size(), 2u) << what;
        EXPECT_EQ(outcome.days[1], c.recorded) << what;
    }
}

namespace {

// The text of the day in the locale's style or the pattern, as the exporter writes it, or as ICU writes it in another
// locale.
QString written(const YearMonthDay& day, DateFormatter::Style style, const QString& pattern = {},
                const QString& locale = {})
{
    DateFormatter formatter;
    formatter.setLocale(locale);
    if (pattern.isEmpty())
        formatter.setDateStyle(style);
    else
        formatter.setDateFormat(pattern);
    return formatter.stringFromDate(Calendar().startOfDay(test::day(day.year, day.month, day.day)));
}

struct LocaleCase {
    const char* locale;
    QString first;
    QString second;
    std::optional<QString> pattern; // none: guessed from the file
    YearMonthDay firstDay;
    YearMonthDay secondDay;
};

void expectRecorded(const std::vector<LocaleCase>& cases)
{
    for (const LocaleCase& c : cases) {
        const ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + ": " + c.first.toStdString() + " | " + c.second.toStdString() +
                                 " in " + c.pattern.value_or("the guessed order").toStdString();
        const Outcome outcome = importDeposits(c.first, c.second, c.pattern);
        EXPECT_EQ(outcome.refusal, "") << what;
        EXPECT_EQ(outcome.days, (std::vector{c.firstDay, c.secondDay})) << what;
    }
}

} // namespace

TEST(ImportedDates, IsoDatesAreGregorianUnderEveryCalendar)
{
    using Style = DateFormatter::Style;
    const YearMonthDay january{2022, 1, 3};
    const YearMonthDay december{2022, 12, 31};
    std::vector<LocaleCase> cases;
    for (const char* locale : {"th_TH", "fa_IR", "ar_SA", "en_US"}) {
        const ScopedLocale scoped(locale);
        // ISO dates, in Western digits and in the Gregorian calendar.
        cases.push_back({locale, "2022-01-03", "2022-12-31", std::nullopt, january, december});
        cases.push_back({locale, "2022-01-03", "2022-12-31", "yyyy-MM-dd", january, december});
        cases.push_back({locale, "2022-01-03T10:30:00Z", "2022/12/31", std::nullopt, january, december});
        // The locale's own styles and other patterns, in its calendar (2565 in th_TH, 1400 in fa_IR, 1443 in
        // ar_SA).
        for (const Style style : {Style::shortStyle, Style::mediumStyle, Style::fullStyle})
            cases.push_back(
                {locale, written(january, style), written(december, style), std::nullopt, january, december});
        cases.push_back({locale, written(january, Style::none, "dd/MM/yyyy"),
                         written(december, Style::none, "dd/MM/yyyy"), "dd/MM/yyyy", january, december});
    }
    expectRecorded(cases);
}

TEST(ImportedDates, WeekdayNamesAndLettersGluedToMonthsAreNotMonths)
{
    const std::vector<LocaleCase> cases{
        // Weekdays that end with a month's name ("вер", September) or are one ("Mawrth", March; "Meurzh",
        // Tuesday and March), in the locale's full style and written otherwise (the order then guessed).
        {"uk_UA", "четвер, 5 січня 2023 р.", "вівторок, 19 вересня 2023 р.", std::nullopt, {2023, 1, 5}, {2023, 9, 19}},
        {"uk_UA", "четвер, 05 січня 2023", "вівторок, 19 вересня 2023", std::nullopt, {2023, 1, 5}, {2023, 9, 19}},
        {"be_BY",
         "чацвер, 5 студзеня 2023 г.",
         "аўторак, 19 верасня 2023 г.",
         std::nullopt,
         {2023, 1, 5},
         {2023, 9, 19}},
        {"be_BY", "чацвер 05.01.2023", "аўторак 19.09.2023", std::nullopt, {2023, 1, 5}, {2023, 9, 19}},
        {"cy_GB",
         "Dydd Mawrth, 3 Ionawr 2023",
         "Dydd Mawrth, 14 Mawrth 2023",
         std::nullopt,
         {2023, 1, 3},
         {2023, 3, 14}},
        {"cy_GB",
         "Dydd Mawrth, 03 Ionawr 2023",
         "Dydd Mawrth, 14 Mawrth 2023",
         std::nullopt,
         {2023, 1, 3},
         {2023, 3, 14}},
        {"br_FR", "Sul 1 Genver 2023", "Meurzh 7 Meurzh 2023", std::nullopt, {2023, 1, 1}, {2023, 3, 7}},
        {"br_FR", "Sul 01 Genver 2023", "Meurzh 07 Meurzh 2023", std::nullopt, {2023, 1, 1}, {2023, 3, 7}},
        {"es_ES", "mar, 07/03/2023", "mié, 15/03/2023", std::nullopt, {2023, 3, 7}, {2023, 3, 15}},
        {"es_ES", "mar, 7 mar 2023", "mié, 15 mar 2023", std::nullopt, {2023, 3, 7}, {2023, 3, 15}},
        // Letters the locale's long and full styles glue to a month's name ("urtarril-aren", "сар-ын", "دووەم-ی"),
        // in each style and written otherwise.
        {"eu_ES",
         "2023(e)ko urtarrilaren 1(a)",
         "2023(e)ko martxoaren 13(a)",
         std::nullopt,
         {2023, 1, 1},
         {2023, 3, 13}},
        {"eu_ES",
         "2023(e)ko urtarrilaren 1(a), igandea",
         "2023(e)ko martxoaren 13(a), astelehena",
         std::nullopt,
         {2023, 1, 1},
         {2023, 3, 13}},
        {"eu_ES",
         "2023(e)ko urtarrilaren 01(a)",
         "2023(e)ko martxoaren 13(a)",
         std::nullopt,
         {2023, 1, 1},
         {2023, 3, 13}},
        {"mn_MN",
         "2023 оны нэгдүгээр сарын 1",
         "2023 оны гуравдугаар сарын 13",
         std::nullopt,
         {2023, 1, 1},
         {2023, 3, 13}},
        {"mn_MN",
         "2023 оны нэгдүгээр сарын 1, ням гараг",
         "2023 оны гуравдугаар сарын 13, даваа гараг",
         std::nullopt,
         {2023, 1, 1},
         {2023, 3, 13}},
        {"mn_MN",
         "2023 оны нэгдүгээр сарын 01",
         "2023 оны гуравдугаар сарын 13",
         std::nullopt,
         {2023, 1, 1},
         {2023, 3, 13}},
        {"ckb_IQ", "١ی کانوونی دووەمی ٢٠٢٣", "١٣ی ئازاری ٢٠٢٣", std::nullopt, {2023, 1, 1}, {2023, 3, 13}},
        {"ckb_IQ",
         "٢٠٢٣ کانوونی دووەم ١, یەکشەممە",
         "٢٠٢٣ ئازار ١٣, دووشەممە",
         std::nullopt,
         {2023, 1, 1},
         {2023, 3, 13}},
        {"ckb_IQ", "٠١ی کانوونی دووەمی ٢٠٢٣", "١٣ی ئازاری ٢٠٢٣", std::nullopt, {2023, 1, 1}, {2023, 3, 13}},
    };
    expectRecorded(cases);
}

// A custom pattern with a two-digit year reads in its own order, also where the locale puts the year first;
// with the order guessed, a year that could stand first or last refuses the file with an example instead of
// reading "01.01.23" as 2001-01-23.
TEST(ImportedDates, TwoDigitYearPatternsReadInTheirOwnOrder)
{
    const YearMonthDay first{2023, 1, 1};
    const YearMonthDay second{2024, 2, 15};
    for (const char* locale : {"ja_JP", "ko_KR", "zh_CN", "hu_HU", "lt_LT", "en_US"}) {
        const ScopedLocale scoped(locale);
        // As the exporter writes them within the window of two-digit years: "01.01.23".
        const QString a = written(first, DateFormatter::Style::none, "dd.MM.yy");
        const QString b = written(second, DateFormatter::Style::none, "dd.MM.yy");
        const std::string what = std::string(locale) + ": " + a.toStdString() + " | " + b.toStdString();
        const Outcome read = importDeposits(a, b, QStringLiteral("dd.MM.yy"));
        EXPECT_EQ(read.refusal, "") << what;
        EXPECT_EQ(read.days, (std::vector{first, second})) << what;
        const Outcome guessed = importDeposits(a, b, std::nullopt);
        EXPECT_EQ(guessed.refusal, QStringLiteral("The dates of the file, such as “%1”, could be read with the year "
                                                  "first or last. Choose a custom date format that matches them.")
                                       .arg(a))
            << what;
        EXPECT_TRUE(guessed.days.empty()) << what;
    }
}

// Where the locale's calendar is not the Gregorian one, each date is read in the one of the two that puts it within a
// century of today, whatever its order and digits, and an era named is honoured. Two-digit years are read in the
// locale's calendar where written as it writes them (th_TH's short style, day first, in Buddhist years); otherwise a
// date near today in both calendars, or in neither, refuses the file with its line.
TEST(ImportedDates, NonGregorianLocalesReadEachDateInTheCalendarThatPutsItNearToday)
{
    const YearMonthDay third{2023, 1, 3};
    const YearMonthDay fifth{2023, 1, 5};
    expectRecorded({
        {"fa_IR", "1401/10/13", "1401/10/15", std::nullopt, third, fifth},
        {"fa_IR", "1401/10/13", "1401/10/15", "yyyy/MM/dd", third, fifth},
        {"fa_IR", "2023/01/03", "2023/01/05", "yyyy/MM/dd", third, fifth},
        {"fa_IR", "AP 1401-10-13", "AP 1401-10-15", std::nullopt, third, fifth},
        {"fa_IR", "1401/10/13", "2023/01/05 AD", std::nullopt, third, fifth},
        {"fa", "\u06f2\u06f0\u06f2\u06f3/\u06f1/\u06f3", "\u06f2\u06f0\u06f2\u06f3/\u06f1/\u06f5", std::nullopt, third,
         fifth},
        {"ps_AF", "1401/10/13", "1401/10/15", std::nullopt, third, fifth},
        {"ar_SA", "03/01/2023", "05/01/2023", std::nullopt, third, fifth},
        {"ar_SA", "03/01/1444", "05/01/1444", "dd/MM/yyyy", {2022, 8, 1}, {2022, 8, 3}},
        {"th_TH", "3/1/2023", "5/1/2566", std::nullopt, third, fifth},
        {"th_TH", "3/1/66", "5/1/66", std::nullopt, third, fifth},
        {"th_TH", "3/1/23", "5/1/23", std::nullopt, {1980, 1, 3}, {1980, 1, 5}},
        {"th_TH", "3/1/1543 พ.ศ.", "5/1/2025 พ.ศ.", std::nullopt, {1000, 1, 3}, {1482, 1, 5}},
    });

    struct Refused {
        const char* locale;
        QString text;
        std::optional<QString> pattern;
        QString refusal;
    };
    const auto twoCalendars = [](const QString& text) {
        return QStringLiteral("Problem on line 2: The date “%1” may be a day of your region’s calendar or of the "
                              "Gregorian one, both within a century of today. Write its year in full, or name its era.")
            .arg(text);
    };
    const auto far = [](const QString& text) {
        return QStringLiteral("Problem on line 2: The date “%1” is more than a century from today both in your "
                              "region’s calendar and in the Gregorian one. Name its era, or write it year first in "
                              "Gregorian years.")
            .arg(text);
    };
    const std::vector<Refused> refusals{
        // Two-digit years month first, as en_US writes them: no way of th_TH's.
        {"th_TH", "1/15/23", std::nullopt, twoCalendars("1/15/23")},
        // Two-digit years, which fa_IR and ar_SA never write: 1401 or 2001, 1423 or 2023.
        {"fa_IR", "۱۱.۱۰.۰۱", "dd.MM.yy", twoCalendars("۱۱.۱۰.۰۱")},
        {"ar_SA", "05/01/23", "dd/MM/yy", twoCalendars("05/01/23")},
        // 1357 in the Buddhist calendar, 1900 in the Gregorian one.
        {"th_TH", "3/1/1900", std::nullopt, far("3/1/1900")},
    };
    for (const Refused& r : refusals) {
        const ScopedLocale scoped(r.locale);
        const Outcome outcome = importDeposits(r.text, r.text, r.pattern);
        EXPECT_EQ(outcome.refusal, r.refusal) << r.locale;
        EXPECT_TRUE(outcome.days.empty()) << r.locale;
    }
}

// Year-first dates joined by hyphens are Gregorian, as the exporter writes them ("2023-01-03", and "1920-05-01" a
// century ago), unless only the locale's calendar puts them near today, as ICU writes them in it ("2566-01-03" in
// th_TH), with the order guessed or the pattern given. Where the locale's calendar is the Gregorian one there is no
// choice, and a two-digit year, which cannot tell, is Gregorian.
TEST(ImportedDates, YearFirstDatesAreGregorianUnlessOnlyTheLocalesCalendarPutsThemNearToday)
{
    const YearMonthDay third{2023, 1, 3};
    const YearMonthDay fifth{2023, 1, 5};
    std::vector<LocaleCase> cases{
        {"th_TH", "2566-01-03", "2566-01-05", std::nullopt, third, fifth},
        {"fa_IR", "1401-10-13", "1401-10-15", std::nullopt, third, fifth},
        {"ar_SA", "1444-06-10", "1444-06-12", std::nullopt, third, fifth},
        {"fa_IR", "1401-10-13", "2023-01-05", "yyyy-MM-dd", third, fifth},
        {"th_TH", "23-01-03", "23-01-05", "yy-MM-dd", third, fifth},
        {"en_US", "1401-10-13", "1401-10-15", std::nullopt, {1401, 10, 13}, {1401, 10, 15}},
    };
    // As ICU writes them in the locale's calendar with Western digits, with the order guessed and the pattern given,
    // and as the exporter writes them in the Gregorian calendar.
    for (const char* locale : {"th_TH", "fa_IR", "ar_SA"}) {
        const ScopedLocale scoped(locale);
        const auto icu = [&](const YearMonthDay& day) {
            return written(day, DateFormatter::Style::none, "yyyy-MM-dd",
                           QString::fromLatin1(locale) + "@numbers=latn");
        };
        cases.push_back({locale, icu(third), icu(fifth), std::nullopt, third, fifth});
        cases.push_back({locale, icu(third), icu(fifth), "yyyy-MM-dd", third, fifth});
        cases.push_back({locale, "2023-01-03", "2023-01-05", std::nullopt, third, fifth});
    }
    // Far from today in both calendars: the exporter's Gregorian days.
    cases.push_back({"th_TH", "1920-05-01", "2023-01-03", std::nullopt, {1920, 5, 1}, third});
    cases.push_back({"th_TH", "2023-01-03", "2400-01-03", std::nullopt, third, {2400, 1, 3}});
    cases.push_back({"fa_IR", "1900-01-03", "2023-01-03", std::nullopt, {1900, 1, 3}, third});
    cases.push_back({"ar_SA", "2023-01-03", "3000-01-03", "yyyy-MM-dd", third, {3000, 1, 3}});
    expectRecorded(cases);
}

// A day read in a custom pattern is recorded only where the pattern writes it back as the text's own numbers, months
// and weekdays: a weekday or a second year that disagrees with the rest refuses the file with both texts, while
// another width of a number, a full month name or text after the date reads.
TEST(ImportedDates, ADayThePatternWritesOtherwiseRefusesTheFile)
{
    struct Case {
        QString pattern;
        QString text;
        QString writtenBack; // empty: recorded as 15 March 2021
    };
    const std::vector<Case> cases{
        {"EEE, yyyy-MM-dd", "Fri, 2021-03-15", "Mon, 2021-03-15"},
        {"yyyy-MM-dd EEEE", "2021-03-15 Friday", "2021-03-15 Monday"},
        {"yyyy-MM-dd e", "2021-03-15 6", "2021-03-15 2"},
        {"yyyy-MM-dd (yy)", "2021-03-15 (22)", "2022-03-15 (22)"},
        {"EEE, yyyy-MM-dd", "Mon, 2021-03-15", ""},
        {"EEEE d MMM y", "monday 15 March 2021", ""},
        {"MMM d, yyyy", "March 15, 2021", ""},
        {"dd.MM.yy", "15.3.21", ""},
        {"yyyy-MM-dd", "2021-3-15 10:30:00", ""},
    };
    for (const Case& c : cases) {
        const std::string what = c.text.toStdString() + " in " + c.pattern.toStdString();
        const Outcome outcome =
            importDeposits(written({2021, 3, 12}, DateFormatter::Style::none, c.pattern), c.text, c.pattern);
        if (c.writtenBack.isEmpty()) {
            EXPECT_EQ(outcome.refusal, "") << what;
            EXPECT_EQ(outcome.days, (std::vector<YearMonthDay>{{2021, 3, 12}, {2021, 3, 15}})) << what;
            continue;
        }
        EXPECT_EQ(outcome.refusal, QStringLiteral("Problem on line 3: The date “%1” is not read as written: the date "
                                                  "format writes the day it reads as “%2”.")
                                       .arg(c.text, c.writtenBack))
            << what;
        EXPECT_TRUE(outcome.days.empty()) << what;
    }
}

TEST(ImportedDates, AMonthNameBetweenTwoNumbersIsDayMonthYear)
{
    expectRecorded({
        {"en_US", "15-Mar-21", "16-Mar-21", std::nullopt, {2021, 3, 15}, {2021, 3, 16}},
        {"en_US", "05-Mar-21", "06-Mar-21", std::nullopt, {2021, 3, 5}, {2021, 3, 6}},
        {"en_US", "2021 Mar 15", "2021 Mar 16", std::nullopt, {2021, 3, 15}, {2021, 3, 16}},
        {"de_DE", "15-Mär-21", "16-Mär-21", std::nullopt, {2021, 3, 15}, {2021, 3, 16}},
    });
}

// An importer reads a date text again as it did last in the same column, while its reading has not changed: after
// samples that settle another pattern or style, each row converts as it does in a fresh importer given the same
// samples. Seeded random sequences of samples and rows under th_TH, where "5/1/23" is a Buddhist day after some files,
// read day first, and refused after others, read month first.
TEST(ImportedDates, ReadingsKeptForTheLastTextFollowTheSettledReading)
{
    const ScopedLocale thai("th_TH");
    const std::vector<QStringList> sampleSets{
        {"3/1/66", "5/1/66"}, {"3/1/23", "5/1/23"}, {"2023-01-03"}, {"15-Mar-21"}, {"3/1/2566", "13/1/2023"}};
    const QStringList texts{"5/1/23", "5/1/66", "2023-01-05", "16-Mar-21", "5/1/2023", "5/1/2566"};
    // The day recorded, or the refusal's code.
    using Result = std::variant<YearMonthDay, PortfolioTransactionsImporter::ImportError::Code>;
    const auto convert = [](PortfolioTransactionsImporter& importer, const QString& text) -> Result {
        try {
            importer.importRow(
                row({{ImportField::tradeDate, text}, {ImportField::type, "deposit"}, {ImportField::cashAmount, "1"}}));
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            return error.code();
        }
        return YearMonthDay(importer.transactionsToRecord().back().tradeDate, Calendar());
    };
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        ImporterFixture fixture;
        const auto kept = fixture.makeImporter(false);
        size_t samples = 0;
        kept->inspectSamples({{ImportField::tradeDate, sampleSets[samples]}});
        for (int step = 0; step < 100; ++step) {
            if (random() % 3 == 0) {
                samples = random() % sampleSets.size();
                kept->inspectSamples({{ImportField::tradeDate, sampleSets[samples]}});
                continue;
            }
            const QString& text = texts[qsizetype(random() % texts.size())];
            const auto fresh = fixture.makeImporter(false);
            fresh->inspectSamples({{ImportField::tradeDate, sampleSets[samples]}});
            ASSERT_EQ(convert(*kept, text), convert(*fresh, text))
                << "seed " << seed << ", step " << step << ": " << text.toStdString() << " after "
                << sampleSets[samples].join(" | ").toStdString();
        }
    }
}

// A statement whose years are another calendar's is refused at its line, naming the calendars its date is near today
// in, and the stored ledger holds nothing of it; an ISO date, and a text written exactly as the export writes a far
// day, record that day.
TEST(ImportedDates, AStatementInAnotherCalendarsYearsIsRefusedAtItsLineNamingTheCalendar)
{
    for (const FarYearText& c : farYearTexts()) {
        const ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + " " + c.date;
        ImportIntoStoredFile stored;
        const QString message = stored.import({"tradeDate", "type", "cashAmount"},
                                              QStringLiteral("Date,Type,Amount\n%1,deposit,100\n").arg(c.date));
        const auto rows = stored.rows();
        if (c.recorded) {
            EXPECT_EQ(message.toStdString(), "") << what;
            ASSERT_EQ(rows.size(), 1u) << what;
            const QDate recorded = QDate::fromString(QString::fromUtf8(c.recorded), Qt::ISODate);
            EXPECT_EQ(YearMonthDay(rows[0].tradeDate, Calendar()),
                      (YearMonthDay{recorded.year(), recorded.month(), recorded.day()}))
                << what;
            continue;
        }
        EXPECT_TRUE(message.startsWith(
            QStringLiteral("Problem on line 2: The date “%1” is more than a century from today").arg(c.date)))
            << what << ": " << message.toStdString();
        const QString named = QStringLiteral("within a century of today in %1 calendar").arg(c.nearIn);
        EXPECT_EQ(message.contains(named), *c.nearIn != 0) << what << ": " << message.toStdString();
        EXPECT_TRUE(rows.empty()) << what;
    }
}

// A year first is followed by its month, and one date that fits no order the file's other dates share refuses the file
// at its line, naming it, rather than turning the other dates round; the stored ledger holds nothing of such a file,
// and the days the dates say of any other.
TEST(ImportedDates, OneDateThatFitsNoOrderTheOthersShareIsRefusedAtItsLine)
{
    const QHash<QString, int> monthNames{{"Mar", 3}, {"Apr", 4}};
    for (const DateOrderText& c : dateOrderTexts()) {
        const ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + " " + c.dates.join(" | ").toStdString();
        ImportIntoStoredFile stored;
        QString text = QStringLiteral("Date,Type,Amount\n");
        for (const QString& date : c.dates)
            text += QStringLiteral("%1,deposit,100\n").arg(date);
        const QString message = stored.import({"tradeDate", "type", "cashAmount"}, text);
        const auto rows = stored.rows();
        if (!c.order || c.refusedRow >= 0) {
            const QString expected = c.order ? QStringLiteral("Problem on line %1: The date “%2” ")
                                                   .arg(c.refusedRow + 2)
                                                   .arg(c.dates[c.refusedRow])
                                             : QStringLiteral("The dates of the file fit no single order");
            EXPECT_TRUE(message.startsWith(expected)) << what << ": " << message.toStdString();
            EXPECT_TRUE(rows.empty()) << what;
            continue;
        }
        EXPECT_EQ(message.toStdString(), "") << what;
        std::vector<YearMonthDay> expected;
        const QStringList letters = QString::fromUtf8(c.order).split(u' ');
        for (const QString& date : c.dates) {
            const QStringList fields = date.split(QRegularExpression(QStringLiteral("[^0-9A-Za-z]+")));
            int year = 0, month = 0, dayOfMonth = 0;
            for (qsizetype i = 0; i < 3; ++i) {
                const int value = monthNames.value(fields[i], fields[i].toInt());
                (letters[i] == u"y" ? year : letters[i] == u"M" ? month : dayOfMonth) = value;
            }
            // Two-digit years within 80 years before and 20 after today.
            if (year < 100)
                year += year <= QDate::currentDate().year() % 100 + 20 ? 2000 : 1900;
            expected.push_back(YearMonthDay{year, month, dayOfMonth});
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(rows.size(), expected.size()) << what;
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(YearMonthDay(rows[i].tradeDate, Calendar()), expected[i]) << what << " row " << i;
    }
}
