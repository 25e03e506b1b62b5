// The portfolio pane while its daily snapshots are slow to come and come out of order: the header and the
// transactions tab follow the ledger at once, the chart and the holdings say that they are loading, and only the
// answer to the latest request is ever drawn.
#include "BaseChartView.h"
#include "CombinedChartData.h"
#include "CombinedChartView.h"
#include "EditorTestSupport.h"
#include "EventLoop.h"
#include "LineChartDataSet.h"
#include "MoneyChartView.h"
#include "PieChartView.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioManagerError.h"
#include "PortfolioTransactionsViewController.h"
#include "PortfolioViewController.h"
#include "QueryDatesPicker.h"
#include "ScriptedQuoteProvider.h"
#include "TableRenderCheck.h"
#include "UserDefaults.h"

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;
using namespace std::chrono_literals;

namespace {

QString textOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<AttributedText>())
        return value.value<AttributedText>().string();
    return value.toString();
}

// A close (and open) at the price on each day from 2 to 5 January 2024.
std::vector<Quote> closesOf(const char* close)
{
    std::vector<Quote> quotes;
    for (int64_t dayOfMonth = 2; dayOfMonth <= 5; ++dayOfMonth) {
        Quote quote;
        quote.fromDate = Date(day(2024, 1, dayOfMonth).secondsSince1970 - 12 * 3600);
        quote.toDate = Date(quote.fromDate.secondsSince1970 + 24 * 3600);
        quote.open = quote.close = dec(close);
        quotes.push_back(quote);
    }
    return quotes;
}

// A manager whose ledger reads can be made to fail, as those of a broken ledger do.
class BreakableManager : public PortfolioManager {
public:
    using PortfolioManager::PortfolioManager;
    bool broken = false;

    PortfolioSnapshot snapshotBeforeIndex(std::ptrdiff_t index,
                                          const std::shared_ptr<Portfolio>& portfolio) const override
    {
        if (broken)
            throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("broken"));
        return PortfolioManager::snapshotBeforeIndex(index, portfolio);
    }
};

// Two portfolios in US dollars over a provider that holds every answer back until the test lets it go: Alpha
// bought 10 ACME at $10 (and keeps $900), Beta 5 BOLT at $50 (and keeps $250). Both equities close at their
// prices every day.
struct SlowQuotes {
    QTemporaryDir directory;
    UserDefaults defaults{directory.filePath(QStringLiteral("defaults.ini"))};
    std::shared_ptr<ScriptedQuoteProvider> provider = std::make_shared<ScriptedQuoteProvider>();
    std::shared_ptr<BreakableManager> manager = std::make_shared<BreakableManager>(provider);
    std::shared_ptr<EquityInfo> acme = provider->equityInfo(QStringLiteral("ACME"));
    std::shared_ptr<EquityInfo> bolt = provider->equityInfo(QStringLiteral("BOLT"));
    std::shared_ptr<Portfolio> alpha = manager->createPortfolio(currency("USD"));
    std::shared_ptr<Portfolio> beta = manager->createPortfolio(currency("USD"));
    std::unique_ptr<PortfolioViewController> pane;
    std::vector<std::size_t> seen; // the requests the test has looked at
    std::vector<std::string> presentedErrors;

    SlowQuotes()
    {
        for (const auto& [equity, price] : {std::pair{acme, "10"}, std::pair{bolt, "50"}}) {
            equity->setCurrency(currency("USD"));
            equity->setRecentPrice(dec(price));
            provider->setQuotes(equity->id(), closesOf(price));
        }
        alpha->name = QStringLiteral("Alpha");
        beta->name = QStringLiteral("Beta");
        const auto buy = [](const std::shared_ptr<EquityInfo>& equity, const char* amount, const char* shares) {
            return Kind(Kind::Trade{equity, money("USD", amount), dec(amount), dec(shares)});
        };
        const auto on = [](int64_t dayOfMonth, Kind kind) {
            return BasicTransaction{std::move(kind), day(2024, 1, dayOfMonth), day(2024, 1, dayOfMonth), std::nullopt};
        };
        manager->addTransactions({on(2, Kind::transfer(money("USD", "1000"))), on(3, buy(acme, "100", "10"))}, alpha,
                                 nullptr);
        manager->addTransactions({on(2, Kind::transfer(money("USD", "500"))), on(3, buy(bolt, "250", "5"))}, beta,
                                 nullptr);
        provider->setHoldsAnswers(true);

        pane = std::make_unique<PortfolioViewController>(PortfolioViewController::standardTabs(), nullptr, &defaults);
        pane->errorPresenter = [this](std::exception_ptr error) {
            presentedErrors.push_back(Result<int>::errorText(error));
        };
        pane->resize(1400, 900);
    }

