# The sheets, accessories and run controllers of imports and exports.
set(quorvel_import_export_ui_sources
    TableRowDragging.h TableRowDragging.cpp
    RowDraggingTableView.h RowDraggingTableView.cpp
    ImportExportSheet.h ImportExportSheet.cpp
    ImportExportProgressViewController.h ImportExportProgressViewController.cpp
    SchemaFieldTableCellView.h SchemaFieldTableCellView.cpp
    ImportExportFieldSetupViewController.h ImportExportFieldSetupViewController.cpp
    ImportExportFieldSetupViewControllerFieldsModel.h ImportExportFieldSetupViewControllerFieldsModel.cpp
    ImportExportFieldSetupViewControllerTable.cpp
    ImportExportFieldSetupViewControllerEditing.cpp
    ImportExportFieldSetupViewControllerDragging.cpp
    ExportSaveAccessoryViewController.h ExportSaveAccessoryViewController.cpp
    ImportExportController.h ImportExportController.cpp
    ExportController.h ExportController.cpp
    ImportController.h ImportController.cpp
    DateFormatAccessoryControls.h DateFormatAccessoryControls.cpp
    PortfolioExporterAccessoryViewController.h PortfolioExporterAccessoryViewController.cpp
    PortfolioTransactionsImporterAccessoryViewController.h PortfolioTransactionsImporterAccessoryViewController.cpp)

# These view files do not carry one of the view words in their names that keep files out of the engine
# library's folder-wide source list: take them out of it again.
set(quorvel_import_export_ui_only SchemaFieldTableCellView ImportExportController ExportController ImportController)
get_target_property(quorvel_import_export_engine_sources quorvel_import_export SOURCES)
foreach(name ${quorvel_import_export_ui_only})
    list(FILTER quorvel_import_export_engine_sources EXCLUDE REGEX "/${name}\\.(h|cpp)$")
endforeach()
set_property(TARGET quorvel_import_export PROPERTY SOURCES ${quorvel_import_export_engine_sources})

quorvel_library(quorvel_import_export_ui
    SOURCES ${quorvel_import_export_ui_sources}
    DEPS quorvel_import_export quorvel_app_controls Qt6::Widgets)
