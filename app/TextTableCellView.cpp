/*
 * The cell's widget: makeTextField builds a right-eliding label, setMonospaced picks its font, and
 * refreshTextField rewrites its text after each change of value or background style. An
 * AttributedText value is shown as rich text, without its foreground colours when emphasized; any
 * other value is shown as plain text. Until a field exists, the setters only store their values.
 */
#include "TextTableCellView.h"

#include "AttributedText.h"
#include "Formatting.h"

#include <QFontDatabase>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// A label that ends a plain text that does not fit with an ellipsis instead of widening its column.
class TailTruncatingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // elidedText works on the raw string, so rich text is left to QLabel and only plain text
        // is elided.
        if (textFormat() == Qt::RichText) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

QFont controlFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(Formatting::controlFontSize());
    return font;
}

} // namespace

TextTableCellView::TextTableCellView(QWidget* parent) : QWidget(parent)
{
    makeTextField();
}

// Leaves m_textField null, so the setters store values without touching a field until the subclass
// builds one.
TextTableCellView::TextTableCellView(QWidget* parent, DeferredTextField) : QWidget(parent) {}

TextTableCellView::~TextTableCellView() = default;

void TextTableCellView::makeTextField()
{
    auto* field = new TailTruncatingLabel(this);
    m_textField = field;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 4);
    layout->setSpacing(0);
    layout->addWidget(field);
    // A narrow column truncates the text instead of widening.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    field->setMinimumWidth(0);
    field->setAutoFillBackground(false);
    field->setFrameShape(QFrame::NoFrame);
    field->setWordWrap(false);
    // m_isMonospaced starts as none, so passing false differs from it and installs the control
    // font.
    setMonospaced(false);
    field->setTextInteractionFlags(Qt::NoTextInteraction);
}

void TextTableCellView::setMonospaced(std::optional<bool> monospaced)
{
    const std::optional<bool> prior = m_isMonospaced;
    m_isMonospaced = monospaced;
    // The value is stored before this check, so a later call compares against it even when no
    // field existed yet.
    if (monospaced == prior || !m_textField)
        return;
    m_textField->setFont(monospaced.value_or(false) ? Formatting::monospacedFont(QFont::Normal) : controlFont());
}

void TextTableCellView::setObjectValue(const QVariant& value)
{
    m_objectValue = value;
    refreshTextField();
}

void TextTableCellView::setBackgroundStyle(BackgroundStyle style)
{
    m_backgroundStyle = style;
    refreshTextField();
}

void TextTableCellView::refreshTextField()
{
    if (!m_textField)
        return;
    // The exact type is checked; other values, numbers included, go through toString as plain
    // text.
    if (m_objectValue.metaType() == QMetaType::fromType<AttributedText>()) {
        AttributedText text = m_objectValue.value<AttributedText>();
        if (m_backgroundStyle == BackgroundStyle::emphasized)
            text.removeForeground();
        m_textField->setTextFormat(Qt::RichText);
        m_textField->setText(text.toHtml());
        return;
    }
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setText(m_objectValue.isValid() ? m_objectValue.toString() : QString());
}

} // namespace quorvel
