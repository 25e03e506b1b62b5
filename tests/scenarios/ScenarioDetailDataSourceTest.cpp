/*
 * Tests the detail data source, which replays one strategy over one quote series and offers a
 * table row for each ledger event (open, trades, close), a summary, chart inputs (buy-and-hold
 * values and quote dates) and a mapping between chart indices and table rows. The fixture's run
 * resets the source, analyzes and spins until the completion arrives, checking that it arrives
 * after analyze returns and on the main thread. row gathers the text of every column but date for
 * one row. Further tests cover the table model that wraps the source and the percentage axis
 * labels of the base data source.
 */
#include "ScenarioDetailDataSource.h"

#include "Dispatch.h"
#include "EventLoop.h"
#include "PortfolioManagerError.h"
#include "ScenarioTableModel.h"
#include "ScenarioTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Colour = ScenarioDataSource::EventColour;

QString text(const ScenarioDataSource::AttributedText& runs)
{
    QString joined;
    for (const auto& run : runs)
        joined += run.text;
    return joined;
}

struct ScenarioDetailDataSourceTest : ::testing::Test {
    ScenarioEquity abc;
    std::shared_ptr<ScenarioDetailDataSource> source = std::make_shared<ScenarioDetailDataSource>();

    // Runs the analysis and waits for its completion, which must come on the main thread after the call.
    std::exception_ptr run(std::vector<Quote> quotes,
                           InvestmentStrategy strategy = InvestmentStrategy::defaultStrategy())
    {
        // Resetting first keeps the results of an earlier run in the same test from leaking into
        // this one.
        source->reset();
        bool returned = false, completed = false, completedBeforeReturn = false, onMainThread = false;
        std::exception_ptr outcome;
        source->analyze(abc.equity, std::move(quotes), dec("1000"), std::move(strategy), [&](std::exception_ptr error) {
            completedBeforeReturn = !returned;
            onMainThread = DispatchQueue::isMainThread();
            outcome = error;
            completed = true;
        });
        returned = true;
        EXPECT_TRUE(spinUntil([&] { return completed; }));
        EXPECT_FALSE(completedBeforeReturn);
        EXPECT_TRUE(onMainThread);
        return outcome;
    }

    std::vector<QString> row(int index) const
    {
        std::vector<QString> cells;
        for (const auto& spec : source->tableColumnSpecs()) {
            // Date is left out because its text depends on the date formatter; it is checked
            // against that formatter separately.
            if (spec.ident == QLatin1String("date"))
                continue;
            const auto cell = source->objectValue(spec.ident, index);
            cells.push_back(cell ? cell->text : QStringLiteral("<none>"));
        }
        return cells;
    }
};

