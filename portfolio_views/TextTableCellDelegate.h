#pragma once

#include "AttributedText.h"

#include <QStyledItemDelegate>

namespace quorvel {

// Paints the cells of the portfolio tables from their model's roles, the way the application's text cells
// look: the display text in the cell's font, colour and alignment, or, where the model answers
// attributedTextRole, an AttributedText run by run (a symbol in a heavier weight beside its name in the
// regular one, an amount in its sign's colour). The text sits 2 points below the cell's top and 4 above its
// bottom and ends in an ellipsis when it does not fit. On a selected row the highlight's text colour replaces
// every other colour, so gain and loss colours do not fight the highlight. Main thread only.
class TextTableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int attributedTextRole = Qt::UserRole + 1;

    explicit TextTableCellDelegate(QObject* parent = nullptr);

    // What a model answers for a cell whose value (a text, an AttributedText, a number, or nothing) it
    // shows in a text cell: the plain text, the attributed text, right alignment and the monospaced font for
    // numeric columns, the natural alignment and the control font for the others, and the colour of an
    // attributed value that is coloured throughout.
    static QVariant cellData(const QVariant& value, bool isNumeric, int role);
    // Whether cellData reads the value for the role: only the text and its colour do, so a model need not
    // work the value out for the other roles a view asks about.
    static bool needsValue(int role)
    {
        return role == Qt::DisplayRole || role == attributedTextRole || role == Qt::ForegroundRole;
    }

    // The font a run is drawn in over the cell's font. A weight above regular that the font's family has
    // no face for is drawn bold, so that it still stands out.
    static QFont runFont(const QFont& cellFont, const QTextCharFormat& format);
    // Where the text of a cell goes inside the cell's rectangle.
    static QRect textRect(const QRect& cellRect);
    // Draws the text in the area, run by run over the font, cut at the tail with an ellipsis when it does not
    // fit; runs without a colour of their own, or every run when colours are dropped, take the plain colour.
    static void drawText(QPainter& painter, const QRect& area, const AttributedText& text, const QFont& font,
                         const QColor& plainColour, bool dropsColours, Qt::Alignment alignment);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace quorvel
