#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace quorvel {

// The date-format row that the import and export option accessories share: a choice between the built-in
// format (titled by the accessory) and a custom pattern, the pattern's text field, enabled only for the
// custom choice, and a line under them for a word about the pattern. It keeps no setting: the accessory shows its
// configuration with showFormat() and stores what the user chooses from the two signals. A pattern typed that
// DatePatternCheck refuses is not passed on: the line says why, naming its letters, and the field keeps the text
// for the user to mend until the pattern in force changes. Main thread only.
class DateFormatAccessoryControls : public QWidget {
    Q_OBJECT
public:
    explicit DateFormatAccessoryControls(const QString& builtInTitle, QWidget* parent = nullptr);

    QRadioButton* builtInButton() const { return m_builtInButton; }
    QRadioButton* customButton() const { return m_customButton; }
    QLineEdit* customTextField() const { return m_customTextField; }
    // The word about the pattern: a refusal of the one typed, or what became of a saved one; hidden when empty.
    QLabel* noteLabel() const { return m_noteLabel; }

    // Checks the choice and enables the field to match; the field's text is replaced only when it differs,
    // so that showing a value does not disturb the user's editing of the same text, and not while it shows a
    // refused pattern and the pattern in force is the one shown before. The note (what became of a saved pattern)
    // is shown under the row unless a refusal is.
    void showFormat(bool useDateFormatString, const QString& dateFormatString,
                    const std::optional<QString>& note = std::nullopt);

signals:
    void useDateFormatStringChosen(bool useDateFormatString);
    // The user finished editing the pattern; the text is passed as typed.
    void dateFormatStringEdited(const QString& dateFormatString);

private:
    void chooseBuiltIn();
    void chooseCustom();
    void finishEditing();
    void showNote(const QString& text);

    QRadioButton* m_builtInButton;
    QRadioButton* m_customButton;
    QLineEdit* m_customTextField;
    QLabel* m_noteLabel;
    QString m_shownPattern; // the pattern in force last shown
    bool m_showsRefusal = false;
};

} // namespace quorvel