TEST_F(ScenarioDetailDataSourceTest, WorkedExampleFillsTableSummaryAndChartInputs)
{
    auto formatter = std::make_shared<DecimalNumberFormatter>();
    formatter->setNumberStyle(NumberFormatter::Style::currency);
    formatter->setCurrencyCode(QStringLiteral("USD"));
    formatter->setMinimumFractionDigits(2);
    source->setCurrencyFormatter(formatter);
    const auto quotes = workedExampleBars();
    ASSERT_EQ(run(quotes), nullptr);

    ASSERT_EQ(source->numberOfRows(), 5);
    const QString dot = QString(QChar(0x25CF)) + QLatin1Char(' ');
    using Row = std::vector<QString>;
    // The money columns trace the ledger: a buy of 98 at 10.20 costs 999.60, leaving 0.40; a sale
    // at 10.75 brings 1053.50, giving 1053.90; the second buy leaves 54.30; at the close, 98 ×
    // 10.10 = 989.80 plus 54.30 is 1044.10.
    EXPECT_EQ(row(0), (Row{dot + "Open", "0", "$10.00", "0", "$0.00", "$1,000.00", "$1,000.00"}));
    EXPECT_EQ(row(1), (Row{dot + "Buy", "98", "$10.20", "98", "$999.60", "$0.40", "$1,000.00"}));
    EXPECT_EQ(row(2), (Row{dot + "Sell", "-98", "$10.75", "0", "$0.00", "$1,053.90", "$1,053.90"}));
    EXPECT_EQ(row(3), (Row{dot + "Buy", "98", "$10.20", "98", "$999.60", "$54.30", "$1,053.90"}));
    EXPECT_EQ(row(4), (Row{dot + "Close", "0", "$10.10", "98", "$989.80", "$54.30", "$1,044.10"}));
    // The transaction glyph is blue for a buy, green for a sale and white for the opening row.
    EXPECT_EQ(source->objectValue(QStringLiteral("transaction"), 1)->glyphColour, Colour::systemBlue);
    EXPECT_EQ(source->objectValue(QStringLiteral("transaction"), 2)->glyphColour, Colour::systemGreen);
    EXPECT_EQ(source->objectValue(QStringLiteral("transaction"), 0)->glyphColour, Colour::white);
    EXPECT_EQ(source->objectValue(QStringLiteral("other"), 0)->text, QString(QChar(0x2014)));
    EXPECT_EQ(source->objectValue(QStringLiteral("date"), 0)->text,
              source->dateFormatter().stringFromDate(quotes[0].fromDate));
    // Only rows 0–4 exist, so row 5 has no value at all.
    EXPECT_FALSE(source->objectValue(QStringLiteral("price"), 5).has_value());

    ASSERT_TRUE(source->summaryString().has_value());
    EXPECT_EQ(text(*source->summaryString()),
              QStringLiteral("Yielded +4.41%. Made 3 trades over 3 of the 4 trading days."));
    EXPECT_TRUE((*source->summaryString())[1].isBold);
    // One buy-and-hold value and one date per quote, so four each for the four bars.
    EXPECT_EQ(texts(*source->buyAndHoldValues()), (std::vector<std::string>{"980.4", "1068.6", "1088.2", "990.2"}));
    EXPECT_EQ(source->quoteDates()->size(), 4u);

    // Chart index ↔ row: Open and the first Buy share quote 0; the Close shares quote 3 with the last Buy.
    struct Mapping {
        int index;
        std::optional<int> row;
    };
    // Chart indices are quotes: quote 1 has no event, so no row, and index 4 is past the last
    // quote.
    for (const auto& m : std::vector<Mapping>{{0, 0}, {1, std::nullopt}, {2, 2}, {3, 3}, {4, std::nullopt}})
        EXPECT_EQ(source->tableRowForChartIndex(m.index), m.row) << "index " << m.index;
    // Rows 0 and 1 both map to quote 0 and rows 3 and 4 to quote 3; going the other way, each
    // quote gives its first row.
    for (const auto& m : std::vector<Mapping>{{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 3}, {5, std::nullopt}})
        EXPECT_EQ(source->chartIndexForTableRow(m.index), m.row) << "row " << m.index;

    source->reset();
    EXPECT_EQ(source->numberOfRows(), 0);
    EXPECT_FALSE(source->objectValue(QStringLiteral("price"), 0).has_value());
    EXPECT_FALSE(source->tableRowForChartIndex(0).has_value());
    EXPECT_FALSE(source->chartIndexForTableRow(0).has_value());
    // reset empties the rows and both mappings but leaves the summary present.
    EXPECT_TRUE(source->summaryString().has_value());
}

TEST_F(ScenarioDetailDataSourceTest, WithoutFormatterMoneyCellsAreDashes)
{
    ASSERT_EQ(run(workedExampleBars()), nullptr);
    const QString dash(QChar(0x2014));
    const QString dot = QString(QChar(0x25CF)) + QLatin1Char(' ');
    // Without a formatter only the price and money columns turn to dashes; quantities still show.
    EXPECT_EQ(row(1), (std::vector<QString>{dot + "Buy", "98", dash, "98", dash, dash, dash}));
}

