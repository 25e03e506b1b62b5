#pragma once

// Checks of what a view draws, made on the picture of its whole window as the screen shows it (the window's
// backing store), not on a fresh rendering of one widget: a table cell that only a rendering of its viewport
// shows is blank on screen, and these checks see it blank too. For suites that run under a QApplication.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

// Shows the widget's window (resized first when a size is given), lets every pending paint run and returns
// the window's picture as the screen has it.
inline QImage grabWindow(QWidget* widget, QSize size = QSize())
{
    QWidget* window = widget->window();
    if (size.isValid())
        window->resize(size);
    if (!window->isVisible()) {
        window->show();
        (void)QTest::qWaitForWindowExposed(window);
    }
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    window->repaint();
    QCoreApplication::processEvents();
    QImage picture = window->screen()->grabWindow(window->winId()).toImage();
    return picture.convertToFormat(QImage::Format_RGB32);
}

// A rectangle of the widget's own coordinates in its window's picture.
inline QRect rectInWindow(const QWidget* widget, const QRect& rect)
{
    return QRect(widget->mapTo(widget->window(), rect.topLeft()), rect.size());
}

// A cell of an item view in its window's picture, cut to the part of the viewport that shows.
inline QRect cellRectInWindow(const QAbstractItemView* view, const QModelIndex& index)
{
    const QRect cell = view->visualRect(index).intersected(view->viewport()->rect());
    return rectInWindow(view->viewport(), cell);
}

// Saves a picture under $QUORVEL_RENDER_DIR (when set), so that people can look at what a test saw.
inline void keepPicture(const QImage& picture, const QString& name)
{
    const QByteArray dir = qgetenv("QUORVEL_RENDER_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    picture.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
}

inline int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The most common colour of an area: its background.
inline QRgb backgroundOf(const QImage& picture, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) & 0xffffff];
    QRgb best = 0xffffff;
    int most = -1;
    for (const auto& [colour, count] : counts)
        if (count > most)
            std::tie(best, most) = std::tie(colour, count);
    return best;
}

// Ink: the pixels of an area that stand out from the background of their line (the line's most common
// colour, so that a button's gradient is no ink), one row of flags per line.
struct InkMask {
    int width = 0;
    int height = 0;
    std::vector<char> ink;
    bool at(int x, int y) const { return ink[size_t(y * width + x)] != 0; }
    int count() const { return int(std::count(ink.begin(), ink.end(), 1)); }
};

inline constexpr int kInkThreshold = 70;
// A line's background is read this far beyond the area on either side too: a text as wide as its area (a dash
// in a label fitted to it) would otherwise be its own line's most common colour, and no ink.
inline constexpr int kBackgroundReach = 4;
// How well a text must match (see textMatch) to count as shown: thin glyphs such as a dash lose some agreement
// to their placement at a fraction of a pixel.
inline constexpr double kShownTextMatch = 0.65;

// With an ink colour, the pixels near that colour count instead (text on a background of several colours).
inline InkMask inkOf(const QImage& picture, const QRect& area, std::optional<QColor> inkColour = std::nullopt)
{
    const QRect inside = area.intersected(picture.rect());
    InkMask mask{inside.width(), inside.height(), std::vector<char>(size_t(inside.width() * inside.height()), 0)};
    std::vector<int> distances(mask.ink.size(), 0);
    int strongest = 0;
    for (int y = 0; y < inside.height(); ++y) {
        const QRgb background = inkColour
                                    ? inkColour->rgb()
                                    : backgroundOf(picture, QRect(inside.left() - kBackgroundReach, inside.top() + y,
                                                                  inside.width() + 2 * kBackgroundReach, 1));
        for (int x = 0; x < inside.width(); ++x) {
            const int distance = colourDistance(picture.pixel(inside.left() + x, inside.top() + y), background);
            // With an ink colour, nearness to it is what counts.
            distances[size_t(y * mask.width + x)] = inkColour ? 255 - distance : distance;
            strongest = std::max(strongest, distances[size_t(y * mask.width + x)]);
        }
    }
    // Faint text (grey on white) is ink where it covers as much of a pixel as black text must.
    const int threshold = std::min(kInkThreshold, strongest * kInkThreshold / 255);
    for (size_t i = 0; i < distances.size(); ++i)
        mask.ink[i] = distances[i] > threshold;
    return mask;
}

// How many pixels of an area are ink; 0 for a blank area.
inline int inkCount(const QImage& picture, const QRect& area)
{
    return inkOf(picture, area).count();
}

