#pragma once

#include "DescribedError.h"
#include "CsvReader.h"
#include "CsvTable.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

namespace quorvel {

class ImportBroker;
class Progress;

// The engine of an import from delimited text, which the import controller drives: reading the file when the
// user has chosen it (background queue, under the progress sheet), checking it against the broker's field order
// (main thread), and the run's work (background queue, under the progress sheet). Columns carry fields by
// position through the broker's field order alone; a header row is only left out. Configuration changes go
// through the broker's configuration.
class DelimitedTextImport {
public:
    // A file that cannot be read or is not UTF-8 text; compressed data is named as such (compressedDataKind).
    class FileError : public std::exception, public DescribedError {
    public:
        explicit FileError(QString description);
        const QString& description() const noexcept { return m_description; }
        const char* what() const noexcept override { return m_what.c_str(); }
        QString wholeDescription() const override { return m_description; }

    private:
        QString m_description;
        std::string m_what;
    };

    // A file read and parsed once, its records held compactly. Records are counted from 0, the file's first
    // record included.
    struct File {
        QString path;
        CsvTable table;

        // The first record's field count.
        int64_t columnCount() const { return table.fieldCount(0); }
        // The records after the first.
        int64_t rowCount() const { return table.recordCount() > 0 ? table.recordCount() - 1 : 0; }
        // The set-up sheet's samples: row 0 is the first record, row k the k-th record after it; none where
        // the record has no such field or there is no such record.
        std::optional<QString> sampleValue(int64_t row, int64_t column) const;
        // "Importing " + the file name + "…".
        QString statusText() const;
        // The index, counted from 0, of the file line on which the record starts: what a message names, so
        // that a person finds the record in an editor even after blank lines or quoted line breaks.
        int64_t lineIndex(int64_t record) const;
        // The values of the column at every data record: the first record's too when it is no header row.
        QStringList dataColumn(size_t column, bool includesHeaderRow) const;
    };

    // The most columns a file may have: as many as the widest sheet of a spreadsheet, which is far more than
    // any field set-up maps. A record with more fields is refused as soon as its reading passes them, so that a
    // line of millions of fields never takes the memory of its fields.
    static constexpr int64_t maxColumnCount = 16384;

    // "Reading " + the file name + "…": the status line while the file is read.
    static QString readingStatusText(const QString& path);

    // Reads the file as UTF-8 text (a byte-order mark at its start passed over) piece by piece, guesses its
    // delimiter and parses it into the file's table; the text is never held whole. The progress's total is the
    // file's size and its completed count the bytes read so far. Throws FileError, CsvReader::ParseError (also
    // for a record of more than maxColumnCount fields, naming its line), and Progress::UserCancelledError once
    // the progress is cancelled, up to the moment the table is handed back. Any thread.
    static File readFile(const QString& path, Progress& progress);

    // With a first record of C > 0 fields, fits the broker's field order to C columns and stores it, then
    // compares the field count of every record from the first data record on with C. Throws
    // ImportExportError::inconsistentColumnLayout naming the line of the first record that differs. Main
    // thread, as it changes the broker's configuration.
    static void checkFile(const File& file, ImportBroker& broker);

    // readFile, then checkFile, for a caller without a sheet.
    static File readDelimitedText(const QString& path, ImportBroker& broker);

    // The field order cut to `columnCount` entries, or completed with the schema's names it lacks, in
    // schema order, and then with empty texts (ignored columns).
    static QStringList fittedFieldOrder(QStringList fieldOrder, int64_t columnCount, const QStringList& allFieldNames);

    // The run's work: hands the samples (the values of every data record) and then every data record to the
    // broker, counting progress, remembers the file's delimiter (tab, else comma) and commits. Throws the
    // broker's refusal of the samples or the commit as it is, a refused record as
    // ImportExportError::brokerImportError naming its line (also when the commit names the record), and
    // Progress::UserCancelledError when the progress is cancelled before a record or before the commit.
    static void importRows(const File& file, ImportBroker& broker, Progress& progress);
};

} // namespace quorvel
