// The schema of the portfolio database and its migration from earlier versions.
#include "StoredPortfolioManager.h"

#include "SQLiteResultSet.h"
#include "StoredDataRefusal.h"
#include "StoredSchema.h"

#include <limits>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// Version 0 is a new, empty file.
const QString& creationScript()
{
    // The complete schema of the current version, run on a file of version 0. schemasOfVersion
    // also compares files against the schema it makes, so a change here makes existing files of
    // version 2 differ from it and be refused.
    static const QString script = QStringLiteral(R"(
CREATE TABLE portfolios (
    id INTEGER PRIMARY KEY,
    name CHAR,
    dateCreated DATE NOT NULL,
    primaryCurrency INTEGER NOT NULL, -- ISO 4217 numeric code
    sharesFactor INTEGER NOT NULL,
    settings CHAR -- JSON text
);
CREATE UNIQUE INDEX portfolioIdIndex ON portfolios (id);

CREATE TABLE equities (
    id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE,
    equityIdentifier CHAR NOT NULL
);
CREATE INDEX equityPortfolioIndex ON equities (portfolioId);
CREATE UNIQUE INDEX equityPortfolioEquityIndex ON equities (portfolioId, equityIdentifier);

CREATE TABLE equitiesByYear (
    id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE,
    year INTEGER NOT NULL,
    equityId INTEGER REFERENCES equities NOT NULL,
    shareUnitsHeld INTEGER NOT NULL, -- integral number of share subdivisions
    costBase INTEGER NOT NULL, -- integral number of currency minor units, in portfolio primary currency
    grossCapitalGain INTEGER NOT NULL -- integral number of currency minor units, in portfolio primary currency
);
CREATE INDEX equityByYearPortfolioIndex ON equitiesByYear (portfolioId);
CREATE UNIQUE INDEX equityByYearPortfolioYearSecurityIndex ON equitiesByYear (portfolioId, year, equityId);

CREATE TABLE cashByYear (
    id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE,
    year INTEGER NOT NULL,
    currency INTEGER NOT NULL, -- ISO 4217 numeric code
    cashOnHand INTEGER NOT NULL, -- integral number of currency minor units
    netDeposited INTEGER NOT NULL -- integral number of currency minor units
);
CREATE INDEX cashByYearPortfolioIndex ON cashByYear (portfolioId);
CREATE UNIQUE INDEX cashByYearPortfolioYearCurrencyIndex ON cashByYear (portfolioId, year, currency);

CREATE TABLE transactions (
    id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE,
    type INTEGER NOT NULL, -- per TransactionType enum
    tradeDate DATE NOT NULL,
    settlementDate DATE NOT NULL,
    sequence INTEGER NOT NULL DEFAULT 0,
    currency INTEGER NOT NULL, -- ISO 4217 numeric code
    cashAdded INTEGER NOT NULL, -- integral number of currency minor units, in transaction currency
    cashNet INTEGER NOT NULL, -- integral number of currency minor units, in transaction currency
    equityId INTEGER REFERENCES equities,
    shareUnitsAdded INTEGER, -- integral number of share subdivisions
    shareUnitsNet INTEGER, -- integral number of share subdivisions
    equivalentCashAdded INTEGER, -- integral number of currency minor units, in portfolio primary currency
    costBasePrior INTEGER, -- integral number of currency minor units, in portfolio primary currency
    note CHAR
);
CREATE INDEX transactionPortfolioIndex ON transactions (portfolioId);
CREATE INDEX transactionSettlementDateIndex ON transactions (settlementDate);
)");
    // Static, so every call returns the same string, built on the first call.
    return script;
}

