#pragma once

#include <optional>

#include <QString>

namespace quorvel {

// A text from outside (a name, a symbol, a currency code, a typed or imported cell, a file name) as a message
// shows it. Each character that would act on the message rather than show in it, or that stands for no
// character, is written as "\u" and its four hexadecimal digits: the control characters (NUL, which ends a
// message wherever it is read as a C string, escape, tab and the line breaks, the line and paragraph separators
// among them), the marks and overrides that set the direction of text (which would reorder what follows),
// unpaired surrogates, the noncharacters and the replacement character. Everything else is left as it is. With
// a maximum, at most that many characters are shown, then "…".
QString visibleText(const QString& text, std::optional<qsizetype> maximumLength = std::nullopt);

// visibleText in typographic double quotes: “Growth\u0009Fund”.
QString quotedText(const QString& text, std::optional<qsizetype> maximumLength = std::nullopt);

} // namespace quorvel