// The text drawn by itself in black on white in the font, cut to its ink.
inline InkMask textStamp(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(4, 4 + metrics.ascent(), text);
    }
    const InkMask all = inkOf(image, image.rect());
    int left = all.width, right = -1, top = all.height, bottom = -1;
    for (int y = 0; y < all.height; ++y)
        for (int x = 0; x < all.width; ++x)
            if (all.at(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    InkMask cut{right - left + 1, bottom - top + 1, {}};
    cut.ink.resize(size_t(cut.width * cut.height));
    for (int y = 0; y < cut.height; ++y)
        for (int x = 0; x < cut.width; ++x)
            cut.ink[size_t(y * cut.width + x)] = all.at(left + x, top + y);
    return cut;
}

// Where the text, drawn by itself in the font, best matches the ink of the area, and how well: the share of the ink
// of both that the other has too, within a pixel sideways so that glyphs placed at a fraction of a pixel still agree
// (1 for the same drawing, near 0 for a blank area, low for a clipped text or other glyphs). An area smaller than the
// text matches nothing (an empty rectangle). The rectangle is the stamp's, in the picture's coordinates.
struct TextPlacement {
    double match = 0;
    QRect rect;
};

inline TextPlacement bestTextPlacement(const QImage& picture, const QRect& area, const QString& text, const QFont& font,
                                       std::optional<QColor> inkColour = std::nullopt)
{
    const InkMask stamp = textStamp(text, font);
    const InkMask ink = inkOf(picture, area, inkColour);
    if (stamp.width == 0 || stamp.width > ink.width || stamp.height > ink.height)
        return {};
    const QPoint origin = area.intersected(picture.rect()).topLeft();
    TextPlacement best;
    for (int dy = 0; dy + stamp.height <= ink.height; ++dy)
        for (int dx = 0; dx + stamp.width <= ink.width; ++dx) {
            const auto stampNear = [&](int x, int y) {
                return stamp.at(x, y) || (x > 0 && stamp.at(x - 1, y)) || (x + 1 < stamp.width && stamp.at(x + 1, y));
            };
            const auto inkNear = [&](int x, int y) {
                return ink.at(x, y) || (x > 0 && ink.at(x - 1, y)) || (x + 1 < ink.width && ink.at(x + 1, y));
            };
            int found = 0, total = 0;
            for (int y = 0; y < stamp.height; ++y)
                for (int x = 0; x < stamp.width; ++x) {
                    if (stamp.at(x, y))
                        ++total, found += inkNear(dx + x, dy + y);
                    if (ink.at(dx + x, dy + y))
                        ++total, found += stampNear(x, y);
                }
            if (total > 0 && double(found) / total > best.match)
                best = {double(found) / total, QRect(origin + QPoint(dx, dy), QSize(stamp.width, stamp.height))};
        }
    return best;
}

// How well the text, drawn by itself in the font, matches the ink of the area at its best placement (see
// bestTextPlacement).
inline double textMatch(const QImage& picture, const QRect& area, const QString& text, const QFont& font,
                        std::optional<QColor> inkColour = std::nullopt)
{
    return bestTextPlacement(picture, area, text, font, inkColour).match;
}

// Whether the area shows the text in the font (see textMatch).
inline bool showsText(const QImage& picture, const QRect& area, const QString& text, const QFont& font,
                      std::optional<QColor> inkColour = std::nullopt)
{
    return textMatch(picture, area, text, font, inkColour) >= kShownTextMatch;
}

// The share of the area's pixels within a tolerance of the colour.
inline double colourShare(const QImage& picture, const QRect& area, const QColor& colour, int tolerance = 24)
{
    const QRect inside = area.intersected(picture.rect());
    if (inside.isEmpty())
        return 0;
    int near = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            near += colourDistance(picture.pixel(x, y), colour.rgb()) <= tolerance;
    return double(near) / (inside.width() * inside.height());
}

// A text a control shows and the font it is drawn in.
using TextPieces = std::vector<std::pair<QString, QFont>>;

// What a visible control of the tree shows as text: a plain one-line label, a line edit (date and number
// fields included), a button, a combo box's current item. Controls of other kinds, rich-text or wrapped
// labels and empty texts are left out. `custom` may answer for a control drawn its own way (nothing: ask
// the default).
inline std::vector<std::pair<QWidget*, TextPieces>>
shownControlTexts(QWidget* root, const std::function<std::optional<TextPieces>(QWidget*)>& custom = {})
{
    std::vector<std::pair<QWidget*, TextPieces>> shown;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root->window()) || !widget->isVisible())
            continue;
        if (custom)
            if (auto pieces = custom(widget)) {
                shown.emplace_back(widget, std::move(*pieces));
                continue;
            }
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->wordWrap() || label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())) ||
                label->text().contains(u'\n'))
                continue;
            text = label->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            text = edit->echoMode() == QLineEdit::Normal ? edit->text() : QString();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text().remove(u'&');
        } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
            if (!box->isEditable())
                text = box->currentText();
        }
        if (!text.trimmed().isEmpty())
            shown.push_back({widget, {{text.trimmed(), widget->font()}}});
    }
    return shown;
}

// The lines a word-wrapped plain label breaks its text into at its width, each in the label's font: an answer for
// shownControlTexts' `custom`, which leaves such labels out.
inline TextPieces wrappedLabelLines(const QLabel* label)
{
    TextPieces lines;
    const QString text = label->text();
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width() - 2 * label->margin());
        const QString piece = text.mid(line.textStart(), line.textLength()).trimmed();
        if (!piece.isEmpty())
            lines.push_back({piece, label->font()});
    }
    layout.endLayout();
    return lines;
}

// Every control of the tree that shows a text (see shownControlTexts) shows it whole in the window's
// picture, each piece as the same text drawn by itself in its font. Gives one line per control that does not.
inline std::vector<std::string>
controlsNotShowingTheirText(const QImage& picture, QWidget* root,
                            const std::function<std::optional<TextPieces>(QWidget*)>& custom = {})
{
    std::vector<std::string> faults;
    for (const auto& [widget, pieces] : shownControlTexts(root, custom)) {
        const QRect area = rectInWindow(widget, widget->rect());
        for (const auto& [text, font] : pieces)
            if (const double match = textMatch(picture, area, text, font); match < kShownTextMatch)
                faults.push_back(
                    QStringLiteral("%1 \"%2\" lacks \"%3\" (match %4)")
                        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text)
                        .arg(match, 0, 'f', 2)
                        .toStdString());
    }
    return faults;
}

} // namespace quorvel::test
