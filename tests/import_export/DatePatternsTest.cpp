// Custom date patterns that name no year, month or day of the month, or name a field that moves the day (the
// year of the week, minutes where the month was meant, the day of the year, weeks, quarters, time zones), never
// read or write another day than the text says. Typed into either options accessory, such a pattern is refused
// with its letters named and the pattern in force kept; stored by an earlier version, it is read as the pattern
// meant where a letter's case says which, else set aside for the built-in format, with a word to the user.
#include "DateFormatAccessoryControls.h"
#include "DelimitedTextImport.h"
#include "EventLoop.h"
#include "ExporterTestSupport.h"
#include "ImportExportError.h"
#include "ImporterTestSupport.h"
#include "PortfolioExporterAccessoryViewController.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsExporter.h"
#include "PortfolioTransactionsImporterAccessoryViewController.h"
#include "Progress.h"
#include "RenderCheck.h"
#include "YearMonthDay.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::currency;
using test::day;
using test::dec;

struct PatternCase {
    QString pattern;
    // The pattern read or written: the same when accepted, the one meant, or none when set aside.
    std::optional<QString> meant;
    // The letters the refusal names.
    QString named;
};

const std::vector<PatternCase>& patternCases()
{
    static const std::vector<PatternCase> cases{
        // Accepted: eras, weekdays, times of the day and quoted letters are harmless.
        {"yyyy-MM-dd", "yyyy-MM-dd", ""},
        {"dd.MM.yyyy", "dd.MM.yyyy", ""},
        {"EEE, d MMM y", "EEE, d MMM y", ""},
        {"yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm", ""},
        {"G y-MM-dd", "G y-MM-dd", ""},
        {"d 'week' MMMM y", "d 'week' MMMM y", ""},
        {"MM/dd/yyyy hh:mm", "MM/dd/yyyy hh:mm", ""},
        {"HH:mm dd.MM.yyyy", "HH:mm dd.MM.yyyy", ""},
        {"dd.MM.yyyy 'mm'", "dd.MM.yyyy 'mm'", ""},
        // Minutes, the year of the week and the day of the year where the other fields leave a field missing.
        {"yyyy-mm-dd", "yyyy-MM-dd", "m"},
        {"dd.mm.yyyy", "dd.MM.yyyy", "m"},
        {"mm/dd/yyyy", "MM/dd/yyyy", "m"},
        {"dd/mm/yyyy", "dd/MM/yyyy", "m"},
        // Each letter where it stands: a minute among the date's fields, a month among the time's.
        {"dd/mm/yyyy HH:MM", "dd/MM/yyyy HH:mm", "mM"},
        {"yyyy-mm-dd HH", "yyyy-MM-dd HH", "m"},
        {"yyyy-MM-dd HH:MM", "yyyy-MM-dd HH:mm", "M"},
        {"HH:MM:ss dd/mm/yyyy", "HH:mm:ss dd/MM/yyyy", "Mm"},
        {"DD.MM.yyyy", "dd.MM.yyyy", "D"},
        {"dd.MM.YYYY", "dd.MM.yyyy", "Y"},
        {"YYYY-MM-dd", "yyyy-MM-dd", "Y"},
        {"YYYY-MM-DD", "yyyy-MM-dd", "YD"},
        // No reading is plainly meant.
        {"yyyy-MM-dd mm", std::nullopt, "m"},
        {"dd/'mm'/yyyy", std::nullopt, ""},
        {"yyyy-MM-dd YYYY", std::nullopt, "Y"},
        {"yyyy-'W'ww-e", std::nullopt, "w"},
        {"QQQ yyyy-MM-dd", std::nullopt, "Q"},
        {"yyyy-MM-dd Z", std::nullopt, "Z"},
        {"yyyy-MM-dd j", std::nullopt, "j"},
        {"d MMM", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"yyyy-MM-dd 'at", std::nullopt, ""},
    };
    return cases;
}

QString written(Date date, const QString& pattern)
{
    DateFormatter formatter;
    formatter.setDateFormat(pattern);
    return formatter.stringFromDate(date);
}

QString written(const YearMonthDay& day, const QString& pattern)
{
    return written(Calendar().startOfDay(test::day(day.year, day.month, day.day)), pattern);
}

std::vector<YearMonthDay> recordedDays(const Portfolio& portfolio)
{
    std::vector<YearMonthDay> days;
    for (const auto& entry : portfolio.transactions())
        days.push_back(YearMonthDay(entry->basic.tradeDate, Calendar()));
    return days;
}

