# The editors: the rules of the transaction, bulk and portfolio editors need no widgets and join the core
# library; the sheets that show them form the views library.
target_sources(quorvel_portfolio_views_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TransactionForm.h
    ${CMAKE_CURRENT_LIST_DIR}/TransactionForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransactionFormSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/TransactionFormModes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransactionFormNumbers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransactionFormOrder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioPropertyChanger.h
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioPropertyChanger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BulkTransactionsForm.h
    ${CMAKE_CURRENT_LIST_DIR}/BulkTransactionsForm.cpp)

# The editor sheets.
quorvel_library(quorvel_portfolio_views
    SOURCES
    EditorSupport.h EditorSupport.cpp
    EditTransactionViewController.h EditTransactionViewController.cpp
    EditBulkTransactionsViewController.h EditBulkTransactionsViewController.cpp
    EditPortfolioViewController.h EditPortfolioViewController.cpp
    CurrentPortfolioHaving.h
    PortfolioViewController.h PortfolioViewController.cpp
    PortfolioViewControllerChart.cpp
    PortfolioViewControllerActions.cpp
    DEPS quorvel_portfolio_views_core quorvel_ledger quorvel_storage quorvel_scenarios quorvel_app_controls Qt6::Widgets)
# The pane draws its chart and runs imports and exports.
target_link_libraries(quorvel_portfolio_views PUBLIC quorvel_charts quorvel_quotes quorvel_import_export_ui)
set_target_properties(quorvel_portfolio_views PROPERTIES AUTOMOC_COMPILER_PREDEFINES OFF)

# The portfolio pane's tabs: holdings, transactions and realised gains.
target_sources(quorvel_portfolio_views PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CalendarTexts.h
    ${CMAKE_CURRENT_LIST_DIR}/CalendarTexts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextTableCellDelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/TextTableCellDelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AssetEntriesViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/AssetEntriesViewController.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioHoldingsViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioHoldingsViewController.cpp)
target_sources(quorvel_portfolio_views PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AssetEntriesTableModel.h
    ${CMAKE_CURRENT_LIST_DIR}/AssetEntriesTableModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioGainLossViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioGainLossViewController.cpp)
target_sources(quorvel_portfolio_views PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioTransactionsViewController.h
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioTransactionsViewController.cpp)
