/*
 * Builds the batch tab on top of the shared scenario tab: a pop-up of batch types and a
 * go-to-detail button sit in the accessory row, and the chosen type's range builder is handed to
 * the batch data source. Choosing a type stores its index in the user defaults and runs again; any
 * run disables the button until exactly one result row is selected. Going to detail copies this
 * tab's scenario, narrows its dates to the selected result's first and last days and emits it with
 * the current strategy.
 */
#include "ScenarioBatchViewController.h"

#include "Formatting.h"
#include "MoneyChartView.h"
#include "ScenarioStrategyViewController.h"
#include "UserDefaults.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

namespace quorvel {

namespace {

// Only year, month and day are set; every other component keeps its default.
DateComponents dayComponents(const YearMonthDay& day)
{
    DateComponents components;
    components.year = day.year;
    components.month = day.month;
    components.day = day.day;
    return components;
}

} // namespace

// A null store means the standard one; the data source made here goes to the private constructor,
// so the base, the chart and this class all share it.
ScenarioBatchViewController::ScenarioBatchViewController(QWidget* parent, UserDefaults* userDefaults)
    : ScenarioBatchViewController(std::make_shared<ScenarioBatchDataSource>(), parent,
                                  userDefaults ? userDefaults : &UserDefaults::standard())
{
}

// Base classes initialise before members, so the base and the chart take their copies of
// dataSource before the move into m_batchDataSource empties it.
ScenarioBatchViewController::ScenarioBatchViewController(std::shared_ptr<ScenarioBatchDataSource> dataSource,
                                                         QWidget* parent, UserDefaults* userDefaults)
    : ScenarioViewController(dataSource, std::make_shared<ScenarioBatchDataSourceChart>(dataSource),
                             &RegressionSettings::batchScenario, &RegressionSettings::batchStrategy, parent),
      m_batchDataSource(std::move(dataSource)), m_userDefaults(userDefaults)
{
    m_batchDataSource->setDateRangeTextProvider(Formatting::dateRangeText);

    m_batchTypePopUpButton = new QComboBox(this);
    for (const auto& type : batchTypes())
        m_batchTypePopUpButton->addItem(type.title);
    m_goToDetailButton = new QPushButton(QStringLiteral("Go to Detail"), this);
    m_goToDetailButton->setEnabled(false);
    accessoryLayout()->addWidget(m_batchTypePopUpButton);
    accessoryLayout()->addStretch();
    accessoryLayout()->addWidget(m_goToDetailButton);

    // A stored index outside the list (a hand-edited setting) falls back to the first type.
    int index = m_userDefaults->object(userDefaultsBatchTypeKeyName()).toInt();
    if (index < 0 || index >= static_cast<int>(batchTypes().size()))
        index = 0;
    m_batchTypePopUpButton->setCurrentIndex(index);
    m_batchDataSource->setQuoteRangeProvider(batchTypes()[static_cast<std::size_t>(index)].rangeBuilder);

    // activated fires only on the user's choice, so setting the index above neither stores it nor
    // starts a run.
    connect(m_batchTypePopUpButton, &QComboBox::activated, this, [this] { batchTypePopUpButtonAction(); });
    connect(m_goToDetailButton, &QPushButton::clicked, this, [this] { goToDetail(); });
    connect(scenarioChartView(), &BaseChartView::valueDoubleClicked, this, &ScenarioBatchViewController::goToDetail);
}

void ScenarioBatchViewController::runAnalysis()
{
    ScenarioViewController::runAnalysis();
    // The new results replace the ones the selection pointed at.
    m_goToDetailButton->setEnabled(false);
}

void ScenarioBatchViewController::batchTypePopUpButtonAction()
{
    const int index = m_batchTypePopUpButton->currentIndex();
    // An empty pop-up reports -1, which is ignored.
    if (index < 0 || index >= static_cast<int>(batchTypes().size()))
        return;
    m_userDefaults->set(index, userDefaultsBatchTypeKeyName());
    m_batchDataSource->setQuoteRangeProvider(batchTypes()[static_cast<std::size_t>(index)].rangeBuilder);
    ScenarioViewController::runAnalysis();
    m_goToDetailButton->setEnabled(false);
}

void ScenarioBatchViewController::tableViewSelectionDidChange()
{
    ScenarioViewController::tableViewSelectionDidChange();
    m_goToDetailButton->setEnabled(scenarioTableView()->selectionModel()->selectedRows().size() == 1);
}

void ScenarioBatchViewController::goToDetail()
{
    const auto& equity = currentEquity();
    if (!equity)
        return;
    const QModelIndexList rows = scenarioTableView()->selectionModel()->selectedRows();
    // Needs one selected result; the button and the double click make sure there is one.
    if (rows.size() != 1)
        return;
    const int row = rows.front().row();
    const auto& results = m_batchDataSource->results();
    if (row < 0 || row >= static_cast<int>(results.size()))
        return;
    // The row's days: its last quote's own day, not the day its end falls on (a daily bar ends at the next
    // session's opening), so that the detail replays exactly the row's quotes.
    const auto [first, last] = results[static_cast<std::size_t>(row)].days(equity->calendar());
    // Everything but the dates, such as the interval and the investment, is carried over from this
    // tab's scenario.
    InvestmentScenario detailScenario = scenario();
    detailScenario.fromDateComponents = dayComponents(first);
    detailScenario.toDateComponents = dayComponents(last);
    emit goToDetailRequested(detailScenario, strategyViewController()->strategy());
}

} // namespace quorvel
