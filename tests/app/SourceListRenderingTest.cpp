// The source list as the window shows it: every text of a watchlist or portfolio row drawn whole in its field,
// the thumbnail charts in one column, and a highlighted row without gain and loss colours.
#include "../import_export/ScopedLocale.h"
#include "EditorTestSupport.h"
#include "ElidedLabel.h"
#include "EquitySourceTableCellView.h"
#include "Formatting.h"
#include "MasterSourceViewController.h"
#include "ModelTestValues.h"
#include "PortfolioManager.h"
#include "PortfolioSourceTableCellView.h"
#include "QuoteChartView.h"
#include "ScriptedQuoteProvider.h"

#include "EventLoop.h"
#include "FigureRuns.h"
#include "RenderedView.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvel;
using test::currency;
using test::dec;

namespace {

class SourceListRenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model->portfolioManagers.push_back(manager);
        // Prices as quote services send them, single-precision numbers written out in full.
        addEquity("MSFT", "Microsoft Corporation", "285.1400146484375", "292.0400085449219");
        addEquity("T", "AT&T Inc.", "17.25", "17.00");
        // Offline: nothing is known of it, not even its currency.
        model->watchlistEquities.push_back(provider->equityInfo(QStringLiteral("NODATA")));
        // Quoted today for the first time: a price and the day's quotes, but no close before them.
        addEquity("NEW", "Newly Listed Inc.", "21.50", "20.00");
        model->watchlistEquities.back()->setPreviousClosePrice(std::nullopt);
        auto portfolio = manager->createPortfolio(currency("USD"));
        portfolio->name = QStringLiteral("Retirement savings of the whole family, its children and grandchildren");
        model->portfolios.push_back(portfolio);
        source.resize(260, 520);
        source.setDocumentModel(model);
        // The rows' changes come with their charts' quotes.
        ASSERT_TRUE(test::spinUntil([&] { return !equityCell(1)->changeField()->text().isEmpty(); }));
    }

    void addEquity(const char* symbol, const char* name, const char* price, const char* previousClose)
    {
        auto equity = provider->equityInfo(QString::fromLatin1(symbol));
        equity->setCurrency(currency("USD"));
        equity->setName(QString::fromUtf8(name));
        equity->setRecentPrice(dec(price));
        equity->setPreviousClosePrice(dec(previousClose));
        // The trading period's first hour in five-minute quotes, for the thumbnail.
        const Date open = Date(1'733'000'000);
        equity->setRecentTradingPeriod(DateRange{open, open.addingSeconds(6.5 * 3600)});
        equity->setRecentDate(open.addingSeconds(3600));
        std::vector<Quote> quotes;
        for (int i = 0; i < 12; ++i) {
            Quote quote;
            quote.fromDate = open.addingSeconds(300.0 * i);
            quote.toDate = quote.fromDate.addingSeconds(300);
            quote.close = dec(previousClose) + Decimal(i % 4) - Decimal(2);
            quote.high = *quote.close + Decimal(1);
            quote.low = *quote.close - Decimal(1);
            quotes.push_back(quote);
        }
        provider->setQuotes(equity->id(), quotes);
        model->watchlistEquities.push_back(equity);
    }

    EquitySourceTableCellView* equityCell(int row) const
    {
        auto* table = source.equitiesTableView();
        return dynamic_cast<EquitySourceTableCellView*>(table->indexWidget(table->model()->index(row, 0)));
    }

    // The field shows its whole text in the picture.
    static void expectShown(const QImage& image, const QLabel* field, const QString& text)
    {
        QString found;
        EXPECT_TRUE(test::showsText(image, test::inWindow(field), text, field->font(), &found)) << found.toStdString();
    }

    std::shared_ptr<test::ScriptedQuoteProvider> provider = std::make_shared<test::ScriptedQuoteProvider>();
    std::shared_ptr<PortfolioManager> manager = std::make_shared<PortfolioManager>(provider);
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
    MasterSourceViewController source;
};

