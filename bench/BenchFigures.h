#pragma once
// The figures a benchmark program promises: each one a measured value set against its goal. The programs
// print one line per figure after their runs ("<figure>: <measured> (goal <goal>) holds", or "short" when
// the goal is missed) and, when QUORVEL_BENCH_SUMMARY names a file, append the line to it, so that
// scripts/bench can repeat every figure at the end of its output.
//
// The machines are shared with other work, so a figure follows these rules (interleave() and Figure do it):
// one warm-up run that is not counted, then at least kRepetitions counted runs; the figure is the best run,
// the one least disturbed by other work, and its line prints the median beside it; a ratio of two sizes comes
// from runs of both made in turn, so that both meet the machine alike, and is the ratio of their best runs
// (the ratio of their medians beside it); where one side is much shorter, each of its values is the mean of
// as many runs as make it as long as the other's (meanOf()). A program typically does
//
//     bench::interleave({{"insert/100000", [&] { return bench::secondsOf([&] { ... }); }},
//                        {"insert/1000000", [&] { ... }}});
//     ...
//     bench::reportFigure(QStringLiteral("Insert at position 0, 1,000,000 / 100,000 entries"),
//                         bench::Figure::ratioOf("insert/1000000", "insert/100000"), bench::times,
//                         QStringLiteral("<= 11x"), [](double ratio) { return ratio <= 11; });
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::bench {

// Counted runs of each measurement, after its warm-up run.
constexpr int kRepetitions = 5;

// Every value measured for each named measurement (usually seconds). Absolute figures take the fastest run, the one
// least disturbed by other work on a shared machine, and show the median beside it.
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
        const auto* values = recorded(name);
        return values ? *std::min_element(values->begin(), values->end()) : std::numeric_limits<double>::quiet_NaN();
    }

    // The largest value recorded: the best of a measurement where more is better.
    double largest(const std::string& name) const
    {
        const auto* values = recorded(name);
        return values ? *std::max_element(values->begin(), values->end()) : std::numeric_limits<double>::quiet_NaN();
    }

    double median(const std::string& name) const
    {
        const auto* values = recorded(name);
        if (!values)
            return std::numeric_limits<double>::quiet_NaN();
        std::vector<double> sorted = *values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    // How many values were recorded.
    std::size_t runs(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0 : it->second.size();
    }

private:
    const std::vector<double>* recorded(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        if (it == m_seconds.end() || it->second.empty() || m_failed.count(name))
            return nullptr;
        return &it->second;
    }

    std::map<std::string, std::vector<double>> m_seconds;
    std::set<std::string> m_failed;
};

