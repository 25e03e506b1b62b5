#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>

namespace quorvel {

// What compressed data the bytes are, in words that follow "is": "gzip-compressed", "zlib-compressed", "a zip
// archive", "bzip2-compressed", "xz-compressed" or "zstd-compressed"; nothing for bytes that do not begin as such
// data does, or that read as text all the same (a text may begin with "x^" or "BZh", as zlib and bzip2 data do).
// `bytes` is the whole data or its start (a few kilobytes are enough). No reader of the application inflates
// compressed data: every reader of outside files asks this before it says the bytes are no text of its kind, so
// that compressed data is named as such rather than as text holding a NUL or bytes that are not UTF-8.
std::optional<QString> compressedDataKind(QByteArrayView bytes);

} // namespace quorvel