TEST_F(SourceListRenderingTest, EveryRowShowsItsTextsWholeAndItsChartInOneColumn)
{
    const QImage image = test::renderWindow(&source, QStringLiteral("source-list"));

    struct Row {
        QString symbol, name, price, change;
    };
    const std::vector<Row> rows{
        {"MSFT", "Microsoft Corporation", "$285.14", "\u2068-2.36%\u2069 ▼ \u2068-$6.90\u2069"},
        {"T", "AT&T Inc.", "$17.25", "\u2068+1.47%\u2069 ▲ \u2068+$0.25\u2069"},
    };
    std::optional<int> chartLeft;
    for (size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(rows[row].symbol.toStdString());
        EquitySourceTableCellView* cell = equityCell(static_cast<int>(row));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->priceField()->text(), rows[row].price);
        const auto& equity = *cell->objectValue();
        EXPECT_EQ(Formatting::attributedPriceChange(equity, equity.previousClosePrice(), equity.recentPrice()).string(),
                  rows[row].change);
        expectShown(image, cell->symbolField(), rows[row].symbol);
        expectShown(image, cell->nameField(), rows[row].name);
        expectShown(image, cell->priceField(), rows[row].price);
        expectShown(image, cell->changeField(), rows[row].change);
        // The thumbnail keeps its place whatever the texts beside it, inside the row.
        const QRect chart = test::inWindow(cell->quoteChartView());
        EXPECT_TRUE(test::inWindow(cell).contains(chart));
        if (!chartLeft)
            chartLeft = chart.left();
        EXPECT_EQ(chart.left(), *chartLeft);
    }

    // A row without any data shows no currency sign and no scraps of text in its empty chart.
    EquitySourceTableCellView* empty = equityCell(2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->priceField()->text(), "");
    EXPECT_FALSE(empty->changeField()->text().contains(u'¤')) << empty->changeField()->text().toStdString();
    const QRect emptyChart = test::inWindow(empty->quoteChartView()).adjusted(3, 3, -3, -3);
    EXPECT_TRUE(test::inkBounds(image, emptyChart).isEmpty());

    auto* portfolioTable = source.portfoliosTableView();
    auto* portfolioCell =
        dynamic_cast<PortfolioSourceTableCellView*>(portfolioTable->indexWidget(portfolioTable->model()->index(0, 0)));
    ASSERT_TRUE(portfolioCell);
    // A name too long for the row ends in an ellipsis, drawn whole, and the whole name is its tooltip.
    const auto* name = static_cast<const ElidedLabel*>(portfolioCell->nameField());
    EXPECT_TRUE(name->displayedText().endsWith(u'…'));
    EXPECT_EQ(name->toolTip(), "Retirement savings of the whole family, its children and grandchildren");
    expectShown(image, name, name->displayedText());
    expectShown(image, portfolioCell->valueField(), "$0.00");
}

// A row whose equity lacks the previous close or the recent price has no change to tell: nothing is drawn
// in its place, whether its quotes have come or it is selected, never a made-up "-100.00% ▼ -0".
TEST_F(SourceListRenderingTest, ARowWithoutBothPricesShowsNoChange)
{
    auto* table = source.equitiesTableView();
    source.resize(260, 760); // every row in view
    test::renderWindow(&source);
    source.activateWindow();
    table->setFocus();
    ASSERT_TRUE(test::spinUntil([&] { return table->hasFocus(); }));
    // The newly listed equity's quotes have come: its chart is drawn, its price shown.
    ASSERT_TRUE(test::spinUntil([&] { return equityCell(3)->quoteChartView()->barLineChart()->hasData(); }));

    const auto expectNoChange = [&](const QImage& image, int row) {
        SCOPED_TRACE(row);
        EquitySourceTableCellView* cell = equityCell(row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->changeField()->text(), "");
        EXPECT_TRUE(test::inkBounds(image, test::inWindow(cell->changeField())).isEmpty());
    };
    const QImage image = test::renderWindow(&source, QStringLiteral("source-list-without-prices"));
    expectNoChange(image, 2);
    expectNoChange(image, 3);
    expectShown(image, equityCell(3)->priceField(), "$21.50");
    // Selecting a row redraws its change as plain text.
    for (const int row : {2, 3}) {
        table->selectRow(row, false);
        expectNoChange(test::renderWindow(&source), row);
    }
}

