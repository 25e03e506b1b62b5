#include "TextTableCellDelegate.h"

#include "Formatting.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

namespace quorvel {

namespace {

// Room between the cell's edges and its text, as a text field inside a cell view leaves it.
constexpr int kTopMargin = 2;
constexpr int kBottomMargin = 4;
constexpr int kSideMargin = 4;

// Room a figure keeps on its leading side beyond the side margin, so that it stands clearly apart from the
// previous column's figure: an amount whose currency word comes first (ر.س. in ar_SA, read right to left)
// would otherwise stand as close to that figure as to its own number and read as one run with it.
int leadingFigureGap(const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(QStringLiteral("00"));
}

QFont controlFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(Formatting::controlFontSize());
    return font;
}

AttributedText attributedValue(const QModelIndex& index, const QStyleOptionViewItem& option)
{
    const QVariant attributed = index.data(TextTableCellDelegate::attributedTextRole);
    if (attributed.metaType() == QMetaType::fromType<AttributedText>())
        return attributed.value<AttributedText>();
    QTextCharFormat format;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.canConvert<QBrush>())
        format.setForeground(foreground.value<QBrush>());
    return AttributedText(option.text, format);
}

struct Piece {
    QString text;
    QFont font;
    std::optional<QColor> colour;
    int width = 0;
};

