#pragma once

#include <QWidget>

#include <functional>

class QComboBox;

namespace quorvel {

// The cell of the field set-up table's "field" column: a pop-up of the schema's fields.
class SchemaFieldTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit SchemaFieldTableCellView(QWidget* parent = nullptr);

    QComboBox* fieldsPopUpButton() const { return m_fieldsPopUpButton; }

    // Called with the cell and the index of the item the user chose.
    std::function<void(SchemaFieldTableCellView* cell, int itemIndex)> actionHandler;

    // From the pop-up: hands the chosen item to the action handler; anything else does nothing.
    void controlAction(QObject* sender);

private:
    QComboBox* m_fieldsPopUpButton;
};

} // namespace quorvel
