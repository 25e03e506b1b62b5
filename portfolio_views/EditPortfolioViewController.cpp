/*
 * A modal sheet that either creates a portfolio or edits a portfolio's name and its two balance
 * options. The mode comes from the behaviour variant the presenter sets before viewDidLoad().
 * viewDidLoad() fills the fields from the portfolio (Modify) or from defaults including the
 * locale's currency (Create). It lists every known currency in a pop-up whose row indexes match
 * the currencies vector. go() routes to modifyPortfolio() or createPortfolio(); a failure is shown
 * through presentError() and the sheet stays open. completed() carries the resulting portfolio, or
 * null on cancel.
 */
#include "EditPortfolioViewController.h"

#include "AppDelegate.h"
#include "EditorSupport.h"
#include "PortfolioAsset.h"
#include "PortfolioPropertyChanger.h"
#include "RandomTrader.h"
#include "UndoManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/ucurr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace quorvel {

namespace {

// Sorting by code fixes the pop-up order, so that a row index is also an index into the vector.
std::vector<Currency> sortedCurrencies()
{
    std::vector<Currency> currencies;
    for (const auto& [code, currency] : Currency::allCurrenciesByCode())
        currencies.push_back(currency);
    std::sort(currencies.begin(), currencies.end(),
              [](const Currency& a, const Currency& b) { return a.code < b.code; });
    return currencies;
}

// The currency of the user's locale, or the US dollar when it has none or the list does not know it.
Currency localeCurrency()
{
    UErrorCode status = U_ZERO_ERROR;
    // Four code units hold a three-letter code and its terminator. Any other length falls back to
    // the US dollar.
    UChar code[4] = {};
    const int32_t length = ucurr_forLocale(icu::Locale::getDefault().getName(), code, 4, &status);
    if (U_SUCCESS(status) && length == 3) {
        if (auto currency = Currency::byCode(QString(reinterpret_cast<const QChar*>(code), 3)))
            return *currency;
    }
    return Currency::USD();
}

} // namespace

// The currency list is built once here, so the rows filled in viewDidLoad() and the index read in
// createPortfolio() refer to the same vector.
EditPortfolioViewController::EditPortfolioViewController(QWidget* parent)
    : QDialog(parent), currencies(sortedCurrencies())
{
    setWindowModality(Qt::WindowModal);
    nameField = new QLineEdit;
    currencyPopUpButton = new QComboBox;
    allowNegativeBalancesButton = new QCheckBox(QStringLiteral("Allow negative balances"));
    trackCashAccountsButton = new QCheckBox(QStringLiteral("Track cash accounts"));
    // The checkbox has no text of its own; its label sits beside it, and the two are shown or
    // hidden together.
    populateRandomlyButton = new QCheckBox;
    populateRandolyLabel = new QLabel(QStringLiteral("Populate with random transactions"));
    goButton = new QPushButton;
    goButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), nameField);
    form->addRow(QStringLiteral("Currency:"), currencyPopUpButton);
    form->addRow(QString(), allowNegativeBalancesButton);
    form->addRow(QString(), trackCashAccountsButton);
    auto* populate = new QHBoxLayout;
    populate->addWidget(populateRandomlyButton);
    populate->addWidget(populateRandolyLabel, 1);
    form->addRow(QString(), populate);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(goButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // Both signals recheck the same rule, which depends only on the name.
    connect(nameField, &QLineEdit::textChanged, this, &EditPortfolioViewController::validateGoButton);
    connect(currencyPopUpButton, &QComboBox::activated, this, &EditPortfolioViewController::validateGoButton);
    connect(goButton, &QPushButton::clicked, this, &EditPortfolioViewController::go);
    connect(cancelButton, &QPushButton::clicked, this, &EditPortfolioViewController::cancel);
}

EditPortfolioViewController::~EditPortfolioViewController() = default;

