#pragma once

#include <QString>

namespace quorvel {

// The visible letters of a symbol typed, pasted or read from a file: its compatibility form ("ｍｓｆｔ" of a Japanese
// input method is "msft"), without the characters that show nothing (every default-ignorable one: the zero-width
// space, joiners, direction marks, the soft hyphen, the byte-order mark, variation selectors, the Hangul fillers, the
// combining grapheme joiner, which web pages, PDFs and right-to-left text carry), with the hyphens and minus signs a
// word processor puts in place of a hyphen-minus ("BF‐B", "BF‑B", "BF−B") as that one, and without the spaces of any
// kind around it. Letter case is kept.
QString symbolText(const QString& text);

// Why the symbol's visible letters (symbolText) are not taken as a symbol: they hold letters of another script that
// look like Latin ones (a Cyrillic or Greek "М" in "МSFT"), so that the symbol would pass for the equity it looks like.
// The reason names the first such letter, its script and what it looks like: "“М” is a Cyrillic letter that looks
// like “M”". Empty when the letters are taken.
QString symbolLookAlikeReason(const QString& letters);

} // namespace quorvel