std::vector<Piece> piecesOf(const AttributedText& text, const QFont& cellFont)
{
    std::vector<Piece> pieces;
    for (const AttributedText::Run& run : text.runs()) {
        Piece piece{text.string().mid(run.start, run.length), TextTableCellDelegate::runFont(cellFont, run.format),
                    std::nullopt, 0};
        if (run.format.hasProperty(QTextFormat::ForegroundBrush))
            piece.colour = run.format.foreground().color();
        piece.width = QFontMetrics(piece.font).horizontalAdvance(piece.text);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

} // namespace

TextTableCellDelegate::TextTableCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QVariant TextTableCellDelegate::cellData(const QVariant& value, bool isNumeric, int role)
{
    const bool attributed = value.metaType() == QMetaType::fromType<AttributedText>();
    switch (role) {
    case Qt::DisplayRole:
        if (!value.isValid())
            return {};
        return attributed ? QVariant(value.value<AttributedText>().string()) : QVariant(value.toString());
    case attributedTextRole:
        return attributed ? value : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment(isNumeric ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::FontRole:
        return isNumeric ? Formatting::monospacedFont(QFont::Normal) : controlFont();
    case Qt::ForegroundRole: {
        if (!attributed)
            return {};
        const AttributedText text = value.value<AttributedText>();
        if (text.isEmpty())
            return {};
        const auto colour = text.foregroundAt(0);
        for (int i = 1; i < text.length(); ++i)
            if (text.foregroundAt(i) != colour)
                return {};
        return colour ? QVariant(QBrush(*colour)) : QVariant();
    }
    default:
        return {};
    }
}

QFont TextTableCellDelegate::runFont(const QFont& cellFont, const QTextCharFormat& format)
{
    // Only what the run sets itself: a format's own font would bring the application's family along.
    QFont font = cellFont;
    if (format.hasProperty(QTextFormat::FontFamilies))
        font.setFamilies(format.fontFamilies().toStringList());
    if (format.hasProperty(QTextFormat::FontStyleHint))
        font.setStyleHint(format.fontStyleHint());
    if (format.hasProperty(QTextFormat::FontFixedPitch))
        font.setFixedPitch(format.fontFixedPitch());
    if (format.hasProperty(QTextFormat::FontPointSize))
        font.setPointSizeF(format.fontPointSize());
    if (format.hasProperty(QTextFormat::FontWeight))
        font.setWeight(QFont::Weight(format.fontWeight()));
    if (format.hasProperty(QTextFormat::FontItalic))
        font.setItalic(format.fontItalic());
    // A weight between regular and bold falls back to the regular face in a family without one (its glyphs
    // come out as wide as the regular ones); bold keeps the two apart.
    if (font.weight() > QFont::Normal && font.weight() < QFont::Bold) {
        QFont regular = font;
        regular.setWeight(QFont::Normal);
        const QString sample = QStringLiteral("MWXYZ0123");
        if (QFontMetricsF(font).horizontalAdvance(sample) == QFontMetricsF(regular).horizontalAdvance(sample))
            font.setWeight(QFont::Bold);
    }
    return font;
}

QRect TextTableCellDelegate::textRect(const QRect& cellRect)
{
    return cellRect.adjusted(kSideMargin, kTopMargin, -kSideMargin, -kBottomMargin);
}

void TextTableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const AttributedText text = attributedValue(index, cell);

    // Background, selection and focus as the style draws them, without the text.
    QStyleOptionViewItem background = cell;
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    if (text.isEmpty())
        return;

    const bool selected = cell.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group = !cell.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
                                       : cell.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                   : QPalette::Inactive;
    const QColor plainColour = cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const Qt::Alignment alignment = text.alignment().value_or(cell.displayAlignment);
    QRect area = textRect(cell.rect);
    if (alignment & Qt::AlignRight)
        area.setLeft(area.left() + leadingFigureGap(cell.font));
    painter->save();
    painter->setClipRect(cell.rect);
    drawText(*painter, area, text, cell.font, plainColour, selected, alignment);
    painter->restore();
}

void TextTableCellDelegate::drawText(QPainter& painter, const QRect& area, const AttributedText& text,
                                     const QFont& font, const QColor& plainColour, bool dropsColours,
                                     Qt::Alignment alignment)
{
    std::vector<Piece> pieces = piecesOf(text, font);
    int total = 0;
    for (const Piece& piece : pieces)
        total += piece.width;
    // What does not fit is cut at the tail, where an ellipsis takes the place of the rest.
    if (total > area.width()) {
        int room = area.width();
        std::vector<Piece> shown;
        for (Piece piece : pieces) {
            const QFontMetrics metrics(piece.font);
            if (piece.width + metrics.horizontalAdvance(QChar(0x2026)) <= room) {
                room -= piece.width;
                shown.push_back(std::move(piece));
                continue;
            }
            piece.text = metrics.elidedText(piece.text, Qt::ElideRight, room);
            piece.width = metrics.horizontalAdvance(piece.text);
            if (!piece.text.isEmpty())
                shown.push_back(std::move(piece));
            break;
        }
        pieces = std::move(shown);
        total = 0;
        for (const Piece& piece : pieces)
            total += piece.width;
    }

    int x = area.left();
    if (alignment & Qt::AlignRight)
        x = area.right() + 1 - total;
    else if (alignment & Qt::AlignHCenter)
        x = area.left() + (area.width() - total) / 2;
    int ascent = 0;
    int height = 0;
    for (const Piece& piece : pieces) {
        const QFontMetrics metrics(piece.font);
        ascent = std::max(ascent, metrics.ascent());
        height = std::max(height, metrics.height());
    }
    const int baseline = area.top() + (area.height() - height) / 2 + ascent;
    // Each piece in the direction of its own first letter, as the locale writes it: a Persian or Arabic date
    // ("۱۲ دی ۱۴۰۲") reads right to left, not in the table's left-to-right order, which would put its year first.
    painter.setLayoutDirection(Qt::LayoutDirectionAuto);
    for (const Piece& piece : pieces) {
        painter.setFont(piece.font);
        painter.setPen(!dropsColours && piece.colour ? *piece.colour : plainColour);
        painter.drawText(QPoint(x, baseline), piece.text);
        x += piece.width;
    }
}

QSize TextTableCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    int width = 0;
    int height = QFontMetrics(cell.font).height();
    for (const Piece& piece : piecesOf(attributedValue(index, cell), cell.font)) {
        width += piece.width;
        height = std::max(height, QFontMetrics(piece.font).height());
    }
    const Qt::Alignment alignment = attributedValue(index, cell).alignment().value_or(cell.displayAlignment);
    if (alignment & Qt::AlignRight)
        width += leadingFigureGap(cell.font);
    return QSize(width + 2 * kSideMargin, height + kTopMargin + kBottomMargin);
}

} // namespace quorvel