// The creation script of version 1, which lacked the portfolio settings and the order of entries within a
// settlement date: the schema of a file of that version.
const QString& versionOneCreationScript()
{
    // Never run by migrate: it only builds the schemas that files of versions 1 and 2 are expected
    // to have.
    static const QString script = QStringLiteral(R"(
CREATE TABLE portfolios (
    id INTEGER PRIMARY KEY,
    name CHAR,
    dateCreated DATE NOT NULL,
    primaryCurrency INTEGER NOT NULL, -- ISO 4217 numeric code
    sharesFactor INTEGER NOT NULL
);
CREATE UNIQUE INDEX portfolioIdIndex ON portfolios (id);

CREATE TABLE equities (
    id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE,
    equityIdentifier CHAR NOT NULL
);
CREATE INDEX equityPortfolioIndex ON equities (portfolioId);
CREATE UNIQUE INDEX equityPortfolioEquityIndex ON equities (portfolioId, equityIdentifier);

CREATE TABLE equitiesByYear (
    id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE,
    year INTEGER NOT NULL,
    equityId INTEGER REFERENCES equities NOT NULL,
    shareUnitsHeld INTEGER NOT NULL, -- integral number of share subdivisions
    costBase INTEGER NOT NULL, -- integral number of currency minor units, in portfolio primary currency
    grossCapitalGain INTEGER NOT NULL -- integral number of currency minor units, in portfolio primary currency
);
CREATE INDEX equityByYearPortfolioIndex ON equitiesByYear (portfolioId);
CREATE UNIQUE INDEX equityByYearPortfolioYearSecurityIndex ON equitiesByYear (portfolioId, year, equityId);

CREATE TABLE cashByYear (
    id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE,
    year INTEGER NOT NULL,
    currency INTEGER NOT NULL, -- ISO 4217 numeric code
    cashOnHand INTEGER NOT NULL, -- integral number of currency minor units
    netDeposited INTEGER NOT NULL -- integral number of currency minor units
);
CREATE INDEX cashByYearPortfolioIndex ON cashByYear (portfolioId);
CREATE UNIQUE INDEX cashByYearPortfolioYearCurrencyIndex ON cashByYear (portfolioId, year, currency);

CREATE TABLE transactions (
    id INTEGER PRIMARY KEY,
    portfolioId INTEGER NOT NULL REFERENCES portfolios ON DELETE CASCADE,
    type INTEGER NOT NULL, -- per TransactionType enum
    tradeDate DATE NOT NULL,
    settlementDate DATE NOT NULL,
    currency INTEGER NOT NULL, -- ISO 4217 numeric code
    cashAdded INTEGER NOT NULL, -- integral number of currency minor units, in transaction currency
    cashNet INTEGER NOT NULL, -- integral number of currency minor units, in transaction currency
    equityId INTEGER REFERENCES equities,
    shareUnitsAdded INTEGER, -- integral number of share subdivisions
    shareUnitsNet INTEGER, -- integral number of share subdivisions
    equivalentCashAdded INTEGER, -- integral number of currency minor units, in portfolio primary currency
    costBasePrior INTEGER, -- integral number of currency minor units, in portfolio primary currency
    note CHAR
);
CREATE INDEX transactionPortfolioIndex ON transactions (portfolioId);
CREATE INDEX transactionSettlementDateIndex ON transactions (settlementDate);
)");
    return script;
}

// Version 1 lacked the portfolio settings and the order of entries within a settlement date.
const QString& upgradeFromVersion1()
{
    // SQLite requires a NOT NULL column added this way to carry a default, so DEFAULT 0 gives
    // every existing entry the sequence 0. SQLite appends added columns to the end of the stored
    // statement, so an upgraded transactions table has sequence last, not after settlementDate as
    // in a new file.
    static const QString script = QStringLiteral("ALTER TABLE portfolios ADD COLUMN settings CHAR;\n"
                                                 "ALTER TABLE transactions ADD COLUMN sequence INTEGER NOT NULL "
                                                 "DEFAULT 0;");
    return script;
}

// The schemas a file of the version may have: what the application makes of a new file at that version, and of
// a file of an earlier version by upgrading it. None for a version the migration does not read.
const std::vector<StoredSchema>& schemasOfVersion(uint32_t version)
{
    // Returned for any version without a case below; refuseForeignSchema treats an empty list as
    // an unknown version.
    static const std::vector<StoredSchema> none;
    // A schema of no statements: a file of version 0 must hold no objects at all.
    static const std::vector<StoredSchema> version0 = {StoredSchema::madeBy({})};
    static const std::vector<StoredSchema> version1 = {StoredSchema::madeBy({versionOneCreationScript()})};
    // Two forms are accepted for version 2: a new file, and a version-1 file after
    // upgradeFromVersion1, which differ in column order.
    static const std::vector<StoredSchema> version2 = {
        StoredSchema::madeBy({creationScript()}),
        StoredSchema::madeBy({versionOneCreationScript(), upgradeFromVersion1()}),
    };
    // Stops the build when currentSchemaVersion changes, until this switch has a case for the new
    // version.
    static_assert(StoredPortfolioManager::currentSchemaVersion == 2, "a new version needs its schemas here");
    switch (version) {
    case 0:
        return version0;
    case 1:
        return version1;
    case 2:
        return version2;
    default:
        return none;
    }
}

} // namespace

// m_what is built from m_database and m_problem in the initializer list, and members initialize in
// declaration order, so those two must be declared before m_what. The text is "<database>
// <problem>.", e.g. "Main has the schema version 7, which this version of Quorvel does not know
// (it reads versions 0 to 2)."
StoredPortfolioManager::ForeignSchemaError::ForeignSchemaError(QString database, QString problem)
    : m_database(std::move(database)), m_problem(std::move(problem)),
      m_what(QStringLiteral("%1 %2.").arg(m_database, m_problem).toStdString())
{
}