    // The requests made since the last call, in order.
    std::vector<std::size_t> newRequests()
    {
        std::vector<std::size_t> fresh;
        for (const std::size_t index : provider->heldRequests())
            if (std::find(seen.begin(), seen.end(), index) == seen.end())
                fresh.push_back(index);
        seen.insert(seen.end(), fresh.begin(), fresh.end());
        return fresh;
    }
    void release(const std::vector<std::size_t>& requests)
    {
        for (const std::size_t index : requests)
            provider->releaseAnswer(index);
    }

    // Records a split of ACME in Alpha as the transaction editor does, and waits for the transactions tab to list it.
    void split(const char* prior, const char* net, std::size_t entries)
    {
        manager->addTransactions({BasicTransaction{Kind(Kind::Split{acme, dec(prior), dec(net)}), day(2024, 1, 4),
                                                   day(2024, 1, 4), std::nullopt}},
                                 alpha, nullptr);
        ASSERT_TRUE(spinUntil([&] { return transactions().currentData().transactions->size() == entries; }));
    }

    PortfolioHoldingsViewController& holdings() const { return *pane->findChild<PortfolioHoldingsViewController*>(); }
    PortfolioTransactionsViewController& transactions() const
    {
        return *pane->findChild<PortfolioTransactionsViewController*>();
    }
};

// What the pane should show: its portfolio's name and current value, the entries its transactions tab lists, and
// either the answer to the latest request (the chart's total on the last day, each holding's balance or shares) or,
// with no total, that it is loading.
struct Expected {
    const char* name;
    const char* value;
    std::size_t entries;
    std::optional<double> total;
    std::vector<const char*> holdings;
};

// The top band's value on the last day: the stacked total of the chart.
std::optional<double> chartTotal(PortfolioViewController& pane)
{
    const auto& data = pane.performanceChartView->barLineChart()->data();
    if (!data || !data->lineData || data->lineData->dataSets().size() < 2)
        return std::nullopt;
    const auto& sets = data->lineData->dataSets();
    const auto& top = dynamic_cast<const LineChartDataSet&>(*sets[sets.size() - 2]); // below the net deposits
    if (top.entries().empty())
        return std::nullopt;
    return top.entries().back().y;
}

// Whether the widget shows the text centred in it (as the charts' no-data texts and the loading label are): the
// text is looked for around the widget's centre only, where it must be.
bool showsCentredText(const QImage& picture, const QWidget* widget, const QString& text)
{
    const QFontMetrics metrics(widget->font());
    QRect area(QPoint(), QSize(metrics.horizontalAdvance(text) + 16, metrics.height() + 16));
    area.moveCenter(widget->rect().center());
    return showsText(picture, rectInWindow(widget, area), text, widget->font());
}

// Whether the label shows the text at its left end, where a label aligned to the left draws it.
bool showsLabelText(const QImage& picture, const QLabel* label, const QString& text)
{
    const QFontMetrics metrics(label->font());
    const QRect area(0, 0, std::min(label->width(), metrics.horizontalAdvance(text) + 16), label->height());
    return showsText(picture, rectInWindow(label, area), text, label->font());
}

// The cells of the table that do not show their text in the picture (see cellsNotShowingTheirText), of the rows
// given, in the columns given (all when none are).
std::vector<std::string> cellsNotShown(const QImage& picture, const QTableView& table, const std::vector<int>& rows,
                                       std::vector<int> columns = {})
{
    if (columns.empty())
        for (int column = 0; column < table.model()->columnCount(); ++column)
            if (!table.isColumnHidden(column))
                columns.push_back(column);
    std::vector<std::string> faults;
    for (const int row : rows)
        for (const int column : columns) {
            const QModelIndex index = table.model()->index(row, column);
            for (const auto& [text, font] : cellTextPieces(table, index))
                if (!showsText(picture, cellRectInWindow(&table, index), text, font))
                    faults.push_back(
                        QStringLiteral("row %1 column %2 lacks \"%3\"").arg(row).arg(column).arg(text).toStdString());
        }
    return faults;
}

