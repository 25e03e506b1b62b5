#pragma once

#include "BasicTransaction.h"
#include "Calendar.h"
#include "Currency.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "SQLiteDatabase.h"
#include "StoredPortfolioTransaction.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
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
// StoredPortfolioTransaction; a portfolio it does not hold, or an entry it did not make, is refused.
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

    // A database whose schema is not one the application makes: another program's application id, a schema
    // version the migration does not read, or schema objects other than those the application makes at the
    // version the file claims, newly or by upgrading an earlier version (a table, index, view or trigger more,
    // one less, or one declared otherwise), or one whose statement SQLite would not have written so (which
    // compacting would drop). Such objects would run on, or change, whatever the application writes. The
    // statistics tables SQLite's ANALYZE makes, in the shape SQLite makes them, are SQLite's own and accepted.
    // what() names the database and says what is wrong with it.
    class ForeignSchemaError : public std::exception {
    public:
        ForeignSchemaError(QString database, QString problem);
        // How the database is named: "The portfolio database “…”".
        const QString& database() const noexcept { return m_database; }
        // What is wrong, as it follows the database's name: "holds the trigger “wipe” of the table
        // “transactions”, which Quorvel does not make".
        const QString& problem() const noexcept { return m_problem; }
        const char* what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_database;
        QString m_problem;
        std::string m_what;
    };

    // Opens the database file at the path (created when missing; without a path a private in-memory
    // database), applies the connection settings, refuses a schema it did not make (ForeignSchemaError, before
    // anything the file holds can run), migrates and loads the portfolios. Throws the database's error, or a
    // PortfolioManagerError or JsonError for stored data that cannot be read; the file is then closed again and
    // left as it was. `databaseDescription`, when given, is how those errors and all later messages name the
    // database (see setDatabaseDescription).
    static std::shared_ptr<StoredPortfolioManager> open(std::shared_ptr<QuoteProvider> quoteProvider,
                                                        std::optional<QString> path = std::nullopt,
                                                        Calendar calendar = Calendar::current(),
                                                        std::optional<QString> databaseDescription = std::nullopt);

    StoredPortfolioManager(Passkey, std::shared_ptr<QuoteProvider> quoteProvider, std::optional<QString> path,
                           Calendar calendar);
    // Closes the database; a failure is printed, never thrown.
    ~StoredPortfolioManager() override;

    SQLiteDatabase& database() noexcept { return m_database; }
    // How messages about stored data name the database: "The portfolio database “<path>”" until set
    // otherwise (the workspace document names its package, the working copy being its own business).
    QString databaseDescription() const;
    void setDatabaseDescription(QString description) { m_databaseDescription = std::move(description); }

    // Vacuums the database and checkpoints its write-ahead log, so that the file alone holds everything. Throws
    // ledgerInconsistency when the vacuumed file lacks an object or a row it held before (VACUUM drops objects it
    // cannot rebuild without an error); the file then no longer holds what memory holds, and every later
    // compaction throws the same, so that no save passes the file on.
    void compact() override;
    // Inserts a portfolio row (with an empty name until updatePortfolio writes one) and returns its
    // StoredPortfolio. Announces nothing.
    std::shared_ptr<Portfolio> createPortfolio(const Currency& primaryCurrency) override;
    // Announces the change, then writes the portfolio's name and settings to its row.
    void updatePortfolio(const std::shared_ptr<Portfolio>& portfolio) override;
    // Deletes the portfolio's row, and with it every row that belongs to the portfolio, then takes the
    // portfolio with its row id out of portfolios(). Throws invalidPortfolio when portfolios() has none.
    void deletePortfolio(const std::shared_ptr<Portfolio>& portfolio) override;

    // The five ledger changes and the recalculation each run as one database transaction (joining an open
    // one): the base operation, whose recalculation saves every out-of-date entry through saveTransaction(),
    // then the renumbering of same-dated entries (persistChanges()) or, for a deletion, the deletion of the
    // rows, and the rewrite of the year tables from the year of the entry before the first changed one. A
    // change of no entries is accepted, as by the base, and writes nothing.
    //
    // All or nothing, in the file and in memory: when anything fails (a refusal of the ledger, a write, the
    // commit), the transaction rolls back and the portfolio's entries, their computed values, row ids and
    // sequence numbers, its year-end snapshots and its share factor are put back as they were; no undo
    // action is registered (registration waits for the commit), and observers that were told of the change
    // are told again, with the inverse changes, so that they show what is stored. A portfolio whose ledger
    // failed to load (see StoredPortfolio) refuses every change before anything changes.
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

    // Inserts the row of an entry without a row id (and keeps the new id in the entry) or updates the row
    // of one with an id, first growing the portfolio's share factor when the entry's share counts need more
    // decimal places. Equity-related entries must have their share balance and prior cost base computed. A
    // share count that would need a factor beyond 10^18, or share units beyond the 64-bit range, is refused
    // (ledgerInconsistency) before anything is written.
    void saveTransaction(const std::shared_ptr<PortfolioTransaction>& transaction,
                         const std::shared_ptr<Portfolio>& portfolio) override;
    // The cost base a journal of shares states, as the file holds it: the column stores 0 where the record
    // states none, so shares that arrive state 0 (which the ledger counts the same as none), and shares that
    // leave, whose cost base falls in proportion whatever they state, state none rather than 0. saveTransaction()
    // brings the entry's record to it, so that memory reads as the file does.
    static std::optional<Decimal> journalCostBaseAsStored(const BasicTransaction::Kind::JournaledShares& journal);
    void postDidChangePortfolio(std::optional<TransactionChanges> changes,
                                const std::shared_ptr<Portfolio>& portfolio) override;
    // Within a change, keep what it alters for putting back should it fail.
    void ledgerDidEdit(const std::shared_ptr<Portfolio>& portfolio, const LedgerListEdit& edit) override;
    // The portfolio's list of entries is about to be replaced whole: a change in progress takes the list as it is
    // (moving it out of `entries`) for putting back should it fail.
    void ledgerWillBeReplaced(StoredPortfolio& portfolio, TransactionList& entries);
    void recalculationWillChange(const std::shared_ptr<PortfolioTransaction>& transaction,
                                 const std::shared_ptr<Portfolio>& portfolio) override;

    // The row id of the equity's row in the portfolio's equities, inserted when missing.
    int64_t equityRowId(const std::shared_ptr<EquityInfo>& equity, const StoredPortfolio& portfolio);
    // Multiplies every share count the portfolio has stored by the ratio and stores the new factor; the
    // portfolio's sharesFactor changes only once all three statements succeeded.
    void rescaleShares(const Decimal& ratio, StoredPortfolio& portfolio, const Decimal& newFactor);
    // The entry (but `besides`) whose share quantity or balance set the portfolio's share unit: the first in the
    // ledger with as many decimal places as the unit; null when none has.
    static std::shared_ptr<PortfolioTransaction> entrySettingUnit(const StoredPortfolio& portfolio,
                                                                  const PortfolioTransaction* besides);
    // Gives each entry without a row, from the first entry of the settlement date at the position on, its
    // number among the entries of its date, so that its row is inserted as the renumbering below would leave
    // it: an addition of many entries then writes each row once.
    void numberNewEntries(StoredPortfolio& portfolio, std::ptrdiff_t fromIndex);
    // Renumbers the entries of each settlement date from the earliest settlement date among the given
    // entries to the end of the ledger (0, 1, 2… per date), writing only the entries whose number changes.
    // Throws ledgerInconsistency when there are no entries or none of the ledger settles on or after it.
    void persistChanges(const TransactionList& transactions, StoredPortfolio& portfolio);
    // Rewrite equitiesByYear, or cashByYear, from the year on: every year from it (or from the first
    // year-end snapshot's, when later) to the last has the rows of its snapshot, or of the nearest earlier
    // one; earlier years are left alone.
    void saveEquityTotals(StoredPortfolio& portfolio, int64_t fromYear);
    void saveCashTotals(StoredPortfolio& portfolio, int64_t fromYear);

    // For tests: called with the text of every statement the ledger changes run, right before it runs;
    // whatever it throws fails that statement.
    using StatementInterceptor = std::function<void(const QString& sql)>;
    void setStatementInterceptor(StatementInterceptor interceptor) { m_statementInterceptor = std::move(interceptor); }

    // Replaces portfolios() with the portfolios of the database, in ascending creation order, each with its
    // year-end snapshots; on failure portfolios() stays as it was. Stored data the application never writes is
    // refused with a ledgerInconsistency that names the database, the table, the row and what is wrong: a table
    // whose id is not its primary key, a row of a portfolio that does not exist, a share factor other than 1 or
    // a larger power of ten up to 10^18, a creation date outside the recordable years, a year-table year that
    // no zone's calendar gives a recordable date (RecordableYears::firstInAnyZone to lastInAnyZone), a
    // count that is not a whole 64-bit number, a year row of an equity the portfolio does not have, two year
    // rows of one equity or currency in one year. (An unknown currency number is unknownCurrency.)
    virtual void loadPortfolios();
    // The portfolio's entries as stored, in ledger order (settlement date, then sequence, then row id), with
    // their stored running values; nothing is recalculated. A row the application never writes is refused with
    // ledgerInconsistency naming the database, the row, its kind and portfolio and what is wrong, the first such
    // row in ledger order: a trade or settlement date outside recordableDates() (checked before anything is done
    // year by year), missing or of the wrong type, a settlement before the trade, a type other than 1 to 9, a
    // count that is not a whole 64-bit number, an equity row that is not one of the portfolio's.
    virtual Portfolio::TransactionList loadTransactions(const StoredPortfolio& portfolio);
    // Makes year-end snapshots read from the year tables those of this manager's calendar. The tables are
    // keyed by the years of the calendar that wrote them, whose time zone the file does not record: where an
    // entry settles within two days of a new year, that calendar may have put it into the other year. The
    // years from the first such new year on are then replayed from the entries (verifying them), except
    // years whose end no entry is close to, which are taken as stored. Entries far from every new year leave
    // the snapshots untouched; so do stored values that do not follow from the ledger.
    void alignYearEndSnapshots(const Portfolio::TransactionList& entries,
                               std::map<int64_t, PortfolioSnapshot>& snapshotsByYear) const;

