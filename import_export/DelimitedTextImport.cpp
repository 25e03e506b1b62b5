#include "DelimitedTextImport.h"

#include "ImportBroker.h"
#include "ImportExportError.h"
#include "Progress.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace quorvel {

DelimitedTextImport::FileError::FileError(QString description)
    : m_description(std::move(description)), m_what(m_description.toStdString())
{
}

std::optional<QString> DelimitedTextImport::File::sampleValue(int64_t row, int64_t column) const
{
    if (row < 0 || column < 0)
        return std::nullopt;
    const QStringList* record = nullptr;
    if (row == 0)
        record = &document.firstRecord;
    else if (row - 1 < rowCount())
        record = &document.rows[static_cast<size_t>(row - 1)];
    if (!record || column >= record->size())
        return std::nullopt;
    return record->at(column);
}

QString DelimitedTextImport::File::statusText() const
{
    return QStringLiteral("Importing ") + QFileInfo(path).fileName() + QStringLiteral("…");
}

int64_t DelimitedTextImport::File::lineIndex(int64_t record) const
{
    if (record < 0 || static_cast<size_t>(record) >= document.recordLines.size())
        return record;
    return document.recordLines[static_cast<size_t>(record)] - 1;
}

QStringList DelimitedTextImport::File::dataColumn(size_t column, bool includesHeaderRow) const
{
    QStringList values;
    if (!includesHeaderRow && column < static_cast<size_t>(document.firstRecord.size()))
        values.append(document.firstRecord[static_cast<qsizetype>(column)]);
    if (column < document.columns.size())
        values.append(document.columns[column]);
    return values;
}

DelimitedTextImport::File DelimitedTextImport::readDelimitedText(const QString& path, ImportBroker& broker)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("The file “%1” couldn’t be opened. %2").arg(name, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("The file “%1” couldn’t be read. %2").arg(name, file.errorString()));

    QStringDecoder decoder(QStringDecoder::Utf8);
    File result;
    result.path = path;
    result.text = decoder(bytes);
    if (decoder.hasError())
        throw FileError(QStringLiteral("The file “%1” couldn’t be opened because it isn’t UTF-8 text.").arg(name));
    result.document = CsvReader::parse(result.text, CsvReader::guessDelimiter(result.text));

    const int64_t columns = result.columnCount();
    if (columns == 0)
        return result;

    auto configuration = broker.anyConfiguration();
    configuration->fieldOrder = fittedFieldOrder(configuration->fieldOrder, columns, broker.allFieldNames());
    broker.setAnyConfiguration(*configuration);

    const int64_t firstDataRecord = configuration->includesHeaderRow ? 1 : 0;
    std::optional<ImportExportError> mismatch;
    int64_t record = firstDataRecord;
    CsvReader::enumerateRecords(
        result.text, result.document.delimiter, firstDataRecord, [&](const QStringList& fields) {
            if (fields.size() != columns) {
                mismatch =
                    ImportExportError::inconsistentColumnLayout(result.lineIndex(record), fields.size(), columns);
                return false;
            }
            ++record;
            return true;
        });
    if (mismatch)
        throw *mismatch;
    return result;
}

QStringList DelimitedTextImport::fittedFieldOrder(QStringList fieldOrder, int64_t columnCount,
                                                  const QStringList& allFieldNames)
{
    if (fieldOrder.size() > columnCount) {
        fieldOrder.resize(columnCount);
        return fieldOrder;
    }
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
    const int64_t extra = rows / 10;
    progress.setTotalUnitCount(rows + extra);
    progress.setCompletedUnitCount(0);

    auto configuration = broker.anyConfiguration();
    const QStringList& fieldOrder = configuration->fieldOrder;

    const QStringList requested = broker.fieldNamesRequiringSamples();
    if (!requested.isEmpty()) {
        progress.addTotalUnitCount(extra);
        ImportBroker::SamplesByFieldName samples;
        for (qsizetype i = 0; i < fieldOrder.size(); ++i)
            if (requested.contains(fieldOrder[i]))
                samples[fieldOrder[i]] = file.dataColumn(static_cast<size_t>(i), configuration->includesHeaderRow);
        broker.inspectSamplesByFieldName(samples);
        progress.addCompletedUnitCount(extra);
    }

    const int64_t firstDataRecord = configuration->includesHeaderRow ? 1 : 0;
    int64_t record = firstDataRecord;
    std::exception_ptr failure;
    CsvReader::enumerateRecords(file.text, file.document.delimiter, firstDataRecord, [&](const QStringList& fields) {
        if (progress.isCancelled()) {
            failure = std::make_exception_ptr(Progress::UserCancelledError());
            return false;
        }
        ImportBroker::RowByFieldName row;
        for (qsizetype i = 0; i < fieldOrder.size() && i < fields.size(); ++i)
            if (!fieldOrder[i].isEmpty())
                row[fieldOrder[i]] = fields[i];
        try {
            broker.importRowByFieldName(row);
        } catch (...) {
            failure = std::make_exception_ptr(
                ImportExportError::brokerImportError(std::current_exception(), file.lineIndex(record)));
            return false;
        }
        ++record;
        progress.addCompletedUnitCount(1);
        return true;
    });
    if (failure)
        std::rethrow_exception(failure);

    configuration->fieldDelimiter =
        file.document.delimiter == u'\t' ? ImportExportFieldDelimiter::tab : ImportExportFieldDelimiter::comma;
    broker.setAnyConfiguration(*configuration);

    try {
        broker.commitImport();
    } catch (const ImportExportError& error) {
        // The broker names the refused record; the person reading the message needs its line.
        if (const auto* refused = error.as<ImportExportError::BrokerImportError>())
            throw ImportExportError::brokerImportError(refused->underlyingError, file.lineIndex(refused->row));
        throw;
    }
    progress.setCompletedUnitCount(progress.totalUnitCount());
}

} // namespace quorvel
