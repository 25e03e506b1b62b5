/*
 * Drives BaseChartView through Qt events and grabbed pictures; the view hosts either a combined
 * bar-and-line chart or a pie chart. The fixture shows a 400×300 container whose combined chart
 * holds a line set and a candle set. Most tests first call makeInteractive, because until a set is
 * interactive the chart takes no mouse input and has no mouseover window. Synthetic moves, leaves,
 * clicks and double-clicks then check hit tests, highlights, the tooltip panel and the
 * valueSelected and valueDoubleClicked signals. Later tests switch the hosted chart kind, clear
 * it, count legend entries, and check pie labels and slice colours pixel by pixel.
 */
#include "BaseChartView.h"

#include "CandleChartDataSet.h"
#include "ChartTestSupport.h"
#include "LineChartDataSet.h"
#include "PieChartDataSet.h"
#include "RenderCheck.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvel {
namespace {

using test::doubleClick;
using test::leave;
using test::moveMouse;

// A shown 400×300 base chart with a five-point line (x = 0…4) and a candle set beside it.
class BaseChartViewTest : public ::testing::Test {
protected:
    // The view is sized like its container so the chart fills it, and replot runs after show so
    // that pixelForValues, and with it pointOf, maps values through the shown geometry.
    void SetUp() override
    {
        container.resize(400, 300);
        view = new BaseChartView(&container);
        view->resize(400, 300);
        line = std::make_shared<LineChartDataSet>(QStringLiteral("Close"));
        line->replaceEntries({{0, 10}, {1, 14}, {2, 9}, {3, 12}, {4, 11}});
        candles = std::make_shared<CandleChartDataSet>(QStringLiteral("High/Low"));
        // The second candle's values reach 15 at x = 1, above the line's 14 there; the highlight
        // test probes that spot.
        candles->replaceEntries({{0, 11, 9, 11, 9}, {1, 15, 13, 15, 13}});
        // barLineChart returns the hosted combined chart; the chart-kind test shows it hands out a
        // new, empty one after the pie chart has been hosted.
        chart = view->barLineChart();
        auto data = std::make_shared<CombinedChartData>();
        data->lineData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{line});
        data->candleData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{candles});
        chart->setData(data);
        container.show();
        chart->replot();
    }

    // Maps an entry index to its pixel through the line's own y value, e.g. pointOf(2) is the
    // pixel of (2, 9), so a move there lands exactly on the point.
    QPointF pointOf(int index) const { return chart->pixelForValues(index, line->yAt(static_cast<size_t>(index))); }
    // Inside the widget but outside the plot, where no entry is found.
    QPointF emptySpace() const { return QPointF(1, 1); }

    // Makes the line the one interactive set and the candles noninteractive. With tooltips it
    // installs a provider that counts its calls and returns "Quote <index>", so a test can tell
    // from tooltipCalls whether the view asked again or reused its text.
    void makeInteractive(bool withTooltips)
    {
        view->setInteractiveDataSet(line);
        view->setNoninteractiveDataSets({candles});
        if (withTooltips) {
            view->tooltipProvider = [this](int index) {
                ++tooltipCalls;
                return AttributedText(QStringLiteral("Quote %1").arg(index));
            };
        }
    }

    // Checks for the window first, since the mouseover window is null while no set is interactive.
    bool panelShown() const { return view->mouseoverWindow() && view->mouseoverWindow()->isVisible(); }

    QWidget container;
    // Owned by container through its Qt parent, so the fixture never deletes it.
    BaseChartView* view = nullptr;
    // Points at the chart hosted at setup; the chart-kind test still reads it after the view has
    // switched to a pie chart.
    CombinedChartView* chart = nullptr;
    std::shared_ptr<LineChartDataSet> line;
    std::shared_ptr<CandleChartDataSet> candles;
    int tooltipCalls = 0;
};

