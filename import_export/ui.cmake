# The sheets, accessories and run controllers of imports and exports.
quorvel_library(quorvel_import_export_ui
    SOURCES
        TableRowDragging.h TableRowDragging.cpp
        RowDraggingTableView.h RowDraggingTableView.cpp
        ImportExportSheet.h ImportExportSheet.cpp
        ImportExportProgressViewController.h ImportExportProgressViewController.cpp
    DEPS quorvel_import_export quorvel_app_controls Qt6::Widgets)
