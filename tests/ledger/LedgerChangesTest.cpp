#include "PortfolioManager.h"

#include "LedgerGenerator.h"
#include "LedgerTestSupport.h"
#include "PortfolioDidChange.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <iostream>
#include <random>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using TransactionList = PortfolioManager::TransactionList;
using TransactionSet = PortfolioManager::TransactionSet;
using TransactionChanges = PortfolioManager::TransactionChanges;
using Error = PortfolioManagerError;

// What one change posts: which entries it names as its subjects, and in which members.
enum class Shape { add, revise, remove, insert, move };

// Everything a ledger change may touch, in a form that compares and prints.
struct LedgerState {
    TransactionList entries;        // the very objects, in ledger order
    std::vector<std::string> lines; // each entry's record, computed values and dirty flag
    std::map<int64_t, std::string> years;

    friend bool operator==(const LedgerState&, const LedgerState&) = default;
};

struct LedgerChangesFixture : LedgerFixture {
    UndoManager undo;
    std::vector<std::optional<TransactionChanges>> posted;
    NotificationCenter::ObserverToken token = PortfolioDidChange::observe(
        manager.get(), [this](const PortfolioDidChange& change) { posted.push_back(change.transactions); });

    // 0 deposit 10000 (2023-01-02), 1 buy 100 XYZ for 5000 (02-01), 2 buy 50 ABC for 1000 (03-01), 3 dividend
    // of 50 on 100 XYZ (03-01), 4 sale of 40 XYZ for 2400 (2024-01-15); recalculated, nothing posted or undoable.
    LedgerChangesFixture()
    {
        undo.setGroupsByEvent(false);
        manager->addTransactions({record(deposit("10000"), day(2023, 1, 2)),
                                  record(trade(xyz, "100", "5000"), day(2023, 2, 1)),
                                  record(trade(abc, "50", "1000"), day(2023, 3, 1)),
                                  record(yieldOf(YieldType::dividend, xyz, "100", "50"), day(2023, 3, 1)),
                                  record(trade(xyz, "-40", "-2400"), day(2024, 1, 15))},
                                 portfolio, nullptr);
        posted.clear();
        manager->recalculatedFrom.clear();
    }

    std::shared_ptr<PortfolioTransaction> at(std::size_t position) const { return entries().at(position); }

    std::shared_ptr<PortfolioTransaction> newEntry(BasicTransaction basic)
    {
        return manager->recordedTransactionType()(std::move(basic), portfolio, false);
    }

    LedgerState state() const
    {
        LedgerState state{entries(), {}, {}};
        for (const auto& entry : entries())
            state.lines.push_back(text(entry->description()) + " prior " + text(entry->costBasePrior) +
                                  (entry->isDirty ? " dirty" : ""));
        for (const auto& [year, snapshot] : portfolio->snapshotsByYear)
            state.years[year] = describe(snapshot);
        return state;
    }

    // The entries of the ledger, other than the subjects, whose computed values differ from `before`.
    TransactionSet valuesChangedSince(const LedgerState& before, const TransactionList& subjects) const
    {
        std::map<const PortfolioTransaction*, std::string> old;
        for (std::size_t k = 0; k < before.entries.size(); ++k)
            old[before.entries[k].get()] = before.lines[k];
        const LedgerState now = state();
        TransactionSet changed;
        for (std::size_t k = 0; k < now.entries.size(); ++k)
            if (old.contains(now.entries[k].get()) && old[now.entries[k].get()] != now.lines[k])
                changed.insert(now.entries[k]);
        for (const auto& subject : subjects)
            changed.erase(subject);
        return changed;
    }

    // The one notification of a step names the subjects in the members of its shape, and the other entries
    // whose computed values changed in the other member.
    void expectPosted(Shape shape, const TransactionList& subjects, const LedgerState& before)
    {
        ASSERT_EQ(posted.size(), 1u);
        ASSERT_TRUE(posted.front().has_value());
        const TransactionChanges& changes = *posted.front();
        const TransactionSet named(subjects.begin(), subjects.end());
        const TransactionSet others = valuesChangedSince(before, subjects);
        const auto expect = [](const std::optional<TransactionSet>& member, const std::optional<TransactionSet>& want,
                               const char* which) {
            EXPECT_EQ(member.has_value(), want.has_value()) << which;
            if (member && want) {
                EXPECT_EQ(*member, *want) << which;
            }
        };
        const std::optional<TransactionSet> absent;
        switch (shape) {
        case Shape::add:
            expect(changes.inserted, named, "inserted");
            expect(changes.recalculated, others, "recalculated");
            expect(changes.deleted, absent, "deleted");
            expect(changes.modified, absent, "modified");
            break;
        case Shape::revise:
        case Shape::move:
            expect(changes.modified, named, "modified");
            expect(changes.recalculated, others, "recalculated");
            expect(changes.inserted, absent, "inserted");
            expect(changes.deleted, absent, "deleted");
            break;
        case Shape::remove:
            expect(changes.deleted, named, "deleted");
            expect(changes.modified, others, "modified");
            expect(changes.inserted, absent, "inserted");
            expect(changes.recalculated, absent, "recalculated");
            break;
        case Shape::insert:
            expect(changes.inserted, named, "inserted");
            expect(changes.modified, others, "modified");
            expect(changes.deleted, absent, "deleted");
            expect(changes.recalculated, absent, "recalculated");
            break;
        }
        posted.clear();
    }

