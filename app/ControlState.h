#pragma once

#include <optional>
#include <variant>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace quorvel {

// The prior state of one control that disableControls changed, so that the tree can be put back exactly.
struct ControlState {
    // A control that was disabled, and whether it was enabled before.
    struct Enabled {
        QPointer<QWidget> control;
        bool wasEnabled = true;
    };
    // A read-only text field (a label) that was greyed instead, with its own text colour before (none
    // when it used the inherited one).
    struct TextColor {
        QPointer<QWidget> field;
        std::optional<QColor> priorColor;
    };

    std::variant<Enabled, TextColor> state;
};

// Disables every control in the view's tree and records what it changed, in the order of a depth-first
// walk (each widget's children in their order). Labels and read-only text fields are greyed, not
// disabled; any other control is disabled; neither is descended into. Other widgets are walked.
std::vector<ControlState> disableControls(QWidget* view);

// Puts the recorded states back, in list order; controls gone since are skipped.
void restoreControls(const std::vector<ControlState>& states);

} // namespace quorvel