// The seconds `work` takes.
template <typename Work> double secondsOf(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    std::forward<Work>(work)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One measurement: the name it is recorded under, and one run of it, which returns the value to record
// (seconds, timed by the run itself so that its set-up and its checks stay out), or NaN when its result was
// wrong.
struct Run {
    std::string name;
    std::function<double()> run;
};

// Runs each measurement once to warm up, then `repetitions` rounds of all of them in turn, the first of each
// round alternating, and records what each counted run returns. A measurement whose run gives NaN fails (see
// Timings::fail()) and is not run again. Runs much shorter than the spells in which other work keeps the
// machine busy are best spread out: `pause` seconds between rounds let them meet the machine at different
// moments.
inline void interleave(const std::vector<Run>& runs, int repetitions = kRepetitions, double pause = 0)
{
    auto& timings = Timings::shared();
    const auto runOnce = [&](const Run& measurement, bool counted) {
        if (timings.failed().count(measurement.name))
            return;
        const double value = measurement.run();
        // Every run on its own line, for whoever wonders how much the machine disturbed the figure.
        std::printf("  %s %s: %.6g\n", measurement.name.c_str(), counted ? "run" : "warm-up", value);
        std::fflush(stdout);
        if (std::isnan(value))
            timings.fail(measurement.name);
        else if (counted)
            timings.record(measurement.name, value);
    };
    for (const Run& measurement : runs)
        runOnce(measurement, false);
    for (int round = 0; round < repetitions; ++round) {
        if (pause > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        for (std::size_t k = 0; k < runs.size(); ++k)
            runOnce(runs[round % 2 ? runs.size() - 1 - k : k], true);
    }
}

// One counted value of a short run that stands beside a longer one in a ratio: the mean of `times` runs in a
// row (NaN when any of them gives NaN). Other work disturbs a run in proportion to its length, so the best of
// a run ten times shorter than the other side's comes out cleaner than that side's best and inflates the
// ratio; a sample of as many runs as the sizes differ meets the machine for as long as the other side's.
inline double meanOf(int times, const std::function<double()>& run)
{
    double total = 0;
    for (int k = 0; k < times; ++k)
        total += run();
    return total / times;
}

// One measurement alone: a warm-up run, then `repetitions` counted runs, `pause` seconds apart.
inline void repeat(const std::string& name, const std::function<double()>& run, int repetitions = kRepetitions,
                   double pause = 0)
{
    interleave({{name, run}}, repetitions, pause);
}

// What a summary line shows of a measurement: its best value, its median, how many runs they come from, and
// anything else worth saying (the two bests of a ratio). NaN when a measurement is missing or failed.
struct Figure {
    double best = std::numeric_limits<double>::quiet_NaN();
    double median = std::numeric_limits<double>::quiet_NaN();
    std::size_t runs = 0;
    QString detail;

    // The fastest run and the median, times `scale` (1000 for milliseconds).
    static Figure of(const std::string& name, double scale = 1)
    {
        const auto& timings = Timings::shared();
        return {timings.fastest(name) * scale, timings.median(name) * scale, timings.runs(name), {}};
    }
    // For a value where more is better (a rate recorded as such): the largest run and the median.
    static Figure ofLargest(const std::string& name)
    {
        const auto& timings = Timings::shared();
        return {timings.largest(name), timings.median(name), timings.runs(name), {}};
    }
    // `items` handled per second: by the fastest run, and by the median run.
    static Figure rateOf(const std::string& name, double items)
    {
        const auto& timings = Timings::shared();
        return {items / timings.fastest(name), items / timings.median(name), timings.runs(name), {}};
    }
    // Of two interleaved measurements of seconds: the ratio of their fastest runs, and of their medians.
    static Figure ratioOf(const std::string& numerator, const std::string& denominator)
    {
        const auto& timings = Timings::shared();
        const double top = timings.fastest(numerator);
        const double bottom = timings.fastest(denominator);
        return {top / bottom, timings.median(numerator) / timings.median(denominator),
                std::min(timings.runs(numerator), timings.runs(denominator)),
                QStringLiteral(", bests %1 / %2").arg(seconds(top), seconds(bottom))};
    }

    // Seconds as a person reads them: "0.123 s", "12.3 ms".
    static QString seconds(double value)
    {
        return value < 1 ? QStringLiteral("%1 ms").arg(value * 1000, 0, 'f', 1)
                         : QStringLiteral("%1 s").arg(value, 0, 'f', 2);
    }
};

// Texts of figures: a ratio ("8.5x") and a value with its unit ("85.2 ms").
inline QString times(double ratio)
{
    return QStringLiteral("%1x").arg(ratio, 0, 'f', 2);
}
inline std::function<QString(double)> inUnit(const QString& unit, int decimals)
{
    return [unit, decimals](double value) { return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(unit); };
}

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

// "<figure>: <best> (best of <runs>; median <median><detail>) (goal <goal>) holds", or "short" when the best
// misses the goal. A figure not measured, or failed, prints nothing (reportFailures() speaks for a failure).
inline void reportFigure(const QString& figure, const Figure& value, const std::function<QString(double)>& text,
                         const QString& goal, const std::function<bool(double)>& holds)
{
    reportFigure(figure, value.best,
                 QStringLiteral("%1 (best of %2; median %3%4)")
                     .arg(text(value.best))
                     .arg(value.runs)
                     .arg(text(value.median), value.detail),
                 goal, holds(value.best));
}

// Runs the benchmarks the command line names inside the application's event loop, for work that reaches the
// main thread through its queue, then prints the program's figures (`reportFigures`) and its failures.
inline int runInEventLoop(QCoreApplication& app, int& argc, char** argv, std::function<void()> reportFigures)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTimer::singleShot(0, &app, [&app, reportFigures = std::move(reportFigures)] {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        reportFigures();
        reportFailures();
        app.quit();
    });
    return app.exec();
}

} // namespace quorvel::bench
