#pragma once

#include <QString>

namespace quorvel {

// The visible letters of a symbol typed, pasted or read from a file: its compatibility form ("ｍｓｆｔ" of a Japanese
// input method is "msft"), without the format characters that show nothing (the zero-width space, joiners, direction
// marks, the soft hyphen, the byte-order mark, which web pages, PDFs and right-to-left text carry) and without the
// spaces of any kind around it. Letter case is kept.
QString symbolText(const QString& text);

} // namespace quorvel