TEST_F(SourceListRenderingTest, AHighlightedRowDropsTheGainAndLossColours)
{
    auto* table = source.equitiesTableView();
    QImage image = test::renderWindow(&source);
    const QRect change = test::inWindow(equityCell(0)->changeField());
    EXPECT_GT(test::pixelsNear(image, change, Formatting::lossColor()), 0);

    source.activateWindow();
    table->setFocus();
    ASSERT_TRUE(test::spinUntil([&] { return table->hasFocus(); }));
    table->selectRow(0, false);
    image = test::renderWindow(&source, QStringLiteral("source-list-selected"));
    EXPECT_EQ(test::pixelsNear(image, change, Formatting::lossColor()), 0);
    QString found;
    EXPECT_TRUE(test::showsText(image, change, "-2.36% ▼ -$6.90", equityCell(0)->changeField()->font(), &found))
        << found.toStdString();

    table->clearSelection();
    image = test::renderWindow(&source);
    EXPECT_GT(test::pixelsNear(image, change, Formatting::lossColor()), 0);
}

// Under a locale that writes its figures right to left, a portfolio's value keeps the row's leading edge and its
// gain the trailing one, each in the locale's own digits, with more room between them than inside either, so
// that the two never read as one run.
TEST(SourceListFigures, AValueAndItsGainStandApartUnderRightToLeftLocales)
{
    struct Case {
        const char* locale;
        const char* currency;
    };
    for (const Case& c : {Case{"ar_SA", "SAR"}, Case{"fa_IR", "IRR"}}) {
        SCOPED_TRACE(c.locale);
        const test::ScopedLocale scoped(c.locale);
        auto provider = std::make_shared<QuoteProvider>();
        auto manager = std::make_shared<PortfolioManager>(provider);
        auto portfolio = manager->createPortfolio(currency(c.currency));
        portfolio->name = QStringLiteral("Savings");
        auto xyz = provider->equityInfo(QStringLiteral("XYZ"));
        xyz->setCurrency(currency(c.currency));
        xyz->setRecentPrice(dec("60"));
        const Date first = test::day(2024, 1, 2);
        manager->addTransactions(
            {BasicTransaction{BasicTransaction::Kind::transfer(test::money(c.currency, "1000")), first, first,
                              std::nullopt},
             BasicTransaction{BasicTransaction::Kind(BasicTransaction::Kind::Trade{xyz, test::money(c.currency, "500"),
                                                                                   dec("500"), dec("10")}),
                              first.addingSeconds(86400), first.addingSeconds(86400), std::nullopt}},
            portfolio, nullptr);
        auto model = std::make_shared<WorkspaceDocument::Model>();
        model->portfolioManagers.push_back(manager);
        model->portfolios.push_back(portfolio);
        MasterSourceViewController source;
        source.resize(260, 520);
        source.setDocumentModel(model);
        const QImage image = test::renderWindow(&source, QStringLiteral("source-list-%1").arg(c.locale));

        auto* table = source.portfoliosTableView();
        auto* cell = dynamic_cast<PortfolioSourceTableCellView*>(table->indexWidget(table->model()->index(0, 0)));
        ASSERT_TRUE(cell);
        const QString value = cell->valueField()->text();
        const QString gain = Formatting::attributedTotalGain(manager->valuation(portfolio)).string();
        for (const QString& figure : {value, gain}) {
            const auto zeros = test::digitZeros(figure);
            EXPECT_EQ(zeros.size(), 1u) << figure.toStdString();
            EXPECT_FALSE(zeros.count(u'0')) << figure.toStdString();
        }
        const QRect valueArea = test::inWindow(cell->valueField());
        const QRect gainArea = test::inWindow(cell->changeField());
        const QRect valueInk = test::inkBounds(image, valueArea);
        const QRect gainInk = test::inkBounds(image, gainArea);
        ASSERT_FALSE(valueInk.isEmpty());
        ASSERT_FALSE(gainInk.isEmpty());
        EXPECT_LE(valueInk.left() - valueArea.left(), 4) << "the value leaves the row's leading edge";
        EXPECT_LE(gainArea.right() - gainInk.right(), 4) << "the gain leaves the row's trailing edge";
        EXPECT_EQ(test::figuresRunTogether(image, valueArea, gainArea).toStdString(), "");
    }
}

} // namespace