// Grabs the pane with its holdings tab and then its transactions tab in front, and checks what each picture shows.
void expectShown(SlowQuotes& f, const Expected& expected, const char* step)
{
    SCOPED_TRACE(step);
    PortfolioViewController& pane = *f.pane;
    const bool loading = !expected.total;

    // The holdings tab in front: the header, the chart and the holdings.
    pane.tabViewController->setCurrentIndex(0);
    QImage picture = grabWindow(&pane);
    keepPicture(picture, QStringLiteral("pane-requests-%1-holdings").arg(QString::fromLatin1(step).replace(' ', '-')));
    EXPECT_TRUE(showsLabelText(picture, pane.nameLabel, expected.name));
    EXPECT_EQ(pane.currentValueLabel->text(), expected.value);
    EXPECT_TRUE(showsLabelText(picture, pane.currentValueLabel, expected.value));

    CombinedChartView* chart = pane.performanceChartView->barLineChart();
    const QString loadingText = QStringLiteral("Loading\u2026");
    EXPECT_EQ(chart->hasEntries(), !loading);
    EXPECT_EQ(chartTotal(pane), expected.total);
    EXPECT_EQ(pane.assetPopUpButton->isEnabled(), !loading);

    PortfolioHoldingsViewController& holdings = f.holdings();
    PieChartView* pie = holdings.holdingsChartView()->pieChart();
    EXPECT_EQ(holdings.pieDataSet() == nullptr, loading);
    QTableView& table = *holdings.holdingsTableView();
    auto* over = table.viewport()->findChild<QLabel*>();
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->isVisible(), loading);
    if (loading) {
        EXPECT_TRUE(showsCentredText(picture, chart, loadingText));
        EXPECT_TRUE(showsCentredText(picture, pie, loadingText));
        // Laid over every row of the table, whatever rows it keeps for the answer to come.
        EXPECT_EQ(over->geometry(), table.viewport()->rect());
        EXPECT_TRUE(showsCentredText(picture, over, loadingText));
        EXPECT_EQ(holdings.assetEntries().size(), 0u);
    } else {
        // Each row's balance or shares, as the table has it and as the window shows it.
        std::vector<std::string> shown;
        std::vector<int> rows;
        for (int row = 0; row < static_cast<int>(holdings.assetEntries().size()); ++row) {
            shown.push_back(textOf(holdings.cellValue(QStringLiteral("sharesHeld"), row)).toStdString());
            rows.push_back(row);
        }
        EXPECT_EQ(shown, std::vector<std::string>(expected.holdings.begin(), expected.holdings.end()));
        const int sharesHeld =
            static_cast<int>(PortfolioHoldingsViewController::columnIdentifiers().indexOf("sharesHeld"));
        EXPECT_EQ(cellsNotShown(picture, table, rows, {sharesHeld}), std::vector<std::string>{});
    }

    // The transactions tab in front: the portfolio's entries, with or without the snapshots.
    pane.tabViewController->setCurrentIndex(1);
    picture = grabWindow(&pane);
    keepPicture(picture,
                QStringLiteral("pane-requests-%1-transactions").arg(QString::fromLatin1(step).replace(' ', '-')));
    PortfolioTransactionsViewController& transactions = f.transactions();
    const QString title = QStringLiteral("All %1 transactions").arg(expected.entries);
    EXPECT_EQ(transactions.titleLabel()->text(), title);
    EXPECT_TRUE(showsLabelText(picture, transactions.titleLabel(), title));
    // The latest entry, last in settlement order, is drawn whole.
    EXPECT_EQ(transactions.transactionsTableView()->model()->rowCount(), static_cast<int>(expected.entries));
    EXPECT_EQ(cellsNotShown(picture, *transactions.transactionsTableView(), {static_cast<int>(expected.entries) - 1}),
              std::vector<std::string>{});
    EXPECT_TRUE(transactions.currentData().portfolio->name == expected.name);
}

} // namespace

