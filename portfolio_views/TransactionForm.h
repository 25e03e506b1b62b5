#pragma once

#include "DescribedError.h"
#include "BasicTransaction.h"
#include "Currency.h"
#include "Date.h"
#include "Decimal.h"
#include "DecimalNumberFormatter.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioManager.h"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QString>

namespace quorvel {

// The state and rules of the transaction editor, without its widgets: the mode, the values of the number
// fields, the dates, the equity and currency, which rows the form shows with which labels, the consistency of
// shares, price and total and of total, rate and equivalent, the settlement-date rule, when "go" is enabled,
// and the order the form stands for. The editor sheet shows this state and forwards every user action to it.
// Main thread only.
class TransactionForm {
public:
    using YieldType = BasicTransaction::Kind::Yield::YieldType;

    enum class TransactionMode {
        buy,
        sell,
        deposit,
        withdraw,
        dividend,
        capitalGainsDividend,
        reinvestedDistribution,
        returnOfCapital,
        split,
        cashExpense,
        cashCredit,
        journaledShares,
    };

    // One item of the mode pop-up.
    struct TransactionModeEntry {
        QString title;
        TransactionMode mode;
        QString shortcut; // key equivalent
    };

    struct Create {
        std::shared_ptr<Portfolio> portfolio;
    };
    struct Modify {
        BasicTransaction transaction;
        std::shared_ptr<Portfolio> portfolio;
    };
    using BehaviourMode = std::variant<Create, Modify>;

    // Why the form does not make an order.
    class OrderError : public std::exception, public DescribedError {
    public:
        enum class Case { unsupportedOrderType, invalidEquity, invalidNumberOfShares, indeterminateMoneyAmount };

        explicit OrderError(Case errorCase);
        Case errorCase() const noexcept { return m_case; }
        // "Unsupported order type.", "Invalid equity.", "Invalid number of shares.", "Indeterminate money amount."
        QString errorDescription() const;
        const char* what() const noexcept override;
        QString wholeDescription() const override { return errorDescription(); }

        friend bool operator==(const OrderError& a, const OrderError& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
        std::string m_what;
    };

    // The number fields of the form.
    enum class Field { numberOfShares, priorNumberOfShares, sharePrice, totalAmount, exchangeRate, equivalentValue };
    static constexpr std::array<Field, 6> allFields{Field::numberOfShares, Field::priorNumberOfShares,
                                                    Field::sharePrice,     Field::totalAmount,
                                                    Field::exchangeRate,   Field::equivalentValue};

    // The arranged rows of the form (the two section titles count as rows).
    enum class Row {
        transactionDate,
        settlementDate,
        detailSectionLabel,
        equity,
        priorNumberOfShares,
        numberOfShares,
        currency,
        sharePrice,
        totalAmount,
        equivalentSectionLabel,
        exchangeRate,
        equivalentValue,
    };

    // How a mode lays the form out; a label it leaves out keeps its text (its row is hidden then).
    struct ModeForm {
        std::vector<Row> rows; // beyond the two dates and the detail title
        QString detailSection;
        std::optional<QString> sharesLabel;
        std::optional<QString> priceLabel;
        std::optional<QString> totalLabel;
        std::optional<QString> equivalentLabel;
        QString goTitle; // create behaviour
    };

    // The 17 items of the mode pop-up in menu order; an absent entry is a separator.
    static const std::vector<std::optional<TransactionModeEntry>>& transactionModeEntries();
    static const ModeForm& modeForm(TransactionMode mode);
    // The yield type of a yield mode; nothing for the other modes.
    static std::optional<YieldType> yieldType(TransactionMode mode);
    static TransactionMode transactionMode(YieldType type);
    // The start of the first day after the date's day that is not a Saturday or Sunday in the calendar.
    static Date nextBusinessDay(Date date, const Calendar& calendar);

    // Takes the behaviour's portfolio and, while it has one, its manager. `today` is any instant of the day a
    // new transaction starts on.
    TransactionForm(BehaviourMode behaviour, Date today = Date::now());

    const BehaviourMode& behaviour() const { return m_behaviour; }
    bool isModifying() const { return std::holds_alternative<Modify>(m_behaviour); }
    const std::shared_ptr<Portfolio>& portfolio() const { return m_portfolio; }
    // Null when the portfolio had lost its manager: the editor then cancels at once.
    const std::shared_ptr<PortfolioManager>& portfolioManager() const { return m_portfolioManager; }
    // The order features the form builds for: the manager's, unless set (a manager without record orders
    // gets plain buy, sell, deposit and withdraw orders).
    const std::vector<PortfolioManager::OrderFeatures>& supportedOrderFeatures() const { return m_features; }
    void setSupportedOrderFeatures(std::vector<PortfolioManager::OrderFeatures> features)
    {
        m_features = std::move(features);
    }

