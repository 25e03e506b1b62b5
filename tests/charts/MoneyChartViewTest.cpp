/*
 * Tests the money chart view. Its money axis renderer scales and formats currency labels and
 * chooses the label step. Its percentage axis renderer labels each value as a change from the
 * opening value. The view itself derives the trend colour, adds the opening value and date limit
 * lines, and clears them. The early tests drive the renderers and the add-line methods directly.
 * The later ones set data on the combined chart, replot, and read the tick labels the plot
 * produced; the last one also renders the window under a scoped locale and checks the labels'
 * pixels.
 */
#include "MoneyChartView.h"

#include "../import_export/ScopedLocale.h"
#include "AppDelegate.h"
#include "EquityTestSupport.h"
#include "FigureRuns.h"
#include "Formatting.h"
#include "LineChartDataSet.h"
#include "RenderedView.h"

#include <QFontMetrics>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Builds an instant from New York wall-clock components, making a new calendar on each call. The
// dereference assumes the components name a real time in that zone.
Date newYorkDate(int year, int month, int day, int hour = 0)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    return *Calendar(QStringLiteral("America/New_York")).date(components);
}

// Collects each limit line's label in the chart's order, so a whole set of lines can be compared
// in one expectation.
std::vector<QString> labels(const std::vector<ChartLimitLine>& lines)
{
    std::vector<QString> texts;
    for (const auto& line : lines)
        texts.push_back(line.label);
    return texts;
}