protected:
    // Throws ForeignSchemaError, naming the database as `databaseName`, unless the database's application id,
    // schema version and schema objects are those of a file the application made at that version, beside
    // SQLite's own statistics tables as SQLite makes them, each statement kept as SQLite writes it (compacting
    // would lose an object whose statement begins otherwise). Reads the schema only; nothing the file holds runs.
    static void refuseForeignSchema(SQLiteDatabase& database, const QString& databaseName);
    // Brings a database at an earlier schema version to the current one in one transaction (joining an open
    // one); a database at the current or a later version is left alone.
    static void migrateIfNeeded(SQLiteDatabase& database);
    static void migrate(SQLiteDatabase& database, uint32_t fromVersion);
    // Replaces the portfolio's snapshotsByYear with its year tables.
    void loadYearlyTotals(StoredPortfolio& portfolio);

    // The portfolio among this manager's own; throws invalidPortfolio for any other (one deleted, one of
    // another manager).
    std::shared_ptr<StoredPortfolio> storedPortfolio(const std::shared_ptr<Portfolio>& portfolio) const;

    // Holds a ledger change's undo registration back until its database transaction has committed.
    void registerInverse(UndoManager* undoManager, const std::shared_ptr<Portfolio>& portfolio,
                         std::function<void(PortfolioManager&, UndoManager*)> inverse) override;

