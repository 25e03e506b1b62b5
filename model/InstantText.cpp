/*
 * Floors to whole seconds (-0.5 s becomes -1 s) and formats in UTC with a literal +0000 offset.
 */
#include "InstantText.h"

#include <cmath>

#include <QDateTime>

namespace quorvel {

QString instantText(Date date)
{
    const auto seconds = static_cast<qint64>(std::floor(date.secondsSince1970));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

} // namespace quorvel
