#pragma once

#include "DecimalNumberFormatter.h"
#include "InvestmentScenario.h"
#include "InvestmentStrategy.h"
#include "QueryDatesPicker.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace quorvel {

// The controls of a scenario tab in which the user edits a working copy of one scenario (period, interval,
// initial investment) and one strategy (spreads, maxima, slices, stop loss). Every accepted edit updates the
// copy, refreshes every control from it and emits parametersChanged, on which the owning tab stores the
// values and starts a run. Main thread only.
class ScenarioStrategyViewController : public QWidget {
    Q_OBJECT

public:
    // A text field, the member it edits and the formatter that shows and reads it.
    struct FieldBinding {
        QLineEdit* field = nullptr;
        Decimal* member = nullptr;
        DecimalNumberFormatter* formatter = nullptr;
    };
    // A checkbox that, when on, gives the member its unlimited value and disables the field.
    struct CheckboxBinding {
        QCheckBox* checkbox = nullptr;
        Decimal* member = nullptr;
        QLineEdit* field = nullptr;
        Decimal unlimitedValue;
        Decimal limitedValue;
    };

    explicit ScenarioStrategyViewController(QWidget* parent = nullptr);
    ~ScenarioStrategyViewController() override;

    QueryDatesPicker* queryDatesPicker() const { return m_queryDatesPicker; }
    QLineEdit* initialInvestmentField() const { return m_initialInvestmentField; }
    QLineEdit* strategyBuySpreadField() const { return m_strategyBuySpreadField; }
    QLineEdit* strategyBuyMaxField() const { return m_strategyBuyMaxField; }
    QCheckBox* strategyBuyMaxCheckbox() const { return m_strategyBuyMaxCheckbox; }
    QLineEdit* strategySellSpreadField() const { return m_strategySellSpreadField; }
    QLineEdit* strategySellSliceField() const { return m_strategySellSliceField; }
    QCheckBox* strategySellSliceCheckbox() const { return m_strategySellSliceCheckbox; }
    QCheckBox* isStopLossActiveCheckbox() const { return m_isStopLossActiveCheckbox; }
    QLineEdit* stopLossBuySpreadField() const { return m_stopLossBuySpreadField; }
    QLineEdit* stopLossBuyMaxField() const { return m_stopLossBuyMaxField; }
    QCheckBox* stopLossBuyMaxCheckbox() const { return m_stopLossBuyMaxCheckbox; }
    QLineEdit* stopLossSellSpreadField() const { return m_stopLossSellSpreadField; }
    QLineEdit* stopLossSellSliceField() const { return m_stopLossSellSliceField; }
    QCheckBox* stopLossSellSliceCheckbox() const { return m_stopLossSellSliceCheckbox; }

    // The formatter of the three money fields; setting it installs it on them (at the next refresh).
    const std::shared_ptr<DecimalNumberFormatter>& currencyFormatter() const { return m_currencyFormatter; }
    void setCurrencyFormatter(std::shared_ptr<DecimalNumberFormatter> formatter);
    const std::shared_ptr<DecimalNumberFormatter>& percentFormatter() const { return m_percentFormatter; }

    // The working values. Setting them directly neither refreshes the controls nor emits parametersChanged.
    const InvestmentScenario& scenario() const { return m_scenario; }
    void setScenario(const InvestmentScenario& scenario) { m_scenario = scenario; }
    const InvestmentStrategy& strategy() const { return m_strategy; }
    void setStrategy(const InvestmentStrategy& strategy) { m_strategy = strategy; }

    // "Today", "Yesterday", "Past 7 days", "Past 30 days" (one-minute quotes), "Past 60 days" (two minutes).
    static std::vector<QueryDatesPicker::Preset> datePresets();

    // A field whose text its formatter did not read whole as a number (empty text included): the field keeps
    // the text, drawn in red with the reason as its tool tip, and its member keeps the figure it had.
    struct UnreadField {
        QLineEdit* field = nullptr;
        QString title; // "Buy at most", "Stop loss: sell below"
        QString text;
        QString reason; // DecimalNumberFormatter::whyNotWhole
    };
    // The first enabled field holding text that was not read, in the order of fieldBindings: while there is one,
    // the working values are not what the pane shows, and no scenario should run on them.
    std::optional<UnreadField> unreadField() const;

    // Built afresh from the current controls and formatters at every use.
    virtual std::vector<FieldBinding> fieldBindings();
    virtual std::vector<CheckboxBinding> checkboxBindings();

    // Stores both values, refreshes the controls (dropping the texts that were not read) and emits
    // parametersChanged.
    virtual void applyScenarioAndStrategy(const InvestmentScenario& scenario, const InvestmentStrategy& strategy);
    // Shows the working values in every control; an enabled field holding text that was not read keeps it.
    virtual void refreshControls();

    // The actions of the controls (the user's edits).
    virtual void textFieldChangedAction(QLineEdit* sender);
    virtual void checkboxButtonAction(QCheckBox* sender);
    virtual void stopLossActiveCheckboxAction(QCheckBox* sender);
    virtual void queryDatesChangedAction(QueryDatesPicker* sender);

signals:
    // After every accepted edit and every applyScenarioAndStrategy; also when a field's text that was not read is
    // replaced by one that is, whether or not the figure differs.
    void parametersChanged();
    // When a field's text is not read (unreadField).
    void unreadTextChanged();

private:
    void buildControls();
    // Draws the field as holding text that was not read, with the reason, or as an ordinary one.
    void markUnread(QLineEdit* field, const std::optional<QString>& reason);
    QString titleOf(const QLineEdit* field) const;
    // The nine text fields, in the order of fieldBindings.
    std::array<QLineEdit*, 9> textFields() const;

    QueryDatesPicker* m_queryDatesPicker = nullptr;
    QLineEdit* m_initialInvestmentField = nullptr;
    QLineEdit* m_strategyBuySpreadField = nullptr;
    QLineEdit* m_strategyBuyMaxField = nullptr;
    QCheckBox* m_strategyBuyMaxCheckbox = nullptr;
    QLineEdit* m_strategySellSpreadField = nullptr;
    QLineEdit* m_strategySellSliceField = nullptr;
    QCheckBox* m_strategySellSliceCheckbox = nullptr;
    QCheckBox* m_isStopLossActiveCheckbox = nullptr;
    QLineEdit* m_stopLossBuySpreadField = nullptr;
    QLineEdit* m_stopLossBuyMaxField = nullptr;
    QCheckBox* m_stopLossBuyMaxCheckbox = nullptr;
    QLineEdit* m_stopLossSellSpreadField = nullptr;
    QLineEdit* m_stopLossSellSliceField = nullptr;
    QCheckBox* m_stopLossSellSliceCheckbox = nullptr;

    // The reason each field holding text that was not read gives.
    std::map<const QLineEdit*, QString> m_unreadReasons;
    std::shared_ptr<DecimalNumberFormatter> m_currencyFormatter;
    std::shared_ptr<DecimalNumberFormatter> m_percentFormatter;
    InvestmentScenario m_scenario;
    InvestmentStrategy m_strategy;
};

} // namespace quorvel
