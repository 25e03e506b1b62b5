#pragma once

#include "Currency.h"
#include "DateRange.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "WorkspaceDocumentModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class UndoManager;

// The sheet in which the user creates a portfolio or changes an existing one's name and settings. Unlike the
// transaction editors it applies the change itself (creation through the manager, settings through
// PortfolioPropertyChanger with undo) and only then announces the portfolio with completed(); a refusal
// is shown on the sheet, which stays open. Cancel announces null.
class EditPortfolioViewController : public QDialog {
    Q_OBJECT
public:
    struct Create {
        std::shared_ptr<WorkspaceDocument::Model> documentModel; // its watchlist feeds random population
        std::shared_ptr<PortfolioManager> portfolioManager;
    };
    struct Modify {
        std::shared_ptr<Portfolio> portfolio;
        UndoManager* undoManager = nullptr;
    };
    using BehaviourMode = std::variant<Create, Modify>;

    explicit EditPortfolioViewController(QWidget* parent = nullptr);
    ~EditPortfolioViewController() override;

    // Set by the presenter before viewDidLoad().
    std::optional<BehaviourMode> behaviour;
    // Every currency of the ISO 4217 list, by code.
    const std::vector<Currency> currencies;

    void viewDidLoad();

    // Go is enabled exactly when the name is not empty (a blank counts as a name).
    void validateGoButton();

    // The watchlist equities of the manager's quote provider, in watchlist order.
    static std::vector<std::shared_ptr<EquityInfo>>
    candidateEquities(const std::shared_ptr<Portfolio>& portfolio,
                      const std::vector<std::shared_ptr<EquityInfo>>& watchlistEquities);
    // Up to five random candidates, 100 generated transactions over the three years up to today noon in
    // the first candidate's calendar. Throws the ledger's refusal.
    static void populateRandomly(const std::shared_ptr<Portfolio>& portfolio,
                                 const std::vector<std::shared_ptr<EquityInfo>>& watchlistEquities,
                                 Date now = Date::now());

    QLineEdit* nameField = nullptr;
    QComboBox* currencyPopUpButton = nullptr;
    QCheckBox* allowNegativeBalancesButton = nullptr;
    QCheckBox* trackCashAccountsButton = nullptr;
    QCheckBox* populateRandomlyButton = nullptr;
    QLabel* populateRandolyLabel = nullptr;
    QPushButton* goButton = nullptr;
    QPushButton* cancelButton = nullptr;

signals:
    // The portfolio created or changed; null when the user cancelled.
    void completed(const std::shared_ptr<Portfolio>& portfolio);

private:
    // Applies the sheet: creates the portfolio or changes its settings.
    void go();
    void cancel();
    void modifyPortfolio(const Modify& modify);
    void createPortfolio(const Create& create);
    void presentError(std::exception_ptr error);
};

} // namespace quorvel
