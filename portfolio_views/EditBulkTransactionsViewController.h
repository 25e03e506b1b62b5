#pragma once

#include "BulkTransactionsForm.h"
#include "DayPicker.h"
#include "EquityComboBox.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "PortfolioTransaction.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// The sheet in which the user revises several transactions of one portfolio at once: a common trade date,
// settlement date, equity and note, each applied only when its box is on. Its rules live in
// BulkTransactionsForm. It announces the revision (or nothing on cancel) with completed(); the presenter
// applies it and closes the sheet.
class EditBulkTransactionsViewController : public QDialog {
    Q_OBJECT
public:
    explicit EditBulkTransactionsViewController(QWidget* parent = nullptr);
    ~EditBulkTransactionsViewController() override;

    // Set by the presenter before viewDidLoad().
    std::vector<std::shared_ptr<PortfolioTransaction>> transactions;
    std::shared_ptr<Portfolio> portfolio;

    // Fills the controls from the first transaction; without transactions completes at once with nothing.
    void viewDidLoad();
    BulkTransactionsForm* form() const { return m_form.get(); }
    void presentError(std::exception_ptr error);

    QLabel* summaryLabel = nullptr;
    QCheckBox* tradeDateCheckbox = nullptr;
    QLabel* tradeDateMultipleLabel = nullptr;
    DayPicker* tradeDatePicker = nullptr;
    QCheckBox* settlementDateCheckbox = nullptr;
    QLabel* settlementDateMultipleLabel = nullptr;
    DayPicker* settlementDatePicker = nullptr;
    QCheckBox* equityCheckboxButton = nullptr;
    EquityComboBox* equityComboBox = nullptr;
    QCheckBox* noteCheckboxButton = nullptr;
    QLineEdit* noteTextField = nullptr;
    QPushButton* goButton = nullptr;
    QPushButton* cancelButton = nullptr;

signals:
    // Go (with the revision) or cancel (with nothing) was pressed.
    void completed(const std::optional<PortfolioManager::BulkRevision>& revision);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void go();
    void cancel();
    void chooseEquity(int index);
    // A new list in the search box (a search, the defaults again) takes the choice away.
    void equityListDidReset();
    void controlAction();
    void updateControls();
    void updateNotePlaceholder();

    std::unique_ptr<BulkTransactionsForm> m_form;
    // The equity the user chose in the search box's current list; a new list (a search, the defaults again)
    // takes the choice away.
    std::shared_ptr<EquityInfo> m_chosenEquity;
    bool m_updating = false;
};

} // namespace quorvel
