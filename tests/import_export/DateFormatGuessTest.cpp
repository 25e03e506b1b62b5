#include "DateFormatter.h"
#include "FigureTexts.h"
#include "ImporterTestSupport.h"
#include "IsoDateConvention.h"
#include "LocaleDateStyles.h"
#include "ScopedLocale.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

TEST(DateFormatGuess, LargestNumberPerPositionDecidesTheLetter)
{
    struct Case {
        QStringList samples;
        QString pattern;
    };
    const std::vector<Case> cases{
        {{"2021-03-15", "2021-04-02"}, "y M d"},
        {{"03/15/2021"}, "M d y"},
        {{"15/03/2021"}, "d M y"},
        {{"15-Mar-2021"}, "d M y"},
        {{"Mar 15, 2021"}, "M d y"},
        {{"2021-03-05", "2021-04-07"}, "y M M"},
        {{"05/03/2021"}, "M M y"},
        {{"03/15/21"}, "M d d"},
        {{"03/12/12"}, "M M M"},
        {{}, "M M M"},
        {{"", ""}, "M M M"},
        {{"2021", "no-date", "x"}, "M M M"},      // no three runs: passed over
        {{"2021-03-15", "15-Mar-2021"}, "y M y"}, // a month name marks its position for good
        {{"2021-03-15 10:30"}, "y M d"},          // only the first three runs count
        {{"2021-03-15th"}, "y M M"},              // an ordinal is not a number
        {{"２０２１-03-15"}, "M M d"},            // other scripts' digits are not numbers
        {{"99999999999999999999-1-1"}, "M M M"},  // beyond 64 bits is not a number
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortfolioTransactionsImporter::guessDateFormat(c.samples), c.pattern)
            << c.samples.join(" | ").toStdString();
}

TEST(DateFormatGuess, GuessedPatternsReadTheirOwnSamples)
{
    struct Case {
        QString sample;
        int64_t year, month, day;
    };
    for (const auto& c : std::vector<Case>{{"2021-03-15", 2021, 3, 15},
                                           {"03/15/2021", 2021, 3, 15},
                                           {"15.03.2021", 2021, 3, 15},
                                           {"15-Mar-2021", 2021, 3, 15},
                                           {"Mar 15, 2021", 2021, 3, 15}}) {
        LenientDateFormatter formatter;
        formatter.setDateFormat(PortfolioTransactionsImporter::guessDateFormat({c.sample}));
        const auto read = formatter.dateFromString(c.sample);
        ASSERT_TRUE(read) << c.sample.toStdString();
        EXPECT_EQ(*read, Calendar().startOfDay(day(c.year, c.month, c.day))) << c.sample.toStdString();
    }
}

TEST(DateFormatGuess, SettledOrderGivesEachPositionOneRole)
{
    using Code = PortfolioTransactionsImporter::ImportError::Code;
    struct Case {
        QStringList samples;
        QString preferred;
        QString pattern; // empty: refused
        Code refusal = Code::dateOrderUndecided;
    };
    const std::vector<Case> cases{
        {{"2021-03-15", "2021-04-02"}, "M d y", "y M d"}, // the guess stands
        {{"2021-03-05", "2021-04-07"}, "d M y", "y M d"}, // a year first is year-month-day in any locale
        {{"2021-15-03"}, "M d y", "y M d"},               // never the day after a year: its row is refused
        {{"05/03/2021"}, "M d y", "M d y"},
        {{"05/03/2021"}, "d M y", "d M y"},
        {{"03/15/21"}, "d M y", "M d y"}, // the year between the day and the month fits, but is not read
        {{"15th March 2021"}, "M d y", "d M y"},
        {{}, "y M d", "y M d"},
        // A date alone that fits no order is read in the one it most likely means, which its row then fails.
        {{"2021-00-15"}, "M d y", "y M d"},
        {{"Mar-Apr-2021"}, "M d y", "M d y"},
        {{"2021-03-15", "15/03/2021"}, "M d y", ""},
        // A month's name between two numbers is day, month, year, unless the first cannot be a day.
        {{"15-Mar-21"}, "M d y", "d M y"},
        {{"05-Mar-21", "21-Mar-05"}, "y M d", "d M y"},
        {{"2021 Mar 15"}, "d M y", "y M d"},
        {{"2021-Mar-05", "21-Mar-05"}, "d M y", "y M d"},
        // Numbers up to 31 at both ends: the user's order tells the day from the month, never where the year is.
        {{"05.01.23", "15.02.24"}, "y M d", "", Code::yearPositionUndecided},
        {{"23-01-05", "24-02-15"}, "d M y", "", Code::yearPositionUndecided},
        {{"15.02.24"}, "d M y", "", Code::yearPositionUndecided},
    };
    for (const auto& c : cases) {
        const QString what = c.samples.join(" | ") + " in " + c.preferred;
        try {
            EXPECT_EQ(PortfolioTransactionsImporter::dateFormatForSamples(c.samples, c.preferred), c.pattern)
                << what.toStdString();
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            EXPECT_TRUE(c.pattern.isEmpty()) << what.toStdString();
            EXPECT_EQ(error.code(), c.refusal) << what.toStdString();
        }
    }
    EXPECT_EQ(PortfolioTransactionsImporter::localeDateOrder(), "M d y");
}