// Throws ForeignSchemaError unless the file is one this program could have written. The checks run
// in this order: application id, known schema version, emptiness of a version-0 file, differences
// from the nearest expected schema, and finally the opening of each stored statement. The file is
// only read.
void StoredPortfolioManager::refuseForeignSchema(SQLiteDatabase& database, const QString& databaseName)
{
    int64_t applicationId = 0;
    {
        // The result set is scoped so that it closes before the later statements run.
        SQLiteResultSet result = database.executeQuery(QStringLiteral("PRAGMA application_id;"));
        if (result.next())
            applicationId = result.int64ForColumn(0).value_or(0);
    }
    if (applicationId != 0)
        throw ForeignSchemaError(databaseName,
                                 QStringLiteral("has the application id %1 of another program (Quorvel's portfolio "
                                                "databases have none)")
                                     .arg(applicationId));
    // The user_version that migrate sets once a migration completes.
    const uint32_t version = database.userVersion();
    const std::vector<StoredSchema>& schemas = schemasOfVersion(version);
    if (schemas.empty())
        throw ForeignSchemaError(databaseName,
                                 QStringLiteral("has the schema version %1, which this version of Quorvel does not "
                                                "know (it reads versions 0 to %2)")
                                     .arg(version)
                                     .arg(currentSchemaVersion));
    // SQLite's statistics, which ANALYZE or PRAGMA optimize leave in any database they ran on, are SQLite's own.
    const StoredSchema found = StoredSchema::of(database).withoutSQLiteStatistics();
    // Checked before the comparison so that the message names one object, the first one found,
    // instead of listing every difference from an empty schema.
    if (version == 0 && !found.objects().empty()) {
        const StoredSchema::Object& first = found.objects().front();
        throw ForeignSchemaError(databaseName,
                                 QStringLiteral("holds the %1 %2 though its schema version 0 is that of a new, empty "
                                                "file")
                                     .arg(first.type, storedData::quotedText(first.name)));
    }
    // The difference told is the one from the schema the file is nearest to.
    const StoredSchema* nearest = nullptr;
    // Starts at the largest size_t so that any smaller count replaces it.
    size_t fewest = std::numeric_limits<size_t>::max();
    // On a tie the earlier schema stays nearest. For example, an upgraded version-2 file differs
    // from the first schema in column order, matches the second with a count of 0, and that match
    // ends the loop.
    for (const StoredSchema& schema : schemas) {
        const size_t count = schema.differenceCount(found);
        if (count < fewest) {
            fewest = count;
            nearest = &schema;
        }
        if (count == 0)
            break;
    }
    // A nonzero count means no schema matched. The problem reported is the difference from the
    // nearest schema, or empty text when differenceOf gives none.
    if (fewest != 0)
        throw ForeignSchemaError(databaseName, nearest->differenceOf(found).value_or(QString()));
    // The same statements, but as SQLite would not have kept them: compacting the database would lose the object.
    for (const StoredSchema::Object& object : found.objects())
        if (const auto opening = StoredSchema::irregularOpening(object))
            throw ForeignSchemaError(
                databaseName,
                QStringLiteral("holds the %1 %2 whose statement begins %3 where SQLite writes %4; compacting the "
                               "database would lose the %1 and everything in it")
                    .arg(object.type, storedData::quotedText(object.name), storedData::quotedText(opening->found),
                         storedData::quotedText(opening->expected)));
}

// Files at the current version need nothing; files of a later version are used as they are and
// never downgraded.
void StoredPortfolioManager::migrateIfNeeded(SQLiteDatabase& database)
{
    const uint32_t version = database.userVersion();
    if (version >= currentSchemaVersion)
        return; // a later version is used as it is
    // The statements and the new version number are written within one performInTransaction call.
    database.performInTransaction([&] { migrate(database, version); });
}

// Only versions below currentSchemaVersion reach this function, so fromVersion is 0 or 1: 0 gets
// the full creation script, and any other value gets the upgrade from version 1.
void StoredPortfolioManager::migrate(SQLiteDatabase& database, uint32_t fromVersion)
{
    if (fromVersion == 0)
        database.executeStatements(creationScript());
    else
        database.executeStatements(upgradeFromVersion1());
    // Set only after the statements have run; if one throws, this function leaves the version
    // unchanged.
    database.setUserVersion(currentSchemaVersion);
}

} // namespace quorvel
