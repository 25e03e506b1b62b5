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
#include <set>
#include <string>
#include <vector>

namespace quorvel::bench {

// Every time measured for each named measurement. Absolute figures take the fastest run, the one least
// disturbed by other work on a shared machine; ratios take the median of each side, so that a size measured in
// more runs than another does not gain from its longer tail of lucky ones.
class Timings {
public:
    static Timings& shared()
    {
        static Timings times;
        return times;
    }

    void record(const std::string& name, double seconds) { m_seconds[name].push_back(seconds); }
    // A run whose result was wrong: the measurement gives no figure, whatever times other runs recorded, and
    // reportFailures() says so in the figure's place.
    void fail(const std::string& name) { m_failed.insert(name); }
    const std::set<std::string>& failed() const { return m_failed; }

    // Nothing (NaN) when the measurement was not run.
    double fastest(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        if (it == m_seconds.end() || it->second.empty() || m_failed.count(name))
            return std::numeric_limits<double>::quiet_NaN();
        return *std::min_element(it->second.begin(), it->second.end());
    }

    double median(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        if (it == m_seconds.end() || it->second.empty() || m_failed.count(name))
            return std::numeric_limits<double>::quiet_NaN();
        std::vector<double> sorted = it->second;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> m_seconds;
    std::set<std::string> m_failed;
};

// Prints the line and adds it to the summary file named by QUORVEL_BENCH_SUMMARY, when there is one.
inline void reportLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    const QByteArray path = qgetenv("QUORVEL_BENCH_SUMMARY");
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

// A line for each measurement whose run gave a wrong result: its figure is short.
inline void reportFailures()
{
    for (const std::string& name : Timings::shared().failed())
        reportLine(
            QStringLiteral("%1: a run gave a wrong result, so its figure is short").arg(QString::fromStdString(name)));
}

// Prints the figure's line and adds it to the summary file. A figure whose measurement did not run (NaN)
// prints nothing.
inline void reportFigure(const QString& figure, double measured, const QString& measuredText, const QString& goal,
                         bool holds)
{
    if (measured != measured)
        return;
    reportLine(QStringLiteral("%1: %2 (goal %3) %4")
                   .arg(figure, measuredText, goal, holds ? QStringLiteral("holds") : QStringLiteral("short")));
}

} // namespace quorvel::bench
