# The watchlist manager reads the workspace model, so its library sits above storage. The top-level list
# includes this file once every folder (storage among them) has been added.
if(TARGET quorvel_storage)
    add_library(quorvel_quotes STATIC
        ${CMAKE_CURRENT_LIST_DIR}/WatchlistManager.h
        ${CMAKE_CURRENT_LIST_DIR}/WatchlistManager.cpp)
    target_include_directories(quorvel_quotes PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(quorvel_quotes PUBLIC quorvel_storage quorvel_quotes_core)
endif()
