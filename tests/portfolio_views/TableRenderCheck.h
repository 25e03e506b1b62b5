#pragma once

#include "RenderCheck.h"
#include "TextTableCellDelegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTableView>

#include <string>
#include <vector>

namespace quorvel::test {

// The pieces of a cell's text as its delegate draws them: each run of an attributed value in its own font,
// or the whole display text in the cell's font. Blank-only pieces and the " · " between a code and its name
// are left out (they hold no glyph worth finding).
inline TextPieces attributedPieces(const AttributedText& text, const QFont& font)
{
    TextPieces pieces;
    for (const AttributedText::Run& run : text.runs()) {
        QString part = text.string().mid(run.start, run.length);
        part.remove(QStringLiteral(" · "));
        if (!part.trimmed().isEmpty())
            pieces.emplace_back(part.trimmed(), TextTableCellDelegate::runFont(font, run.format));
    }
    return pieces;
}

inline TextPieces cellTextPieces(const QTableView& table, const QModelIndex& index)
{
    const QVariant fontValue = index.data(Qt::FontRole);
    const QFont cellFont = fontValue.canConvert<QFont>() ? fontValue.value<QFont>() : table.font();
    TextPieces pieces;
    const QVariant attributed = index.data(TextTableCellDelegate::attributedTextRole);
    if (attributed.metaType() == QMetaType::fromType<AttributedText>())
        return attributedPieces(attributed.value<AttributedText>(), cellFont);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.trimmed().isEmpty())
        pieces.emplace_back(text, cellFont);
    return pieces;
}

// Every shown cell of the table, in the window's picture, shows the pieces of its text, each as the same
// text drawn by itself in its font; an empty cell shows no ink. Gives one line per cell that does not.
inline std::vector<std::string> cellsNotShowingTheirText(const QImage& picture, const QTableView& table)
{
    std::vector<std::string> faults;
    const QAbstractItemModel* model = table.model();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
            if (table.isColumnHidden(column))
                continue;
            const QModelIndex index = model->index(row, column);
            const QRect cell = cellRectInWindow(&table, index);
            const QString where = QStringLiteral("row %1 column %2 ").arg(row).arg(column);
            const auto pieces = cellTextPieces(table, index);
            if (pieces.empty() && inkCount(picture, cell) > 0)
                faults.push_back((where + QStringLiteral("should be empty")).toStdString());
            for (const auto& [text, font] : pieces)
                if (const double match = textMatch(picture, cell, text, font); match < kShownTextMatch)
                    faults.push_back((where + QStringLiteral("lacks \"%1\" (match %2)").arg(text).arg(match, 0, 'f', 2))
                                         .toStdString());
        }
    return faults;
}

// The pieces a combo box whose current item has an attributed title shows on its face; nothing for any other
// control (for controlsNotShowingTheirText).
inline std::optional<TextPieces> attributedComboPieces(QWidget* widget)
{
    const auto* box = qobject_cast<QComboBox*>(widget);
    if (!box)
        return std::nullopt;
    const QVariant title = box->currentData(TextTableCellDelegate::attributedTextRole);
    if (title.metaType() != QMetaType::fromType<AttributedText>())
        return std::nullopt;
    return attributedPieces(title.value<AttributedText>(), box->font());
}

} // namespace quorvel::test