void EditPortfolioViewController::viewDidLoad()
{
    // A missing mode is a precondition failure and ends the program.
    if (!behaviour) {
        std::fputs("The behaviour mode must be set prior to loading the view.\n", stderr);
        std::abort();
    }
    Currency selected = Currency::USD();
    // When modifying, the currency is shown but cannot be changed, and random population is not
    // offered.
    if (const auto* modify = std::get_if<Modify>(&*behaviour)) {
        setWindowTitle(QStringLiteral("Portfolio Details"));
        nameField->setText(modify->portfolio->name);
        selected = modify->portfolio->primaryCurrency;
        currencyPopUpButton->setEnabled(false);
        allowNegativeBalancesButton->setChecked(modify->portfolio->allowsNegativeBalances);
        trackCashAccountsButton->setChecked(modify->portfolio->usesCashAccounts);
        populateRandomlyButton->setVisible(false);
        populateRandolyLabel->setVisible(false);
        goButton->setText(QStringLiteral("Save"));
    } else {
        setWindowTitle(QStringLiteral("New Portfolio"));
        nameField->setText(QStringLiteral("Untitled Portfolio"));
        selected = localeCurrency();
        allowNegativeBalancesButton->setChecked(false);
        trackCashAccountsButton->setChecked(true);
        // The random-population row appears only when diagnostic tools are on. createPortfolio()
        // ignores a hidden box even if it is checked.
        const bool diagnostics = AppDelegate::shared().diagnosticToolsEnabled();
        populateRandomlyButton->setVisible(diagnostics);
        populateRandolyLabel->setVisible(diagnostics);
        goButton->setText(QStringLiteral("Create"));
    }
    // Clearing first keeps a repeated load from adding the currencies twice.
    currencyPopUpButton->clear();
    EditorSupport::showAttributedTitles(currencyPopUpButton);
    for (const Currency& currency : currencies)
        EditorSupport::addAssetItem(currencyPopUpButton, PortfolioAsset::cash(currency));
    const auto found = std::find(currencies.begin(), currencies.end(), selected);
    // A selected currency not found in the list leaves the pop-up at whatever index filling it
    // produced.
    if (found != currencies.end())
        currencyPopUpButton->setCurrentIndex(static_cast<int>(found - currencies.begin()));
    validateGoButton();
}

void EditPortfolioViewController::validateGoButton()
{
    // Only an empty name disables go; a name made only of spaces is accepted.
    goButton->setEnabled(!nameField->text().isEmpty());
}

void EditPortfolioViewController::go()
{
    // Without a mode, go behaves like cancel.
    if (!behaviour)
        cancel();
    else if (const auto* modify = std::get_if<Modify>(&*behaviour))
        modifyPortfolio(*modify);
    else
        createPortfolio(std::get<Create>(*behaviour));
}

void EditPortfolioViewController::cancel()
{
    emit completed(nullptr);
}

void EditPortfolioViewController::modifyPortfolio(const Modify& modify)
{
    // The currency is not part of the properties, since this sheet never changes it.
    const PortfolioPropertyChanger::Properties properties{nameField->text(), allowNegativeBalancesButton->isChecked(),
                                                          trackCashAccountsButton->isChecked()};
    try {
        PortfolioPropertyChanger().setProperties(properties, modify.portfolio, modify.undoManager);
    } catch (const PortfolioPropertyChanger::Error& error) {
        // A refused change turns the relevant box back on. A negative-balance error restores
        // "allow negative balances"; any other changer error restores "track cash accounts".
        if (error.errorCase() == PortfolioPropertyChanger::Error::Case::existingNegativeBalanceTransaction)
            allowNegativeBalancesButton->setChecked(true);
        else
            trackCashAccountsButton->setChecked(true);
        presentError(std::current_exception());
        return;
    } catch (...) {
        presentError(std::current_exception());
        return;
    }
    // The undo action is named only after the change succeeded.
    if (modify.undoManager)
        modify.undoManager->setActionName(QStringLiteral("Portfolio Settings"));
    emit completed(modify.portfolio);
}

