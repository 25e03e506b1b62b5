/*
 * Builds an export's whole text in memory from an export broker, then saves it. exportText reads
 * the configuration and leading and trailing rows once, works out one record width and emits
 * leading rows, the optional header, one line per item and the trailing rows. writeExport encodes
 * that text as UTF-8 and hands it to QSaveFile, which replaces the target only on commit. Progress
 * advances one unit per data row against the total from progressTotalUnitCount, and writeExport
 * fills the rest after the commit.
 */
#include "DelimitedTextWriter.h"

#include "Progress.h"
#include "QuotedText.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace quorvel {

namespace {

// Pads the fields with empty ones at the end up to the width.
QStringList filledOut(QStringList fields, qsizetype width)
{
    // Only shorter lists grow, because the caller's width is already the maximum of every row and
    // the field order.
    while (fields.size() < width)
        fields.append(QString());
    return fields;
}

} // namespace

// The tens are multiplied by 11 exactly and only the remainder's 110 % is rounded down. For
// example, 25 items give 2 × 11 + 5 × 11 / 10 = 22 + 5 = 27, which is 27.5 with the fraction
// dropped.
int64_t DelimitedTextWriter::progressTotalUnitCount(int64_t totalNumberOfItems)
{
    // In integers, so that 10 items give 11 whatever a binary 1.1 would round to.
    return totalNumberOfItems / 10 * 11 + totalNumberOfItems % 10 * 11 / 10;
}

// Every field is quoted, even an empty one, which becomes two quote marks. Delimiters and line
// breaks inside the quotes need no further escaping, so a"b is written as "a""b".
QString DelimitedTextWriter::quoteField(const QString& field)
{
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString DelimitedTextWriter::formatLine(const QStringList& fields, ImportExportFieldDelimiter delimiter)
{
    QString line;
    const QChar separator = fieldDelimiterCharacter(delimiter);
    // The separator goes only between fields, never after the last one. An empty list yields a
    // bare CR LF.
    for (qsizetype index = 0; index < fields.size(); ++index) {
        if (index > 0)
            line += separator;
        line += quoteField(fields[index]);
    }
    line += QStringLiteral("\r\n");
    return line;
}

QStringList DelimitedTextWriter::headerCells(const ExportBroker& broker, const QStringList& fieldOrder)
{
    QStringList cells;
    for (const QString& name : fieldOrder)
        cells.append(broker.columnTitleForFieldName(name));
    return cells;
}

QStringList DelimitedTextWriter::rowCells(const ExportBroker& broker, int64_t row, const QStringList& fieldOrder)
{
    QStringList cells;
    // A value the broker reports as none becomes an empty cell. This includes a name that
    // ExportBrokerOf cannot map to a field. So every row has exactly one cell per field-order
    // entry before padding.
    for (const QString& name : fieldOrder)
        cells.append(broker.valueForFieldName(row, name).value_or(QString()));
    return cells;
}

QString DelimitedTextWriter::exportText(const ExportBroker& broker, Progress& progress)
{
    // The count is reset so that a repeated run on the same progress starts from zero.
    progress.setCompletedUnitCount(0);

    const auto configuration = broker.anyConfiguration();
    const QStringList& fieldOrder = configuration->fieldOrder;
    const ImportExportFieldDelimiter delimiter = configuration->fieldDelimiter;
    const ExportBroker::Rows leadingRows = broker.leadingRows().value_or(ExportBroker::Rows());
    const ExportBroker::Rows trailingRows = broker.trailingRows().value_or(ExportBroker::Rows());

    // For example, a field order of 3 and a leading row of 5 cells give width 5, so each data and
    // header line gets 2 empty fields at its end.
    qsizetype width = fieldOrder.size();
    for (const auto* rows : {&leadingRows, &trailingRows})
        for (const QStringList& row : *rows)
            width = std::max(width, row.size());

    QString text;
    for (const QStringList& row : leadingRows)
        text += formatLine(filledOut(row, width), delimiter);
    if (configuration->includesHeaderRow)
        text += formatLine(filledOut(headerCells(broker, fieldOrder), width), delimiter);
    const int64_t items = broker.totalNumberOfItems();
    for (int64_t row = 0; row < items; ++row) {
        // Cancellation is checked only before each data row. Leading, header and trailing rows are
        // appended without a check.
        progress.throwIfCancelled();
        text += formatLine(filledOut(rowCells(broker, row, fieldOrder), width), delimiter);
        // Only data rows count, so after the last one the completed count is items, about 91 % of
        // the 110 % total.
        progress.addCompletedUnitCount(1);
    }
    for (const QStringList& row : trailingRows)
        text += formatLine(filledOut(row, width), delimiter);
    return text;
}

void DelimitedTextWriter::writeExport(const ExportBroker& broker, Progress& progress, const QString& path)
{
    // The whole text is built before the file is opened. A cancellation inside exportText
    // therefore throws before anything is created at the path.
    const QByteArray utf8 = exportText(broker, progress).toUtf8();

    QSaveFile file(path);
    // The error string is read before cancelWriting discards the temporary file, so the message
    // carries the reason of the open or write failure.
    const auto failure = [&] {
        const QString reason = file.errorString();
        file.cancelWriting();
        return FileError(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be saved: %2")
                             .arg(visibleText(QFileInfo(path).fileName()), reason)
                             .toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failure();
    // A short write is treated the same as a failed one.
    if (file.write(utf8) != utf8.size())
        throw failure();
    // The commit moves the temporary file into place. This failure is reported without the lambda,
    // since there is no write left to cancel.
    if (!file.commit())
        throw FileError(QStringLiteral("The file \u201C%1\u201D couldn\u2019t be saved: %2")
                            .arg(visibleText(QFileInfo(path).fileName()), file.errorString())
                            .toStdString());

    // Completing only after a successful commit fills the headroom the total left above the data
    // rows.
    progress.setCompletedUnitCount(progress.totalUnitCount());
}

} // namespace quorvel