// Whether the word names each letter in quotes.
bool namesLetters(const std::optional<QString>& word, const QString& letters)
{
    if (!word)
        return false;
    for (const QChar letter : letters)
        if (!word->contains(u'“' + QString(letter) + u'”'))
            return false;
    return true;
}

TEST(DatePatterns, StoredPatternsReadAndWriteTheDayTheTextSaysAtImportAndExport)
{
    const std::vector<YearMonthDay> days{{2021, 3, 15}, {2021, 4, 2}, {2024, 12, 30}};
    for (const PatternCase& c : patternCases()) {
        const std::string what = "“" + c.pattern.toStdString() + "”";
        test::ImporterFixture importing;

        // Import: a file written in the pattern meant (ISO dates where the pattern is set aside, which the guessed
        // order then reads).
        PortfolioTransactionsImporter::Configuration stored;
        stored.fieldOrder = QStringList{"tradeDate", "type", "cashAmount"};
        stored.useDateFormatString = true;
        stored.dateFormatString = c.pattern;
        importing.defaults->setJSONEncodedValue(stored, PortfolioTransactionsImporter::configurationUserDefaultsKey());
        const auto importer = importing.makeImporter();
        EXPECT_EQ(importer->configuration().useDateFormatString, c.meant.has_value()) << what;
        EXPECT_EQ(importer->configuration().dateFormatString, c.meant.value_or("yyyy-MM-dd")) << what;
        if (c.meant == c.pattern)
            EXPECT_EQ(importer->dateFormatNote(), std::nullopt) << what;
        else
            EXPECT_TRUE(namesLetters(importer->dateFormatNote(), c.named))
                << what << ": " << importer->dateFormatNote().value_or("no note").toStdString();
        QByteArray file = "Date,Type,Amount\n";
        for (const YearMonthDay& d : days)
            file += '"' + written(d, c.meant.value_or("yyyy-MM-dd")).toUtf8() + "\",deposit,10\n";
        const QString path = importing.directory.filePath("deposits.csv");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        Progress progress;
        try {
            DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(path, *importer), *importer,
                                            progress);
        } catch (const std::exception& error) {
            ADD_FAILURE() << what << ": " << error.what();
        }
        EXPECT_EQ(recordedDays(*importing.portfolio), days) << what << ": " << file.toStdString();

        // Export: 31 December 2024 in the pattern meant, or in the short style where the pattern is set aside.
        test::ExportFixture exporting;
        QTemporaryDir directory;
        UserDefaults defaults(directory.filePath("export.ini"));
        PortfolioExporter::Configuration exported;
        exported.useDateFormatString = true;
        exported.dateFormatString = c.pattern;
        defaults.setJSONEncodedValue(exported, "portfolioTransactionsExportConfiguration");
        const Date lastDay = day(2024, 12, 31);
        const auto entry = std::make_shared<PortfolioTransaction>(
            BasicTransaction{BasicTransaction::Kind::transfer({currency("USD"), dec("10")}), lastDay, lastDay,
                             std::nullopt},
            exporting.portfolio, false);
        const auto exporter = PortfolioTransactionsExporter::make({entry}, exporting.portfolio, &defaults);
        EXPECT_EQ(exporter->cellText(0, PortfolioTransactionsExportField::tradeDate),
                  c.meant ? written(lastDay, *c.meant) : QStringLiteral("12/31/2024"))
            << what;
        EXPECT_EQ(exporter->dateFormatNote().has_value(), c.meant != c.pattern) << what;
    }
}

// A pattern not in use is mended silently: the stored options of earlier versions hold "YYYY-MM-dd" unused.
TEST(DatePatterns, AnUnusedStoredPatternIsMendedWithoutAWord)
{
    test::ImporterFixture importing;
    PortfolioTransactionsImporter::Configuration stored;
    stored.dateFormatString = "YYYY-MM-dd";
    importing.defaults->setJSONEncodedValue(stored, PortfolioTransactionsImporter::configurationUserDefaultsKey());
    const auto importer = importing.makeImporter();
    EXPECT_FALSE(importer->configuration().useDateFormatString);
    EXPECT_EQ(importer->configuration().dateFormatString, "yyyy-MM-dd");
    EXPECT_EQ(importer->dateFormatNote(), std::nullopt);
}

// The two accessories' pattern fields, driven as the user types and handed back their configuration.
struct AccessoryFields {
    test::ImporterFixture importing;
    std::shared_ptr<PortfolioTransactionsImporter> importer;
    PortfolioTransactionsImporterAccessoryViewController* importAccessory = nullptr;
    test::ExportFixture exporting;
    std::shared_ptr<PortfolioTransactionsExporter> exporter;
    PortfolioExporterAccessoryViewController* exportAccessory = nullptr;

