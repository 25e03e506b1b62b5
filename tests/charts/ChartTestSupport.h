#pragma once

#include "CombinedChartView.h"

#include <QApplication>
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

} // namespace quorvel::test
