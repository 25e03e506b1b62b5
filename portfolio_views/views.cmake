# The editors: the rules of the transaction, bulk and portfolio editors need no widgets and join the core
# library; the sheets that show them form the views library.
target_sources(quorvel_portfolio_views_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TransactionForm.h
    ${CMAKE_CURRENT_LIST_DIR}/TransactionForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioPropertyChanger.h
    ${CMAKE_CURRENT_LIST_DIR}/PortfolioPropertyChanger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BulkTransactionsForm.h
    ${CMAKE_CURRENT_LIST_DIR}/BulkTransactionsForm.cpp)
