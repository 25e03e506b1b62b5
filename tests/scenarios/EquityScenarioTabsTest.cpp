#include "EquityScenarioTabs.h"

#include "EventLoop.h"
#include "ScenarioBatchViewController.h"
#include "ScenarioDetailViewController.h"
#include "ScenarioStrategyViewController.h"
#include "ScenarioTestSupport.h"
#include "ScriptedQuoteProvider.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace quorvel::test;

// The equity pane with the application's two scenario tabs, over the worked example's four daily bars.
class EquityScenarioTabsTest : public ::testing::Test {
protected:
    EquityScenarioTabsTest()
    {
        equity = provider->equityInfo(QStringLiteral("ABC"));
        equity->setCurrency(currency("USD"));
        equity->setCalendar(Calendar());
        provider->setQuotes(QStringLiteral("ABC"), workedExampleBars());
        model->tradingScenarioSettings.detailScenario = workedExampleScenario();
        pane = std::make_unique<EquityViewController>(
            nullptr, makeEquityScenarioTabs([this](QWidget* tab) { return tab ? &undoManager : nullptr; }, &defaults));
        pane->resize(1200, 900);
    }

    ~EquityScenarioTabsTest() override
    {
        // Let runs still under way finish before their provider and equity go.
        spinFor(std::chrono::milliseconds(20));
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    UndoManager undoManager;
    std::shared_ptr<ScriptedQuoteProvider> provider = std::make_shared<ScriptedQuoteProvider>();
    std::shared_ptr<EquityInfo> equity;
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
    std::unique_ptr<EquityViewController> pane;
};

TEST_F(EquityScenarioTabsTest, ThePaneHoldsBothTabsAndMovesScenariosBetweenThem)
{
    QTabWidget* tabs = pane->tabViewController();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Scenario"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Batch"));
    auto* detail = qobject_cast<ScenarioDetailViewController*>(tabs->widget(2));
    auto* batch = qobject_cast<ScenarioBatchViewController*>(tabs->widget(3));
    ASSERT_TRUE(detail && batch);

    pane->setDocumentModel(model);
    pane->setCurrentEquity(equity);
    EXPECT_EQ(detail->documentModel(), model);
    EXPECT_EQ(batch->currentEquity(), equity);
    EXPECT_EQ(detail->undoManager(), &undoManager);
    EXPECT_EQ(batch->undoManager(), &undoManager);

    pane->show();
    tabs->setCurrentWidget(detail);
    ASSERT_TRUE(spinUntil([&] { return detail->scenarioDataSource()->numberOfRows() == 5; }));

    // Make batch: the batch tab comes forward, stores the detail tab's values undoably and runs them.
    detail->makeBatchButton()->click();
    EXPECT_EQ(tabs->currentWidget(), batch);
    ASSERT_TRUE(model->tradingScenarioSettings.batchScenario);
    EXPECT_EQ(model->tradingScenarioSettings.batchScenario->toDateComponents.day, 5);
    EXPECT_EQ(model->tradingScenarioSettings.batchScenario->initialInvestment, dec("1000"));
    EXPECT_EQ(batch->strategyViewController()->scenario().fromDateComponents.day, 2);
    EXPECT_EQ(undoManager.undoActionName(), ScenarioViewController::strategyChangeActionName());
    ASSERT_TRUE(spinUntil([&] { return batch->scenarioDataSource()->numberOfRows() == 4; }));

    // Go to detail with the second day's result: the detail tab comes back with that single day.
    batch->scenarioTableView()->selectRow(1);
    ASSERT_TRUE(batch->goToDetailButton()->isEnabled());
    batch->goToDetailButton()->click();
    EXPECT_EQ(tabs->currentWidget(), detail);
    ASSERT_TRUE(model->tradingScenarioSettings.detailScenario);
    EXPECT_EQ(model->tradingScenarioSettings.detailScenario->fromDateComponents.day, 3);
    EXPECT_EQ(model->tradingScenarioSettings.detailScenario->toDateComponents.day, 3);
    EXPECT_EQ(detail->strategyViewController()->scenario().toDateComponents.day, 3);

    // Undoing puts the detail tab's whole period back.
    undoManager.undo();
    EXPECT_EQ(model->tradingScenarioSettings.detailScenario->toDateComponents.day, 5);
}

} // namespace
} // namespace quorvel
