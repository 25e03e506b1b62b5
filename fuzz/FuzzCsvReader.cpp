// The delimited-text reader on any bytes, read whole and in pieces as a large file is read: the first byte
// chooses the delimiter (comma, semicolon or tab) and the size of the pieces (1 to 64 bytes), the rest is the
// text. Read in pieces, the text must give what it gives read whole: the same records on the same lines, or the
// same refusal. A text the reader takes is UTF-8 by Qt's decoder, and one it refuses as not UTF-8 is not. Allowed
// one field fewer than its widest record has, the reader refuses the first record as wide, naming its line, read
// whole and in pieces.
#include "CsvReader.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using namespace quorvel;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// What a reading gave: its records with their lines, or its refusal.
struct Outcome {
    enum class Kind { records, parseError, encodingError } kind = Kind::records;
    std::vector<QStringList> records;
    std::vector<int64_t> lines;
    int64_t errorLine = 0;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcome(const std::function<CsvTable()>& read)
{
    Outcome result;
    try {
        const CsvTable table = read();
        for (int64_t i = 0; i < table.recordCount(); ++i) {
            result.records.push_back(table.record(i));
            result.lines.push_back(table.recordLine(i));
        }
    } catch (const CsvReader::ParseError& error) {
        result.kind = Outcome::Kind::parseError;
        result.errorLine = error.line();
    } catch (const CsvReader::EncodingError&) {
        result.kind = Outcome::Kind::encodingError;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char delimiter = ",;\t"[data[0] % 3];
    const std::size_t pieceSize = 1 + (data[0] / 3) % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const Outcome whole = outcome([&] { return CsvReader::parse(text, delimiter); });
    const Outcome inPieces = outcome([&] {
        CsvReader reader(delimiter);
        for (std::size_t start = 0; start < text.size(); start += pieceSize)
            reader.read(text.substr(start, pieceSize));
        return reader.finish();
    });
    if (!(whole == inPieces))
        fail("the text read in pieces differs from the text read whole");

    if (whole.kind == Outcome::Kind::records && !whole.records.empty()) {
        std::size_t widest = 0;
        for (std::size_t i = 0; i < whole.records.size(); ++i)
            if (whole.records[i].size() > whole.records[widest].size())
                widest = i;
        const auto most = static_cast<int64_t>(whole.records[widest].size()) - 1;
        if (most >= 1) {
            const Outcome narrowWhole = outcome([&] { return CsvReader::parse(text, delimiter, most); });
            const Outcome narrowInPieces = outcome([&] {
                CsvReader reader(delimiter, most);
                for (std::size_t start = 0; start < text.size(); start += pieceSize)
                    reader.read(text.substr(start, pieceSize));
                return reader.finish();
            });
            if (narrowWhole.kind != Outcome::Kind::parseError || narrowWhole.errorLine != whole.lines[widest])
                fail("a record of more fields than the most was not refused on its line");
            if (!(narrowWhole == narrowInPieces))
                fail("a record of too many fields read in pieces is refused otherwise than read whole");
        }
    }

    // A parse error may stop the reading before bytes that are not UTF-8: only the other outcomes tell.
    if (whole.kind != Outcome::Kind::parseError) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        static_cast<void>(decoded);
        if (decoder.hasError() != (whole.kind == Outcome::Kind::encodingError))
            fail(decoder.hasError() ? "a text that is not UTF-8 was taken" : "a UTF-8 text was refused");
    }
    return 0;
}
