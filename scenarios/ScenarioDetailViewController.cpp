/*
 * Wires the single-scenario tab. The public constructor makes a fresh detail data source, and the
 * private one hands it, with a chart built over the same source, to the base controller together
 * with the settings fields for the detail scenario and strategy. It then installs the
 * application's date formatter and puts a Make Batch button on the accessory row, which emits
 * makeBatchRequested with the strategy pane's current values.
 */
#include "ScenarioDetailViewController.h"

#include "Formatting.h"
#include "ScenarioStrategyViewController.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quorvel {

ScenarioDetailViewController::ScenarioDetailViewController(QWidget* parent)
    : ScenarioDetailViewController(std::make_shared<ScenarioDetailDataSource>(), parent)
{
}

ScenarioDetailViewController::ScenarioDetailViewController(std::shared_ptr<ScenarioDetailDataSource> dataSource,
                                                           QWidget* parent)
    : ScenarioViewController(dataSource, std::make_shared<ScenarioDetailDataSourceChart>(dataSource),
                             &RegressionSettings::detailScenario, &RegressionSettings::detailStrategy, parent),
      m_detailDataSource(std::move(dataSource))
{
    // The table's dates follow the user's time-zone preference.
    m_detailDataSource->setDateFormatterProvider(Formatting::dateTimeFormatter);
    m_makeBatchButton = new QPushButton(QStringLiteral("Make Batch"), this);
    // The stretch pushes the button to the row's far end.
    accessoryLayout()->addStretch();
    accessoryLayout()->addWidget(m_makeBatchButton);
    connect(m_makeBatchButton, &QPushButton::clicked, this, [this] { makeBatchButtonAction(); });
}

void ScenarioDetailViewController::makeBatchButtonAction()
{
    emit makeBatchRequested(strategyViewController()->scenario(), strategyViewController()->strategy());
}

} // namespace quorvel