    AccessoryFields()
    {
        PortfolioTransactionsImporterAccessoryViewController::installAsImporterAccessory();
        PortfolioExporterAccessoryViewController::installAsExporterAccessory();
        importer = importing.makeImporter(false);
        importAccessory = static_cast<PortfolioTransactionsImporterAccessoryViewController*>(
            importer->accessoryConfigurationViewController());
        exporter = PortfolioTransactionsExporter::make({}, exporting.portfolio, nullptr);
        exportAccessory =
            static_cast<PortfolioExporterAccessoryViewController*>(exporter->accessoryConfigurationViewController());
        importAccessory->dateFormatCustomButton()->click();
        exportAccessory->dateFormatCustomButton()->click();
    }
    ~AccessoryFields()
    {
        PortfolioTransactionsImporter::setAccessoryFactory(nullptr);
        PortfolioExporter::setAccessoryFactory(nullptr);
    }

    static void type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        emit field->editingFinished();
    }
};

// The line under the pattern field of the row the field is in.
const QLabel* noteOf(const QLineEdit* field)
{
    return qobject_cast<const DateFormatAccessoryControls*>(field->parentWidget())->noteLabel();
}

TEST(DatePatterns, TypedPatternsAreRefusedInBothAccessoriesNamingTheirLetters)
{
    AccessoryFields f;
    struct Field {
        const char* what;
        QLineEdit* field;
        std::function<QString()> inForce;
    };
    const std::vector<Field> fields{
        {"import", f.importAccessory->dateFormatCustomTextField(),
         [&] { return f.importer->configuration().dateFormatString; }},
        {"export", f.exportAccessory->dateFormatCustomTextField(),
         [&] { return f.exporter->configuration().dateFormatString; }},
    };
    for (const Field& field : fields) {
        const QLabel* note = noteOf(field.field);
        for (const PatternCase& c : patternCases()) {
            const std::string what = std::string(field.what) + ", “" + c.pattern.toStdString() + "”";
            AccessoryFields::type(field.field, "dd/MM/yyyy");
            ASSERT_EQ(field.inForce(), "dd/MM/yyyy") << what;
            AccessoryFields::type(field.field, c.pattern);
            if (c.meant == c.pattern) {
                EXPECT_EQ(field.inForce(), c.pattern) << what;
                EXPECT_TRUE(note->isHidden()) << what << ": " << note->text().toStdString();
                continue;
            }
            EXPECT_EQ(field.inForce(), "dd/MM/yyyy") << what;
            EXPECT_EQ(field.field->text(), c.pattern) << what << ": the text stays to be mended";
            EXPECT_FALSE(note->isHidden()) << what;
            EXPECT_TRUE(namesLetters(note->text(), c.named)) << what << ": " << note->text().toStdString();
            EXPECT_TRUE(note->text().endsWith("Dates keep the format “dd/MM/yyyy”.")) << note->text().toStdString();
        }
    }

    // The whole refusal, the same in both fields.
    for (const Field& field : fields) {
        AccessoryFields::type(field.field, "dd/mm/yyyy HH:MM");
        EXPECT_EQ(
            noteOf(field.field)->text(),
            "The date format “dd/mm/yyyy HH:MM” is not taken: “m” is the minute, yet “mm” stands among the date’s "
            "fields, beside “dd” and “yyyy”; “M” is the month, yet “MM” stands among the time’s fields, beside "
            "“HH”. Write the month as “M” and the minute as “m”. Dates keep the format “dd/MM/yyyy”.")
            << field.what;
    }

    // A refused text stays while the pattern in force is unchanged, and gives way when it changes.
    AccessoryFields::type(f.importAccessory->dateFormatCustomTextField(), "yyyy-mm-dd");
    f.importAccessory->dateFormatAutomaticButton()->click();
    EXPECT_EQ(f.importAccessory->dateFormatCustomTextField()->text(), "yyyy-mm-dd");
    auto configuration = f.importer->configuration();
    configuration.dateFormatString = "MM/dd/yyyy";
    f.importer->setConfiguration(configuration);
    EXPECT_TRUE(
        test::spinUntil([&] { return f.importAccessory->dateFormatCustomTextField()->text() == "MM/dd/yyyy"; }));
    EXPECT_TRUE(noteOf(f.importAccessory->dateFormatCustomTextField())->isHidden());
}

} // namespace
} // namespace quorvel
