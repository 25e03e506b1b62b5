#pragma once

#include "ExportBroker.h"
#include "ImportExportFieldDelimiter.h"

#include <cstdint>
#include <stdexcept>

#include <QString>
#include <QStringList>

namespace quorvel {

class Progress;

// Writes the rows of an export broker as delimited text: UTF-8 without a byte-order mark; the leading
// rows, the header row (when the configuration asks for it), one row per item and the trailing rows; every
// record as wide as the widest of the field order and the leading and trailing rows; every field in double
// quotes with inner quotes doubled and nothing else escaped; comma or tab between fields; CR LF after every
// record. The export controller runs writeExport on its background queue.
class DelimitedTextWriter {
public:
    // Writing the file failed; the file at the location is left as it was.
    class FileError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The progress total of an export of that many items: 110 % of them, the fraction dropped.
    static int64_t progressTotalUnitCount(int64_t totalNumberOfItems);

    // The field in double quotes, each double quote inside it doubled.
    static QString quoteField(const QString& field);
    // The fields quoted and joined by the delimiter's character, then CR LF.
    static QString formatLine(const QStringList& fields, ImportExportFieldDelimiter delimiter);
    // The column titles of the named fields.
    static QStringList headerCells(const ExportBroker& broker, const QStringList& fieldOrder);
    // The texts of one item's named fields; an empty field where a value is none.
    static QStringList rowCells(const ExportBroker& broker, int64_t row, const QStringList& fieldOrder);

    // The whole file's text. Sets the progress's completed count to 0, then adds 1 per data row; throws
    // Progress::UserCancelledError before the next data row once the progress is cancelled.
    static QString exportText(const ExportBroker& broker, Progress& progress);

    // Builds the text and writes it to the path in one atomic step (a temporary file moved into place), then
    // completes the progress. Throws Progress::UserCancelledError when cancelled and FileError when the file
    // cannot be written; in both cases no file is made and an existing one keeps its content.
    static void writeExport(const ExportBroker& broker, Progress& progress, const QString& path);
};

} // namespace quorvel
