#pragma once

#include "BasicTransaction.h"
#include "Calendar.h"
#include "Currency.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "SQLiteDatabase.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace quorvel {

class QuoteProvider;
class StoredPortfolio;
class UndoManager;

// The portfolio manager of a workspace: it keeps the workspace's portfolios in one SQLite portfolio
// database and holds the only connection to it for its whole life (the file stays locked meanwhile).
//
// Opening applies the connection settings, brings the schema to the current version and loads every
// portfolio with its year-end snapshots; each portfolio's ledger is read the first time it is needed
// (StoredPortfolio). Every portfolio and entry it holds is a StoredPortfolio or a
// StoredPortfolioTransaction.
//
// The file stores no decimal fractions: money is an integer count of its currency's minor units, shares
// an integer count of the portfolio's share units (sharesFactor per share), currencies their ISO 4217
// numbers, instants REAL seconds since 1970. Main thread only.
class StoredPortfolioManager : public PortfolioManager {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // The stored code of each kind of entry (the transactions table's type column).
    enum class TransactionType : int64_t {
        transfer = 1,
        trade = 2,
        split = 3,
        dividend = 4,
        capitalGainsDividend = 5,
        reinvestedDistribution = 6,
        returnOfCapital = 7,
        cashAdjustment = 8,
        journaledShares = 9,
    };

    // The portfolios.settings column: a JSON object {"allowsNegativeBalances": bool, "usesCashAccounts":
    // bool}. A missing member reads as its default; a member of another type, or text that is not a JSON
    // object, fails to decode.
    struct PortfolioSettings {
        bool allowsNegativeBalances = false;
        bool usesCashAccounts = true;

        // Compact UTF-8 JSON with both members.
        QByteArray encoded() const;
        // Throws JsonError when the bytes do not decode.
        static PortfolioSettings decoded(const QByteArray& json);

        friend bool operator==(const PortfolioSettings&, const PortfolioSettings&) = default;
    };

    // The schema version this code reads and writes (the database's user_version).
    static constexpr uint32_t currentSchemaVersion = 2;

    // Opens the database file at the path (created when missing; without a path a private in-memory
    // database), applies the connection settings, migrates and loads the portfolios. Throws the database's
    // error, or a PortfolioManagerError or JsonError for stored data that cannot be read; the file is then
    // closed again and left as it was.
    static std::shared_ptr<StoredPortfolioManager> open(std::shared_ptr<QuoteProvider> quoteProvider,
                                                        std::optional<QString> path = std::nullopt,
                                                        Calendar calendar = Calendar::current());

    StoredPortfolioManager(Passkey, std::shared_ptr<QuoteProvider> quoteProvider, std::optional<QString> path,
                           Calendar calendar);
    // Closes the database; a failure is printed, never thrown.
    ~StoredPortfolioManager() override;

    SQLiteDatabase& database() noexcept { return m_database; }

    // Vacuums the database and checkpoints its write-ahead log, so that the file alone holds everything.
    void compact() override;
    // Inserts a portfolio row (with an empty name until updatePortfolio writes one) and returns its
    // StoredPortfolio. Announces nothing.
    std::shared_ptr<Portfolio> createPortfolio(const Currency& primaryCurrency) override;
    // Announces the change, then writes the portfolio's name and settings to its row.
    void updatePortfolio(const std::shared_ptr<Portfolio>& portfolio) override;
    // Deletes the portfolio's row, and with it every row that belongs to the portfolio, then takes the
    // portfolio with its row id out of portfolios(). Throws invalidPortfolio when portfolios() has none.
    void deletePortfolio(const std::shared_ptr<Portfolio>& portfolio) override;

    // The ledger changes and the recalculation refuse a portfolio whose ledger failed to load (see
    // StoredPortfolio) before anything changes; otherwise they are the base operations.
    TransactionList addTransactions(std::vector<BasicTransaction> records, const std::shared_ptr<Portfolio>& portfolio,
                                    UndoManager* undoManager) override;
    void reviseTransactions(TransactionList subjects, std::vector<BasicTransaction> targets,
                            std::optional<AnchorList> neighbours, const std::shared_ptr<Portfolio>& portfolio,
                            UndoManager* undoManager) override;
    void deleteTransactions(TransactionList transactions, const std::shared_ptr<Portfolio>& portfolio,
                            UndoManager* undoManager) override;
    void insertTransactions(TransactionList transactions, AnchorList anchors,
                            const std::shared_ptr<Portfolio>& portfolio, UndoManager* undoManager) override;
    void moveTransactions(TransactionList subjects, AnchorList anchors, const std::shared_ptr<Portfolio>& portfolio,
                          UndoManager* undoManager) override;
    TransactionSet recalculateTransactions(std::ptrdiff_t fromIndex,
                                           const std::shared_ptr<Portfolio>& portfolio) override;

    // Replaces portfolios() with the portfolios of the database, in ascending creation order, each with its
    // year-end snapshots; on failure portfolios() stays as it was.
    virtual void loadPortfolios();
    // The portfolio's entries as stored, in ledger order (settlement date, then sequence, then row id), with
    // their stored running values; nothing is recalculated.
    virtual Portfolio::TransactionList loadTransactions(const StoredPortfolio& portfolio);

protected:
    // Brings a database at an earlier schema version to the current one in one transaction (joining an open
    // one); a database at the current or a later version is left alone.
    static void migrateIfNeeded(SQLiteDatabase& database);
    static void migrate(SQLiteDatabase& database, uint32_t fromVersion);
    // Replaces the portfolio's snapshotsByYear with its year tables.
    void loadYearlyTotals(StoredPortfolio& portfolio);

    // The portfolio as a StoredPortfolio; throws invalidPortfolio for any other kind.
    static StoredPortfolio& storedPortfolio(const std::shared_ptr<Portfolio>& portfolio);

private:
    std::shared_ptr<StoredPortfolio> loadPortfolio(const SQLiteResultSet& row);

    SQLiteDatabase m_database;
};

} // namespace quorvel
