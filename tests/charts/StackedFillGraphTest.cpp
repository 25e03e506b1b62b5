#include "StackedFillGraph.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <functional>

namespace quorvel {
namespace {

using Bands = std::vector<std::vector<std::pair<double, double>>>;
using MakeGraph = std::function<QCPGraph*(QCustomPlot&)>;

// A plot of the bands, each a line of `colour` over a half-transparent fill of it down to zero, drawn as the
// value chart draws its stacked bands, grabbed as the window shows it.
QImage drawn(const Bands& bands, const MakeGraph& make, const std::vector<QColor>& colours, double minimum)
{
    QCustomPlot plot;
    plot.resize(420, 300);
    plot.xAxis->setRange(-1, 41);
    plot.yAxis->setRange(minimum, 60);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        QCPGraph* graph = make(plot);
        QVector<double> keys, values;
        for (const auto& [x, y] : bands[i]) {
            keys.append(x);
            values.append(y);
        }
        graph->setData(keys, values, true);
        const QColor colour = colours[i % colours.size()];
        graph->setPen(QPen(colour, 1));
        QColor fill = colour;
        fill.setAlphaF(0.5);
        graph->setBrush(fill);
        graph->setAntialiasedFill(false);
    }
    plot.show();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    return plot.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Running totals of `count` bands over 41 days, as the value chart stacks them: some bands skip days, one
// holding goes negative for a while, and the bottom one (cash) dips below zero.
Bands stackedBands(std::size_t count)
{
    Bands bands(count);
    for (int day = 0; day <= 40; ++day) {
        double total = 4 * std::sin(day / 5.0);
        for (std::size_t band = 0; band < count; ++band) {
            if (band > 0) {
                const double value = band == 3 && day > 10 && day < 20 ? -2.0 : 1.0 + 0.5 * std::cos(day * 0.3 + band);
                if (band % 4 == 2 && day % 7 == 3)
                    continue; // no price that day: no point, the bands above keep the total
                total += value;
            }
            bands[band].emplace_back(day, total);
        }
    }
    return bands;
}

// How far a channel may stray when many blends of 8 bits are done as one.
constexpr int kColourRounding = 3;

struct Difference {
    int largest = 0;        // the largest difference of a channel
    int beyondRounding = 0; // pixels that differ by more than that
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference difference;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            difference.largest = std::max(difference.largest, most);
            if (most > kColourRounding)
                ++difference.beyondRounding;
        }
    return difference;
}

const MakeGraph kPlainGraph = [](QCustomPlot& plot) { return new QCPGraph(plot.xAxis, plot.yAxis); };
const MakeGraph kStackedGraph = [](QCustomPlot& plot) { return new StackedFillGraph(plot.xAxis, plot.yAxis); };

TEST(StackedFillGraph, DrawsTheBandsAsEachFilledAlone)
{
    const QColor blue(0, 122, 255);
    struct Case {
        const char* name;
        std::size_t bands;
        std::vector<QColor> colours;
        double minimum;
    };
    for (const auto& c : std::vector<Case>{
             {"one band", 1, {blue}, 0},
             {"a stack of one colour", 24, {blue}, 0},
             {"a stack running below zero", 24, {blue}, -8},
             {"bands of two colours in turn", 9, {blue, QColor(52, 199, 89)}, -8},
         }) {
        const Bands bands = stackedBands(c.bands);
        const QImage plain = drawn(bands, kPlainGraph, c.colours, c.minimum);
        const QImage stacked = drawn(bands, kStackedGraph, c.colours, c.minimum);
        ASSERT_EQ(plain.size(), stacked.size()) << c.name;
        const Difference difference = compare(plain, stacked);
        // A few pixels on an edge whose position the two round differently; a fill half a pixel off would
        // differ along every edge (hundreds of pixels).
        EXPECT_LE(difference.beyondRounding, 20) << c.name;
        if (c.bands == 1 || c.colours.size() > 1) {
            EXPECT_EQ(difference.largest, 0) << c.name << ": nothing to stack, drawn as QCPGraph draws it";
        }
    }
}

// The shapes of a daily line: a slow walk that drifts and jumps (net deposits), one that swings far every day,
// and a random walk that moves a few pixels a day (a strategy's value).
enum class LineShape { Walk, Swings, Jitter };

// A line without a fill over `points` days (a daily line over decades squeezed into the plot's width), as the
// value chart draws its net-deposits line and the scenario chart its strategies' values.
QImage drawnLine(std::size_t points, LineShape shape, const MakeGraph& make)
{
    QCustomPlot plot;
    plot.resize(420, 300);
    plot.xAxis->setRange(-1, static_cast<double>(points));
    plot.yAxis->setRange(-60, 60);
    QCPGraph* graph = make(plot);
    QVector<double> keys, values;
    double walk = 0;
    double jitter = 0;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(-3, 3);
    for (std::size_t i = 0; i < points; ++i) {
        const double x = static_cast<double>(i);
        walk += 0.4 * std::sin(x * 0.9) + (i % 701 == 0 ? 8 : 0) - (i % 997 == 0 ? 11 : 0);
        jitter += step(random);
        jitter *= 0.98;
        keys.append(x);
        values.append(shape == LineShape::Swings ? 50 * std::sin(x * 0.37) * (i % 3 == 0 ? 1.0 : 0.3)
                      : shape == LineShape::Walk ? walk
                                                 : jitter);
    }
    graph->setData(keys, values, true);
    graph->setPen(QPen(QColor(52, 199, 89), 2.0));
    plot.show();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    return plot.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// How much of the line a picture holds: each pixel's distance from the plot's white, summed.
double ink(const QImage& image)
{
    double total = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            total += (255 - qRed(p)) + (255 - qGreen(p)) + (255 - qBlue(p));
        }
    return total;
}

// The pixels of `a` that differ from `b` beyond rounding with no inked pixel of `b` beside them: where one picture
// has the line and the other has nothing near it.
int strayPixels(const QImage& a, const QImage& b)
{
    const auto inked = [](QRgb p) { return qRed(p) < 250 || qGreen(p) < 250 || qBlue(p) < 250; };
    int stray = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))}) <= kColourRounding)
                continue;
            bool beside = false;
            for (int dy = -1; dy <= 1 && !beside; ++dy)
                for (int dx = -1; dx <= 1 && !beside; ++dx)
                    beside = b.valid(x + dx, y + dy) && inked(b.pixel(x + dx, y + dy));
            stray += beside ? 0 : 1;
        }
    return stray;
}

