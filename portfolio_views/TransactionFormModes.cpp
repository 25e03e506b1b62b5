// The transaction form's modes: the pop-up entries, the rows and labels each mode shows, and the titles.
#include "TransactionForm.h"

#include "PortfolioAsset.h"
#include "TransactionFormSupport.h"

namespace quorvel {

using namespace transaction_form;

// The list is built once on the first call and returned by reference, so callers may keep the
// reference. Each std::nullopt stands between two groups of modes. Each entry pairs a title with
// its mode and a one-letter string. The order of the entries is the order in which they are
// listed.
const std::vector<std::optional<TransactionForm::TransactionModeEntry>>& TransactionForm::transactionModeEntries()
{
    static const std::vector<std::optional<TransactionModeEntry>> entries{
        TransactionModeEntry{QStringLiteral("Buy"), Mode::buy, QStringLiteral("B")},
        TransactionModeEntry{QStringLiteral("Sell"), Mode::sell, QStringLiteral("S")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Transfer In"), Mode::deposit, QStringLiteral("I")},
        TransactionModeEntry{QStringLiteral("Transfer Out"), Mode::withdraw, QStringLiteral("O")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Cash Credit"), Mode::cashCredit, QStringLiteral("E")},
        TransactionModeEntry{QStringLiteral("Cash Expense"), Mode::cashExpense, QStringLiteral("X")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Dividend"), Mode::dividend, QStringLiteral("V")},
        TransactionModeEntry{QStringLiteral("Cap. Gains Dividend"), Mode::capitalGainsDividend, QStringLiteral("G")},
        TransactionModeEntry{QStringLiteral("Reinvested Distribution"), Mode::reinvestedDistribution,
                             QStringLiteral("R")},
        TransactionModeEntry{QStringLiteral("Return of Capital"), Mode::returnOfCapital, QStringLiteral("C")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Split/Consolidation"), Mode::split, QStringLiteral("T")},
        std::nullopt,
        TransactionModeEntry{QStringLiteral("Journaled Shares"), Mode::journaledShares, QStringLiteral("J")},
    };
    return entries;
}

// Returns a reference to one of ten function-local statics, each built once on the first call.
// tradeRows and cashRows are plain locals: they matter only for that first initialisation and are
// rebuilt, unused, on every later call. Each ModeForm is given, in order, its rows, detail section
// title, shares label, price label, total label, equivalent label and go title. label() and
// goTitle() read these fields.
const TransactionForm::ModeForm& TransactionForm::modeForm(TransactionMode mode)
{
    // Trade-style rows carry an equity, a share count and a price, so shares × price can be
    // reconciled against the total.
    const std::vector<Row> tradeRows{Row::equity, Row::numberOfShares, Row::currency, Row::sharePrice,
                                     Row::totalAmount};
    // Cash modes show only a currency and an amount, with no equity or shares.
    const std::vector<Row> cashRows{Row::currency, Row::totalAmount};
    static const ModeForm buy{tradeRows,
                              QStringLiteral("Trade details"),
                              QStringLiteral("Number of Shares:"),
                              QStringLiteral("Share Price:"),
                              QStringLiteral("Total Cost:"),
                              QStringLiteral("Equivalent Cost:"),
                              QStringLiteral("Buy")};
    static const ModeForm sell{tradeRows,
                               QStringLiteral("Trade details"),
                               QStringLiteral("Number of Shares:"),
                               QStringLiteral("Share Price:"),
                               QStringLiteral("Total Proceeds:"),
                               QStringLiteral("Equivalent Proceeds:"),
                               QStringLiteral("Sell")};
    static const ModeForm deposit{
        cashRows,     QStringLiteral("Transfer details"), std::nullopt, std::nullopt, QStringLiteral("Total Deposit:"),
        std::nullopt, QStringLiteral("Transfer")};
    static const ModeForm withdraw{cashRows,
                                   QStringLiteral("Transfer details"),
                                   std::nullopt,
                                   std::nullopt,
                                   QStringLiteral("Total Withdrawal:"),
                                   std::nullopt,
                                   QStringLiteral("Transfer")};
    static const ModeForm credit{cashRows,
                                 QStringLiteral("Cash adjustment details"),
                                 std::nullopt,
                                 std::nullopt,
                                 QStringLiteral("Total Credit:"),
                                 std::nullopt,
                                 QStringLiteral("Save")};
    static const ModeForm expense{cashRows,
                                  QStringLiteral("Cash adjustment details"),
                                  std::nullopt,
                                  std::nullopt,
                                  QStringLiteral("Total Expense:"),
                                  std::nullopt,
                                  QStringLiteral("Save")};
    static const ModeForm dividend{tradeRows,
                                   QStringLiteral("Dividend details"),
                                   QStringLiteral("Shares Held:"),
                                   QStringLiteral("Dividend Per Share:"),
                                   QStringLiteral("Total Dividend:"),
                                   QStringLiteral("Equivalent Dividend:"),
                                   QStringLiteral("Save")};
    static const ModeForm distribution{tradeRows,
                                       QStringLiteral("Distribution details"),
                                       QStringLiteral("Shares Held:"),
                                       QStringLiteral("Return Per Share:"),
                                       QStringLiteral("Total Return:"),
                                       QStringLiteral("Equivalent Return:"),
                                       QStringLiteral("Save")};
    // A split records the share count before and after, with no money rows. label() gives
    // priorNumberOfShares no text, so only the post-split count gets a label here.
    static const ModeForm split{{Row::equity, Row::priorNumberOfShares, Row::numberOfShares},
                                QStringLiteral("Split/consolidation details"),
                                QStringLiteral("Post-Split Shares:"),
                                std::nullopt,
                                std::nullopt,
                                std::nullopt,
                                QStringLiteral("Save")};
    // The equivalent rows are absent here, but refreshAmountFormatters() adds the equivalent
    // section and value to the visible rows for this mode. "Cost Base Added:" is the label those
    // rows show.
    static const ModeForm journal{{Row::equity, Row::numberOfShares},
                                  QStringLiteral("Journal entry details"),
                                  QStringLiteral("Number of Shares:"),
                                  std::nullopt,
                                  std::nullopt,
                                  QStringLiteral("Cost Base Added:"),
                                  QStringLiteral("Save")};
    switch (mode) {
    case Mode::buy:
        return buy;
    case Mode::sell:
        return sell;
    case Mode::deposit:
        return deposit;
    case Mode::withdraw:
        return withdraw;
    case Mode::cashCredit:
        return credit;
    case Mode::cashExpense:
        return expense;
    case Mode::dividend:
        return dividend;
    // These three modes share one form, so their labels are identical. yieldType() is what tells
    // them apart when an order is built.
    case Mode::capitalGainsDividend:
    case Mode::reinvestedDistribution:
    case Mode::returnOfCapital:
        return distribution;
    case Mode::split:
        return split;
    case Mode::journaledShares:
        return journal;
    }
    // Reached only for a value outside the listed enumerators. Buy's form is the fallback.
    return buy;
}

// Maps the four income modes to the yield kind that buildOrder() puts in a Yield record. Every
// other mode gives nothing, and buildOrder() then refuses the order.
std::optional<TransactionForm::YieldType> TransactionForm::yieldType(TransactionMode mode)
{
    switch (mode) {
    case Mode::dividend:
        return YieldType::dividend;
    case Mode::capitalGainsDividend:
        return YieldType::capitalGainsDividend;
    case Mode::reinvestedDistribution:
        return YieldType::reinvestedDistribution;
    case Mode::returnOfCapital:
        return YieldType::returnOfCapital;
    default:
        return std::nullopt;
    }
}

// The inverse of yieldType() for the four yield kinds, so a round trip returns the same mode.
TransactionForm::TransactionMode TransactionForm::transactionMode(YieldType type)
{
    switch (type) {
    case YieldType::dividend:
        return Mode::dividend;
    case YieldType::capitalGainsDividend:
        return Mode::capitalGainsDividend;
    case YieldType::reinvestedDistribution:
        return Mode::reinvestedDistribution;
    case YieldType::returnOfCapital:
        return Mode::returnOfCapital;
    }
    // Reached only for a value outside the four enumerators.
    return Mode::dividend;
}

QString TransactionForm::title() const
{
    return isModifying() ? QStringLiteral("Modify Transaction") : QStringLiteral("New Transaction");
}

// Prefers the secondary part of the primary currency's cash title and falls back to the primary
// part when there is none. For example, a title with no secondary part gives "<primary> value".
QString TransactionForm::equivalentSectionTitle() const
{
    const PortfolioAsset::AttributedTitle title = PortfolioAsset::cash(m_portfolio->primaryCurrency).attributedTitle();
    return title.secondary.value_or(title.primary) + QStringLiteral(" value");
}

// While an existing transaction is being modified, the button says "Modify" whatever the mode's
// own go title is.
QString TransactionForm::goTitle() const
{
    return isModifying() ? QStringLiteral("Modify") : modeForm(m_transactionMode).goTitle;
}

// Only these two modes use the equity search. Every other mode picks its equity some other way or
// has none.
bool TransactionForm::usesEquitySearch() const
{
    return m_transactionMode == Mode::buy || m_transactionMode == Mode::journaledShares;
}

// Rows with no label case, and labels a mode leaves as std::nullopt (for example split's price
// label), both come back as an empty string.
QString TransactionForm::label(Row row) const
{
    const ModeForm& form = modeForm(m_transactionMode);
    std::optional<QString> text;
    switch (row) {
    case Row::detailSectionLabel:
        text = form.detailSection;
        break;
    case Row::numberOfShares:
        text = form.sharesLabel;
        break;
    case Row::sharePrice:
        text = form.priceLabel;
        break;
    case Row::totalAmount:
        text = form.totalLabel;
        break;
    case Row::equivalentValue:
        text = form.equivalentLabel;
        break;
    default:
        break;
    }
    return text.value_or(QString());
}

} // namespace quorvel
