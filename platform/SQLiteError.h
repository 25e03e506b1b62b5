#pragma once

#include <exception>
#include <string>

#include <QString>

namespace quorvel {

// A failure reported by SQLite: its result code (SQLITE_BUSY, SQLITE_CONSTRAINT, …) and the
// connection's message for it, passed on unchanged to whoever called the database.
class SQLiteError : public std::exception {
public:
    SQLiteError(int code, QString message);

    int code() const noexcept { return m_code; }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const SQLiteError& a, const SQLiteError& b)
    {
        return a.m_code == b.m_code && a.m_message == b.m_message;
    }

private:
    int m_code;
    QString m_message;
    std::string m_what;
};

} // namespace quorvel
