#pragma once

#include "ScenarioDetailDataSource.h"
#include "ScenarioDetailDataSourceChart.h"
#include "ScenarioViewController.h"

#include <memory>

class QPushButton;

namespace quorvel {

// The single-scenario tab: one replay of the strategy over the scenario's period, shown entry by entry,
// with a button that carries the scenario and strategy over to the batch tab. Its values live in the
// document's detailScenario and detailStrategy.
class ScenarioDetailViewController : public ScenarioViewController {
    Q_OBJECT

public:
    explicit ScenarioDetailViewController(QWidget* parent = nullptr);

    QPushButton* makeBatchButton() const { return m_makeBatchButton; }
    const std::shared_ptr<ScenarioDetailDataSource>& detailDataSource() const { return m_detailDataSource; }

    // Hands the strategy pane's values on in makeBatchRequested.
    void makeBatchButtonAction();

signals:
    // The user asks for a batch of the scenario: the equity pane moves to the batch tab with these values.
    void makeBatchRequested(const InvestmentScenario& scenario, const InvestmentStrategy& strategy);

private:
    ScenarioDetailViewController(std::shared_ptr<ScenarioDetailDataSource> dataSource, QWidget* parent);

    QPushButton* m_makeBatchButton = nullptr;
    const std::shared_ptr<ScenarioDetailDataSource> m_detailDataSource;
};

} // namespace quorvel
