#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

namespace quorvel {

// A line across the plot at one value of an axis: vertical on the x axis, horizontal on a value axis.
// Its label, when not empty, sits right of the line at the top of the plot (x axis) or just above the
// line at its right end (value axes).
struct ChartLimitLine {
    double limit = 0;
    QColor lineColor = QColor(237, 91, 91);
    double lineWidth = 2.0;
    QList<qreal> dashLengths; // drawn and left out, in points; empty for a solid line
    QString label;
    QColor labelColor = QColor(Qt::black);
    QFont labelFont;

    explicit ChartLimitLine(double limit = 0, QString label = QString()) : limit(limit), label(std::move(label)) {}
};

} // namespace quorvel
