# The application: its delegate, windows and panes in the library quorvel_app, and the program quorvel, which
# lands at <build>/app/quorvel with the pages it shows beside it in <build>/app/Resources.
find_package(Qt6 REQUIRED COMPONENTS Network)

set(quorvel_app_sources
    NetworkActivityViewController.h NetworkActivityViewController.cpp
    ReleaseNotesViewController.h ReleaseNotesViewController.cpp
    EmptyStateViewController.h EmptyStateViewController.cpp
    ElidedLabel.h ElidedLabel.cpp
    EquitySourceTableCellView.h EquitySourceTableCellView.cpp
    PortfolioSourceTableCellView.h PortfolioSourceTableCellView.cpp
    MasterSourceViewController.h MasterSourceViewController.cpp MasterSourceTableModel.h MasterSourceTables.cpp
    MasterSourceObservers.cpp MasterSourceWatchlistActions.cpp
    MainSplitViewController.h MainSplitViewController.cpp
    SettingsViewController.h SettingsViewController.cpp
    Bundle.h Bundle.cpp
    AppDelegateApplication.h AppDelegateLaunch.cpp
    QuorvelApplication.h QuorvelApplication.cpp
    WorkspaceOpenPanel.h WorkspaceOpenPanel.cpp
    MainWindow.h MainWindow.cpp MainWindowPanes.cpp)
list(TRANSFORM quorvel_app_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

set(quorvel_app_deps quorvel_app_core quorvel_app_controls quorvel_charts quorvel_charts_ui quorvel_scenarios_ui
    quorvel_portfolio_views quorvel_yahoo quorvel_quotes quorvel_storage
    Qt6::Widgets Qt6::Network)

add_library(quorvel_app STATIC ${quorvel_app_sources})
target_include_directories(quorvel_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quorvel_app PUBLIC ${quorvel_app_deps})
# As for the controls library: moc reads our headers fine without the compiler's predefined macros, and
# cannot parse the standard library's C++20 headers with them.
set_target_properties(quorvel_app PROPERTIES AUTOMOC_COMPILER_PREDEFINES OFF)

target_compile_definitions(quorvel_app PRIVATE
    QUORVEL_BUNDLE_VERSION="${PROJECT_VERSION}" QUORVEL_MARKETING_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")

add_executable(quorvel ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(quorvel PRIVATE quorvel_app)
set_target_properties(quorvel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)

# The pages the application shows, beside the program.
file(GLOB quorvel_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/pages/*)
add_custom_target(quorvel_resources
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/app/Resources
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${quorvel_pages} ${CMAKE_BINARY_DIR}/app/Resources
    SOURCES ${quorvel_pages})
add_dependencies(quorvel quorvel_resources)

# The sample workspace, made offline by the document code itself.
add_executable(quorvel_sample_maker ${CMAKE_CURRENT_LIST_DIR}/SampleWorkspaceMaker.cpp)
target_link_libraries(quorvel_sample_maker PRIVATE quorvel_storage quorvel_quotes_core)
set(quorvel_sample_package ${CMAKE_BINARY_DIR}/app/Resources/Sample.quorvel)
add_custom_command(OUTPUT ${quorvel_sample_package}/General.json
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:quorvel_sample_maker>
            ${quorvel_sample_package} ${PROJECT_VERSION}
    DEPENDS quorvel_sample_maker
    COMMENT "Making the sample workspace")
add_custom_target(quorvel_sample_workspace DEPENDS ${quorvel_sample_package}/General.json)
add_dependencies(quorvel quorvel_sample_workspace)