TEST_F(BaseChartViewTest, ChartWithoutInteractiveDataSetLetsTheMouseThrough)
{
    // childAt returning null at a plotted point means the chart takes no mouse events there; once
    // the line is interactive the chart itself is found, and resetting to null brings back both
    // the pass-through and the missing window.
    const QPoint inside = pointOf(2).toPoint();
    EXPECT_EQ(container.childAt(inside), nullptr);
    EXPECT_EQ(view->mouseoverWindow(), nullptr);

    makeInteractive(true);
    EXPECT_EQ(container.childAt(inside), chart);
    ASSERT_NE(view->mouseoverWindow(), nullptr);

    view->setInteractiveDataSet(nullptr);
    EXPECT_EQ(container.childAt(inside), nullptr);
    EXPECT_EQ(view->mouseoverWindow(), nullptr);
    EXPECT_TRUE(line->isHighlightEnabled()) << "the former interactive set keeps its settings";
}

TEST_F(BaseChartViewTest, InteractiveSetHighlightsAndNoninteractiveSetsNever)
{
    // Highlighting is switched on for the candles first, so the check below shows that declaring
    // them noninteractive turns it off rather than merely leaving it off.
    candles->setHighlightEnabled(true);
    makeInteractive(false);
    // The interactive set gets a 1-pixel dashed highlight, 5 on and 3 off, in the palette's
    // highlight colour.
    EXPECT_TRUE(line->isHighlightEnabled());
    EXPECT_EQ(line->highlightLineWidth(), 1.0);
    EXPECT_EQ(line->highlightDashLengths(), (QList<qreal>{5, 3}));
    EXPECT_EQ(line->highlightColor(), QApplication::palette().color(QPalette::Highlight));
    EXPECT_FALSE(candles->isHighlightEnabled());

    // Hit tests only see the line, even at a candle's place.
    const auto highlight = chart->highlightForPoint(chart->pixelForValues(1, 15));
    ASSERT_TRUE(highlight);
    // dataIndex 0 matches the line's data, which allChartData lists first, and x = 1 is the line's
    // point rather than the candle at (1, 15).
    EXPECT_EQ(highlight->dataIndex, 0);
    EXPECT_EQ(highlight->x, 1);
}

TEST_F(BaseChartViewTest, TooltipFollowsThePointerFromPointToPoint)
{
    makeInteractive(true);

    // On point 2 the panel shows the provider's text, the view records index 2 and the chart
    // highlights exactly that one point.
    moveMouse(chart, pointOf(2));
    EXPECT_TRUE(panelShown());
    EXPECT_TRUE(view->mouseoverLabel()->text().contains("Quote 2")) << view->mouseoverLabel()->text().toStdString();
    EXPECT_EQ(view->currentMouseoverDataIndex(), 2);
    ASSERT_EQ(chart->highlighted().size(), 1u);
    EXPECT_EQ(chart->highlighted().front().x, 2);

    // A shift of (1, 2) pixels still resolves to index 2, so the view keeps its text and the
    // provider count stays at 1.
    moveMouse(chart, pointOf(2) + QPointF(1, 2));
    EXPECT_EQ(tooltipCalls, 1) << "staying over one point asks the provider once";

    // Empty space hides the panel, clears the highlight and forgets the index; that is why
    // returning to point 2 asks the provider a second time.
    moveMouse(chart, emptySpace());
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(chart->highlighted().empty());
    EXPECT_EQ(view->currentMouseoverDataIndex(), std::nullopt);

    moveMouse(chart, pointOf(2));
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(tooltipCalls, 2);
}

TEST_F(BaseChartViewTest, ReenteringOntoTheLastPointShowsNoTooltipUntilAnotherPoint)
{
    makeInteractive(true);
    moveMouse(chart, pointOf(1));
    ASSERT_TRUE(panelShown());

    // A Leave event hides the panel and clears the highlight as empty space does, yet the view
    // keeps the last index: re-entering on point 1 shows nothing and asks nothing, and only a
    // different point, 3, brings the panel back.
    leave(chart);
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(chart->highlighted().empty());

    moveMouse(chart, pointOf(1));
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(tooltipCalls, 1);

    moveMouse(chart, pointOf(3));
    EXPECT_TRUE(panelShown());
    EXPECT_TRUE(view->mouseoverLabel()->text().contains("Quote 3"));
}