    // Fills the form: the defaults of a new transaction or the values of the one being modified. Needs the
    // manager.
    void applyBehaviour();

    // "New Transaction" or "Modify Transaction".
    QString title() const;
    // The equivalent section's title: the locale's name of the primary currency and " value".
    QString equivalentSectionTitle() const;
    QString goTitle() const;
    const std::set<Row>& visibleRows() const { return m_visibleRows; }
    // Buy and journaled shares choose the equity by search, the other modes among the held equities.
    bool usesEquitySearch() const;
    QString label(Row row) const; // the shares, price, total, equivalent or detail-section label
    // Goes with the form as the user sees it: the go button, and the equivalent field of a journal entry.
    bool isGoEnabled() const { return m_goEnabled; }
    // The row whose entry keeps go disabled, and why, as the user reads it: nothing when the form makes an order
    // (or only a field holding text unread stops it, which says why itself).
    struct GoBlocker {
        Row row;
        QString reason;
    };
    const std::optional<GoBlocker>& goBlocker() const { return m_goBlocker; }
    bool isEquivalentValueEnabled() const { return m_equivalentValueEnabled; }

    // Mode. Setting it runs the mode's layout; "sell" falls back to "buy" when nothing is held.
    TransactionMode transactionMode() const { return m_transactionMode; }
    void setTransactionMode(TransactionMode mode);
    // The pop-up index of the first entry of the current mode.
    int transactionModeIndex() const;
    // The mode chosen by pop-up index; separators are ignored.
    void chooseTransactionModeEntry(int index);

    // Equity: the one the form holds (null until one is chosen or taken from the transaction modified).
    const std::shared_ptr<EquityInfo>& currentEquity() const { return m_currentEquity; }
    // The items of the held-equity pop-up, by symbol: the equities of the latest year-end snapshot, and any
    // equity the form has held that is not among them (one found by search before the mode changed, or that of
    // the transaction modified), so that the pop-up can always show the equity the form holds.
    const std::vector<std::shared_ptr<EquityInfo>>& heldEquities() const { return m_heldEquities; }
    // The equities of the latest year-end snapshot alone, by symbol: what the search box lists until the user
    // types.
    const std::vector<std::shared_ptr<EquityInfo>>& defaultEquities() const { return m_defaultEquities; }
    // The pop-up's selection: the current equity's item; nothing (no choice shown) while the form holds none.
    std::optional<int> heldEquityIndex() const;
    // Makes the equity current unless it is equal to the current one; true when it did.
    bool selectEquity(const std::shared_ptr<EquityInfo>& equity);
    // The equity of the pop-up's item.
    void chooseHeldEquity(int index);

    // Currency.
    const Currency& currentCurrency() const;
    const std::vector<Currency>& availableCurrencies() const { return m_availableCurrencies; }
    // The currency pop-up's selection; nothing when the current currency is not offered.
    std::optional<int> currencyIndex() const;
    void chooseCurrency(int index);

    // Number fields. A value comes from its field's formatter; nothing when the field is empty.
    std::optional<Decimal> value(Field field) const;
    void setValue(Field field, std::optional<Decimal> value);
    const DecimalNumberFormatter& formatter(Field field) const;
    // The field's text: the text it holds unread, else its value through its formatter ("" for no value).
    QString text(Field field) const;
    // Text typed into a number field that does not read whole as one number ("98.76" where the comma is the
    // decimal mark, "12abc"), and why, as the user reads it.
    struct UnreadEntry {
        QString text;
        QString reason;
    };
    // What the field holds unread; none once it holds a value again (typed, or worked out by the form).
    const std::optional<UnreadEntry>& unreadEntry(Field field) const;
    // The first field of a visible row that holds text unread: go stays disabled while there is one.
    std::optional<Field> fieldHoldingUnreadEntry() const;
    // Reads typed text into the field's value. Text that does not read whole as one number is held unread: the
    // field then holds no number, and nothing is worked out from it. A number the field does not accept (below its
    // minimum, or a fraction where shares must be whole) is refused: the value stays and the answer is false.
    bool setText(Field field, const QString& text);
    // After the user edited the field: the field the user edited last wins (total moves the price, shares or
    // price move the total, the equivalent moves the rate, the rate moves the equivalent), then the form is
    // validated. While the price (or the rate) field is empty, a total (or an equivalent) that the user gave stays
    // and the empty field is worked out from it instead.
    void fieldEdited(Field field);