private:
    // What the outermost ledger change in progress must put back, register or announce when it ends.
    struct ChangeState;

    std::shared_ptr<StoredPortfolio> loadPortfolio(const SQLiteResultSet& row);
    // This manager as what it is, for its portfolios to read their ledgers through.
    std::weak_ptr<StoredPortfolioManager> weakStoredSelf();

    // The portfolio as one of this manager's with its ledger loaded; throws when it may not change.
    std::shared_ptr<StoredPortfolio> changeableStoredPortfolio(const std::shared_ptr<Portfolio>& portfolio) const;
    // Runs `body` as (part of) one stored change of the portfolio, in one database transaction; see the
    // ledger changes above. `alsoTouched` are entries outside the ledger that the change may alter.
    template <typename Body>
    auto performStoredChange(const std::shared_ptr<StoredPortfolio>& portfolio, const TransactionList& alsoTouched,
                             Body&& body) -> std::invoke_result_t<Body&>;
    // Within a change, keeps the entry's values (and its record when asked) for putting back should the change
    // fail.
    void keepForChange(const std::shared_ptr<PortfolioTransaction>& transaction, bool withRecord = false);
    // Within a change, where the row id of the portfolio's equity is remembered once looked up (0 until then):
    // the rows a change inserts go with it when it fails. Null outside a change.
    int64_t* rememberedEquityRowId(int64_t portfolioId, const QString& equityIdentifier);
    // The year tables of the portfolio must be rewritten from the year on, before the change commits.
    void yearTablesChanged(StoredPortfolio& portfolio, int64_t fromYear);
    void writeChangedYearTables();

    // The integer counts the file stores. Money: the amount times `factor` (10 to the power of the currency's
    // minor units), refused with invalidCashDenomination when finer than that and with ledgerInconsistency when
    // the count leaves the 64-bit range. Shares: times the share factor, refused when the count is not a whole
    // 64-bit number. Either refusal comes before anything of the write is done, and no count is ever bound as
    // a REAL (which SQLite would store inexactly).
    static int64_t moneyUnits(const Decimal& amount, const Decimal& factor, const Currency& currency);
    static int64_t shareUnits(const Decimal& shares, const Decimal& factor);

    void runUpdate(const QString& sql, const std::vector<SQLiteValue>& values);
    SQLiteResultSet runQuery(const QString& sql, const std::vector<SQLiteValue>& values);

    // The entry factory: one entry at a time, or from m_entryBatch while an addition of many records sets it.
    std::shared_ptr<PortfolioTransaction> makeEntry(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio,
                                                    bool isDirty);

    SQLiteDatabase m_database;
    StoredPortfolioTransaction::Batch* m_entryBatch = nullptr;
    // portfolios() as what they are, in the same order.
    std::vector<std::shared_ptr<StoredPortfolio>> m_storedPortfolios;
    std::shared_ptr<ChangeState> m_change; // shared: the state's type is known to the changes alone
    StatementInterceptor m_statementInterceptor;
    std::optional<QString> m_databaseDescription;
    // What a compaction lost of the file, which no longer holds what memory holds; every later compaction fails.
    std::optional<QString> m_compactionLoss;
};

} // namespace quorvel