TEST_F(BaseChartViewTest, WithoutTooltipProviderPointsHighlightAndThePanelStaysHidden)
{
    // With no provider the hovered point is still highlighted while the panel never appears.
    makeInteractive(false);
    moveMouse(chart, pointOf(3));
    EXPECT_EQ(chart->highlighted().size(), 1u);
    EXPECT_FALSE(panelShown());
}

TEST_F(BaseChartViewTest, ClicksSelectInDataIndicesThroughTheConversion)
{
    makeInteractive(false);
    std::vector<std::optional<int>> selected;
    QObject::connect(view, &BaseChartView::valueSelected, [&](std::optional<int> index) { selected.push_back(index); });
    // The conversion maps a graph x to the index valueSelected reports: point 3 lies at x = 3 and
    // is reported as 30, while a click on empty space reports nullopt.
    view->convertXFromGraphToDataIndex = [](double x) { return static_cast<int>(x) * 10; };

    QTest::mouseClick(chart, Qt::LeftButton, {}, pointOf(3).toPoint());
    QTest::mouseClick(chart, Qt::LeftButton, {}, emptySpace().toPoint());
    EXPECT_EQ(selected, (std::vector<std::optional<int>>{30, std::nullopt}));

    // Mouse movement never selects.
    moveMouse(chart, pointOf(1));
    EXPECT_EQ(selected.size(), 2u);
}

TEST_F(BaseChartViewTest, DoubleClickSelectsThePointUnderThePointerOrReportsTheHighlight)
{
    makeInteractive(false);
    std::vector<QString> calls;
    // Both signals log into one list, so the order in which they fire is checked as well.
    QObject::connect(view, &BaseChartView::valueSelected, [&](std::optional<int> index) {
        calls.push_back(QStringLiteral("selected %1").arg(index ? *index : -1));
    });
    QObject::connect(view, &BaseChartView::valueDoubleClicked, [&](std::optional<int> index) {
        calls.push_back(QStringLiteral("double %1").arg(index ? *index : -1));
    });

    // With nothing highlighted, a double click on point 3 first selects it, then reports it as
    // double-clicked, and leaves it highlighted.
    doubleClick(chart, pointOf(3));
    EXPECT_EQ(calls, (std::vector<QString>{"selected 3", "double 3"}));
    ASSERT_EQ(chart->highlighted().size(), 1u);
    EXPECT_EQ(chart->highlighted().front().x, 3);

    calls.clear();
    // With point 1 already highlighted, a double click on point 4 reports the highlight, index 1,
    // and emits no selection.
    chart->highlightValue(chart->highlightForPoint(pointOf(1)), false);
    doubleClick(chart, pointOf(4));
    EXPECT_EQ(calls, (std::vector<QString>{"double 1"}));

    calls.clear();
    // With no highlight and no point under the pointer, neither signal fires.
    chart->highlightValue(std::nullopt, false);
    doubleClick(chart, emptySpace());
    EXPECT_TRUE(calls.empty());
}

TEST_F(BaseChartViewTest, SwitchingChartKindsReplacesTheHostedChart)
{
    // Asking for the pie chart detaches the combined chart, unparenting it and clearing its
    // delegate; asking again returns the same pie.
    PieChartView* pie = view->pieChart();
    EXPECT_EQ(chart->parent(), nullptr);
    EXPECT_EQ(chart->delegate(), nullptr);
    EXPECT_EQ(pie->parent(), view);
    EXPECT_EQ(view->pieChart(), pie);

    // Going back builds a new combined chart without data instead of restoring the old one, and
    // the pie is detached in turn.
    CombinedChartView* fresh = view->barLineChart();
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->data(), nullptr);
    EXPECT_EQ(pie->parent(), nullptr);
    EXPECT_NE(fresh->delegate(), nullptr);
    ASSERT_TRUE(view->underlyingChartView());
    EXPECT_TRUE(BaseChartView::allChartData(*view->underlyingChartView()).empty());
}

