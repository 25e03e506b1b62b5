// Files written by ICU's own number and date formatters, not by the project's: in each locale's own style, in the
// US style and in ISO form, imported under locales of each decimal mark, grouping and calendar through the import
// path the application takes. Every amount and day is recorded as written, or the file is refused with a message
// naming a line and quoting one of its cells; never is another figure or day recorded.
#include "DelimitedTextImport.h"
#include "ImportExportError.h"
#include "ImporterTestSupport.h"
#include "PortfolioTransaction.h"
#include "Progress.h"
#include "ScopedLocale.h"
#include "YearMonthDay.h"

#include <unicode/datefmt.h>
#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// One row of the file: a deposit, trades of fractions of a share whose figures change under another decimal mark
// ("0.2" shares, a cost of "55.00"), a sale of "$15.00" and a withdrawal of "$1,000,000.00", on days whose day and
// month may be swapped (3 January and 1 March) and on 29 February.
struct Written {
    YearMonthDay day;
    const char* type;
    const char* symbol;
    const char* shares; // empty: none
    const char* amount; // in US dollars
};

const std::vector<Written>& writtenRows()
{
    static const std::vector<Written> rows{
        {{2021, 3, 15}, "deposit", "", "", "1234567.89"}, {{2023, 1, 3}, "buy", "XYZ", "1.2", "6140.00"},
        {{2023, 1, 5}, "sell", "XYZ", "0.8", "5700.00"},  {{2023, 3, 1}, "buy", "XYZ", "0.2", "55.00"},
        {{2023, 3, 15}, "sell", "XYZ", "0.2", "15.00"},   {{2024, 2, 29}, "withdrawal", "", "", "1000000.00"},
    };
    return rows;
}

// What the ledger holds of a row: its day, the shares it adds and the cash it adds.
struct Recorded {
    YearMonthDay day;
    Decimal shares;
    Decimal cash;

    friend bool operator==(const Recorded&, const Recorded&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Recorded& r)
    {
        return out << r.day.year << "-" << r.day.month << "-" << r.day.day << " " << r.shares.toStdString() << " "
                   << r.cash.toStdString();
    }
};

std::vector<Recorded> meant()
{
    std::vector<Recorded> rows;
    for (const Written& w : writtenRows()) {
        const QString type = QString::fromLatin1(w.type);
        const bool out = type == "sell" || type == "withdrawal";
        const Decimal shares = *Decimal::parse(*w.shares ? w.shares : "0");
        const Decimal amount = *Decimal::parse(w.amount);
        rows.push_back({w.day, out ? -shares : shares, (type == "buy" || type == "withdrawal") ? -amount : amount});
    }
    return rows;
}

QString text(const icu::UnicodeString& unicode)
{
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length());
}

// The cells of a file as one writer writes them: ICU's formatters of a locale (its decimal style for shares, its
// currency style in US dollars for amounts, a date style), or ISO form (numbers with a full stop and no groups,
// days year-month-day).
class Writer {
public:
    // ISO form.
    Writer() = default;
    Writer(const char* locale, icu::DateFormat::EStyle dateStyle)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_shares.reset(icu::NumberFormat::createInstance(icu::Locale(locale), status));
        m_amounts.reset(icu::NumberFormat::createCurrencyInstance(icu::Locale(locale), status));
        if (m_amounts)
            m_amounts->setCurrency(u"USD", status);
        m_days.reset(icu::DateFormat::createDateInstance(dateStyle, icu::Locale(locale)));
        EXPECT_TRUE(U_SUCCESS(status) && m_shares && m_amounts && m_days) << locale;
    }

    QString shares(const char* value) const { return number(m_shares.get(), value); }
    QString amount(const char* value) const { return number(m_amounts.get(), value); }

    QString day(const YearMonthDay& written) const
    {
        if (!m_days)
            return QString::asprintf("%04d-%02d-%02d", int(written.year), int(written.month), int(written.day));
        // Noon of the day in the zone both the writer and the reader use.
        const Date noon =
            Calendar().startOfDay(test::day(written.year, written.month, written.day)).addingSeconds(43200);
        icu::UnicodeString out;
        m_days->format(noon.secondsSince1970 * 1000.0, out);
        return text(out);
    }

