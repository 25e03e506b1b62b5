/*
 * Walks a widget's children depth-first and recurses only into widgets that are not controls. Each
 * control found is either greyed through its palette, for labels and read-only line edits, or
 * disabled, and its previous state is pushed onto a list before it is changed. restoreControls
 * replays that list, resetting the enabled flag or the text colour, and skips any widget whose
 * QPointer has gone null.
 */
#include "ControlState.h"

#include "Formatting.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quorvel {

namespace {

bool isReadOnlyTextField(const QWidget* widget)
{
    // Any label counts as read-only text, while a line edit counts only when it is read-only. Text
    // edits are not matched here, so they are disabled instead.
    if (qobject_cast<const QLabel*>(widget))
        return true;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->isReadOnly();
    return false;
}

bool isControl(const QWidget* widget)
{
    // A widget matched here is not walked into, so a combo box's own line edit or an item view's
    // child widgets are never recorded separately.
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QLabel*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget);
}

void walk(QWidget* view, std::vector<ControlState>& states)
{
    const QList<QWidget*> subviews = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* subview : subviews) {
        if (subview->isWindow())
            continue; // a dialog parented to the view is not part of its tree
        if (!isControl(subview)) {
            walk(subview, states);
        } else if (isReadOnlyTextField(subview)) {
            const QPalette::ColorRole role = subview->foregroundRole();
            std::optional<QColor> prior;
            // A colour is recorded only when the palette was set explicitly. Otherwise prior stays
            // empty, and restoreControls returns the field to its inherited palette instead of
            // fixing the current colour in place.
            if (subview->testAttribute(Qt::WA_SetPalette))
                prior = subview->palette().color(role);
            states.push_back({ControlState::TextColor{subview, prior}});
            // The palette is read again after the prior colour has been saved, so the record holds
            // the colour from before the greying.
            QPalette palette = subview->palette();
            palette.setColor(role, Formatting::disabledControlTextColor());
            subview->setPalette(palette);
        } else {
            states.push_back({ControlState::Enabled{subview, subview->isEnabled()}});
            subview->setEnabled(false);
        }
    }
}

} // namespace

std::vector<ControlState> disableControls(QWidget* view)
{
    std::vector<ControlState> states;
    // A null view returns an empty list, which restoreControls handles as doing nothing.
    if (view)
        walk(view, states);
    return states;
}

void restoreControls(const std::vector<ControlState>& states)
{
    for (const ControlState& entry : states) {
        if (const auto* enabled = std::get_if<ControlState::Enabled>(&entry.state)) {
            if (enabled->control)
                enabled->control->setEnabled(enabled->wasEnabled);
        } else if (const auto* color = std::get_if<ControlState::TextColor>(&entry.state)) {
            QWidget* field = color->field;
            if (!field)
                continue;
            if (color->priorColor) {
                QPalette palette = field->palette();
                palette.setColor(field->foregroundRole(), *color->priorColor);
                field->setPalette(palette);
            } else {
                // Back to the palette the field inherits.
                field->setPalette(QPalette());
                // Clearing the attribute marks the palette as no longer set explicitly, so later
                // palette changes from the parent reach the field again.
                field->setAttribute(Qt::WA_SetPalette, false);
            }
        }
    }
}

} // namespace quorvel
