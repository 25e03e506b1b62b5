#pragma once

// Looking at what a view really draws: the whole window is grabbed the way it shows on screen (RenderCheck's
// grabWindow), and parts of the picture are compared with texts drawn by themselves. A text counts as drawn
// in an area when the ink found there has the size of the text's own ink (so a missing, cut or elided text
// fails); unlike RenderCheck's glyph match, the size holds for faint axis labels and bold runs alike.

#include "RenderCheck.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include <cstdlib>
#include <map>
#include <optional>

namespace quorvel::test {

// The widget's whole window as the screen shows it (see grabWindow), after pending layout and paint events.
// Saved as NAME.png in the folder named by QUORVEL_RENDER_DIR when that is set, for people to look at.
inline QImage renderWindow(QWidget* widget, const QString& name = QString())
{
    const QImage image = grabWindow(widget);
    if (const char* folder = std::getenv("QUORVEL_RENDER_DIR"); folder && !name.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        image.save(QDir(QString::fromLocal8Bit(folder)).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// A rectangle of the widget in the coordinates of its window's picture.
inline QRect inWindow(const QWidget* widget, const QRect& rect)
{
    return QRect(widget->mapTo(widget->window(), rect.topLeft()), rect.size());
}

inline QRect inWindow(const QWidget* widget)
{
    return inWindow(widget, widget->rect());
}

inline int summedColourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The most frequent colour of the area: its background.
inline QRgb dominantColour(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int bestCount = -1;
    for (const auto& [colour, count] : counts)
        if (count > bestCount) {
            best = colour;
            bestCount = count;
        }
    return best;
}

// The bounding box of what differs clearly from the area's background; empty when nothing does.
inline QRect inkBounds(const QImage& image, const QRect& area, int threshold = 150)
{
    const QRect clipped = area & image.rect();
    const QRgb background = dominantColour(image, clipped);
    QRect bounds;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (summedColourDistance(image.pixel(x, y), background) > threshold)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The pixels of the area in clearly the given colour.
inline int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 60)
{
    const QRect clipped = area & image.rect();
    int count = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (summedColourDistance(image.pixel(x, y), colour.rgb()) <= tolerance)
                ++count;
    return count;
}

// The ink of the text drawn by itself in the font, in the colour on the background.
inline QSize textInkSize(const QString& text, const QFont& font, const QColor& colour = Qt::black,
                         const QColor& background = Qt::white)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() + 20, QImage::Format_RGB32);
    image.fill(background);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QPoint(10, 10 + metrics.ascent()), text);
    }
    return inkBounds(image, image.rect()).size();
}

// The colour of the area farthest from its background: the colour its text is drawn in.
inline QRgb strongestInk(const QImage& image, const QRect& area)
{
    const QRect clipped = area & image.rect();
    const QRgb background = dominantColour(image, clipped);
    QRgb strongest = background;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (summedColourDistance(image.pixel(x, y), background) > summedColourDistance(strongest, background))
                strongest = image.pixel(x, y);
    return strongest;
}

// Whether the area shows the text whole: its ink is as wide as the text's own, give or take a pixel or two
// of rendering. Reports what it found in `found` for failure messages. The text is drawn alone in `colour`
// where the caller knows it, else in the area's strongest ink: a light text whose thin strokes never cover a
// whole pixel shows no pixel of its own colour, and drawn alone in a lighter one it loses more of its edges
// to the ink threshold than the picture does.
inline bool showsText(const QImage& image, const QRect& area, const QString& text, const QFont& font,
                      QString* found = nullptr, std::optional<QColor> colour = std::nullopt)
{
    const QRect ink = inkBounds(image, area);
    // Drawn alone in the colours the area shows, so that light text loses its faint edges alike.
    const QSize expected = textInkSize(text, font, colour.value_or(QColor(strongestInk(image, area))),
                                       QColor(dominantColour(image, area & image.rect())));
    if (found)
        *found = QStringLiteral("ink %1×%2 at %3,%4 in area %5,%6 %7×%8; \"%9\" alone %10×%11")
                     .arg(ink.width())
                     .arg(ink.height())
                     .arg(ink.x())
                     .arg(ink.y())
                     .arg(area.x())
                     .arg(area.y())
                     .arg(area.width())
                     .arg(area.height())
                     .arg(text)
                     .arg(expected.width())
                     .arg(expected.height());
    return !ink.isEmpty() && std::abs(ink.width() - expected.width()) <= 3 &&
           std::abs(ink.height() - expected.height()) <= 3;
}

} // namespace quorvel::test