private:
    static QString number(icu::NumberFormat* format, const char* value)
    {
        if (!format)
            return QString::fromLatin1(value);
        UErrorCode status = U_ZERO_ERROR;
        icu::Formattable exact;
        exact.setDecimalNumber(value, status);
        icu::UnicodeString out;
        format->format(exact, out, status);
        EXPECT_TRUE(U_SUCCESS(status)) << value;
        return text(out);
    }

    std::unique_ptr<icu::NumberFormat> m_shares;
    std::unique_ptr<icu::NumberFormat> m_amounts;
    std::unique_ptr<icu::DateFormat> m_days;
};

std::optional<Recorded> recordedOf(const BasicTransaction& record)
{
    const YearMonthDay day(record.tradeDate, Calendar());
    if (const auto* trade = record.kind.trade())
        return Recorded{day, trade->sharesAdded, -trade->cashDisposed.amount};
    if (const auto* transfer = record.kind.transferAmount())
        return Recorded{day, Decimal(0), transfer->amount};
    return std::nullopt;
}

struct Outcome {
    QString refusal; // empty when recorded
    std::vector<Recorded> recorded;
};

// The file's columns.
const std::vector<ImportField>& columns()
{
    static const std::vector<ImportField> fields{ImportField::tradeDate, ImportField::type, ImportField::symbol,
                                                 ImportField::numberOfShares, ImportField::cashAmount};
    return fields;
}

// Whether the message quotes one of the cells.
bool quotesACell(const QString& message, const QStringList& cells)
{
    return std::any_of(cells.begin(), cells.end(),
                       [&](const QString& cell) { return !cell.isEmpty() && message.contains(u'“' + cell + u'”'); });
}

// Imports the file (a header row, then the rows' cells as the writer writes them, each in double quotes) into a new
// portfolio under the locale in force, the order of its dates guessed.
Outcome import(const std::vector<QStringList>& lines)
{
    ImporterFixture fixture;
    PortfolioTransactionsImporter::Configuration configuration;
    for (const ImportField field : columns())
        configuration.fieldOrder.append(PortfolioTransactionsImporter::fieldName(field));
    fixture.defaults->setJSONEncodedValue(configuration, PortfolioTransactionsImporter::configurationUserDefaultsKey());
    const auto importer = fixture.makeImporter();
    const QString path = fixture.directory.filePath("written.csv");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QStringList& cells : lines)
        file.write((u'"' + cells.join(QStringLiteral("\",\"")) + QStringLiteral("\"\n")).toUtf8());
    file.close();

    Outcome outcome;
    Progress progress;
    try {
        DelimitedTextImport::importRows(DelimitedTextImport::readDelimitedText(path, *importer), *importer, progress);
    } catch (const ImportExportError& error) {
        outcome.refusal = error.errorDescription();
    } catch (const PortfolioTransactionsImporter::ImportError& error) {
        outcome.refusal = error.description();
    }
    for (const auto& entry : fixture.portfolio->transactions())
        if (const auto recorded = recordedOf(entry->basic))
            outcome.recorded.push_back(*recorded);
    return outcome;
}

// Each data row of the file converted on its own, the dates settled from the whole file: each that is not the
// record it was written for, and does not refuse quoting one of its cells, with what it gave.
std::string misconverted(const std::vector<QStringList>& lines, const std::vector<Recorded>& meant)
{
    ImporterFixture fixture;
    QStringList dates;
    for (size_t i = 1; i < lines.size(); ++i)
        dates.append(lines[i].front());
    std::string found;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto importer = fixture.makeImporter(false);
        PortfolioTransactionsImporter::Row row;
        for (size_t column = 0; column < columns().size(); ++column)
            row[columns()[column]] = lines[i][qsizetype(column)];
        try {
            importer->inspectSamples({{ImportField::tradeDate, dates}});
            importer->importRow(row);
            const auto recorded = recordedOf(importer->transactionsToRecord().front());
            if (!recorded || !(*recorded == meant[i - 1]))
                found += " line " + std::to_string(i + 1) + " converted other than written;";
        } catch (const PortfolioTransactionsImporter::ImportError& error) {
            if (!quotesACell(error.description(), lines[i]))
                found += " line " + std::to_string(i + 1) + ": " + error.what() + ";";
        }
    }
    return found;
}

} // namespace

