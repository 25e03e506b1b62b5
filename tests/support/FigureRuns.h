#pragma once

// Whether figures drawn side by side read as separate units: the stretches of ink a figure is drawn in, the
// widest gap inside one figure (the space between an amount and its currency word), and the script of its digits.
// Measured on what the window shows, so that they hold whatever fonts draw the Arabic and Persian letters.

#include "RenderCheck.h"

#include <QImage>
#include <QRect>
#include <QFont>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>
#include <vector>

namespace quorvel::test {

// The horizontal stretches of the area with ink in some row, left to right, in the picture's coordinates.
inline std::vector<std::pair<int, int>> inkStretches(const QImage& picture, const QRect& area)
{
    const QRect inside = area.intersected(picture.rect());
    const InkMask mask = inkOf(picture, inside);
    std::vector<std::pair<int, int>> stretches;
    for (int x = 0; x < mask.width; ++x) {
        bool inked = false;
        for (int y = 0; y < mask.height && !inked; ++y)
            inked = mask.at(x, y);
        if (!inked)
            continue;
        if (!stretches.empty() && stretches.back().second == inside.left() + x - 1)
            stretches.back().second = inside.left() + x;
        else
            stretches.push_back({inside.left() + x, inside.left() + x});
    }
    return stretches;
}

// The widest blank between two stretches of ink of the area: the widest space inside the figure drawn there.
inline int widestInnerGap(const QImage& picture, const QRect& area)
{
    const auto stretches = inkStretches(picture, area);
    int widest = 0;
    for (size_t i = 1; i < stretches.size(); ++i)
        widest = std::max(widest, stretches[i].first - stretches[i - 1].second - 1);
    return widest;
}

// The digit systems the text's digits come from, each named by its zero ("0", "٠", "۰"): one for a figure whose
// digits are all of one script.
inline std::set<char16_t> digitZeros(const QString& text)
{
    std::set<char16_t> zeros;
    for (const QChar c : text)
        if (c.isDigit())
            zeros.insert(char16_t(c.unicode() - c.digitValue()));
    return zeros;
}

// Whether the figures drawn in two areas side by side (the first left of the second) stand apart: more blank lies
// between them than twice the widest space inside either. Empty when they do (or either area is blank); otherwise
// what was measured.
inline QString figuresRunTogether(const QImage& picture, const QRect& first, const QRect& second)
{
    const auto firstInk = inkStretches(picture, first);
    const auto secondInk = inkStretches(picture, second);
    if (firstInk.empty() || secondInk.empty())
        return {};
    const int gap = secondInk.front().first - firstInk.back().second - 1;
    const int inner = std::max(widestInnerGap(picture, first), widestInnerGap(picture, second));
    if (gap > 2 * inner)
        return {};
    return QStringLiteral("%1 px apart, widest space inside %2 px").arg(gap).arg(inner);
}

// A piece of a sentence a label shows, found in the picture: its name for messages, its text exactly as the sentence
// holds it (isolates and all, so that drawn by itself a figure keeps the direction it has in the sentence) and the
// font it is drawn in.
struct SentencePiece {
    QString name;
    QString text;
    QFont font;
};

// The pieces of a sentence of English words and isolated figures (each between U+2068 and U+2069), in its order:
// each figure with its isolates, and the words between them without the spaces and punctuation around them, all in
// the font. A letter of another script among the words is a figure left without its isolate: `fault` names it.
inline std::vector<SentencePiece> sentencePieces(const QString& sentence, const QFont& font, QString* fault = nullptr)
{
    std::vector<SentencePiece> pieces;
    const auto addWords = [&](QString words) {
        const auto isTrimmed = [](QChar c) { return c.isSpace() || c.isPunct(); };
        while (!words.isEmpty() && isTrimmed(words.front()))
            words.remove(0, 1);
        while (!words.isEmpty() && isTrimmed(words.back()))
            words.chop(1);
        if (words.isEmpty())
            return;
        for (const QChar c : words)
            if (c.isLetterOrNumber() && c.script() != QChar::Script_Latin && c.script() != QChar::Script_Common &&
                fault && fault->isEmpty())
                *fault = QStringLiteral("“%1” stands among the words without its isolate").arg(words);
        pieces.push_back({QStringLiteral("“%1”").arg(words), words, font});
    };
    qsizetype at = 0;
    while (at < sentence.size()) {
        const qsizetype open = sentence.indexOf(QChar(0x2068), at);
        if (open < 0) {
            addWords(sentence.mid(at));
            break;
        }
        addWords(sentence.mid(at, open - at));
        const qsizetype close = sentence.indexOf(QChar(0x2069), open);
        const qsizetype end = close < 0 ? sentence.size() : close + 1;
        const QString figure = sentence.mid(open, end - open);
        pieces.push_back({QStringLiteral("the figure “%1”").arg(figure.mid(1, figure.size() - 2)), figure, font});
        at = end;
    }
    return pieces;
}

// Whether the pieces stand in the area in the order given, the order a sentence written left to right reads them:
// each found whole (see bestTextPlacement) after the one before it, on the same line within `reach` pixels of it or at
// the start of a line below. `before`, when not empty, is the ink of what the first piece follows (a value left of
// the label), which the first piece stands within twice `reach` of (the gap between two labels and a bracket may lie
// between them). Empty when they do; otherwise where each piece was found.
inline QString piecesOutOfReadingOrder(const QImage& picture, const QRect& area,
                                       const std::vector<SentencePiece>& pieces, int reach,
                                       const QRect& before = QRect())
{
    QStringList found;
    QString fault;
    const QString kBefore = QStringLiteral("what the sentence follows");
    QRect previous = before;
    QString previousName = kBefore;
    for (const SentencePiece& piece : pieces) {
        const TextPlacement placement = bestTextPlacement(picture, area, piece.text, piece.font);
        found << QStringLiteral("%1 at %2,%3 %4×%5 (match %6)")
                     .arg(piece.name)
                     .arg(placement.rect.x())
                     .arg(placement.rect.y())
                     .arg(placement.rect.width())
                     .arg(placement.rect.height())
                     .arg(placement.match, 0, 'f', 2);
        if (!fault.isEmpty())
            continue;
        if (placement.match < kShownTextMatch) {
            fault = piece.name + QStringLiteral(" is not shown whole");
        } else if (!previous.isEmpty()) {
            const QRect at = placement.rect;
            const bool sameLine = at.top() < previous.bottom() && previous.top() < at.bottom();
            if (sameLine && at.left() <= previous.right())
                fault = piece.name + QStringLiteral(" stands before ") + previousName;
            else if (sameLine && at.left() - previous.right() > (previousName == kBefore ? 2 * reach : reach))
                fault = piece.name + QStringLiteral(" stands %1 px after ").arg(at.left() - previous.right()) +
                        previousName;
            else if (!sameLine && at.top() < previous.bottom())
                fault = piece.name + QStringLiteral(" stands on a line above ") + previousName;
            else if (!sameLine && at.left() - area.left() > reach)
                fault = piece.name + QStringLiteral(" does not start its line");
        }
        previous = placement.rect;
        previousName = piece.name;
    }
    return fault.isEmpty() ? QString() : fault + QStringLiteral(": ") + found.join(QStringLiteral("; "));
}

} // namespace quorvel::test
