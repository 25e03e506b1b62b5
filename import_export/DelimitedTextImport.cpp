/*
 * Reads a delimited text file for an import and feeds its records to an ImportBroker. readFile()
 * streams the file twice in pieces of 1 MiB. The first pass feeds a delimiter guess; after a seek
 * back, the second feeds a CsvReader that builds the table while reporting bytes to a Progress.
 * checkFile() fits the broker's field order to the column count and refuses records of any other
 * width; readDelimitedText() runs these two steps. importRows() passes each data record to the
 * broker by field name, stores the delimiter in the configuration, and asks the broker to commit,
 * giving each failure the line of its record.
 */
#include "DelimitedTextImport.h"

#include "CompressedData.h"
#include "ImportBroker.h"
#include "ImportExportError.h"
#include "Progress.h"
#include "QuotedText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>

namespace quorvel {

namespace {

// The file is read in pieces of this many bytes.
constexpr qint64 kPieceSize = 1 << 20;

// The file's name as the messages show it.
QString fileName(const QString& path)
{
    return visibleText(QFileInfo(path).fileName());
}

DelimitedTextImport::FileError notUtf8(const QString& path)
{
    return DelimitedTextImport::FileError(
        QStringLiteral("The file “%1” couldn’t be opened because it isn’t UTF-8 text.").arg(fileName(path)));
}

// Compressed data is no text either, and is named as what it is.
DelimitedTextImport::FileError compressed(const QString& path, const QString& kind)
{
    return DelimitedTextImport::FileError(
        QStringLiteral("The file “%1” couldn’t be opened because it is %2, not text: Quorvel does not read compressed "
                       "data.")
            .arg(fileName(path), kind));
}

DelimitedTextImport::FileError unreadable(const QString& path, const QFile& file)
{
    return DelimitedTextImport::FileError(
        QStringLiteral("The file “%1” couldn’t be read. %2").arg(fileName(path), file.errorString()));
}

} // namespace

DelimitedTextImport::FileError::FileError(QString description)
    : m_description(std::move(description)), m_what(m_description.toStdString())
{
}

std::optional<QString> DelimitedTextImport::File::sampleValue(int64_t row, int64_t column) const
{
    // Records may differ in width, so a field is read only when its record has that many fields.
    // Negative or too-large indices give nullopt.
    if (row < 0 || column < 0 || row >= table.recordCount() || column >= table.fieldCount(row))
        return std::nullopt;
    return table.field(row, column);
}

QString DelimitedTextImport::File::statusText() const
{
    return QStringLiteral("Importing ") + fileName(path) + QStringLiteral("…");
}

int64_t DelimitedTextImport::File::lineIndex(int64_t record) const
{
    // An index outside the table is returned unchanged. Otherwise the result is the line the
    // reader recorded for the record, less one.
    if (record < 0 || record >= table.recordCount())
        return record;
    return table.recordLine(record) - 1;
}

QStringList DelimitedTextImport::File::dataColumn(size_t column, bool includesHeaderRow) const
{
    QStringList values;
    const auto index = static_cast<int64_t>(column);
    // A column past columnCount() gives an empty list. Records too short for the column are left
    // out, so the list can be shorter than the number of data rows.
    if (index >= columnCount())
        return values;
    values.reserve(table.recordCount());
    for (int64_t record = includesHeaderRow ? 1 : 0; record < table.recordCount(); ++record)
        if (index < table.fieldCount(record))
            values.append(table.field(record, index));
    return values;
}

QString DelimitedTextImport::readingStatusText(const QString& path)
{
    return QStringLiteral("Reading ") + fileName(path) + QStringLiteral("…");
}

DelimitedTextImport::File DelimitedTextImport::readFile(const QString& path, Progress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("The file “%1” couldn’t be opened. %2").arg(fileName(path), file.errorString()));
    // Progress is counted in bytes of the file while reading.
    progress.setTotalUnitCount(file.size());
    progress.setCompletedUnitCount(0);