    // Every figure is worked out from what the fields hold: where a field it needs is empty or holds text unread,
    // the figure is none (never a zero nobody gave), and text held unread in the figure's own field stays.
    void reconcilePriceAndTotal(bool totalChanged);
    // In the portfolio's own currency the equivalent is the total itself, whatever the hidden rate field holds.
    void reconcileRateAndEquivalent(bool equivalentChanged);

    // Dates, always at the start of their day in the manager's calendar.
    Date tradeDate() const { return m_tradeDate; }
    Date settlementDate() const { return m_settlementDate; }
    // The settlement date never goes below it.
    Date settlementMinimumDate() const { return m_settlementMinimum; }
    void setTradeDate(Date date);
    void setSettlementDate(Date date);
    void synchronizeSettlementDate();

    // The note as typed; empty text is no note.
    std::optional<QString> note() const;
    void setNote(const QString& text) { m_note = text; }
    // Whether the note area starts open.
    bool isNoteInitiallyExpanded() const { return m_noteInitiallyExpanded; }

    void validateForm();
    // The order for the current mode; throws OrderError.
    PortfolioManager::Order buildOrder() const;
    PortfolioManager::Order recordOrder(BasicTransaction::Kind kind, std::optional<QString> note) const;
    // The ledger's refusal of the order as the form presents it: a sub-cent total of a mode whose field holds the
    // size of money going out (a withdrawal, a sale, an expense) is named as the field holds it, with the rounding
    // to type in its place; every other error as it stands.
    std::exception_ptr refusalAsEntered(std::exception_ptr error) const;

private:
    enum class Change { mode, equity, currency };

    bool allowsRecord() const;
    bool supports(PortfolioManager::OrderFeatures feature) const;
    void refreshForm(Change change);
    void refreshAvailableCurrencies();
    void refreshAmountFormatters();
    bool accepts(Field field, const Decimal& value) const;
    std::optional<GoBlocker> missingEntry() const;
    // Sets the field's value, as typed or worked out; text held unread is given up.
    void store(Field field, std::optional<Decimal> value);
    // Sets a figure the form worked out; where it has none, text the field holds unread stays.
    void storeWorkedOut(Field field, std::optional<Decimal> value);
    // The field holds a number or text unread: something the user gave or sees.
    bool holdsEntry(Field field) const;
    // After the shares, the price or the form changed: the total follows shares and price, unless the price field
    // is empty and a total is given, which then gives the price; the equivalent follows.
    void followSharesAndPrice();
    // After the total changed: the equivalent follows total and rate, unless the rate field is empty and an
    // equivalent is given, which then gives the rate.
    void followTotal();
    const PortfolioSnapshot* latestSnapshot() const;
    void fillFromTransaction(const BasicTransaction& transaction);

    BehaviourMode m_behaviour;
    std::shared_ptr<Portfolio> m_portfolio;
    std::shared_ptr<PortfolioManager> m_portfolioManager;
    Date m_today;
    std::vector<PortfolioManager::OrderFeatures> m_features;

    TransactionMode m_transactionMode = TransactionMode::buy;
    std::shared_ptr<EquityInfo> m_currentEquity;
    mutable std::optional<Currency> m_currentCurrency; // the primary currency on first read
    std::vector<Currency> m_availableCurrencies;
    std::vector<std::shared_ptr<EquityInfo>> m_heldEquities;
    std::vector<std::shared_ptr<EquityInfo>> m_defaultEquities;

    std::array<std::optional<Decimal>, allFields.size()> m_values;
    std::array<std::optional<UnreadEntry>, allFields.size()> m_unreadEntries;
    std::array<DecimalNumberFormatter, allFields.size()> m_formatters;
    // The price is the current equity's recent price, put there by the form (not typed nor worked out).
    bool m_sharePriceIsRecentPrice = false;
    bool m_sharesAllowFractions = true;
    bool m_sharesHaveMinimum = true;

    Date m_tradeDate;
    Date m_settlementDate;
    Date m_settlementMinimum;
    QString m_note;
    bool m_noteInitiallyExpanded = false;

    std::set<Row> m_visibleRows;
    bool m_goEnabled = false;
    std::optional<GoBlocker> m_goBlocker;
    bool m_equivalentValueEnabled = true;
};

} // namespace quorvel