    // Runs the refused change and checks that it left everything as it was, registered and posted nothing.
    std::optional<Error> refusal(const std::function<void()>& change)
    {
        const LedgerState before = state();
        auto error = errorOf(change);
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(posted.empty());
        EXPECT_FALSE(undo.canUndo());
        return error;
    }
};

std::string message(const std::optional<Error>& error)
{
    return error ? text(error->errorDescription()) : "no error";
}

struct LedgerChangesTest : ::testing::Test, LedgerChangesFixture {};

} // namespace

TEST_F(LedgerChangesTest, EachChangeUndoesAndRedoesToTheSameEntriesValuesAndOrder)
{
    struct Case {
        const char* name;
        std::function<TransactionList(LedgerChangesFixture&)> change; // gives the subjects
        Shape shapes[3];                                              // of the change, its undo and its redo
    };
    const std::vector<Case> cases{
        {"add between and beside entries of the same dates",
         [](LedgerChangesFixture& t) {
             return t.manager->addTransactions(
                 {record(trade(t.abc, "10", "300"), day(2023, 3, 1)), record(deposit("700"), day(2023, 1, 2))},
                 t.portfolio, &t.undo);
         },
         {Shape::add, Shape::remove, Shape::insert}},
        {"revise a date that moves and a note that stays",
         [](LedgerChangesFixture& t) {
             const TransactionList subjects{t.at(2), t.at(4)};
             auto moved = t.at(2)->basic;
             moved.settlementDate = moved.tradeDate = day(2023, 1, 20);
             moved.kind.trade()->cashDisposed.amount = dec("1200");
             moved.kind.trade()->equivalentCashDisposed = dec("1200");
             auto noted = t.at(4)->basic;
             noted.note = QStringLiteral("trimmed");
             t.manager->reviseTransactions(subjects, {moved, noted}, std::nullopt, t.portfolio, &t.undo);
             return subjects;
         },
         {Shape::revise, Shape::revise, Shape::revise}},
        {"delete positions 2 and 3 of five",
         [](LedgerChangesFixture& t) {
             const TransactionList subjects{t.at(3), t.at(2)};
             t.manager->deleteTransactions(subjects, t.portfolio, &t.undo);
             return subjects;
         },
         {Shape::remove, Shape::insert, Shape::remove}},
        {"insert before an anchor",
         [](LedgerChangesFixture& t) {
             const TransactionList subjects{t.newEntry(record(deposit("250"), day(2023, 6, 1)))};
             t.manager->insertTransactions(subjects, {t.at(4)}, t.portfolio, &t.undo);
             return subjects;
         },
         {Shape::insert, Shape::remove, Shape::insert}},
        {"move within one settlement date",
         [](LedgerChangesFixture& t) {
             const TransactionList subjects{t.at(3)};
             t.manager->moveTransactions(subjects, {t.at(2)}, t.portfolio, &t.undo);
             return subjects;
         },
         {Shape::move, Shape::move, Shape::move}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LedgerChangesFixture t;
        const LedgerState original = t.state();
        const TransactionList subjects = c.change(t);
        const LedgerState changed = t.state();
        ASSERT_NE(changed, original);
        t.expectPosted(c.shapes[0], subjects, original);

        ASSERT_TRUE(t.undo.canUndo());
        t.undo.undo();
        EXPECT_EQ(t.state(), original);
        t.expectPosted(c.shapes[1], subjects, changed);

        ASSERT_TRUE(t.undo.canRedo());
        t.undo.redo();
        EXPECT_EQ(t.state(), changed);
        t.expectPosted(c.shapes[2], subjects, original);
        EXPECT_TRUE(t.undo.canUndo());
        EXPECT_FALSE(t.undo.canRedo());
    }
}

TEST_F(LedgerChangesTest, PlacesEntriesByTheirSettlementDates)
{
    const auto buy = at(2);
    const auto dividend = at(3);

    // A new entry goes after the entries of its date.
    const auto added = manager->addTransactions({record(deposit("5"), day(2023, 3, 1))}, portfolio, nullptr);
    EXPECT_EQ(entries().at(4), added.front());

    // A revision that keeps the settlement date keeps the place, whatever else changes.
    auto earlierTrade = buy->basic;
    earlierTrade.tradeDate = day(2023, 2, 27);
    manager->reviseTransactions({buy}, {earlierTrade}, std::nullopt, portfolio, nullptr);
    EXPECT_EQ(entries().at(2), buy);

    // One that changes it goes after the entries of the new date, however early the entry was.
    auto later = buy->basic;
    later.settlementDate = day(2024, 1, 15);
    manager->reviseTransactions({buy}, {later}, std::nullopt, portfolio, nullptr);
    EXPECT_EQ(entries().back(), buy);
    EXPECT_EQ(entries().at(2), dividend);
}

TEST_F(LedgerChangesTest, RecalculatesFromTheLowestTouchedPosition)
{
    manager->addTransactions({record(deposit("1"), day(2023, 3, 1)), record(deposit("1"), day(2023, 1, 2))}, portfolio,
                             nullptr);
    EXPECT_EQ(manager->recalculatedFrom, (std::vector<std::ptrdiff_t>{1})); // once, from the earliest record

    const struct {
        const char* name;
        std::function<void()> change;
        std::ptrdiff_t from;
    } cases[] = {
        {"delete",
         [&] {
             manager->deleteTransactions({at(5), at(3)}, portfolio, nullptr);
         },
         3},
        {"move before the entry before", [&] { manager->moveTransactions({at(1)}, {at(0)}, portfolio, nullptr); }, 0},
        {"insert at the end of an emptied ledger",
         [&] {
             const auto all = entries();
             manager->deleteTransactions(all, portfolio, nullptr);
             manager->recalculatedFrom.clear();
             manager->insertTransactions({all.front()}, {nullptr}, portfolio, nullptr);
         },
         0},
    };
    for (const auto& c : cases) {
        manager->recalculatedFrom.clear();
        c.change();
        EXPECT_EQ(manager->recalculatedFrom, std::vector<std::ptrdiff_t>{c.from}) << c.name;
    }
}

TEST_F(LedgerChangesTest, ChangesWithoutEntriesTouchNothingAndStillAnnounce)
{
    for (const bool emptyLedger : {false, true}) {
        SCOPED_TRACE(emptyLedger ? "empty ledger" : "ledger of five");
        if (emptyLedger) {
            manager->deleteTransactions(entries(), portfolio, nullptr);
            posted.clear();
        }
        manager->recalculatedFrom.clear();
        manager->saved.clear();
        const LedgerState before = state();

        EXPECT_TRUE(manager->addTransactions({}, portfolio, &undo).empty());
        expectPosted(Shape::add, {}, before);
        manager->deleteTransactions({}, portfolio, &undo);
        expectPosted(Shape::remove, {}, before);
        manager->insertTransactions({}, {}, portfolio, &undo);
        expectPosted(Shape::insert, {}, before);
        manager->moveTransactions({}, {}, portfolio, &undo);
        expectPosted(Shape::move, {}, before);

        EXPECT_TRUE(manager->recalculatedFrom.empty());
        EXPECT_TRUE(manager->saved.empty());
        EXPECT_EQ(state(), before);
        while (undo.canUndo())
            undo.undo();
        EXPECT_EQ(state(), before);
        undo.removeAllActions();
    }
}

TEST_F(LedgerChangesTest, RefusedChangesPutEverythingBackAndRegisterNothing)
{
    const auto cashShortBy = [](const std::optional<Error>& error, const char* need, const char* have) {
        const auto* cash = error ? error->as<Error::InsufficientCash>() : nullptr;
        ASSERT_TRUE(cash) << message(error);
        EXPECT_EQ(cash->need, dec(need));
        EXPECT_EQ(cash->have, dec(have));
    };
    const auto violates = [&](const std::optional<Error>& error, const std::shared_ptr<PortfolioTransaction>& entry,
                              const BasicTransaction& itsRecord) {
        const auto* violation = error ? error->as<Error::ViolatesExistingTransaction>() : nullptr;
        ASSERT_TRUE(violation) << message(error);
        if (entry) {
            EXPECT_EQ(violation->existing, entry);
        }
        EXPECT_EQ(violation->existing->basic, itsRecord);
        ASSERT_TRUE(violation->because->as<Error::InsufficientCash>());
        EXPECT_EQ(error->recoverySuggestion(), violation->because->errorDescription());
    };

    // The proposed record itself refused: the plain refusal, from an addition and from a revision.
    const auto tooDear = record(trade(xyz, "10", "20000"), day(2023, 4, 1));
    cashShortBy(refusal([&] { manager->addTransactions({tooDear}, portfolio, &undo); }), "20000", "4050");
    auto dearer = at(1)->basic;
    dearer.kind.trade()->cashDisposed.amount = dec("20000");
    cashShortBy(refusal([&] { manager->reviseTransactions({at(1)}, {dearer}, std::nullopt, portfolio, &undo); }),
                "20000", "10000");

    // Any record of an addition is one the change proposes: the second refused is the plain refusal too, and
    // the first is taken out again.
    cashShortBy(refusal([&] {
                    manager->addTransactions({record(deposit("1"), day(2023, 4, 1)), tooDear}, portfolio, &undo);
                }),
                "20000", "4051");

    // Another entry refused: the violation names it, with the cause as its recovery suggestion.
    violates(
        refusal([&] { manager->addTransactions({record(withdrawal("6000"), day(2023, 1, 20))}, portfolio, &undo); }),
        at(1), at(1)->basic);
    auto smaller = at(0)->basic;
    smaller.kind = deposit("1000");
    violates(refusal([&] { manager->reviseTransactions({at(0)}, {smaller}, std::nullopt, portfolio, &undo); }), at(1),
             at(1)->basic);
    violates(refusal([&] { manager->deleteTransactions({at(0)}, portfolio, &undo); }), at(1), at(1)->basic);

    // A date no one means is refused as such, though moved there the deposit would first break what needs it.
    auto far = at(0)->basic;
    far.tradeDate = far.settlementDate = day(20020, 1, 2);
    EXPECT_EQ(message(refusal([&] { manager->reviseTransactions({at(0)}, {far}, std::nullopt, portfolio, &undo); })),
              "The date Jan 2, 20020 is not within the years 1000 to 9999.");

    // Places out of settlement order are refused by the recalculation.
    EXPECT_EQ(message(refusal([&] {
                  manager->moveTransactions({at(3)}, {nullptr}, portfolio, &undo);
              })).rfind("Transactions not ordered by date (", 0),
              0u);
    const auto early = newEntry(record(deposit("1"), day(2022, 5, 1)));
    EXPECT_EQ(message(refusal([&] {
                  manager->insertTransactions({early}, {nullptr}, portfolio, &undo);
              })).rfind("Transactions not ordered by date (", 0),
              0u);
    EXPECT_FALSE(early->isDirty);
    // Also where the entry put in place is the first one the recalculation walks.
    const auto between = newEntry(record(deposit("1"), day(2023, 1, 20)));
    EXPECT_EQ(message(refusal([&] {
                  manager->insertTransactions({between}, {at(2)}, portfolio, &undo);
              })).rfind("Transactions not ordered by date (", 0),
              0u);
    auto backdated = at(4)->basic;
    backdated.settlementDate = backdated.tradeDate = day(2023, 2, 15);
    EXPECT_EQ(message(refusal([&] {
                  manager->reviseTransactions({at(4)}, {backdated}, PortfolioManager::AnchorList{nullptr}, portfolio,
                                              &undo);
              })).rfind("Transactions not ordered by date (", 0),
              0u);
}

TEST_F(LedgerChangesTest, AnAdditionIsRecalculatedOnceAndJudgedAsAWhole)
{
    // Listed out of date order, in ways that no record could be added before the next one: a withdrawal that
    // the deposit listed after it (and settled before it) covers, and a dividend whose holding a purchase
    // listed after it (and settled before it) makes.
    manager->saved.clear();
    const TransactionList old = entries();
    const auto added = manager->addTransactions(
        {record(withdrawal("12000"), day(2023, 1, 10)),
         record(yieldOf(YieldType::dividend, xyz, std::nullopt, "7"), day(2023, 3, 5)),
         record(deposit("9000"), day(2023, 1, 5)), record(trade(xyz, "10", "400"), day(2023, 3, 3))},
        portfolio, nullptr);
    EXPECT_EQ(entries(),
              (TransactionList{old[0], added[2], added[0], old[1], old[2], old[3], added[3], added[1], old[4]}));
    EXPECT_EQ(added[1]->basic.kind.yield()->netShares, dec("110"));
    EXPECT_EQ(added[0]->cashNet, dec("7000"));
    EXPECT_EQ(entries().back()->cashNet, dec("3057"));

    // One recalculation, from the earliest record's place, and each entry saved once.
    EXPECT_EQ(manager->recalculatedFrom, std::vector<std::ptrdiff_t>{1});
    const TransactionSet saved(manager->saved.begin(), manager->saved.end());
    EXPECT_EQ(saved.size(), manager->saved.size());
    EXPECT_EQ(saved.size(), entries().size() - 1); // all but the first deposit, which comes before them
}

TEST_F(LedgerChangesTest, ARefusedAdditionNamesTheRecordItWasRefusedFor)
{
    const auto tooDear = record(trade(xyz, "10", "20000"), day(2023, 4, 1));
    struct Case {
        const char* what;
        std::vector<BasicTransaction> records;
        std::optional<std::size_t> failingSave;
        std::optional<std::size_t> refused;
        std::string message;
        std::optional<QString> suggestion;
    };
    const std::vector<Case> cases{
        {"the second record itself",
         {record(deposit("1"), day(2023, 4, 1)), tooDear, record(deposit("1"), day(2023, 4, 2))},
         std::nullopt,
         1,
         "Insufficient cash. The transaction requires $20,000.00 but only $4,051.00 is on hand.",
         std::nullopt},
        {"the last record, for its dates",
         {record(deposit("1"), day(2023, 4, 1)), record(deposit("1"), day(2023, 4, 3), day(2023, 4, 5))},
         std::nullopt,
         1,
         "The settlement date must be equal to or later than the trade date.",
         std::nullopt},
        // A failure of the store is no record's, whichever entry it was writing.
        {"a record the store cannot write",
         {record(deposit("1"), day(2024, 5, 1)), record(deposit("2"), day(2024, 5, 2))},
         2,
         std::nullopt,
         "disk full",
         std::nullopt},
        // The first record with which the entry no longer holds: not the innocent one settled nearest before it,
        // nor one the entry would have held without.
        {"an entry that was there before",
         {record(deposit("1"), day(2023, 1, 3)), record(withdrawal("6000"), day(2023, 1, 20)),
          record(deposit("5"), day(2024, 2, 1))},
         std::nullopt,
         1,
         "This change would violate a transaction settled on Feb 1, 2023.",
         QStringLiteral("Insufficient cash. The transaction requires $5,000.00 but only $4,001.00 is on hand.")},
        {"an entry that was there before, broken by a record listed before the one settled nearest it",
         {record(withdrawal("6000"), day(2023, 1, 20)), record(deposit("1"), day(2023, 1, 25))},
         std::nullopt,
         0,
         "This change would violate a transaction settled on Feb 1, 2023.",
         QStringLiteral("Insufficient cash. The transaction requires $5,000.00 but only $4,001.00 is on hand.")},
        // A record of the same addition that held until a later one came: the later one broke it, not one of
        // its own day listed after it, which comes after it in the ledger.
        {"a record of the addition, broken by a record listed after it",
         {record(withdrawal("4000"), day(2023, 12, 1)), record(deposit("1000"), day(2023, 12, 1)),
          record(withdrawal("100"), day(2023, 4, 1))},
         std::nullopt,
         2,
         "This change would violate a transaction settled on Dec 1, 2023.",
         QStringLiteral("Insufficient cash. The transaction requires $4,000.00 but only $3,950.00 is on hand.")},
        {"a holding that was there before, sold by the second of two sales",
         {record(trade(xyz, "-30", "-1500"), day(2023, 4, 4)), record(deposit("1"), day(2023, 4, 5)),
          record(trade(xyz, "-40", "-2000"), day(2023, 4, 6)), record(deposit("1"), day(2023, 4, 7))},
         std::nullopt,
         2,
         "This change would violate a transaction settled on Jan 15, 2024.",
         QStringLiteral("Insufficient shares. The transaction requires 40\u00A0shares of XYZ but 30 are held.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->failingSave = c.failingSave;
        manager->saved.clear();
        const LedgerState before = state();
        std::optional<std::size_t> refused = 99;
        try {
            manager->addTransactionsNamingRefusal(c.records, portfolio, &undo, refused);
            ADD_FAILURE() << "recorded";
        } catch (const Error& error) {
            EXPECT_EQ(text(error.errorDescription()), c.message);
            EXPECT_EQ(error.recoverySuggestion(), c.suggestion);
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(state(), before);
        EXPECT_TRUE(posted.empty());
        EXPECT_FALSE(undo.canUndo());
    }

    // An addition that is recorded names nothing.
    manager->failingSave.reset();
    std::optional<std::size_t> refused = 99;
    manager->addTransactionsNamingRefusal({record(deposit("1"), day(2024, 5, 1))}, portfolio, nullptr, refused);
    EXPECT_FALSE(refused);
}

// A revision that turns an entry into another kind is refused with the new record alone: none of the running
// values the entry had under its old kind (shares on a deposit, a buy's cash under a dividend) in the message.
TEST(LedgerChangesRefusals, ARefusedRevisionDescribesTheNewRecordInItsOwnTerms)
{
    struct Case {
        const char* what;
        bool usesCashAccounts;
        std::function<std::vector<BasicTransaction>(LedgerFixture&)> ledger; // the last entry is revised
        std::function<Kind(LedgerFixture&)> revised;                         // same dates
        std::string message;
    };
    const Case cases[] = {
        {"a buy into a deposit without cash accounts", false,
         [](LedgerFixture& f) { return std::vector{record(trade(f.xyz, "31", "16095.81"), day(2024, 1, 2))}; },
         [](LedgerFixture&) { return deposit("16095.81"); },
         "Found a transfer but cash accounting is disabled: 1/2/24 (1/2/24): deposit USD 16095.81"},
        {"a dividend into a withdrawal without cash accounts", false,
         [](LedgerFixture& f) {
             return std::vector{record(trade(f.xyz, "10", "100"), day(2024, 1, 2)),
                                record(yieldOf(YieldType::dividend, f.xyz, "10", "5"), day(2024, 1, 3))};
         },
         [](LedgerFixture&) { return withdrawal("5", "EUR"); },
         "Found a transfer but cash accounting is disabled: 1/3/24 (1/3/24): withdraw EUR 5"},
        {"a deposit into a sale that pays cash out", true,
         [](LedgerFixture& f) {
             return std::vector{record(deposit("1000"), day(2024, 1, 2)),
                                record(trade(f.xyz, "10", "100"), day(2024, 1, 3)),
                                record(deposit("50"), day(2024, 1, 4))};
         },
         [](LedgerFixture& f) { return trade(f.xyz, "-1", "5"); },
         "Found a sale that disposes of cash: 1/4/24 (1/4/24): sell 1 @ -5 = USD -5 of XYZ"},
        {"a split into a dividend of no number", true,
         [](LedgerFixture& f) {
             return std::vector{record(deposit("1000"), day(2024, 1, 2)),
                                record(trade(f.xyz, "10", "100"), day(2024, 1, 3)),
                                record(Kind::Split{f.xyz, dec("10"), dec("20")}, day(2024, 1, 4))};
         },
         [](LedgerFixture& f) {
             return Kind::Yield{YieldType::dividend, f.xyz, dec("20"), CurrencyAmount{currency("USD"), Decimal::nan()},
                                Decimal::nan()};
         },
         "Found an amount that is not a number: 1/4/24 (1/4/24): dividend from XYZ (20 shares) of USD NaN"},
        {"journaled shares into a cash adjustment of no number", true,
         [](LedgerFixture& f) {
             return std::vector{record(Kind::JournaledShares{f.xyz, dec("7"), dec("70")}, day(2024, 1, 2))};
         },
         [](LedgerFixture&) {
             return Kind::cashAdjustment(CurrencyAmount{currency("CAD"), Decimal::nan()});
         },
         "Found an amount that is not a number: 1/2/24 (1/2/24): cash adjustment CAD NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LedgerFixture f;
        f.portfolio->usesCashAccounts = c.usesCashAccounts;
        f.manager->addTransactions(c.ledger(f), f.portfolio, nullptr);
        const auto subject = f.entries().back();
        const QString before = subject->description();
        auto target = subject->basic;
        target.kind = c.revised(f);
        const auto error =
            errorOf([&] { f.manager->reviseTransactions({subject}, {target}, std::nullopt, f.portfolio, nullptr); });
        EXPECT_EQ(error ? text(error->errorDescription()) : "no error", c.message);
        // The ledger is as it was.
        EXPECT_EQ(f.entries().back(), subject);
        EXPECT_EQ(subject->description(), before);
    }
}

TEST_F(LedgerChangesTest, UnknownEntriesAndMismatchedCountsAreRefusedWithTheirReasons)
{
    const auto stranger = newEntry(record(deposit("1"), day(2023, 1, 2))); // not in the ledger
    const auto fresh = newEntry(record(deposit("1"), day(2024, 2, 1)));
    auto revised = at(4)->basic;
    revised.note = QStringLiteral("changed first");

    const struct {
        std::function<void()> change;
        const char* reason;
    } cases[] = {
        {[&] { manager->reviseTransactions({}, {}, std::nullopt, portfolio, &undo); },
         "Subject and target transaction counts are mismatched for revision."},
        {[&] {
             manager->reviseTransactions({at(4)}, {revised, revised}, std::nullopt, portfolio, &undo);
         },
         "Subject and target transaction counts are mismatched for revision."},
        {[&] { manager->reviseTransactions({at(4)}, {revised}, TransactionList{}, portfolio, &undo); },
         "Subject and target transaction counts are mismatched for revision."},
        {[&] { manager->insertTransactions({fresh}, {}, portfolio, &undo); },
         "Subject and target transaction counts are mismatched for insertion."},
        {[&] { manager->moveTransactions({at(4)}, {}, portfolio, &undo); },
         "Subject and target transaction counts are mismatched for a move."},
        // Later lookups fail after earlier subjects were changed: those are put back too.
        {[&] {
             manager->reviseTransactions({at(4), stranger}, {revised, revised}, std::nullopt, portfolio, &undo);
         },
         "Cannot find existing transaction in the ledger to revise."},
        {[&] {
             manager->reviseTransactions({at(4), at(3)}, {revised, at(3)->basic}, TransactionList{nullptr, stranger},
                                         portfolio, &undo);
         },
         "Cannot find neighbour transaction in the ledger during revision."},
        {[&] {
             manager->deleteTransactions({at(1), stranger}, portfolio, &undo);
         },
         "Cannot find existing transaction in the ledger to delete."},
        {[&] {
             manager->insertTransactions({fresh, stranger}, {nullptr, stranger}, portfolio, &undo);
         },
         "Cannot find existing transaction in portfolio to anchor the insertion."},
        {[&] {
             manager->moveTransactions({at(3), stranger}, {at(2), nullptr}, portfolio, &undo);
         },
         "Cannot find existing transaction in portfolio to move."},
        {[&] {
             manager->moveTransactions({at(3), at(2)}, {at(2), stranger}, portfolio, &undo);
         },
         "Cannot find existing transaction in portfolio to anchor the move."},
    };
    for (const auto& c : cases) {
        const auto error = refusal(c.change);
        EXPECT_EQ(message(error), c.reason);
        EXPECT_TRUE(error && (error->as<Error::LedgerInconsistency>() || error->as<Error::InvalidPortfolio>()));
    }
    EXPECT_FALSE(fresh->isDirty);
}

TEST_F(LedgerChangesTest, AFailingInverseEndsTheUndoStepWithoutDamage)
{
    // A deposit that can be undone, then a purchase made without undo that spends it.
    manager->addTransactions({record(deposit("3000"), day(2024, 2, 1))}, portfolio, &undo);
    const auto purchase =
        manager->addTransactions({record(trade(abc, "10", "9000"), day(2024, 3, 1))}, portfolio, nullptr).front();
    posted.clear();
    const LedgerState before = state();

    const auto error = errorOf([&] { undo.undo(); });
    ASSERT_TRUE(error && error->as<Error::ViolatesExistingTransaction>()) << message(error);
    EXPECT_EQ(error->as<Error::ViolatesExistingTransaction>()->existing, purchase);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(undo.canRedo());
    ASSERT_TRUE(undo.canUndo()); // still there, to be tried again

    manager->deleteTransactions({purchase}, portfolio, nullptr);
    undo.undo();
    EXPECT_EQ(entries().size(), 5u);
    EXPECT_TRUE(undo.canRedo());
}

TEST_F(LedgerChangesTest, UndoAndRedoRunThroughTheManagersOverrides)
{
    manager->addTransactions({record(deposit("1"), day(2024, 2, 1))}, portfolio, &undo);
    undo.undo();
    undo.redo();
    EXPECT_EQ(manager->changesRun, (std::vector<std::string>{"delete", "insert"}));

    // Once the manager is gone its actions do nothing.
    undo.undo();
    manager.reset();
    EXPECT_NO_THROW(undo.redo());
    EXPECT_EQ(entries().size(), 5u);
}

TEST(LedgerChangesOfAGeneratedLedger, AddingRecordsOneByOneGivesWhatOneRecalculationGives)
{
    const auto provider = std::make_shared<QuoteProvider>();
    const auto manager = std::make_shared<PortfolioManager>(provider);
    LedgerGenerator::Options options;
    options.seed = 7;
    options.transactionCount = 1000;
    const auto ledger = LedgerGenerator(provider).generate(options);
    const auto reference = LedgerGenerator::makePortfolio(*manager, ledger);

    const auto portfolio = manager->createPortfolio(ledger.primaryCurrency);
    portfolio->usesCashAccounts = ledger.usesCashAccounts;
    const auto added = manager->addTransactions(ledger.transactions, portfolio, nullptr);
    ASSERT_EQ(added, portfolio->transactions()); // in the order given: the records come in settlement order
    for (std::size_t k = 0; k < added.size(); ++k) {
        const auto& entry = *added[k];
        const auto& expected = *reference->transactions()[k];
        ASSERT_TRUE(entry.basic == expected.basic && entry.cashNet == expected.cashNet &&
                    entry.sharesNet == expected.sharesNet && entry.costBasePrior == expected.costBasePrior &&
                    !entry.isDirty)
            << k << ": " << text(entry.description()) << " / " << text(expected.description());
    }
    EXPECT_EQ(portfolio->snapshotsByYear, reference->snapshotsByYear);
}

// A refused change puts back what it did to the list, however many places it touched and in whatever order:
// seeded random moves, revisions, deletions, re-insertions and additions of several entries each, on a generated
// ledger, many of them refused. After a refusal the ledger is as before; after a success, as a recalculation from
// its first entry makes it.
TEST(LedgerChangesOfAGeneratedLedger, RefusedChangesOfSeveralEntriesPutTheLedgerBackAsItWas)
{
    const auto provider = std::make_shared<QuoteProvider>();
    const auto manager = std::make_shared<PortfolioManager>(provider);
    const auto image = [](const Portfolio& portfolio) {
        std::vector<std::string> lines;
        for (const auto& entry : portfolio.transactions())
            lines.push_back(std::to_string(reinterpret_cast<std::uintptr_t>(entry.get())) + " " +
                            text(entry->description()) + " prior " + text(entry->costBasePrior));
        for (const auto& [year, snapshot] : portfolio.snapshotsByYear)
            lines.push_back(std::to_string(year) + " " + describe(snapshot));
        return lines;
    };

    for (uint64_t seed = 1; seed <= 6; ++seed) {
        LedgerGenerator::Options options;
        options.seed = seed;
        options.transactionCount = 200;
        options.equityCount = 6;
        options.years = 4;
        const auto ledger = LedgerGenerator(provider).generate(options);
        const auto portfolio = LedgerGenerator::makePortfolio(*manager, ledger);
        std::mt19937_64 random(seed);
        const auto below = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
        const auto someEntries = [&] {
            TransactionList chosen;
            const auto& entries = portfolio->transactions();
            for (std::size_t k = 1 + below(3); k > 0; --k)
                if (const auto& entry = entries[below(entries.size())];
                    std::find(chosen.begin(), chosen.end(), entry) == chosen.end())
                    chosen.push_back(entry);
            return chosen;
        };
        const auto anchors = [&](std::size_t count) {
            PortfolioManager::AnchorList list;
            for (std::size_t k = 0; k < count; ++k)
                list.push_back(below(8) == 0 ? nullptr
                                             : portfolio->transactions()[below(portfolio->transactions().size())]);
            return list;
        };
        TransactionList deleted;
        int refusals = 0;
        for (int step = 0; step < 25; ++step) {
            const auto before = image(*portfolio);
            const std::size_t shape = below(5);
            const std::string label =
                "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ", change " + std::to_string(shape);
            try {
                if (shape == 0) {
                    const auto subjects = someEntries();
                    manager->moveTransactions(subjects, anchors(subjects.size()), portfolio, nullptr);
                } else if (shape == 1) {
                    const auto subjects = someEntries();
                    std::vector<BasicTransaction> targets;
                    for (const auto& subject : subjects) {
                        auto target = subject->basic;
                        target.settlementDate =
                            portfolio->transactions()[below(portfolio->transactions().size())]->settlementDate();
                        target.tradeDate = target.settlementDate;
                        targets.push_back(target);
                    }
                    manager->reviseTransactions(subjects, targets, std::nullopt, portfolio, nullptr);
                } else if (shape == 2) {
                    const auto subjects = someEntries();
                    manager->deleteTransactions(subjects, portfolio, nullptr);
                    deleted.insert(deleted.end(), subjects.begin(), subjects.end());
                } else if (shape == 3 && !deleted.empty()) {
                    const TransactionList subjects{deleted.back()};
                    manager->insertTransactions(subjects, anchors(1), portfolio, nullptr);
                    deleted.pop_back();
                } else {
                    // More records than are placed one by one: merged with the ledger in one pass.
                    std::vector<BasicTransaction> records;
                    for (int k = 0; k < 20; ++k) {
                        auto copy = portfolio->transactions()[below(portfolio->transactions().size())]->basic;
                        if (auto* yield = copy.kind.yield())
                            yield->netShares = std::nullopt;
                        records.push_back(copy);
                    }
                    manager->addTransactions(records, portfolio, nullptr);
                }
            } catch (const PortfolioManagerError&) {
                ++refusals;
                ASSERT_EQ(image(*portfolio), before) << label;
                continue;
            }
            // A place out of settlement order right at the first position recalculated is taken (the
            // recalculation does not compare its first entry with the one before); nothing is judged after it.
            const auto& entries = portfolio->transactions();
            if (std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                    return b->settlementDate() < a->settlementDate();
                }) != entries.end())
                break;
            ASSERT_TRUE(manager->recalculateTransactions(0, portfolio).empty()) << label;
        }
        EXPECT_GT(refusals, 0) << "seed " << seed;
    }
}

// The record named for a refused addition, against a fresh count: seeded sequences of additions of deposits and
// withdrawals, many on one day, to a ledger of one currency. The count places the records as the ledger does
// (each after the entries of its day, in the order listed), finds the first entry whose cash runs short, and the
// first record, from that entry's own on, with which (and the records before it) the entry no longer has its cash:
// the record to name. A refusal names it, as the entry's own refusal when it is its record, else as a violation
// of that entry; an addition that leaves every entry its cash is recorded.
TEST(LedgerChangesDifferential, ARefusedAdditionNamesTheRecordAFreshCountBlames)
{
    constexpr int kSequences = 150;
    constexpr int kSteps = 12;
    int refusals = 0;
    int violations = 0;
    for (int seed = 1; seed <= kSequences && !::testing::Test::HasFailure(); ++seed) {
        std::mt19937 random(static_cast<uint32_t>(seed));
        const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        LedgerFixture ledger;
        // The ledger as the count sees it: (day of January, amount) in ledger order.
        std::vector<std::pair<int, int>> held;
        ledger.manager->addTransactions({record(deposit("100"), day(2023, 1, 1))}, ledger.portfolio, nullptr);
        held.emplace_back(1, 100);

        for (int step = 1; step <= kSteps && !::testing::Test::HasFailure(); ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            std::vector<std::pair<int, int>> added;
            std::vector<BasicTransaction> records;
            for (int k = uniform(1, 5); k > 0; --k) {
                const int settled = uniform(2, 9);
                const int amount = uniform(0, 2) == 0 ? uniform(1, 60) : -uniform(1, 60);
                added.emplace_back(settled, amount);
                const std::string digits = std::to_string(std::abs(amount));
                records.push_back(record(amount > 0 ? deposit(digits) : withdrawal(digits), day(2023, 1, settled)));
            }

            // The fresh count: cash before each entry of the ledger with the records up to `last` (-1: none).
            struct Placed {
                int settled;
                int amount;
                int record; // -1: an entry that was there before
            };
            const auto placed = [&](int last) {
                std::vector<Placed> ledgerOrder;
                for (const auto& [settled, amount] : held)
                    ledgerOrder.push_back({settled, amount, -1});
                for (int k = 0; k <= last; ++k)
                    ledgerOrder.push_back({added[k].first, added[k].second, k});
                std::stable_sort(ledgerOrder.begin(), ledgerOrder.end(),
                                 [](const Placed& a, const Placed& b) { return a.settled < b.settled; });
                return ledgerOrder;
            };
            const auto cashBefore = [&](const std::vector<Placed>& ledgerOrder, std::size_t position) {
                int cash = 0;
                for (std::size_t i = 0; i < position; ++i)
                    cash += ledgerOrder[i].amount;
                return cash;
            };
            const auto all = placed(static_cast<int>(added.size()) - 1);
            std::optional<std::size_t> shortAt;
            for (std::size_t i = 0; i < all.size() && !shortAt; ++i)
                if (cashBefore(all, i) + all[i].amount < 0)
                    shortAt = i;
            std::optional<int> blamed;
            if (shortAt) {
                const Placed& entry = all[*shortAt];
                const auto same = [&](const Placed& other) {
                    return other.settled == entry.settled && other.amount == entry.amount &&
                           other.record == entry.record;
                };
                // Entries alike keep their order: the entry is the n-th of its likes among fewer records too.
                const auto likesBefore = std::count_if(all.begin(), all.begin() + *shortAt, same);
                for (int last = std::max(entry.record, 0); !blamed; ++last) {
                    const auto some = placed(last);
                    std::size_t position = 0;
                    for (auto seen = likesBefore; position < some.size(); ++position)
                        if (same(some[position]) && seen-- == 0)
                            break;
                    if (cashBefore(some, position) + entry.amount < 0)
                        blamed = last;
                }
            }

            std::optional<std::size_t> refused = 99;
            try {
                ledger.manager->addTransactionsNamingRefusal(records, ledger.portfolio, nullptr, refused);
                EXPECT_FALSE(blamed) << "recorded what the count refuses";
                EXPECT_FALSE(refused);
                std::vector<std::pair<int, int>> kept;
                for (const Placed& entry : all)
                    kept.emplace_back(entry.settled, entry.amount);
                held = kept;
            } catch (const Error& error) {
                ASSERT_TRUE(blamed) << "refused what the count records: " << text(error.errorDescription());
                ++refusals;
                EXPECT_EQ(refused, static_cast<std::size_t>(*blamed));
                const Placed& entry = all[*shortAt];
                std::shared_ptr<PortfolioTransaction> named;
                if (const auto* violation = error.as<Error::ViolatesExistingTransaction>()) {
                    ++violations;
                    EXPECT_NE(entry.record, *blamed) << "a violation of the blamed record's own entry";
                    named = violation->existing;
                    ASSERT_TRUE(violation->because->as<Error::InsufficientCash>());
                } else {
                    EXPECT_EQ(entry.record, *blamed) << "the entry's own refusal names another record";
                    const auto* cash = error.as<Error::InsufficientCash>();
                    ASSERT_TRUE(cash) << text(error.errorDescription());
                    named = cash->transaction;
                }
                ASSERT_TRUE(named);
                EXPECT_EQ(named->settlementDate(), day(2023, 1, entry.settled));
                EXPECT_EQ(named->basic.kind.transferAmount()->amount, dec(std::to_string(entry.amount)));
            }
        }
    }
    std::cout << refusals << " refused additions, " << violations << " of them violations" << std::endl;
    EXPECT_GT(violations, 0);
    EXPECT_GT(refusals, violations);
}