// Each case computes the axis from its own range before formatting, so the scale follows the
// maximum. Up to 999.99, labels stay in dollars and cents with a 0.01 step. A maximum of 1,000
// already turns 500 into "$0.5K" with a step of 100. The range -5,000,000 to 500 keeps full cents
// because its maximum is only 500. Negative values are bracketed, and zero reads "0" with no
// currency sign.
TEST(MoneyAxisRenderer, ScalesLabelsByTheAxisMaximum)
{
    MoneyChartView view;
    view.setCurrency(Currency::USD());
    view.setCurrency(Currency::USD()); // a second assignment must not double the suffixes
    auto renderer = view.moneyAxisRenderer();
    ASSERT_TRUE(renderer);
    struct Case {
        double minimum, maximum, value;
        const char* text;
        double granularity;
    };
    for (const auto& c : std::vector<Case>{
             {0, 2'500'000, 1'500'000, "$1.5M", 100'000},
             {0, 800, 250, "$250.00", 0.01},
             {0, 1'000, 500, "$0.5K", 100},
             {0, 999.99, 250, "$250.00", 0.01},
             {-5'000'000, 500, -1'000'000, "($1,000,000.00)", 0.01},
             {0, 2'500, 0, "0", 100},
             {0, 2'500, -1'500, "($1.5K)", 100},
             {0, 3e9, 2e9, "$2.0B", 1e8},
             {0, 3e12, 2e12, "$2.0T", 1e11},
         }) {
        renderer->computeAxis(c.minimum, c.maximum);
        renderer->computeAxis(c.minimum, c.maximum); // letters never pile up
        EXPECT_EQ(renderer->stringForValue(c.value, renderer->axis()), c.text) << c.minimum << "…" << c.maximum;
        // The step is one tenth of the scale's unit, matching the single decimal shown: 100,000
        // under millions, 1e8 under billions, 1e11 under trillions.
        EXPECT_DOUBLE_EQ(renderer->axis().granularity(), c.granularity) << c.maximum;
    }
    // After two setCurrency calls and doubled computeAxis calls, nothing follows a positive label
    // and only the closing bracket follows a negative one.
    EXPECT_EQ(renderer->positiveSuffix(), "");
    EXPECT_EQ(renderer->negativeSuffix(), ")");
}

TEST(MoneyAxisRenderer, NoLabelStepIsFinerThanTheShownDigits)
{
    MoneyChartView view;
    view.setCurrency(Currency::USD());
    auto renderer = view.moneyAxisRenderer();
    // A range of three cents gets an entry at each cent and none in between.
    renderer->computeAxis(0, 0.03);
    EXPECT_EQ(renderer->axis().entries(), (std::vector<double>{0, 0.01, 0.02, 0.03}));
    // Up to 1,200 the labels read in thousands with one decimal, where 0.1K is 100, so every entry
    // must be a multiple of 100.
    renderer->computeAxis(0, 1'200);
    for (double entry : renderer->axis().entries())
        EXPECT_DOUBLE_EQ(std::fmod(entry, 100), 0) << entry;
}

TEST(MoneyAxisRenderer, KeepsChoosingTheStepUnderAFormatterTheCallerInstalled)
{
    // Writes the raw number. It stands for any formatter a caller sets on the left axis.
    struct Plain : AxisValueFormatter {
        QString stringForValue(double value, const ChartAxis&) override { return QString::number(value); }
    };
    MoneyChartView view;
    ChartAxis& left = view.barLineChart()->leftAxis();
    left.setValueFormatter(std::make_shared<Plain>());
    // The step still follows the money scale for a 2.5 million maximum, while the label text comes
    // from the installed formatter.
    left.computeAxis(0, 2'500'000);
    EXPECT_EQ(left.granularity(), 100'000);
    EXPECT_EQ(left.labelText(1'500'000), "1.5e+06");
}

// The shown digits follow the range. From 95 to 108 there is one decimal, so 102.5 against an
// opening of 100 reads "+2.5%". From 80 to 130 percents are whole, so 120 reads "+20%". The value
// 99.94 is a change of -0.06% and rounds to "-0.1%". The value 99.7 over the wider range rounds to
// zero and reads "+0%".
TEST(PercentageAxisRenderer, ShowsTheChangeFromTheOpeningValue)
{
    MoneyChartView view;
    auto renderer = view.percentageAxisRenderer();
    ASSERT_TRUE(renderer);
    struct Case {
        std::optional<double> opening;
        double minimum, maximum, value;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{
             {100, 95, 108, 102.5, "+2.5%"},
             {100, 95, 108, 95, "-5.0%"},
             {100, 80, 130, 120, "+20%"},
             {100, 80, 130, 80, "-20%"},
             // A change the digits shown round to nothing is no change, never a negative zero.
             {100, 95, 108, 99.99, "+0.0%"},
             {100.05, 95, 108, 100.05 * (1 - 1e-15), "+0.0%"},
             {100, 95, 108, 99.94, "-0.1%"},
             {100, 80, 130, 99.7, "+0%"},
             {100, 80, 130, 99.4, "-1%"},
             {std::nullopt, 80, 130, 120, "+0%"},
             {std::nullopt, 0, 130, 0, "+0%"},
             // A change from nothing has no percentage: no label rather than "NaN" or infinity.
             {0, 0, 130, 0, ""},
             {0, 0, 130, 50, ""},
         }) {
        // The opening is set on the view, not on the renderer. The renderer still reflects it,
        // because it reads the view's value when it formats.
        view.setPrescribedOpeningValue(c.opening);
        renderer->computeAxis(c.minimum, c.maximum);
        EXPECT_EQ(renderer->stringForValue(c.value, renderer->axis()), c.text) << c.value;
    }
}

// The renderer is shared and outlives the view's scope. Afterwards its opening-value getter gives
// nullopt instead of the 100 the view held.
TEST(PercentageAxisRenderer, ForgetsTheOpeningValueOnceTheViewIsGone)
{
    std::shared_ptr<PercentageAxisRenderer> renderer;
    {
        MoneyChartView view;
        view.setPrescribedOpeningValue(100);
        renderer = view.percentageAxisRenderer();
        // openingValue returns a callable, so the value is looked up at each call rather than
        // fixed when the renderer was obtained.
        EXPECT_EQ(renderer->openingValue()(), 100);
    }
    EXPECT_EQ(renderer->openingValue()(), std::nullopt);
}

// With no data and nothing prescribed, the trend colour is black. Entries 10 then 8 give an
// opening of 10 and a closing of 8, which is a loss.
TEST(MoneyChartView, OpeningAndClosingFallBackToTheInteractiveSetAndDecideTheTrend)
{
    MoneyChartView view;
    EXPECT_EQ(view.trendColor(), QColor(Qt::black));
    auto line = std::make_shared<LineChartDataSet>();
    line->replaceEntries({{0, 10}, {1, 8}});
    view.setInteractiveDataSet(line);
    EXPECT_EQ(view.openingValue(), 10);
    EXPECT_EQ(view.closingValue(), 8);
    EXPECT_EQ(view.trendColor(), Formatting::lossColor());

    // A prescribed closing overrides the data set's last value. Here it equals the opening of 10,
    // which counts as a gain.
    view.setPrescribedClosingValue(10);
    EXPECT_EQ(view.trendColor(), Formatting::gainColor()) << "closing where it opened is a gain";
    // A prescribed opening of 12 above the closing of 10 turns the trend back to a loss.
    view.setPrescribedOpeningValue(12);
    EXPECT_EQ(view.trendColor(), Formatting::lossColor());
}

// A width of 300 still counts as narrow, with a half-point line and 2/1 dashes. A width of 301
// gets the one-point line with 7/5 dashes.
TEST(MoneyChartView, OpeningLineIsThinOnNarrowCharts)
{
    struct Case {
        int width;
        double lineWidth;
        QList<qreal> dashes;
    };
    for (const auto& c : std::vector<Case>{{300, 0.5, {2, 1}}, {301, 1.0, {7, 5}}}) {
        MoneyChartView view;
        view.resize(c.width, 200);
        // Called before any opening value exists, the method adds no line.
        view.addOpeningValueLimitLine();
        EXPECT_TRUE(view.barLineChart()->leftAxis().limitLines().empty()) << "no opening value, no line";

        view.setPrescribedOpeningValue(50);
        view.setPrescribedClosingValue(40);
        view.addOpeningValueLimitLine();
        const auto& lines = view.barLineChart()->leftAxis().limitLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].limit, 50);
        // The line takes the trend colour: an opening of 50 above a closing of 40 is a loss.
        EXPECT_EQ(lines[0].lineColor, Formatting::lossColor());
        EXPECT_EQ(lines[0].lineWidth, c.lineWidth) << c.width;
        EXPECT_EQ(lines[0].dashLengths, c.dashes) << c.width;
        EXPECT_TRUE(lines[0].label.isEmpty());
    }
}

// Lines go where the unit that suits the range's length changes: days for two days, months for
// forty days, years for fourteen months. Hourly points from 10:00 on 4 March reach midnight at
// indices 14 and 38. Daily points from 10 March reach 1 April at index 22. Monthly points from
// June 2023 reach January 2024 at index 7. The first line always sits at index 0. A range under an
// hour, or no points at all, gives no lines.
TEST(MoneyChartView, DateLinesMarkWhereTheUnitChanges)
{
    const Calendar newYork(QStringLiteral("America/New_York"));
    // Point i has x equal to i and an instant i hours after the start, so a line's position reads
    // as hours elapsed.
    const auto hourly = [](Date from, int count) {
        std::vector<std::pair<double, Date>> points;
        for (int i = 0; i < count; ++i)
            points.emplace_back(i, from.addingSeconds(i * 3600.0));
        return points;
    };
    // Steps by calendar days in New York rather than by fixed 24-hour spans. The monthly lambda
    // below does the same with calendar months.
    const auto daily = [&](Date from, int count) {
        std::vector<std::pair<double, Date>> points;
        for (int i = 0; i < count; ++i) {
            DateComponents day;
            day.day = i;
            points.emplace_back(i, *newYork.adding(day, from));
        }
        return points;
    };
    const auto monthly = [&](Date from, int count) {
        std::vector<std::pair<double, Date>> points;
        for (int i = 0; i < count; ++i) {
            DateComponents month;
            month.month = i;
            points.emplace_back(i, *newYork.adding(month, from));
        }
        return points;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<double, Date>> points;
        DateRange range;
        std::vector<QString> labels;
        std::vector<double> positions;
    };
    const Date march4 = newYorkDate(2024, 3, 4, 10);
    const Date march10 = newYorkDate(2024, 3, 10);
    const Date june2023 = newYorkDate(2023, 6, 1);
    for (const auto& c : std::vector<Case>{
             {"two days, hourly",
              hourly(march4, 48),
              {march4, march4.addingSeconds(48 * 3600.0)},
              {"Mar 04", "Mar 05", "Mar 06"},
              {0, 14, 38}},
             {"40 days, daily", daily(march10, 40), {march10, newYorkDate(2024, 4, 19)}, {"Mar", "Apr"}, {0, 22}},
             {"14 months, monthly",
              monthly(june2023, 14),
              {june2023, newYorkDate(2024, 8, 1)},
              {"2023", "2024"},
              {0, 7}},
             {"under an hour", hourly(march4, 1), {march4, march4.addingSeconds(59 * 60.0)}, {}, {}},
             {"no points", {}, {march4, march4.addingSeconds(48 * 3600.0)}, {}, {}},
         }) {
        MoneyChartView view;
        view.addDateLimitLines(c.points, c.range, newYork);
        const auto& lines = view.barLineChart()->chartXAxis().limitLines();
        EXPECT_EQ(labels(lines), c.labels) << c.name;
        std::vector<double> positions;
        for (const auto& line : lines)
            positions.push_back(line.limit);
        EXPECT_EQ(positions, c.positions) << c.name;
        if (!lines.empty()) {
            // The first line's colour is fully transparent, so only its label shows. The last
            // line's colour, dashes and label colour are then checked.
            EXPECT_EQ(lines.front().lineColor.alpha(), 0) << "the first line shows only its label";
            EXPECT_EQ(lines.back().lineColor, QColor(237, 91, 91)) << c.name;
            EXPECT_EQ(lines.back().dashLengths, (QList<qreal>{1, 2}));
            EXPECT_EQ(lines.back().labelColor, QColor(Qt::lightGray));
        }
    }
}

// Moments labelled in the zone the user prefers are divided there too: two days of a Tokyo equity's hours seen from
// New York get their lines where New York's days begin, each naming its day, and Tokyo's days otherwise.
TEST(MoneyChartView, DateLinesDivideMomentsInTheZoneTheirLabelsReadIn)
{
    // Restores the time-zone preference that the loop below changes.
    test::SettingsGuard settings;
    const Calendar tokyo(QStringLiteral("Asia/Tokyo"));
    const Date from = newYorkDate(2024, 3, 4, 10); // 00:00 on 5 March in Tokyo
    std::vector<std::pair<double, Date>> points;
    for (int i = 0; i < 48; ++i)
        points.emplace_back(i, from.addingSeconds(i * 3600.0));
    // With the local preference, days are cut at New York midnights, indices 14 and 38 after the
    // 10:00 start. Without it, Tokyo's midnights fall at indices 0 and 24, because the first point
    // is already 00:00 there.
    for (const bool local : {true, false}) {
        AppDelegate::shared().setPreferLocalTimeZone(local);
        MoneyChartView view;
        view.addDateLimitLines(points, {from, from.addingSeconds(48 * 3600.0)}, tokyo);
        const auto& lines = view.barLineChart()->chartXAxis().limitLines();
        std::vector<double> positions;
        for (const auto& line : lines)
            positions.push_back(line.limit);
        if (local) {
            EXPECT_EQ(labels(lines), (std::vector<QString>{"Mar 04", "Mar 05", "Mar 06"}));
            EXPECT_EQ(positions, (std::vector<double>{0, 14, 38}));
        } else {
            EXPECT_EQ(labels(lines), (std::vector<QString>{"Mar 05", "Mar 06"}));
            EXPECT_EQ(positions, (std::vector<double>{0, 24}));
        }
    }
}

TEST(MoneyChartView, ClearRemovesLimitLinesAndPrescriptionsButKeepsTheCurrency)
{
    MoneyChartView view;
    view.setCurrency(Currency::USD());
    view.setPrescribedOpeningValue(1);
    view.setPrescribedClosingValue(2);
    view.addOpeningValueLimitLine();
    view.addDateLimitLines({{0, newYorkDate(2024, 1, 1)}}, {newYorkDate(2024, 1, 1), newYorkDate(2025, 2, 1)},
                           Calendar(QStringLiteral("America/New_York")));
    // The range runs past a year and holds a single point, so one line is expected, at index 0.
    ASSERT_EQ(view.barLineChart()->chartXAxis().limitLines().size(), 1u);

    // Clearing is expected to remove both kinds of limit lines and both prescriptions.
    view.clear();
    EXPECT_TRUE(view.barLineChart()->chartXAxis().limitLines().empty());
    EXPECT_TRUE(view.barLineChart()->leftAxis().limitLines().empty());
    EXPECT_EQ(view.prescribedOpeningValue(), std::nullopt);
    EXPECT_EQ(view.prescribedClosingValue(), std::nullopt);
    EXPECT_EQ(view.currency(), Currency::USD());
    // Keeping the currency includes the money renderer's formatter, which still holds the dollar
    // code after clear.
    EXPECT_EQ(view.moneyAxisRenderer()->currencyFormatter().currencyCode(), "USD");
}

// After a replot, both y axes share one range, so a percentage label sits level with the money
// value it describes. The opening comes from the first entry, 100, so a value of 104 reads
// "+4.0%".
TEST(MoneyChartView, AxesDrawTheRenderersLabelsOverOneValueRange)
{
    MoneyChartView view;
    view.resize(500, 300);
    view.setCurrency(Currency::USD());
    auto line = std::make_shared<LineChartDataSet>();
    line->replaceEntries({{0, 100}, {1, 104}, {2, 108}});
    auto data = std::make_shared<CombinedChartData>();
    data->lineData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{line});
    CombinedChartView* chart = view.barLineChart();
    chart->setData(data);
    view.setInteractiveDataSet(line);
    chart->replot();

    EXPECT_EQ(chart->yAxis2->range(), chart->yAxis->range());
    const QVector<QString> money = chart->yAxis->tickVectorLabels();
    const QVector<QString> percent = chart->yAxis2->tickVectorLabels();
    ASSERT_FALSE(money.isEmpty());
    EXPECT_TRUE(money.contains("$100.00")) << money.join(' ').toStdString();
    EXPECT_TRUE(percent.contains("+0.0%")) << percent.join(' ').toStdString();
    EXPECT_TRUE(percent.contains("+4.0%")) << percent.join(' ').toStdString();
}

TEST(MoneyChartView, NoPercentageLabelReadsAsANegativeZero)
{
    // A day's minutes around a previous close that lies between two labels: the label just below it is a change
    // too small to show.
    MoneyChartView view;
    view.resize(500, 300);
    view.setCurrency(Currency::USD());
    auto line = std::make_shared<LineChartDataSet>();
    line->replaceEntries({{0, 150.00}, {1, 150.03}, {2, 150.08}, {3, 150.10}});
    auto data = std::make_shared<CombinedChartData>();
    data->lineData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{line});
    CombinedChartView* chart = view.barLineChart();
    chart->setData(data);
    view.setInteractiveDataSet(line);
    // The prescribed opening, 150.05, lies between the entries. A tick a few cents below it, such
    // as 150.00, is a change of about -0.033%. At one decimal that change must read "+0.0%", never
    // "-0.0%".
    view.setPrescribedOpeningValue(150.05);
    chart->replot();

    const QVector<QString> percent = chart->yAxis2->tickVectorLabels();
    // At least three labels are required, so the loop below has real work to do.
    ASSERT_GE(percent.size(), 3);
    for (const QString& label : percent)
        EXPECT_FALSE(label.startsWith(QStringLiteral("-0.0"))) << percent.join(' ').toStdString();
    EXPECT_TRUE(percent.contains("+0.0%")) << percent.join(' ').toStdString();
}

// Under Arabic and Persian the money axis writes its figures in the locale's digits only, zero included, with the
// scale's word of the locale's compact notation next to the number (no Latin "K" that the currency would come
// between), and draws each label whole, apart from the labels above and below it.
TEST(MoneyChartView, AxisFiguresOfArabicAndPersianAreWholeInTheLocalesDigits)
{
    struct Case {
        const char* locale;
        const char* currency;
        QString thousand; // the short compact word for thousands
        char16_t zero;
    };
    // Each case pairs a locale with its currency, the compact thousands word the labels must
    // contain, and the zero digit of the locale's own digits.
    for (const Case& c : {Case{"ar_SA", "SAR", QStringLiteral("ألف"), u'\u0660'},
                          Case{"fa_IR", "IRR", QStringLiteral("هزار"), u'\u06f0'}}) {
        SCOPED_TRACE(c.locale);
        const test::ScopedLocale scoped(c.locale);
        MoneyChartView view;
        view.resize(500, 300);
        view.setCurrency(*Currency::byCode(QString::fromLatin1(c.currency)));
        auto line = std::make_shared<LineChartDataSet>();
        line->replaceEntries({{0, 0}, {1, 6'000}, {2, 12'000}});
        auto data = std::make_shared<CombinedChartData>();
        data->lineData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{line});
        CombinedChartView* chart = view.barLineChart();
        chart->setData(data);
        view.setInteractiveDataSet(line);
        chart->replot();
        // Renders the whole window to an image, under a name made from the locale, for the pixel
        // checks below.
        const QImage image = test::renderWindow(&view, QStringLiteral("money-axis-%1").arg(c.locale));

        const QVector<double> ticks = chart->yAxis->tickVector();
        const QVector<QString> labels = chart->yAxis->tickVectorLabels();
        ASSERT_GE(labels.size(), 3);
        // Matches a digit, then at most one space or no-break space, then the thousands word. The
        // figure and its scale word must therefore be adjacent, with no currency between them.
        const QRegularExpression numberThenWord(QStringLiteral("\\d[\\x{00a0} ]?") + c.thousand,
                                                QRegularExpression::UseUnicodePropertiesOption);
        const QFont font = chart->yAxis->tickLabelFont();
        const int lineHeight = QFontMetrics(font).height();
        QRect above;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const QString& label = labels[i];
            SCOPED_TRACE(label.toStdString());
            // The only zero digit the helper may find in the label is the locale's own.
            EXPECT_EQ(test::digitZeros(label), std::set<char16_t>{c.zero});
            EXPECT_FALSE(label.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))));
            // A zero tick has no scale, so only nonzero ticks must carry the word.
            if (ticks[i] != 0)
                EXPECT_TRUE(label.contains(numberThenWord));
            // The label's band left of the plot: its ink is the label drawn by itself, whole.
            const int y = int(chart->yAxis->coordToPixel(ticks[i]));
            // A label whose one-line band would run past the top or bottom of the view is not
            // checked.
            if (y - lineHeight / 2 < 0 || y + lineHeight / 2 > view.height())
                continue;
            const QRect band =
                test::inWindow(chart, QRect(0, y - lineHeight / 2, chart->axisRect()->left(), lineHeight));
            QString found;
            EXPECT_TRUE(test::showsText(image, band, label, font, &found)) << found.toStdString();
            const QRect ink = test::inkBounds(image, band);
            // Both gaps are taken, and the larger must exceed one pixel. This holds whether the
            // previous label lies above or below.
            if (!above.isEmpty())
                EXPECT_GT(std::max(ink.top() - above.bottom(), above.top() - ink.bottom()), 1)
                    << "touches the label beside it";
            above = ink;
        }
    }
}

} // namespace
} // namespace quorvel