TEST(StackedFillGraph, DrawsALineWhereItsWholePathDrawsIt)
{
    // Fewer points than pixels: stroked as one path, as QCPGraph strokes it.
    EXPECT_EQ(compare(drawnLine(60, LineShape::Walk, kPlainGraph), drawnLine(60, LineShape::Walk, kStackedGraph))
                  .largest,
              0);

    // More points than pixels, filled as the area the line covers in each column: the same pixels but for the
    // antialiasing at the edges. A line a pixel off would leave pixels with nothing beside them; one a pixel
    // wider, half as much ink again; one whose steep stretches are drawn as thin as its flat ones, a tenth less.
    for (const auto& [shape, points] : {std::pair{LineShape::Walk, 6000}, std::pair{LineShape::Swings, 6000},
                                        std::pair{LineShape::Jitter, 800}, std::pair{LineShape::Jitter, 6000}}) {
        const auto name = testing::Message() << "shape " << static_cast<int>(shape) << ", " << points << " points";
        const QImage plain = drawnLine(static_cast<std::size_t>(points), shape, kPlainGraph);
        const QImage filled = drawnLine(static_cast<std::size_t>(points), shape, kStackedGraph);
        ASSERT_EQ(plain.size(), filled.size());
        EXPECT_EQ(strayPixels(plain, filled), 0) << name;
        EXPECT_EQ(strayPixels(filled, plain), 0) << name;
        EXPECT_NEAR(ink(filled) / ink(plain), 1.0, 0.05) << name;
    }
}

} // namespace
} // namespace quorvel
