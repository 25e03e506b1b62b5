#include "CompressedData.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quorvel {

namespace {

// How much of the data is looked at: compressed data holds bytes no text holds long before.
constexpr qsizetype kLookedAt = 4096;

// Whether the start of the data reads as text: UTF-8 holding no control character other than the tab, the line
// breaks, the form feed and the escape. A character cut short where the look stops, not where the data ends,
// counts as text.
bool readsAsText(QByteArrayView bytes)
{
    const auto length = static_cast<int32_t>(std::min(bytes.size(), kLookedAt));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0)
            return length < bytes.size() && length - start < 4;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1b)
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> compressedDataKind(QByteArrayView bytes)
{
    // The formats' own signatures; zlib's second byte is one of those its first byte takes with the usual levels.
    static const std::pair<QByteArrayView, const char*> signatures[] = {
        {"\x1f\x8b", "gzip-compressed"}, {"\x78\x01", "zlib-compressed"},  {"\x78\x5e", "zlib-compressed"},
        {"\x78\x9c", "zlib-compressed"}, {"\x78\xda", "zlib-compressed"},  {"PK\x03\x04", "a zip archive"},
        {"BZh", "bzip2-compressed"},     {"\xfd\x37zXZ", "xz-compressed"}, {"\x28\xb5\x2f\xfd", "zstd-compressed"},
    };
    for (const auto& [signature, kind] : signatures)
        if (bytes.startsWith(signature))
            return readsAsText(bytes) ? std::nullopt : std::optional(QString::fromLatin1(kind));
    return std::nullopt;
}

} // namespace quorvel