TEST(IcuWrittenFiles, RecordEveryFigureAndDayAsWrittenOrRefuseNamingTheCell)
{
    using Style = icu::DateFormat::EStyle;
    struct File {
        const char* what;
        const char* writer; // an ICU locale; null: ISO form
        Style dateStyle;
    };
    struct Case {
        const char* locale;
        // Whether files in the US style and in ISO form are recorded: where their decimal mark and grouping are the
        // locale's, and their two-digit years, month first, tell no calendar of two that puts them near today (th_TH
        // writes day first in Buddhist years). Files in its own style always are.
        bool usRecorded;
        bool isoRecorded;
    };
    const std::vector<Case> cases{
        {"en_US", true, true},   {"de_DE", false, false}, {"de_CH", false, true},  {"fr_FR", false, false},
        {"ar_EG", false, false}, {"fa_IR", false, false}, {"ar_SA", false, false}, {"th_TH", false, true},
        {"ja_JP", true, true},   {"hi_IN", false, true},  {"nb_NO", false, false}, {"en_BE", false, false},
        {"en_FI", false, false}, {"en_NL", false, false}, {"de_AT", false, false}, {"fr_CH", false, false},
    };
    const std::vector<Recorded> expected = meant();
    for (const Case& c : cases) {
        const ScopedLocale scoped(c.locale);
        const std::vector<File> files{{"own short", c.locale, Style::kShort},
                                      {"own medium", c.locale, Style::kMedium},
                                      {"US", "en_US", Style::kShort},
                                      {"ISO", nullptr, Style::kNone}};
        for (const File& f : files) {
            const Writer writer = f.writer ? Writer(f.writer, f.dateStyle) : Writer();
            std::vector<QStringList> lines{{"Date", "Type", "Symbol", "Shares", "Amount"}};
            for (const Written& w : writtenRows())
                lines.push_back({writer.day(w.day), QString::fromLatin1(w.type), QString::fromLatin1(w.symbol),
                                 *w.shares ? writer.shares(w.shares) : QString(), writer.amount(w.amount)});
            std::string what = std::string(c.locale) + ", " + f.what + " file:";
            for (size_t i = 1; i < lines.size(); ++i)
                what += " [" + lines[i].join(" | ").toStdString() + "]";

            const Outcome outcome = import(lines);
            const bool recorded = !f.writer                                        ? c.isoRecorded
                                  : std::string(f.writer) == std::string(c.locale) ? true
                                                                                   : c.usRecorded;
            if (outcome.refusal.isEmpty()) {
                EXPECT_EQ(outcome.recorded, expected) << what;
                EXPECT_TRUE(recorded) << what << ": recorded";
                continue;
            }
            EXPECT_TRUE(outcome.recorded.empty()) << what;
            EXPECT_FALSE(recorded) << what << ": " << outcome.refusal.toStdString();
            // The message names a line of the file and quotes one of its cells.
            const QRegularExpressionMatch line = QRegularExpression("^Problem on line (\\d+): ").match(outcome.refusal);
            ASSERT_TRUE(line.hasMatch()) << what << ": " << outcome.refusal.toStdString();
            const qsizetype index = line.captured(1).toLongLong() - 1;
            ASSERT_TRUE(index > 0 && index < qsizetype(lines.size())) << what << ": " << outcome.refusal.toStdString();
            EXPECT_TRUE(quotesACell(outcome.refusal, lines[size_t(index)]))
                << what << ": " << outcome.refusal.toStdString();
            // The file stops at its first refused row; every other row, on its own, converts as written or is
            // refused quoting its own cell.
            EXPECT_EQ(misconverted(lines, expected), "") << what;
        }
    }
}
