/*
 * Tests for the generic text cell, for disabling and restoring the controls in a widget tree, and
 * for WatchableIterator. The coloured helper builds attributed text whose only format is a
 * foreground colour. FontCountingCell counts font-change events reaching its text field.
 * VectorIterator hands out a vector's values as optionals until it runs out, which lets the
 * watching wrapper be driven step by step.
 */
#include "AttributedText.h"
#include "ControlState.h"
#include "Formatting.h"
#include "TextTableCellView.h"
#include "WatchableIterator.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel;

namespace {

AttributedText coloured(const QString& text, const QColor& color)
{
    // Only the foreground is set, so a colour found in the rendered text can only come from here.
    QTextCharFormat format;
    format.setForeground(color);
    return AttributedText(text, format);
}

// A cell that counts font changes of its text field.
class FontCountingCell : public TextTableCellView {
public:
    int fontChanges = 0;
    // The filter sits on the text field itself, where the cell applies its fonts.
    FontCountingCell() { textField()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange)
            ++fontChanges;
        // Returning false lets every event still reach the field; the filter only counts.
        return false;
    }
};

struct VectorIterator {
    std::vector<int> values;
    size_t position = 0;
    std::optional<int> next()
    {
        // Position stops at the end, so every later call also yields nullopt.
        return position < values.size() ? std::optional<int>(values[position++]) : std::nullopt;
    }
};

} // namespace

TEST(TextTableCellView, HighlightedRowDropsColoursOfAttributedValuesUntilItEnds)
{
    TextTableCellView cell;
    const QColor red(220, 0, 0);
    cell.setObjectValue(QVariant::fromValue(coloured("-5.00", red)));
    // Rich text names the colour in #AARRGGBB form, which is what QColor::HexArgb produces.
    EXPECT_TRUE(cell.textField()->text().contains(red.name(QColor::HexArgb)));

    cell.setBackgroundStyle(TextTableCellView::BackgroundStyle::emphasized);
    EXPECT_TRUE(cell.textField()->text().contains("-5.00"));
    // The text survives emphasis while its colour markup is stripped.
    EXPECT_FALSE(cell.textField()->text().contains(red.name(QColor::HexArgb)));
    // The cell's value itself keeps its colour.
    EXPECT_EQ(cell.objectValue().value<AttributedText>().foregroundAt(0), red);

    cell.setBackgroundStyle(TextTableCellView::BackgroundStyle::normal);
    EXPECT_TRUE(cell.textField()->text().contains(red.name(QColor::HexArgb)));
}

TEST(TextTableCellView, PlainValuesPassUnchangedWhateverTheBackground)
{
    TextTableCellView cell;
    for (auto style : {TextTableCellView::BackgroundStyle::normal, TextTableCellView::BackgroundStyle::emphasized}) {
        cell.setBackgroundStyle(style);
        // Markup in a plain string is shown literally, and the field stays in plain-text format
        // under both styles.
        cell.setObjectValue(QStringLiteral("<b>AAPL</b>"));
        EXPECT_EQ(cell.textField()->text(), "<b>AAPL</b>");
        EXPECT_EQ(cell.textField()->textFormat(), Qt::PlainText);
        cell.setObjectValue(42);
        EXPECT_EQ(cell.textField()->text(), "42");
        // A null QVariant shows an empty field.
        cell.setObjectValue(QVariant());
        EXPECT_EQ(cell.textField()->text(), "");
    }
}

TEST(TextTableCellView, MonospacedSwitchesTheFontOnlyOnChange)
{
    FontCountingCell cell;
    EXPECT_EQ(cell.isMonospaced(), false);
    const QFont controlFont = cell.textField()->font();
    cell.setMonospaced(true);
    // The second identical call must not set the font again, so only one change is counted.
    cell.setMonospaced(true);
    EXPECT_EQ(cell.fontChanges, 1);
    EXPECT_EQ(cell.textField()->font(), Formatting::monospacedFont());
    // nullopt returns to the font the field had before, counting as a second change.
    cell.setMonospaced(std::nullopt);
    EXPECT_EQ(cell.textField()->font(), controlFont);
    EXPECT_EQ(cell.fontChanges, 2);
}

TEST(DisableControls, RecordsLabelsAndControlsInTreeOrderAndRestoresThem)
{
    QWidget root;
    auto* label = new QLabel("Name", &root);
    // Plain widgets are not recorded; disableControls looks inside them for controls.
    auto* group = new QWidget(&root); // not a control: walked into
    auto* field = new QLineEdit(group);
    auto* button = new QPushButton("OK", &root);
    auto* combo = new QComboBox(&root); // editable: holds a line edit of its own
    // The combo counts as one control, so its own line edit adds no separate entry, giving six
    // entries in all.
    combo->setEditable(true);
    auto* alreadyOff = new QPushButton("Off", &root);
    // An already disabled button is still recorded, so restoring leaves it disabled.
    alreadyOff->setEnabled(false);
    auto* colouredLabel = new QLabel("Total", &root);
    QPalette red = colouredLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    colouredLabel->setPalette(red);

    const auto states = disableControls(&root);
    ASSERT_EQ(states.size(), 6u);
    const auto* labelState = std::get_if<ControlState::TextColor>(&states[0].state);
    ASSERT_TRUE(labelState);
    EXPECT_EQ(labelState->field, label);
    // The plain label had no colour of its own, so nothing is kept and restoring gives it the
    // inherited colour back.
    EXPECT_FALSE(labelState->priorColor);
    std::vector<QWidget*> disabled;
    for (size_t i = 1; i < 5; ++i) {
        const auto* entry = std::get_if<ControlState::Enabled>(&states[i].state);
        ASSERT_TRUE(entry) << i;
        disabled.push_back(entry->control);
    }
    EXPECT_EQ(disabled, (std::vector<QWidget*>{field, button, combo, alreadyOff}));
    const auto* colouredState = std::get_if<ControlState::TextColor>(&states[5].state);
    ASSERT_TRUE(colouredState);
    EXPECT_EQ(colouredState->priorColor, QColor(Qt::red));

    // Labels are never disabled; they are greyed through their palette instead.
    EXPECT_TRUE(label->isEnabled());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Formatting::disabledControlTextColor());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(combo->isEnabled());

    restoreControls(states);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_FALSE(alreadyOff->isEnabled());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), root.palette().color(QPalette::WindowText));
    // A label's own colour comes back exactly.
    EXPECT_EQ(colouredLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST(WatchableIterator, CountsElementsAndCallsTheClosureAfterEach)
{
    std::vector<std::optional<int64_t>> seen;
    // Nothing is yielded, so the closure never runs and no index is set.
    WatchableIterator<VectorIterator> empty(VectorIterator{{}});
    empty.iterationClosure = [&](auto& it) { seen.push_back(it.currentIndex()); };
    EXPECT_FALSE(empty.next());
    EXPECT_FALSE(empty.currentIndex());
    EXPECT_TRUE(seen.empty());

    WatchableIterator<VectorIterator> three(VectorIterator{{7, 8, 9}});
    // The closure sees the index of the element just produced, one call per element.
    three.iterationClosure = [&](auto& it) { seen.push_back(it.currentIndex()); };
    std::vector<int> values;
    while (auto value = three.next())
        values.push_back(*value);
    EXPECT_EQ(values, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(seen, (std::vector<std::optional<int64_t>>{0, 1, 2}));
    // After the final nullopt the index stays at the last element rather than moving past it.
    EXPECT_EQ(three.currentIndex(), 2);
}