// A year first is followed by its month, and one date that fits no order the file's other dates share leaves the
// order to them rather than turning them round.
TEST(DateFormatGuess, OneDateThatFitsNoOrderTheOthersShareLeavesTheOrderToThem)
{
    for (const DateOrderText& c : dateOrderTexts()) {
        const ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + " " + c.dates.join(" | ").toStdString();
        try {
            EXPECT_EQ(PortfolioTransactionsImporter::dateFormatForSamples(
                          c.dates, PortfolioTransactionsImporter::localeDateOrder(),
                          LocaleDateStyles::inShortStyleShape(c.dates)),
                      QString::fromUtf8(c.order ? c.order : "(refused)"))
                << what;
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            EXPECT_FALSE(c.order) << what << ": " << error.description().toStdString();
            EXPECT_EQ(error.code(), PortfolioTransactionsImporter::ImportError::Code::dateOrderUndecided) << what;
        }
    }
}

TEST(DateFormatGuess, SamplesAreAskedForOnlyWithoutACustomPattern)
{
    ImporterFixture fixture;
    auto importer = fixture.makeImporter();
    EXPECT_EQ(importer->fieldsRequiringSamples(), (std::vector{ImportField::tradeDate, ImportField::settlementDate}));
    EXPECT_EQ(importer->fieldNamesRequiringSamples(), (QStringList{"tradeDate", "settlementDate"}));
    EXPECT_TRUE(importer->dateFormatter().dateFormat().isEmpty());

    // Both date columns count.
    importer->inspectSamples({{ImportField::settlementDate, {"03/15/2021"}}, {ImportField::tradeDate, {"03/12/2021"}}});
    EXPECT_EQ(importer->dateFormatter().dateFormat(), "M d y");
    // Without samples, the user's order (the tests' locale is en_US).
    importer->inspectSamples({});
    EXPECT_EQ(importer->dateFormatter().dateFormat(), "M d y");

    auto configuration = importer->configuration();
    configuration.useDateFormatString = true;
    configuration.dateFormatString = "dd.MM.yyyy";
    fixture.defaults->setJSONEncodedValue(configuration, PortfolioTransactionsImporter::configurationUserDefaultsKey());
    importer = fixture.makeImporter();
    EXPECT_TRUE(importer->fieldsRequiringSamples().empty());
    EXPECT_EQ(importer->dateFormatter().dateFormat(), "dd.MM.yyyy");
}

// Days written in the locale's date styles and in patterns with month names, in its scripts and its
// calendar, read back as the same days in the order guessed from them, without the locale's styles to tell
// it: numbers of any script ("٣"), month names that carry a number ("1月") or have letters glued to them
// ("urtarrilaren", "нэгдүгээр сарын", "کانوونی دووەمی"), suffixes ("2023年", "3日"), words between the fields
// ("de", "г."), weekday names, also those that end with or are a month's name ("четвер", "Dydd Mawrth"). A
// short style's two-digit year may stand first or last, which only the style itself tells.
TEST(DateFormatGuess, DaysOfEveryLocaleReadBackInTheGuessedOrder)
{
    std::vector<Date> days;
    for (int month = 1; month <= 12; ++month)
        for (int dayOfMonth : {1, 13, 28})
            days.push_back(Calendar().startOfDay(day(2023, month, dayOfMonth)));
    days.push_back(Calendar().startOfDay(day(2024, 2, 29)));

    using Style = DateFormatter::Style;
    struct Format {
        Style style;
        QString pattern; // when not empty, in place of the style
    };
    const std::vector<Format> formats{{Style::shortStyle, {}},      {Style::mediumStyle, {}},
                                      {Style::longStyle, {}},       {Style::fullStyle, {}},
                                      {Style::none, "MMM d, yyyy"}, {Style::none, "d MMMM y"},
                                      {Style::none, "yyyy-MM-dd"},  {Style::none, "EEEE, d MMMM y"}};
    for (const char* locale :
         {"en_US", "de_DE", "es_ES", "ja_JP", "zh_CN", "ko_KR", "ru_RU", "ar_EG",  "fa_IR", "hi_IN", "th_TH", "he_IL",
          "el_GR", "bn_BD", "uk_UA", "be_BY", "cy_GB", "br_FR", "eu_ES", "ckb_IQ", "mn_MN", "bo_CN", "ar_SA"}) {
        const ScopedLocale scoped(locale);
        for (const Format& format : formats) {
            DateFormatter writer;
            if (format.pattern.isEmpty())
                writer.setDateStyle(format.style);
            else
                writer.setDateFormat(format.pattern);
            if (IsoDateConvention::isIsoPattern(format.pattern))
                writer.setLocale(IsoDateConvention::localeId()); // as the exporter writes it
            QStringList samples;
            for (const Date written : days)
                samples.append(writer.stringFromDate(written));
            const std::string what = std::string(locale) + " " + samples.first().toStdString();
            LenientDateFormatter reader;
            try {
                reader.setDateFormat(PortfolioTransactionsImporter::dateFormatForSamples(
                    samples, PortfolioTransactionsImporter::localeDateOrder()));
            } catch (const PortfolioTransactionsImporter::ImportError& error) {
                const bool twoDigitYear =
                    format.style == Style::shortStyle && !samples.first().contains("2023") &&
                    error.code() == PortfolioTransactionsImporter::ImportError::Code::yearPositionUndecided;
                EXPECT_TRUE(twoDigitYear) << what << ": " << error.what();
                continue;
            }
            for (size_t i = 0; i < days.size(); ++i)
                EXPECT_EQ(reader.dateFromString(samples[static_cast<qsizetype>(i)]), days[i])
                    << what << ": " << samples[static_cast<qsizetype>(i)].toStdString() << " in "
                    << reader.dateFormat().toStdString();
        }
    }
}