TEST_F(BaseChartViewTest, ClearLeavesAnEmptyChartAndAllChartDataListsSubData)
{
    ASSERT_TRUE(view->underlyingChartView());
    // allChartData lists the combined data's parts in order, line data first and candle data
    // second, each holding its set at index 0.
    const auto all = BaseChartView::allChartData(*view->underlyingChartView());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->indexOfDataSet(line.get()), 0);
    EXPECT_EQ(all[1]->indexOfDataSet(candles.get()), 0);

    // A highlight is set before clear so the checks show clear removes it along with the data and
    // leaves the default no-data text.
    chart->highlightValue(chart->highlightForPoint(pointOf(1)), false);
    view->clear();
    EXPECT_FALSE(chart->hasData());
    EXPECT_TRUE(chart->highlighted().empty());
    EXPECT_EQ(chart->noDataText(), "No chart data available.");

    // A view that never hosted a chart has none after clear either: clear does not create one.
    BaseChartView empty;
    empty.clear();
    EXPECT_FALSE(empty.underlyingChartView());
}

TEST_F(BaseChartViewTest, AHiddenLegendHoldsNoEntriesUntilItIsShown)
{
    // A chart of many series without a legend (the portfolio pane's bands) makes no legend entries: each one
    // would cost the legend a layout of all the others, as it is added and again as it is removed.
    std::vector<std::shared_ptr<ChartDataSet>> bands;
    for (int i = 0; i < 300; ++i) {
        auto band = std::make_shared<LineChartDataSet>(QStringLiteral("Band %1").arg(i));
        band->replaceEntries({{0, double(i)}, {1, double(i + 1)}});
        bands.push_back(band);
    }
    auto data = std::make_shared<CombinedChartData>();
    data->lineData = std::make_shared<ChartData>(bands);
    // The legend is disabled before setData, so the 300 graphs are built without any legend items
    // being added.
    chart->setLegendEnabled(false);
    chart->setData(data);
    EXPECT_EQ(chart->graphCount(), 300);
    EXPECT_EQ(chart->legend->itemCount(), 0);
    view->clear();

    // Shown later, the legend lists the chart's series.
    data->lineData = std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{bands[0], bands[1]});
    // setData comes before the legend is enabled, so its entries come from data already present
    // when it is switched on.
    chart->setData(data);
    chart->setLegendEnabled(true);
    ASSERT_EQ(chart->legend->itemCount(), 2);
    // The grabbed picture confirms that item 1's rectangle really draws the second band's name in
    // the legend's font.
    const QImage picture = test::grabWindow(&container);
    const QRect entry = test::rectInWindow(chart, chart->legend->item(1)->rect());
    EXPECT_TRUE(test::showsText(picture, entry, QStringLiteral("Band 1"), chart->legend->font()));
}

TEST(PieChartView, ClickOnASliceSelectsItsIndex)
{
    // Centre (100, 100). Values 3 and 1 give A 270° and B 90°. (140, 100) lies 90° clockwise from
    // the top, inside A; (60, 90) lies 40 left and 10 up, about 284°, inside B; (2, 2) is farther
    // from the centre than half the view's width, outside the pie.
    BaseChartView view;
    view.resize(200, 200);
    auto slices = std::make_shared<PieChartDataSet>();
    slices->replaceEntries({{3, "A"}, {1, "B"}}); // A: 0°–270°, B: 270°–360° clockwise from the top
    view.pieChart()->setData(std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{slices}));
    // The slices are made interactive so that clicks on the pie are reported through
    // valueSelected.
    view.setInteractiveDataSet(slices);
    std::vector<std::optional<int>> selected;
    QObject::connect(&view, &BaseChartView::valueSelected,
                     [&](std::optional<int> index) { selected.push_back(index); });
    view.show();

    QTest::mouseClick(view.pieChart(), Qt::LeftButton, {}, QPoint(140, 100)); // right of centre: A
    QTest::mouseClick(view.pieChart(), Qt::LeftButton, {}, QPoint(60, 90));   // left, above centre: B
    QTest::mouseClick(view.pieChart(), Qt::LeftButton, {}, QPoint(2, 2));     // outside the pie
    EXPECT_EQ(selected, (std::vector<std::optional<int>>{0, 1, std::nullopt}));
}

