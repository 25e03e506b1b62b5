#pragma once

#include "ScenarioBatchDataSource.h"
#include "ScenarioBatchDataSourceChart.h"
#include "ScenarioBatchType.h"
#include "ScenarioViewController.h"

#include <memory>
#include <vector>

class QComboBox;
class QPushButton;

namespace quorvel {

class UserDefaults;

// The batch tab: the strategy replayed over many sub-periods of the scenario's quotes, cut by the batch
// type the user picks (remembered in the user defaults), one result row each; a button or a double click
// on a bar carries one result's period back to the detail tab. Its values live in the document's
// batchScenario and batchStrategy.
class ScenarioBatchViewController : public ScenarioViewController {
    Q_OBJECT

public:
    static QString userDefaultsBatchTypeKeyName() { return QStringLiteral("lastRegressionBatchType"); }

    // The batch type is read from and written to the given store (the standard one by default).
    explicit ScenarioBatchViewController(QWidget* parent = nullptr, UserDefaults* userDefaults = nullptr);

    QComboBox* batchTypePopUpButton() const { return m_batchTypePopUpButton; }
    QPushButton* goToDetailButton() const { return m_goToDetailButton; }
    const std::shared_ptr<ScenarioBatchDataSource>& batchDataSource() const { return m_batchDataSource; }
    const std::vector<ScenarioBatchType>& batchTypes() const { return ScenarioBatchType::all(); }

    // Also disables the go-to-detail button.
    void runAnalysis() override;

    // Stores the chosen type, cuts by it and runs.
    void batchTypePopUpButtonAction();
    // The selected result's days with this tab's interval, investment and strategy, to the detail tab.
    void goToDetail();

signals:
    // The user goes from a result to its single scenario: the equity pane moves to the detail tab with these
    // values.
    void goToDetailRequested(const InvestmentScenario& scenario, const InvestmentStrategy& strategy);

protected:
    void tableViewSelectionDidChange() override;

private:
    ScenarioBatchViewController(std::shared_ptr<ScenarioBatchDataSource> dataSource, QWidget* parent,
                                UserDefaults* userDefaults);

    QComboBox* m_batchTypePopUpButton = nullptr;
    QPushButton* m_goToDetailButton = nullptr;
    const std::shared_ptr<ScenarioBatchDataSource> m_batchDataSource;
    UserDefaults* m_userDefaults;
};

} // namespace quorvel