    // The next piece of the file; empty at its end.
    std::string piece;
    // Each call checks for Cancel first. It reuses `piece` as the buffer, cut to the bytes read,
    // and turns a read error into a FileError.
    const auto readPiece = [&]() -> const std::string& {
        progress.throwIfCancelled();
        piece.resize(static_cast<size_t>(kPieceSize));
        const qint64 read = file.read(piece.data(), kPieceSize);
        if (read < 0)
            throw unreadable(path, file);
        piece.resize(static_cast<size_t>(read));
        return piece;
    };

    // The delimiter comes first, from as much of the text as it takes (usually its first line).
    CsvReader::DelimiterGuess guess;
    if (!readPiece().empty()) {
        // Only the first piece is tested for compressed data, before any delimiter guessing.
        if (const auto kind = compressedDataKind(piece))
            throw compressed(path, *kind);
        // The guess is fed piece by piece until it reports that it has enough or the file ends. An
        // empty file skips this, and the guess is used unfed.
        while (!guess.read(piece) && !readPiece().empty()) {
        }
    }
    // Rewinding lets the reader see the whole file from its first byte, including the pieces the
    // guess already took.
    if (!file.seek(0))
        throw unreadable(path, file);

    CsvReader reader(guess.delimiter(), maxColumnCount);
    try {
        for (bool first = true; !readPiece().empty(); first = false) {
            reader.read(piece);
            // Only once, after the first piece, the reader is told the file's size.
            if (first)
                reader.expectTotalBytes(static_cast<uint64_t>(progress.totalUnitCount()));
            progress.addCompletedUnitCount(static_cast<int64_t>(piece.size()));
        }
        File result;
        result.path = path;
        result.table = reader.finish();
        // A Cancel pressed while the last piece was parsed ends the reading too.
        progress.throwIfCancelled();
        progress.setCompletedUnitCount(progress.totalUnitCount());
        return result;
    } catch (const CsvReader::EncodingError&) {
        // Only encoding errors are translated here. Other errors from the reader pass out
        // unchanged.
        throw notUtf8(path);
    }
}

void DelimitedTextImport::checkFile(const File& file, ImportBroker& broker)
{
    const int64_t columns = file.columnCount();
    // An empty table has no columns to fit or compare.
    if (columns == 0)
        return;

    auto configuration = broker.anyConfiguration();
    // The fitted order is stored in the broker before any record is checked, so it stays stored
    // even if a later record refuses the file.
    configuration->fieldOrder = fittedFieldOrder(configuration->fieldOrder, columns, broker.allFieldNames());
    broker.setAnyConfiguration(*configuration);

    // The first record is compared with itself when it is no header row, so every later record is compared.
    for (int64_t record = 1; record < file.table.recordCount(); ++record) {
        const int64_t fields = file.table.fieldCount(record);
        // The first record whose width differs from columnCount() ends the check, and its line is
        // named.
        if (fields != columns)
            throw ImportExportError::inconsistentColumnLayout(file.lineIndex(record), fields, columns);
    }
}

DelimitedTextImport::File DelimitedTextImport::readDelimitedText(const QString& path, ImportBroker& broker)
{
    Progress progress;
    // The Progress is local, so no caller sees it.
    File file = readFile(path, progress);
    checkFile(file, broker);
    return file;
}

QStringList DelimitedTextImport::fittedFieldOrder(QStringList fieldOrder, int64_t columnCount,
                                                  const QStringList& allFieldNames)
{
    // With more names than columns, the order is cut: [type, date, symbol] with 2 columns gives
    // [type, date].
    if (fieldOrder.size() > columnCount) {
        fieldOrder.resize(columnCount);
        return fieldOrder;
    }
    // With fewer names than columns, the broker's unused field names fill the new columns in
    // allFieldNames order, then empty names, which importRows skips. For example, [type] with
    // allFieldNames [type, date, symbol] and 4 columns gives [type, date, symbol, ""].
    QStringList missing;
    for (const QString& name : allFieldNames)
        if (!fieldOrder.contains(name))
            missing.append(name);
    qsizetype next = 0;
    while (fieldOrder.size() < columnCount)
        fieldOrder.append(next < missing.size() ? missing[next++] : QString());
    return fieldOrder;
}