TEST(PieChartView, SmallSlicesWhoseLabelsWouldCollideLeaveThemOut)
{
    BaseChartView view;
    view.resize(160, 160);
    auto slices = std::make_shared<PieChartDataSet>();
    slices->replaceEntries(
        {{40, "MSFT"}, {22, "Cash"}, {18, "ACME"}, {8, "BOLT"}, {7, "VTI"}, {4, "CRUX"}, {1, "XYZ"}});
    view.pieChart()->setData(std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{slices}));
    view.show();

    const PieChartView& pie = *view.pieChart();
    // drawnLabelEntries lists the entries whose labels were placed; entry 0 must lead it, and the
    // pairwise loop checks that no two placed label rectangles overlap.
    const std::vector<size_t> drawn = pie.drawnLabelEntries();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 0u) << "the largest slice keeps its label";
    EXPECT_LT(drawn.size(), slices->entryCount()) << "seven labels cannot all fit a pie this small";
    for (size_t a = 0; a < drawn.size(); ++a)
        for (size_t b = a + 1; b < drawn.size(); ++b)
            EXPECT_FALSE(pie.entryLabelRect(drawn[a]).intersects(pie.entryLabelRect(drawn[b])))
                << drawn[a] << " and " << drawn[b];
}

// A ring the size the holdings tab gives it: a wide label that cannot cross the ring in the middle of its slice
// is drawn a word a line or moves along the slice to where it fits, whole and on its own slice.
TEST(PieChartView, AWideLabelFindsAPlaceOnItsOwnSliceAWordALineOrFurtherAlong)
{
    struct Case {
        const char* name;
        std::vector<PieChartDataSet::Entry> entries;
    };
    // Each case's shares add up to 100, so value / 100 * 360 is a slice's sweep in degrees: in the
    // first case the 39 share spans 0° to 140.4° and the 61 share 140.4° to 360°.
    const std::vector<Case> cases{
        {"cash the larger part, to the left", {{39, "VTI"}, {61, "Cash (USD)"}}},
        {"cash between two equities", {{20, "XIU.TO"}, {24, "Cash (CAD)"}, {56, "AAPL"}}},
        {"cash a third, across the bottom", {{40, "AAPL"}, {35, "Cash (EUR)"}, {25, "VTI"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseChartView view;
        PieChartView& pie = *view.pieChart();
        // A 30% hole makes a ring, values show as rounded percentages, and the picture is grabbed
        // at 400×200 so labels are checked on a rendered ring.
        pie.setHoleRadiusPercent(0.3);
        pie.setUsesPercentValues(true);
        pie.setValueFormatter([](double share) { return QString::number(qRound(share)) + QStringLiteral("%"); });
        auto slices = std::make_shared<PieChartDataSet>();
        slices->replaceEntries(c.entries);
        pie.setData(std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{slices}));
        const QImage picture = test::grabWindow(&view, QSize(400, 200));

        EXPECT_EQ(pie.drawnLabelEntries().size(), c.entries.size()) << "every label finds a place";
        const QPointF centre = pie.pieRect().center();
        double start = 0;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const QRectF label = pie.entryLabelRect(i);
            const double sweep = c.entries[i].value / 100 * 360;
            // Measured clockwise from the top, as the slices are laid out: with y growing
            // downwards, atan2(dx, -dy) gives 0° straight up, 90° to the right and -90° to the
            // left, which the next line turns into 270°.
            double angle =
                std::atan2(label.center().x() - centre.x(), centre.y() - label.center().y()) * 180 / std::numbers::pi;
            angle += angle < 0 ? 360 : 0;
            EXPECT_TRUE(angle >= start && angle <= start + sweep)
                << c.entries[i].label.toStdString() << " at " << angle;
            // The 3-pixel margin keeps antialiased glyph edges inside the area searched.
            const QRect area = test::rectInWindow(&pie, label.toAlignedRect().adjusted(-3, -3, 3, 3));
            // A name too wide for the ring may be drawn a word a line.
            for (const QString& word : c.entries[i].label.split(u' '))
                EXPECT_TRUE(test::showsText(picture, area, word, pie.entryLabelFont(), Qt::white))
                    << word.toStdString();
            start += sweep;
        }
    }
}

// The slices of a ring are their pieces of it: each slice's colour across the ring and none in the hole, for a
// ring of several slices and for one that is a single whole slice.
TEST(PieChartView, ARingDrawsEachSliceBetweenTheHoleAndTheRim)
{
    // Three distinct colours are assigned in slice order, so each slice's pixels can be told apart
    // from its neighbours', the hole's and the background's.
    const QList<QColor> colours{QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 80, 220)};
    for (const std::vector<PieChartDataSet::Entry>& entries :
         {std::vector<PieChartDataSet::Entry>{{50, "A"}, {30, "B"}, {20, "C"}},
          std::vector<PieChartDataSet::Entry>{{10, "A"}}}) {
        SCOPED_TRACE(entries.size());
        BaseChartView view;
        PieChartView& pie = *view.pieChart();
        // The hole is half the radius; entry labels and values are switched off so no text covers
        // the sampled pixels.
        pie.setHoleRadiusPercent(0.5);
        pie.setDrawsEntryLabels(false);
        auto slices = std::make_shared<PieChartDataSet>();
        slices->replaceEntries(entries);
        slices->setDrawsValues(false);
        slices->setColors(colours);
        pie.setData(std::make_shared<ChartData>(std::vector<std::shared_ptr<ChartDataSet>>{slices}));
        const QImage picture = test::grabWindow(&view, QSize(300, 300));

        const QRectF ring = pie.pieRect();
        const double rim = ring.width() / 2;
        // Turns an angle clockwise from the top and a radius into a pixel of the grabbed picture:
        // 90° at radius r is r to the right of the centre, 180° is r below it.
        const auto pixelAt = [&](double angle, double radius) {
            const double radians = angle * std::numbers::pi / 180;
            const QPointF point = ring.center() + QPointF(radius * std::sin(radians), -radius * std::cos(radians));
            const QRect inWindow = test::rectInWindow(&pie, QRect(point.toPoint(), QSize(1, 1)));
            return picture.pixelColor(inWindow.topLeft()).rgb();
        };
        double start = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The one-entry case holds 10, not 100, so its sweep is forced to 360° rather than
            // value / 100 * 360, which would give 36°.
            const double sweep = entries.size() == 1 ? 360 : entries[i].value / 100 * 360;
            // Sampled at each slice's middle angle: 0.55 to 0.95 of the rim lie in the ring,
            // outside the 0.5 hole, and must show the slice's colour; 0 to 0.45 lie in the hole
            // and must not. In the three-slice case the middles are 90°, 234° and 324°.
            for (const double across : {0.55, 0.75, 0.95})
                EXPECT_EQ(pixelAt(start + sweep / 2, rim * across), colours[i].rgb()) << i << " at " << across;
            for (const double inHole : {0.0, 0.3, 0.45})
                EXPECT_NE(pixelAt(start + sweep / 2, rim * inHole), colours[i].rgb()) << i << " at " << inHole;
            start += sweep;
        }
    }
}

} // namespace
} // namespace quorvel