// Before the day's session opens, or on a holiday, the period holds no bar with prices (or no bar at all): nothing
// was invested, so there is no row (the replay's only entry would be its closing one, dated the distant past), no
// chart input and no yield, only a summary that says so.
TEST_F(ScenarioDetailDataSourceTest, APeriodWithoutPricesGivesNoRowAndSaysSo)
{
    for (const auto& quotes :
         {std::vector<Quote>{}, dailyBars({{std::nullopt, std::nullopt, std::nullopt}, {"1", "2", std::nullopt}})}) {
        // A successful run comes first in each case, so the checks below cannot pass merely
        // because nothing ran before.
        ASSERT_EQ(run(workedExampleBars()), nullptr);
        ASSERT_EQ(run(quotes), nullptr) << quotes.size() << " quotes";
        EXPECT_EQ(source->numberOfRows(), 0) << quotes.size() << " quotes";
        EXPECT_FALSE(source->objectValue(QStringLiteral("date"), 0).has_value());
        // The analysis, the quote dates and the buy-and-hold values are all absent, not empty.
        EXPECT_FALSE(source->analysis() || source->quoteDates() || source->buyAndHoldValues());
        ASSERT_TRUE(source->summaryString().has_value());
        EXPECT_EQ(text(*source->summaryString()).toStdString(), ScenarioDataSource::noPricesText().toStdString());
    }
}

TEST_F(ScenarioDetailDataSourceTest, FailedReplayReachesTheCompletionWithoutSummary)
{
    // A success first, so the failure must clear what that run left.
    ASSERT_EQ(run(workedExampleBars()), nullptr);
    InvestmentStrategy greedy = InvestmentStrategy::defaultStrategy();
    greedy.targetSellSlice = dec("2");
    const auto error = run(workedExampleBars(), greedy);
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), PortfolioManagerError);
    // A failure leaves no summary at all, whereas a period without prices still gets one.
    EXPECT_FALSE(source->summaryString().has_value());
    EXPECT_EQ(source->numberOfRows(), 0);
    EXPECT_FALSE(source->quoteDates().has_value());
}

TEST_F(ScenarioDetailDataSourceTest, TableModelShowsTheDataSourcesColumnsAndCells)
{
    ScenarioTableModel model(source);
    // Eight columns: date plus the seven that row returns.
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Qty"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::AlignRight);
    // Column 2 (quantities) is right-aligned; column 0 (dates) is not.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::Alignment());

    ASSERT_EQ(run(workedExampleBars()), nullptr);
    // The model shows the source's rows only after reload.
    model.reload();
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), QStringLiteral("-98"));
    // The event colour role carries the glyph colour as an int, and only on the transaction
    // column.
    EXPECT_EQ(model.data(model.index(2, 1), ScenarioTableModel::EventColourRole).toInt(),
              static_cast<int>(Colour::systemGreen));
    EXPECT_FALSE(model.data(model.index(2, 2), ScenarioTableModel::EventColourRole).isValid());
}

TEST(ScenarioDataSource, AxisLabelsArePercentagesWithZeroBelowOneBasisPoint)
{
    const ScenarioDataSource source;
    // A value that rounds to zero gets a no-break space where other labels carry a sign.
    const QString zero = QString(QChar(0x00A0)) + QStringLiteral("0.00%");
    struct Case {
        double value;
        QString label;
    };
    // Anything of magnitude below 0.0001 reads as zero; 0.0001 itself is the first value shown as
    // +0.01%.
    for (const auto& c : std::vector<Case>{{0.00009, zero},
                                           {-0.00009, zero},
                                           {0.0, zero},
                                           {0.0001, QStringLiteral("+0.01%")},
                                           {0.0441, QStringLiteral("+4.41%")},
                                           {-0.25, QStringLiteral("-25.00%")}})
        EXPECT_EQ(source.stringForValue(c.value), c.label) << c.value;
    // Values that cannot be scaled still get a label.
    EXPECT_FALSE(source.stringForValue(std::nan("")).isEmpty());
    EXPECT_FALSE(source.stringForValue(1e300).isEmpty());
}

} // namespace