void DelimitedTextImport::importRows(const File& file, ImportBroker& broker, Progress& progress)
{
    const int64_t rows = file.rowCount();
    // The total starts at rows + rows/10. When samples are requested, another rows/10 is added,
    // and the sample pass completes rows/10. For 100 rows: total 110, or 120 with samples.
    const int64_t extra = rows / 10;
    progress.setTotalUnitCount(rows + extra);
    progress.setCompletedUnitCount(0);

    auto configuration = broker.anyConfiguration();
    // fieldOrder refers into the configuration held by `configuration`, which lives until the
    // function returns.
    const QStringList& fieldOrder = configuration->fieldOrder;

    const QStringList requested = broker.fieldNamesRequiringSamples();
    if (!requested.isEmpty()) {
        progress.addTotalUnitCount(extra);
        ImportBroker::SamplesByFieldName samples;
        // Only columns whose field the broker asked for are sampled, and only from data records.
        for (qsizetype i = 0; i < fieldOrder.size(); ++i)
            if (requested.contains(fieldOrder[i]))
                samples[fieldOrder[i]] = file.dataColumn(static_cast<size_t>(i), configuration->includesHeaderRow);
        broker.inspectSamplesByFieldName(samples);
        progress.addCompletedUnitCount(extra);
    }

    const CsvTable& table = file.table;
    const int64_t firstDataRecord = configuration->includesHeaderRow ? 1 : 0;
    // This counts data records and is never negative: an empty table, or one holding only a
    // header, gives 0.
    broker.willImportRows(std::max<int64_t>(table.recordCount() - firstDataRecord, 0));
    for (int64_t record = firstDataRecord; record < table.recordCount(); ++record) {
        if (progress.isCancelled())
            throw Progress::UserCancelledError();
        ImportBroker::RowByFieldName row;
        const int64_t fields = table.fieldCount(record);
        // A short record fills only its first fields, and columns with an empty name are left out,
        // so the broker may get a row that lacks some fields.
        for (qsizetype i = 0; i < fieldOrder.size() && i < fields; ++i)
            if (!fieldOrder[i].isEmpty())
                row[fieldOrder[i]] = table.field(record, i);
        try {
            broker.importRowByFieldName(row);
        } catch (...) {
            // Any broker failure is wrapped with the record's line, and the original failure is
            // kept as the underlying error.
            throw ImportExportError::brokerImportError(std::current_exception(), file.lineIndex(record));
        }
        progress.addCompletedUnitCount(1);
    }

    // A Cancel pressed after the last record still ends the run before anything is remembered or recorded.
    progress.throwIfCancelled();
    // Tab is stored as tab, and any other delimiter as comma.
    configuration->fieldDelimiter =
        table.delimiter() == u'\t' ? ImportExportFieldDelimiter::tab : ImportExportFieldDelimiter::comma;
    broker.setAnyConfiguration(*configuration);

    try {
        // The commit comes only after every record has been passed and no Cancel came.
        broker.commitImport();
    } catch (const ImportExportError& error) {
        // The broker names the refused record; the person reading the message needs its line.
        if (const auto* refused = error.as<ImportExportError::BrokerImportError>())
            throw ImportExportError::brokerImportError(refused->underlyingError, file.lineIndex(refused->row));
        // Other import errors pass out unchanged.
        throw;
    }
    progress.setCompletedUnitCount(progress.totalUnitCount());
}

} // namespace quorvel