TEST(PortfolioPaneRequests, ShowsOnlyItsOwnLatestAnswerAndSaysItIsLoadingMeanwhile)
{
    SlowQuotes f;
    const Expected alphaLoading{"Alpha", "$1,000.00", 2, std::nullopt, {}};
    const Expected alphaTen{"Alpha", "$1,000.00", 2, 1000.0, {"$900.00", "10"}};
    const Expected alphaFortyLoading{"Alpha", "$1,300.00", 4, std::nullopt, {}};
    const Expected alphaForty{"Alpha", "$1,300.00", 4, 1300.0, {"$900.00", "40"}};
    const Expected betaLoading{"Beta", "$500.00", 2, std::nullopt, {}};

    // Alpha is selected; its answer comes while the pane is looked at.
    f.pane->setCurrentPortfolio(f.alpha);
    const auto shown = f.newRequests();
    ASSERT_EQ(shown.size(), 1u);
    expectShown(f, alphaLoading, "alpha asked");
    f.release(shown);
    ASSERT_TRUE(spinUntil([&] { return f.pane->currentData.snapshotGroup != nullptr; }));
    expectShown(f, alphaTen, "alpha answered");

    // Two splits, 10 to 20 and 20 to 40 ACME: the entries show at once, and nothing of 10 shares stays.
    f.split("10", "20", 3);
    const auto first = f.newRequests();
    expectShown(f, {"Alpha", "$1,100.00", 3, std::nullopt, {}}, "first split");
    f.split("20", "40", 4);
    const auto second = f.newRequests();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    expectShown(f, alphaFortyLoading, "second split");

    // Answered newest first: the older answer (20 ACME) never replaces the newer one.
    f.release(second);
    ASSERT_TRUE(spinUntil([&] { return f.pane->currentData.snapshotGroup != nullptr; }));
    expectShown(f, alphaForty, "second split answered");
    f.release(first);
    spinFor(300ms);
    expectShown(f, alphaForty, "first split answered late");

    // Beta and back to Alpha before either answers: Alpha's header never stands over Beta's figures, and Beta's
    // answer, coming last but one, is not drawn under Alpha's name.
    f.pane->setCurrentPortfolio(f.beta);
    const auto toBeta = f.newRequests();
    expectShown(f, betaLoading, "beta clicked");
    f.pane->setCurrentPortfolio(f.alpha);
    const auto backToAlpha = f.newRequests();
    ASSERT_EQ(toBeta.size(), 1u);
    ASSERT_EQ(backToAlpha.size(), 1u);
    expectShown(f, alphaFortyLoading, "alpha clicked again");
    f.release(toBeta);
    spinFor(300ms);
    expectShown(f, alphaFortyLoading, "beta answered late");
    f.release(backToAlpha);
    ASSERT_TRUE(spinUntil([&] { return f.pane->currentData.snapshotGroup != nullptr; }));
    expectShown(f, alphaForty, "alpha answered again");
    EXPECT_TRUE(f.provider->heldRequests().empty());
    EXPECT_EQ(f.presentedErrors, std::vector<std::string>{});
}

// A fetch that fails ends the loading: the error is presented, and the pane shows no figures rather than those of
// the answer before, which was for other days.
TEST(PortfolioPaneRequests, AFailedFetchEndsTheLoadingWithoutTheFiguresBefore)
{
    SlowQuotes f;
    f.provider->setHoldsAnswers(false);
    f.pane->setCurrentPortfolio(f.alpha);
    ASSERT_TRUE(spinUntil([&] { return f.pane->currentData.snapshotGroup != nullptr; }));

    f.manager->broken = true;
    f.pane->queryDatesPicker->setStartDate({2024, 1, 3});
    f.pane->datePickerAction();
    ASSERT_EQ(f.presentedErrors.size(), 1u);
    EXPECT_NE(f.presentedErrors[0].find("broken"), std::string::npos);
    EXPECT_FALSE(f.pane->currentData.snapshotsPending);
    EXPECT_EQ(f.pane->currentData.snapshotGroup, nullptr);

    f.pane->tabViewController->setCurrentIndex(0);
    const QImage picture = grabWindow(f.pane.get());
    CombinedChartView* chart = f.pane->performanceChartView->barLineChart();
    EXPECT_FALSE(chart->hasEntries());
    EXPECT_EQ(chart->noDataText(), "No chart data available.");
    EXPECT_TRUE(f.pane->assetPopUpButton->isEnabled());
    PortfolioHoldingsViewController& holdings = f.holdings();
    EXPECT_TRUE(showsCentredText(picture, holdings.holdingsChartView()->pieChart(), QStringLiteral("No holdings.")));
    EXPECT_FALSE(holdings.holdingsTableView()->viewport()->findChild<QLabel*>()->isVisible());
    EXPECT_EQ(holdings.holdingsTableView()->model()->rowCount(), 0);
    EXPECT_EQ(f.transactions().transactionsTableView()->model()->rowCount(), 1); // the buy on 3 January
}
