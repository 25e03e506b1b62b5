#pragma once

#include <optional>

#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace quorvel {

// The plain text cell of every table whose column has no cell of its own: it builds its text field in
// code, can switch it to a monospaced font for numeric columns, and drops the colours of an attributed
// value while its row is drawn highlighted, so gain and loss colours do not fight the highlight.
// The object value is a QString, an AttributedText, a number, or nothing (an invalid QVariant).
class TextTableCellView : public QWidget {
    Q_OBJECT

public:
    enum class BackgroundStyle { normal, emphasized };

    explicit TextTableCellView(QWidget* parent = nullptr);
    ~TextTableCellView() override;

    QLabel* textField() const { return m_textField; }
    void setTextField(QLabel* textField) { m_textField = textField; }

    // The column this cell was made for.
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }

    const QVariant& objectValue() const { return m_objectValue; }
    void setObjectValue(const QVariant& value);

    BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(BackgroundStyle style);

    // True: the monospaced system font at the control size; false or none: the control font. Setting the
    // value the cell already has leaves the font alone.
    std::optional<bool> isMonospaced() const { return m_isMonospaced; }
    void setMonospaced(std::optional<bool> monospaced);

protected:
    // For a subclass that builds another text field: it calls its own makeTextField in its constructor
    // (a base constructor cannot reach the subclass's override).
    struct DeferredTextField {};
    TextTableCellView(QWidget* parent, DeferredTextField);

    // Builds and installs the text field (a label below the cell's top by 2 points and above its bottom
    // by 4, as wide as the cell, truncating at the tail, not editable).
    virtual void makeTextField();
    // Shows the object value in the text field; runs after every change of value or background style.
    virtual void refreshTextField();

private:
    QLabel* m_textField = nullptr;
    QString m_identifier;
    QVariant m_objectValue;
    BackgroundStyle m_backgroundStyle = BackgroundStyle::normal;
    std::optional<bool> m_isMonospaced;
};

} // namespace quorvel
