#pragma once

#include "CombinedChartView.h"
#include "RenderCheck.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>

namespace quorvel::test {

// Mouse events sent straight to a chart view, at a point in its coordinates.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF point, Qt::MouseButton button = Qt::NoButton)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseMove || type == QEvent::MouseButtonRelease
                                         ? Qt::MouseButtons(Qt::NoButton)
                                         : Qt::MouseButtons(button);
    QMouseEvent event(type, point, widget->mapToGlobal(point), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void moveMouse(QWidget* widget, QPointF point)
{
    sendMouse(widget, QEvent::MouseMove, point);
}

inline void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

inline void doubleClick(QWidget* widget, QPointF point)
{
    sendMouse(widget, QEvent::MouseButtonDblClick, point, Qt::LeftButton);
}

// Whether the window's picture shows the chart's no-data text, each of its lines, where the chart centres it.
inline bool drawsNoDataText(const QImage& picture, const CombinedChartView* chart)
{
    const QString text = chart->noDataText();
    const QRect room = chart->rect().adjusted(4, 4, -4, -4);
    const QRect block = QFontMetrics(chart->font()).boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, text);
    const QRect area = rectInWindow(chart, block.adjusted(-3, -3, 3, 3));
    for (const QString& line : text.split(u'\n'))
        if (textMatch(picture, area, line, chart->font()) < kShownTextMatch)
            return false;
    return !text.isEmpty();
}

} // namespace quorvel::test
