#pragma once

// A portfolio database in a temporary folder, filled by the tests with plain SQL, and the stored
// manager that opens it.

#include "Calendar.h"
#include "Currency.h"
#include "Date.h"
#include "Decimal.h"
#include "QuoteProvider.h"
#include "SQLiteDatabase.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioManager.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::test {

inline Decimal dec(std::string_view text)
{
    return Decimal::fromString(text);
}

inline Currency currencyCoded(const char* code)
{
    return *Currency::byCode(QString::fromLatin1(code));
}

// Noon of the day in the tests' time zone; an era of 0 counts the years before the first.
inline Date noon(int64_t year, int64_t month, int64_t dayOfMonth, int64_t era = 1)
{
    DateComponents components;
    components.era = era;
    components.year = year;
    components.month = month;
    components.day = dayOfMonth;
    components.hour = 12;
    return *Calendar().date(components);
}

// A file's bytes, to tell that nothing was written to it.
inline QByteArray bytesOf(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
}

class StoredPortfolioTest : public ::testing::Test {
protected:
    QString path() const { return m_directory.filePath("LocalPortfolios.sqlite3"); }

    std::shared_ptr<StoredPortfolioManager> open() { return StoredPortfolioManager::open(m_provider, path()); }

    // Creates the schema (when missing) and runs `fill` on the database, then closes it again.
    void prepare(const std::function<void(SQLiteDatabase&)>& fill)
    {
        auto manager = open();
        fill(manager->database());
    }

    // One value of a single-row query.
    static std::optional<int64_t> integer(SQLiteDatabase& database, const QString& sql,
                                          const std::vector<SQLiteValue>& values = {})
    {
        auto rows = database.executeQuery(sql, values);
        return rows.next() ? rows.int64ForColumn("value") : std::nullopt;
    }

    // Runs `body` and returns what it printed.
    static std::string printedBy(const std::function<void()>& body)
    {
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }

    QTemporaryDir m_directory;
    std::shared_ptr<QuoteProvider> m_provider = std::make_shared<QuoteProvider>();
};

// Inserts a portfolio row and returns its id.
inline int64_t insertPortfolio(SQLiteDatabase& database, const SQLiteValue& name, double dateCreated,
                               int64_t primaryCurrency = 840, int64_t sharesFactor = 1,
                               SQLiteValue settings = SQLiteValue())
{
    database.executeUpdate(
        "INSERT INTO portfolios (name, dateCreated, primaryCurrency, sharesFactor, settings) VALUES (?, ?, ?, ?, ?)",
        {name, dateCreated, primaryCurrency, sharesFactor, settings});
    return database.lastInsertRowId();
}

inline int64_t insertEquity(SQLiteDatabase& database, int64_t portfolioId, const QString& identifier)
{
    database.executeUpdate("INSERT INTO equities (portfolioId, equityIdentifier) VALUES (?, ?)",
                           {portfolioId, identifier});
    return database.lastInsertRowId();
}

} // namespace quorvel::test
