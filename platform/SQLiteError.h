#pragma once

#include "DescribedError.h"

#include <exception>
#include <string>

#include <QString>

namespace quorvel {

// A failure reported by SQLite: its result code (SQLITE_BUSY, SQLITE_CONSTRAINT, …) and the
// connection's message for it, passed on unchanged to whoever called the database, together with the
// database file it concerns and the system's error number behind it (errno, 0 when none). what() is
// description(): a sentence that names the file and says what is wrong in words a person can act on.
class SQLiteError : public std::exception, public DescribedError {
public:
    SQLiteError(int code, QString message, QString path = {}, int systemErrorNumber = 0);

    int code() const noexcept { return m_code; }
    const QString& message() const noexcept { return m_message; }
    // The database file, empty for an in-memory database or when it is not known.
    const QString& path() const noexcept { return m_path; }
    int systemErrorNumber() const noexcept { return m_systemErrorNumber; }
    // Whether the call failed on a lock that another connection holds (SQLITE_BUSY or SQLITE_LOCKED, in any of
    // their extended forms).
    bool isBusy() const noexcept;

    // "The database “<path>” cannot be changed because it is read-only (attempt to write a readonly
    // database). …"
    QString description() const;
    // The same sentence about another subject, such as "The portfolio database “X” of the workspace “Y”".
    QString describedFor(const QString& subject) const;
    const char* what() const noexcept override { return m_what.c_str(); }
    QString wholeDescription() const override { return description(); }

    friend bool operator==(const SQLiteError& a, const SQLiteError& b)
    {
        return a.m_code == b.m_code && a.m_message == b.m_message;
    }

private:
    int m_code;
    QString m_message;
    QString m_path;
    int m_systemErrorNumber;
    std::string m_what;
};

} // namespace quorvel
