#pragma once

// Whether a table (or a flat tree) draws its column titles and the texts of its whole columns (dates, amounts)
// whole, as the window shows them: the view is scrolled sideways so that each column shows in full at least
// once, the window is grabbed at each step, and every title and every cell of those columns on screen must
// match its text drawn alone, neither cut nor ended in an ellipsis. Text columns that give way are not read.

#include "RenderCheck.h"
#include "RenderedView.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quorvel::test {

// The pieces of a cell's text and their fonts (see TextPieces); by default the display text in the cell's font.
using CellPieces = std::function<TextPieces(const QModelIndex&)>;

inline TextPieces displayPieces(const QAbstractItemView& view, const QModelIndex& index)
{
    const QVariant font = index.data(Qt::FontRole);
    const QString text = index.data(Qt::DisplayRole).toString().trimmed();
    if (text.isEmpty())
        return {};
    return {{text, font.canConvert<QFont>() ? font.value<QFont>() : view.font()}};
}

// Whether the area shows the text whole: its glyphs are found there, and what is drawn is at least as wide as
// the text drawn alone (an elided text is narrower, since it was cut to fit a narrower room). Extra ink (a sort
// arrow, a selection frame) is allowed.
inline bool showsWholeText(const QImage& picture, const QRect& area, const QString& text, const QFont& font,
                           QString* found)
{
    const double match = textMatch(picture, area, text, font);
    const QRect ink = inkBounds(picture, area);
    const QSize alone = textInkSize(text, font, QColor(strongestInk(picture, area)),
                                    QColor(dominantColour(picture, area & picture.rect())));
    if (found)
        *found = QStringLiteral("match %1, ink %2 px wide, alone %3 px")
                     .arg(match, 0, 'f', 2)
                     .arg(ink.width())
                     .arg(alone.width());
    return match >= kShownTextMatch && ink.width() >= alone.width() - 2;
}

// One line per title or whole-column cell that the window does not show whole. `wholeColumns` are the columns
// whose cells must show whole (by model column); every shown column's title must. Each picture is kept as
// NAME-N.png under QUORVEL_RENDER_DIR.
inline std::vector<std::string> textsCutInColumns(QAbstractItemView* view, QHeaderView* header,
                                                  const std::set<int>& wholeColumns, const QString& name,
                                                  const CellPieces& pieces = {})
{
    std::vector<std::string> faults;
    std::set<int> checked;
    QScrollBar* sideways = view->horizontalScrollBar();
    const QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    // Half a page at a time: every column then shows in full at some step.
    for (int step = sideways->minimum();;
         step = std::min(sideways->maximum(), step + std::max(1, sideways->pageStep() / 2))) {
        sideways->setValue(step);
        const QImage picture = grabWindow(view);
        keepPicture(picture, QStringLiteral("%1-%2").arg(name).arg(step));
        const QRect viewport = view->viewport()->rect();
        for (int column = 0; column < header->count(); ++column) {
            const int left = header->sectionViewportPosition(column);
            const int width = header->sectionSize(column);
            if (header->isSectionHidden(column) || left < 0 || left + width > viewport.width())
                continue;
            checked.insert(column);
            QString found;
            const QString title = model->headerData(column, Qt::Horizontal).toString();
            const QRect titleArea =
                rectInWindow(header->viewport(), QRect(left, 0, width, header->height())).adjusted(3, 2, -3, -2);
            if (!title.isEmpty() && !showsWholeText(picture, titleArea, title, header->font(), &found))
                faults.push_back(QStringLiteral("title \"%1\": %2").arg(title, found).toStdString());
            if (!wholeColumns.count(column))
                continue;
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex index = model->index(row, column, root);
                const QRect cell = view->visualRect(index);
                if (cell.top() < 0 || cell.bottom() > viewport.bottom())
                    continue;
                const QRect area = rectInWindow(view->viewport(), cell).adjusted(1, 1, -1, -1);
                for (const auto& [text, font] : pieces ? pieces(index) : displayPieces(*view, index))
                    if (!showsWholeText(picture, area, text, font, &found))
                        faults.push_back(QStringLiteral("row %1 \"%2\": %3").arg(row).arg(text, found).toStdString());
            }
        }
        if (step >= sideways->maximum())
            break;
    }
    for (int column = 0; column < header->count(); ++column)
        if (!header->isSectionHidden(column) && !checked.count(column))
            faults.push_back(QStringLiteral("column %1 never shows whole").arg(column).toStdString());
    return faults;
}

} // namespace quorvel::test
