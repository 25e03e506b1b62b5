#pragma once

#include "ImportExportConfiguration.h"
#include "UndoManager.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QMimeData;
class QPushButton;

namespace quorvel {

class RowDraggingTableView;
class SchemaFieldTableCellView;

// The field set-up sheet: which schema field each column of a delimited-text file holds, and in which
// order. Importing, there is one row per file column and the user only reassigns fields (or ignores a
// column); exporting, one row per written column, which the user adds, removes, resets, reassigns and
// drags into order. Two preview columns show the texts of two sample rows. Every change is stored into
// the configuration at once and announced by configurationChanged(); submit and cancel only tell the
// presenter, by completed(), how the sheet closed. Changes are undoable within the sheet. Main thread only.
class ImportExportFieldSetupViewController : public QWidget {
    Q_OBJECT
public:
    enum class Mode { importing, exporting };

    // The placeholder configuration before configure().
    struct DefaultBasicConfiguration : ImportExportConfigurationValue<DefaultBasicConfiguration> {
        friend bool operator==(const DefaultBasicConfiguration& a, const DefaultBasicConfiguration& b)
        {
            return a.sharedMembersEqual(b);
        }
    };

    // The text of a sample row (0 to totalRows − 1) at a table row, or none.
    using SampleStringValueProvider = std::function<std::optional<QString>(int sampleRow, int tableRow)>;

    // The table's columns, by identifier.
    enum Column { orderColumn, fieldColumn, example1Column, example2Column, columnCount };
    static QString columnIdentifier(int column);

    explicit ImportExportFieldSetupViewController(QWidget* parent = nullptr);
    ~ImportExportFieldSetupViewController() override;

    RowDraggingTableView* fieldsTableView() const { return m_fieldsTableView; }
    QCheckBox* importHasHeaderRowCheckboxButton() const { return m_importHasHeaderRowCheckboxButton; }
    QWidget* addRemoveContainerView() const { return m_addRemoveContainerView; }
    QPushButton* addFieldButton() const { return m_addFieldButton; }
    QPushButton* removeFieldButton() const { return m_removeFieldButton; }
    QPushButton* resetFieldsButton() const { return m_resetFieldsButton; }
    QWidget* accessoryContainerView() const { return m_accessoryContainerView; }
    QPushButton* submitButton() const { return m_submitButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // The broker's accessory, shown in the accessory container; the sheet does not take ownership away
    // from the broker but keeps it as a child while it is shown.
    QWidget* accessoryViewController() const { return m_accessoryViewController; }
    void setAccessoryViewController(QWidget* accessory);

    std::optional<Mode> mode() const { return m_mode; }
    const QStringList& allFields() const { return m_allFields; }
    const QMap<QString, QString>& titlesByField() const { return m_titlesByField; }
    int totalRows() const { return m_totalRows; }
    std::optional<int> sampleIndex1() const { return m_sampleIndex1; }
    std::optional<int> sampleIndex2() const { return m_sampleIndex2; }

    const ImportExportConfiguration& configuration() const { return *m_configuration; }
    // Stores the value; announces it by configurationChanged() when it differs.
    void setConfiguration(const ImportExportConfiguration& configuration);

    const QString fieldIndexPasteboardType = QStringLiteral("vemtar.Quorvel.ImportExportFieldIndex");

    // Once, by the presenter, before the sheet is shown.
    void configure(const ImportExportConfiguration& configuration, Mode mode, const QStringList& allFields,
                   const QMap<QString, QString>& titlesByField, int totalRows,
                   SampleStringValueProvider sampleStringValueProvider);
    // Chooses the sample rows, titles the preview columns and refreshes the header-row checkbox.
    void updateHeaderRowCheckbox();
    // The broker's configuration changed (for example through its accessory).
    void configurationDidChange(const ImportExportConfiguration& configuration);

    // The sheet's buttons: each announces completed() with whether the user submitted the sheet.
    void submit();
    void cancel();

    // Table data source and delegate.
    int numberOfRows() const;
    SchemaFieldTableCellView* fieldCell(int row) const;
    QString cellText(int row, int column) const;
    QMimeData* pasteboardWriterForRow(int row) const;
    bool validateDrop(const QMimeData* data, int proposedRow, bool onRow) const;
    bool acceptDrop(const QMimeData* data, int row);

    // The sheet's undo steps.
    UndoManager& undoManager() { return m_undoManager; }

    // The text that the preview titles and header checkbox show.
    QString previewColumnTitle(int column) const;

signals:
    void configurationChanged(const ImportExportConfiguration& configuration);
    void completed(bool submitted);

private:
    class FieldsModel;

    // Construction, one concern each.
    void setUpTable();
    void layOutControls();
    void connectControls();
    void addUndoShortcuts();
    void undo();
    void redo();

    // The add, remove and reset buttons, which act only when exporting.
    void addField();
    void removeSelectedFields();
    void resetFields();
    // The import's header-row checkbox.
    void setIncludesHeaderRow(bool on);
    QList<int> selectedRows() const;

    QStringList fieldOrder() const { return m_configuration->fieldOrder; }
    void storeFieldOrder(const QStringList& order);
    QString titleOrQuestionMark(const QString& field) const;
    // The title in curly double quotes, as undo steps name a field.
    static QString quoted(const QString& title);
    void applyMode();
    void reloadWholeTable();
    void reloadColumns(const QList<int>& columns, const QList<int>& rows = {});
    void reloadFieldCells();
    void updateButtons();
    int rowOfCell(const SchemaFieldTableCellView* cell) const;
    void fieldChosen(SchemaFieldTableCellView* cell, int itemIndex);
    void changeField(int row, const QString& field);
    void insertField(const QString& field, int index);
    void removeField(int index);
    void replaceFieldOrder(const QStringList& order);
    void moveField(int from, int to);
    void setActionName(const QString& name);

    RowDraggingTableView* m_fieldsTableView;
    FieldsModel* m_model;
    QCheckBox* m_importHasHeaderRowCheckboxButton;
    QWidget* m_addRemoveContainerView;
    QPushButton* m_addFieldButton;
    QPushButton* m_removeFieldButton;
    QPushButton* m_resetFieldsButton;
    QWidget* m_accessoryContainerView;
    QPushButton* m_submitButton;
    QPushButton* m_cancelButton;

    QPointer<QWidget> m_accessoryViewController;
    std::optional<Mode> m_mode;
    QStringList m_allFields;
    QMap<QString, QString> m_titlesByField;
    int m_totalRows = 0;
    std::optional<int> m_sampleIndex1;
    std::optional<int> m_sampleIndex2;
    SampleStringValueProvider m_sampleStringValueProvider;
    std::unique_ptr<ImportExportConfiguration> m_configuration;
    UndoManager m_undoManager;
};

} // namespace quorvel
