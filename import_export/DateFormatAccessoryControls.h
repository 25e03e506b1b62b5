#pragma once

#include <QWidget>

class QLineEdit;
class QRadioButton;

namespace quorvel {

// The date-format row that the import and export option accessories share: a choice between the built-in
// format (titled by the accessory) and a custom pattern, and the pattern's text field, enabled only for the
// custom choice. It keeps no setting: the accessory shows its configuration with showFormat() and stores
// what the user chooses from the two signals. Main thread only.
class DateFormatAccessoryControls : public QWidget {
    Q_OBJECT
public:
    explicit DateFormatAccessoryControls(const QString& builtInTitle, QWidget* parent = nullptr);

    QRadioButton* builtInButton() const { return m_builtInButton; }
    QRadioButton* customButton() const { return m_customButton; }
    QLineEdit* customTextField() const { return m_customTextField; }

    // Checks the choice and enables the field to match; the field's text is replaced only when it differs,
    // so that showing a value does not disturb the user's editing of the same text.
    void showFormat(bool useDateFormatString, const QString& dateFormatString);

signals:
    void useDateFormatStringChosen(bool useDateFormatString);
    // The user finished editing the pattern; the text is passed as typed.
    void dateFormatStringEdited(const QString& dateFormatString);

private:
    void chooseBuiltIn();
    void chooseCustom();
    void finishEditing();

    QRadioButton* m_builtInButton;
    QRadioButton* m_customButton;
    QLineEdit* m_customTextField;
};

} // namespace quorvel
