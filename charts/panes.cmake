# The equity pane and its overview and history tabs, on top of the chart views.
set(quorvel_charts_ui_sources
    CurrentEquityHaving.h
    EquityScenarioTab.h
    RelativeDateTimeFormatter.h RelativeDateTimeFormatter.cpp
    IdentifiedColumnsTableModel.h IdentifiedColumnsTableModel.cpp
    WholeRangeQuotes.h WholeRangeQuotes.cpp
    EquityQuotesViewController.h EquityQuotesViewController.cpp
    OverviewViewController.h OverviewViewController.cpp
    HistoryViewController.h HistoryViewController.cpp
    EquityViewController.h EquityViewController.cpp)

# The chart library takes every file of this folder; these belong to the panes alone.
get_target_property(quorvel_charts_sources quorvel_charts SOURCES)
foreach(source ${quorvel_charts_ui_sources})
    list(REMOVE_ITEM quorvel_charts_sources ${source} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
endforeach()
set_property(TARGET quorvel_charts PROPERTY SOURCES ${quorvel_charts_sources})

quorvel_library(quorvel_charts_ui
    SOURCES ${quorvel_charts_ui_sources}
    DEPS quorvel_charts quorvel_app_controls quorvel_storage quorvel_scenarios_core Qt6::Widgets)
set_target_properties(quorvel_charts_ui PROPERTIES AUTOMOC_COMPILER_PREDEFINES OFF)
