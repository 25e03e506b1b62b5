// The schema of the portfolio database and its migration from earlier versions.
#include "StoredPortfolioManager.h"

namespace quorvel {

namespace {

// Version 0 is a new, empty file.
const QString& creationScript()
{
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
    return script;
}

// Version 1 lacked the portfolio settings and the order of entries within a settlement date.
const QString& upgradeFromVersion1()
{
    static const QString script = QStringLiteral("ALTER TABLE portfolios ADD COLUMN settings CHAR;\n"
                                                 "ALTER TABLE transactions ADD COLUMN sequence INTEGER NOT NULL "
                                                 "DEFAULT 0;");
    return script;
}

} // namespace

void StoredPortfolioManager::migrateIfNeeded(SQLiteDatabase& database)
{
    const uint32_t version = database.userVersion();
    if (version >= currentSchemaVersion)
        return; // a later version is used as it is
    database.performInTransaction([&] { migrate(database, version); });
}

void StoredPortfolioManager::migrate(SQLiteDatabase& database, uint32_t fromVersion)
{
    if (fromVersion == 0)
        database.executeStatements(creationScript());
    else
        database.executeStatements(upgradeFromVersion1());
    database.setUserVersion(currentSchemaVersion);
}

} // namespace quorvel
