/*
 * Tests the two source-list row cells on their own, without a table. An equity cell takes symbol,
 * name and price from its EquityInfo through setObjectValue. Its change field switches between
 * coloured rich text and plain text as the background style changes. A portfolio cell shows its
 * name and formatted valuation, or a warning sign when the portfolio has no manager, and empties
 * on null.
 */
#include "EquitySourceTableCellView.h"
#include "ModelTestValues.h"
#include "Formatting.h"
#include "PortfolioManager.h"
#include "PortfolioSourceTableCellView.h"
#include "ScriptedQuoteProvider.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvel;
using test::currency;
using test::dec;

TEST(EquitySourceTableCellView, ShowsWhatTheEquityHasAndDropsColoursWhenEmphasized)
{
    auto provider = std::make_shared<test::ScriptedQuoteProvider>();
    auto equity = provider->equityInfo("ACME");
    equity->setCurrency(currency("USD"));
    EquitySourceTableCellView cell;
    cell.setObjectValue(equity);
    EXPECT_EQ(cell.symbolField()->text(), "ACME");
    // Before a name or price is known the fields stay blank rather than showing placeholders.
    EXPECT_EQ(cell.nameField()->text(), "");
    EXPECT_EQ(cell.priceField()->text(), "");

    equity->setName(QStringLiteral("Acme Corp"));
    equity->setRecentPrice(dec("12.5"));
    equity->setPreviousClosePrice(dec("10"));
    // The cell is given the same equity again so it re-reads the new name and prices.
    cell.setObjectValue(equity);
    EXPECT_EQ(cell.nameField()->text(), "Acme Corp");
    // USD formats with a dollar sign and two decimals: 12.5 becomes "$12.50".
    EXPECT_EQ(cell.priceField()->text(), "$12.50");
    // The change is (12.5 - 10) / 10 = 25%, shown as "+25.00%".
    cell.refreshChange();
    EXPECT_EQ(cell.changeField()->textFormat(), Qt::RichText);
    const QString coloured = cell.changeField()->text();
    // Emphasis drops the colours by switching to plain text; going back to normal must restore
    // exactly the earlier coloured text.
    cell.setBackgroundStyle(EquitySourceTableCellView::BackgroundStyle::emphasized);
    EXPECT_EQ(cell.changeField()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(cell.changeField()->text().contains("+25.00%")) << cell.changeField()->text().toStdString();
    cell.setBackgroundStyle(EquitySourceTableCellView::BackgroundStyle::normal);
    EXPECT_EQ(cell.changeField()->text(), coloured);

    // Once the equity's provider is gone the row is blank.
    const auto orphan = std::make_shared<EquityInfo>(QStringLiteral("GONE"), std::weak_ptr<QuoteProvider>());
    cell.setObjectValue(orphan);
    EXPECT_EQ(cell.symbolField()->text(), "");
    EXPECT_EQ(cell.nameField()->text(), "");
    EXPECT_EQ(cell.priceField()->text(), "");
}

TEST(PortfolioSourceTableCellView, ShowsTheValuationOrAWarningSign)
{
    auto manager = std::make_shared<PortfolioManager>(std::make_shared<test::ScriptedQuoteProvider>());
    auto portfolio = manager->createPortfolio(currency("USD"));
    portfolio->name = QStringLiteral("Retirement");
    PortfolioSourceTableCellView cell;
    cell.setObjectValue(portfolio);
    EXPECT_EQ(cell.nameField()->text(), "Retirement");
    // The value field must match the manager's own valuation formatting, not a warning.
    EXPECT_EQ(cell.valueField()->text(), Formatting::totalValueString(manager->valuation(portfolio)));
    EXPECT_NE(cell.valueField()->text(), QStringLiteral("\u26A0\uFE0F"));

    // An empty weak pointer means no manager, so no valuation can be made.
    const auto unmanaged = std::make_shared<Portfolio>(std::weak_ptr<PortfolioManager>(), currency("USD"));
    cell.setObjectValue(unmanaged);
    EXPECT_EQ(cell.valueField()->text(), QStringLiteral("\u26A0\uFE0F"));
    EXPECT_EQ(cell.changeField()->text(), "");

    // A null portfolio clears every field.
    cell.setObjectValue(nullptr);
    EXPECT_EQ(cell.nameField()->text(), "");
    EXPECT_EQ(cell.valueField()->text(), "");
}
