# The scenario tabs of the equity pane: the strategy pane, the tabs' common controller and its two kinds,
# the charts of the scenario data sources, and both tabs as the equity pane hosts them.
quorvel_library(quorvel_scenarios_ui
    SOURCES
    ScenarioBatchType.h ScenarioBatchType.cpp
    ScenarioDataSourceChart.h ScenarioDataSourceChart.cpp
    ScenarioDetailDataSourceChart.h ScenarioDetailDataSourceChart.cpp
    ScenarioBatchDataSourceChart.h ScenarioBatchDataSourceChart.cpp
    ScenarioStrategyViewController.h ScenarioStrategyViewController.cpp
    ScenarioViewController.h ScenarioViewController.cpp
    ScenarioDetailViewController.h ScenarioDetailViewController.cpp
    ScenarioBatchViewController.h ScenarioBatchViewController.cpp
    EquityScenarioTabs.h EquityScenarioTabs.cpp
    DEPS quorvel_scenarios quorvel_charts quorvel_charts_ui quorvel_app_controls quorvel_storage Qt6::Widgets)
# moc cannot parse the standard library's C++20 headers when handed the compiler's predefined macros.
set_target_properties(quorvel_scenarios_ui PROPERTIES AUTOMOC_COMPILER_PREDEFINES OFF)
