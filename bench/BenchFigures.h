#pragma once
// The figures a benchmark program promises: each one a measured value set against its goal. The programs
// print one line per figure after their runs ("<figure>: <measured> (goal <goal>) holds", or "short" when
// the goal is missed) and, when QUORVEL_BENCH_SUMMARY names a file, append the line to it, so that
// scripts/bench can repeat every figure at the end of its output.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace quorvel::bench {

// The fastest time seen for each named measurement: on a shared machine the fastest run is the one least
// disturbed by other work.
class FastestTimes {
public:
    static FastestTimes& shared()
    {
        static FastestTimes times;
        return times;
    }

    void record(const std::string& name, double seconds)
    {
        auto [it, added] = m_seconds.try_emplace(name, seconds);
        if (!added)
            it->second = std::min(it->second, seconds);
    }

    // Nothing (NaN) when the measurement was not run.
    double seconds(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

// Prints the figure's line and adds it to the summary file. A figure whose measurement did not run (NaN)
// prints nothing.
inline void reportFigure(const QString& figure, double measured, const QString& measuredText, const QString& goal,
                         bool holds)
{
    if (measured != measured)
        return;
    const QString line =
        QStringLiteral("%1: %2 (goal %3) %4")
            .arg(figure, measuredText, goal, holds ? QStringLiteral("holds") : QStringLiteral("short"));
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    const QByteArray path = qgetenv("QUORVEL_BENCH_SUMMARY");
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace quorvel::bench