// Two-digit years that could stand first or last. Texts written as the locale's short style writes them but for
// zero padding and the year's width are read in its order; texts in another shape (a custom "dd.MM.yy" under
// locales that write the year first, with other separators) stay refused rather than read in the wrong order,
// as do texts that the locale's order does not fit.
TEST(DateFormatGuess, TwoDigitYearsInTheShapeOfTheLocalesShortStyleReadInItsOrder)
{
    struct Case {
        const char* locale;
        QStringList samples;
        std::vector<std::array<int64_t, 3>> days; // year, month, day of each sample; none: refused
    };
    const std::vector<Case> cases{
        {"en_US", {"03/05/24", "", "11/12/23"}, {{2024, 3, 5}, {}, {2023, 11, 12}}}, // "M/d/yy"
        {"en_GB", {"05/03/24", "13/01/23"}, {{2024, 3, 5}, {2023, 1, 13}}},          // "dd/MM/y"
        {"de_DE", {"5.3.24", "13.1.23"}, {{2024, 3, 5}, {2023, 1, 13}}},             // "dd.MM.yy"
        {"nl_NL", {"05-03-24"}, {{2024, 3, 5}}},                                     // "dd-MM-y"
        {"lt_LT", {"24-03-05", "23-01-13"}, {{2024, 3, 5}, {2023, 1, 13}}},          // "y-MM-dd"
        {"ar_EG", {"5/3/24"}, {{2024, 3, 5}}}, // "d‏/M‏/y", without its direction marks
        // "dd.MM.yy" where the year comes first ("y/MM/dd", "yy. M. d.", "y/M/d", "y. MM. dd.", "y-MM-dd").
        {"ja_JP", {"05.01.23", "15.02.24"}, {}},
        {"ko_KR", {"05.01.23", "15.02.24"}, {}},
        {"zh_CN", {"05.01.23", "15.02.24"}, {}},
        {"hu_HU", {"05.01.23", "15.02.24"}, {}},
        {"lt_LT", {"05.01.23", "15.02.24"}, {}},
        {"fa_IR", {"05.01.23", "15.02.24"}, {}},
        {"en_US", {"05-03-24"}, {}},             // the separators of another shape
        {"en_US", {"05/03/24 10:30"}, {}},       // more than the three numbers
        {"en_US", {"23/01/05", "24/02/15"}, {}}, // "yy/MM/dd": the shape, not the order
    };
    for (const Case& c : cases) {
        const ScopedLocale scoped(c.locale);
        const std::string what = std::string(c.locale) + " " + c.samples.join(" | ").toStdString();
        LenientDateFormatter reader;
        try {
            PortfolioTransactionsImporter::settleDateReading(c.samples, reader);
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            EXPECT_TRUE(c.days.empty()) << what << ": " << error.what();
            EXPECT_EQ(error.code(), PortfolioTransactionsImporter::ImportError::Code::yearPositionUndecided) << what;
            continue;
        }
        ASSERT_FALSE(c.days.empty()) << what << ": read as " << reader.dateFormat().toStdString();
        for (qsizetype i = 0; i < c.samples.size(); ++i) {
            if (c.samples[i].isEmpty())
                continue;
            EXPECT_EQ(reader.dateFromString(c.samples[i]),
                      Calendar().startOfDay(day(c.days[size_t(i)][0], c.days[size_t(i)][1], c.days[size_t(i)][2])))
                << what << ": " << c.samples[i].toStdString() << " in " << reader.dateFormat().toStdString();
        }
    }
}
