#pragma once

#include <QWidget>

class QComboBox;

namespace quorvel {

// The cell of the field set-up table's "field" column: a pop-up of the schema's fields.
class SchemaFieldTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit SchemaFieldTableCellView(QWidget* parent = nullptr);

    QComboBox* fieldsPopUpButton() const { return m_fieldsPopUpButton; }
    // Makes the pop-up's list wide enough for every item, its check mark or italic title included, however narrow
    // the pop-up's face: the list would otherwise be as wide as the face and cut long names in the middle. After
    // the items change.
    void fitListToItems();

signals:
    // The user chose the pop-up's item at the index in this cell.
    void itemChosen(SchemaFieldTableCellView* cell, int itemIndex);

private:
    void popUpActivated(int itemIndex);

    QComboBox* m_fieldsPopUpButton;
};

} // namespace quorvel
