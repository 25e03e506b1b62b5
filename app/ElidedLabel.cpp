/*
 * Draws the text cut with a trailing ellipsis to the contents width, recomputed on each paint, and
 * sets the whole text as tooltip only when something was cut.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace quorvel {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Ignored width lets layouts shrink the label below its text, down to the one-ellipsis minimum
    // hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::displayedText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    const QString shown = displayedText();
    // The tooltip follows what the last paint had room for.
    setToolTip(shown == text() ? QString() : text());
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace quorvel
