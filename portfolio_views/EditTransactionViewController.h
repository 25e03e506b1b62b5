#pragma once

#include "DayPicker.h"
#include "EquityComboBox.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "TransactionForm.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The sheet in which the user enters a new transaction or changes one: a window-modal dialog opened with
// open(). Its rules live in TransactionForm; the sheet shows the form and hands it every user action. It
// never dismisses itself and never changes the portfolio: it announces orderSubmitted() once per press of go
// and cancelled() once per press of cancel, and the presenter applies the order and closes the sheet, or
// presents the ledger's refusal on it with presentError() and leaves it open.
class EditTransactionViewController : public QDialog {
    Q_OBJECT
public:
    using TransactionMode = TransactionForm::TransactionMode;
    using BehaviourMode = TransactionForm::BehaviourMode;
    using OrderError = TransactionForm::OrderError;
    using Result = std::optional<std::pair<PortfolioManager::Order, std::shared_ptr<Portfolio>>>;

    explicit EditTransactionViewController(QWidget* parent = nullptr);
    ~EditTransactionViewController() override;

    // Set by the presenter before viewDidLoad().
    std::optional<BehaviourMode> behaviour;

    // Sets the form up from the behaviour; the presenter calls it once before opening the sheet. A portfolio
    // that has lost its manager announces cancelled() at once.
    void viewDidLoad();

    TransactionForm* form() const { return m_form.get(); }
    // Shows a refusal on the sheet; the sheet stays open with the user's entries.
    void presentError(std::exception_ptr error);

    // The controls, for the presenter's layout and the tests.
    QComboBox* transactionModePopUpButton = nullptr;
    QVBoxLayout* outerStackView = nullptr;
    QWidget* transactionDateView = nullptr;
    DayPicker* transactionDatePicker = nullptr;
    QWidget* settlementDateView = nullptr;
    DayPicker* settlementDatePicker = nullptr;
    QLabel* detailSectionLabel = nullptr;
    QWidget* equityView = nullptr;
    EquityComboBox* equityComboBox = nullptr;
    QComboBox* equityPopUpButton = nullptr;
    QWidget* priorNumberOfSharesView = nullptr;
    QLineEdit* priorNumberOfSharesField = nullptr;
    QWidget* numberOfSharesView = nullptr;
    QLabel* numberOfSharesLabel = nullptr;
    QLineEdit* numberOfSharesField = nullptr;
    QWidget* currencyView = nullptr;
    QComboBox* currencyPopUpButton = nullptr;
    QWidget* sharePriceView = nullptr;
    QLabel* sharePriceLabel = nullptr;
    QLineEdit* sharePriceField = nullptr;
    QWidget* totalAmountView = nullptr;
    QLabel* totalAmountLabel = nullptr;
    QLineEdit* totalAmountField = nullptr;
    QLabel* equivalentSectionLabel = nullptr;
    QWidget* exchangeRateView = nullptr;
    QLineEdit* exchangeRateField = nullptr;
    QWidget* equivalentValueView = nullptr;
    QLabel* equivalentValueLabel = nullptr;
    QLineEdit* equivalentValueField = nullptr;
    QToolButton* noteDisclosureButton = nullptr;
    QPlainTextEdit* noteTextView = nullptr;
    QPushButton* goButton = nullptr;
    QPushButton* cancelButton = nullptr;

    void setNoteExpanded(bool expanded);

signals:
    // Go was pressed and the form built the order for the portfolio.
    void orderSubmitted(const PortfolioManager::Order& order, const std::shared_ptr<Portfolio>& portfolio);
    void cancelled();

private:
    // Builds the order, the number and the day being typed included; an order the form refuses, or a day a date
    // field refuses, is presented instead.
    void go();
    void cancel();
    // The constructor's connections: go, cancel and the note's disclosure; the pop-ups and the equity search;
    // the dates, number fields and note.
    void connectButtons();
    void connectChoices();
    void connectEntries();
    QLineEdit* field(TransactionForm::Field field) const;
    QWidget* rowView(TransactionForm::Row row) const;
    void fieldEdited(TransactionForm::Field field);
    void comboBoxAction(int index);
    // Shows the form's state in the controls.
    void render();

    std::unique_ptr<TransactionForm> m_form;
    // The text each number field was last given, so that an untouched field keeps its exact value.
    std::array<QString, TransactionForm::allFields.size()> m_renderedText;
    // What the search box was last told, so that it is only told again when the mode or the equity changes
    // (and a search the user is browsing stays as it is).
    std::optional<TransactionMode> m_equityBoxMode;
    std::shared_ptr<EquityInfo> m_equityBoxEquity;
    // The items the held-equity pop-up was last given.
    std::vector<std::shared_ptr<EquityInfo>> m_shownHeldEquities;
    bool m_rendering = false;
};

} // namespace quorvel