void EditPortfolioViewController::createPortfolio(const Create& create)
{
    const int index = currencyPopUpButton->currentIndex();
    // Without a valid selection the method returns silently and the sheet stays open.
    if (index < 0 || static_cast<std::size_t>(index) >= currencies.size())
        return;
    std::shared_ptr<Portfolio> portfolio;
    try {
        portfolio = create.portfolioManager->createPortfolio(currencies[index]);
        portfolio->name = nameField->text();
        portfolio->allowsNegativeBalances = allowNegativeBalancesButton->isChecked();
        portfolio->usesCashAccounts = trackCashAccountsButton->isChecked();
        // The name and options are set on the new portfolio first, and then handed back to the
        // manager in one update.
        create.portfolioManager->updatePortfolio(portfolio);
        // Population needs the row visible, the box checked and a document model to supply
        // watchlist equities.
        if (!populateRandomlyButton->isHidden() && populateRandomlyButton->isChecked() && create.documentModel)
            populateRandomly(portfolio, create.documentModel->watchlistEquities);
    } catch (...) {
        // The sheet stays open; a portfolio made before the failure would be left without a source-list row,
        // so it is taken back out of its manager.
        if (portfolio) {
            try {
                // A failure during cleanup is swallowed, so the original error is the one shown.
                create.portfolioManager->deletePortfolio(portfolio);
            } catch (...) {
            }
        }
        // Once the inner handler has finished, current_exception() again refers to the original
        // failure.
        presentError(std::current_exception());
        return;
    }
    emit completed(portfolio);
}

std::vector<std::shared_ptr<EquityInfo>>
EditPortfolioViewController::candidateEquities(const std::shared_ptr<Portfolio>& portfolio,
                                               const std::vector<std::shared_ptr<EquityInfo>>& watchlistEquities)
{
    const auto manager = portfolio->manager.lock();
    // With no manager, the provider is null, so only equities whose own provider is also gone will
    // match.
    const std::shared_ptr<QuoteProvider> provider = manager ? manager->quoteProvider() : nullptr;
    std::vector<std::shared_ptr<EquityInfo>> candidates;
    for (const auto& equity : watchlistEquities) {
        if (equity && equity->quoteProvider().lock() == provider)
            candidates.push_back(equity);
    }
    return candidates;
}

void EditPortfolioViewController::populateRandomly(const std::shared_ptr<Portfolio>& portfolio,
                                                   const std::vector<std::shared_ptr<EquityInfo>>& watchlistEquities,
                                                   Date now)
{
    std::vector<std::shared_ptr<EquityInfo>> candidates = candidateEquities(portfolio, watchlistEquities);
    if (candidates.empty())
        return;
    // The first candidate's calendar decides the days.
    const Calendar calendar = candidates.front()->calendar();
    DateComponents end = calendar.components(now);
    DateComponents components;
    components.year = end.year;
    components.month = end.month;
    components.day = end.day;
    // The range ends at noon of the current day and starts at noon of the same day three years
    // earlier.
    components.hour = 12;
    components.minute = 0;
    components.second = 0;
    const std::optional<Date> endDate = calendar.date(components);
    components.year = *components.year - 3;
    const std::optional<Date> startDate = calendar.date(components);
    // If either day cannot be made, the portfolio is left empty.
    if (!endDate || !startDate)
        return;
    std::random_device device;
    std::mt19937_64 generator(device());
    // Random candidates are removed until at most five remain.
    while (candidates.size() > 5) {
        std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pick(generator)));
    }
    // The remaining equities and the three-year range go to the trader.
    RandomTrader::populatePortfolio(candidates, portfolio, 100, DateRange{*startDate, *endDate});
}

void EditPortfolioViewController::presentError(std::exception_ptr error)
{
    EditorSupport::presentError(this, std::move(error));
}

} // namespace quorvel
