#pragma once

#include <exception>
#include <string>

#include <QString>

namespace quorvel {

// A JSON text that does not parse, or does not hold what the reader requires (the message names the
// key path, e.g. "watchlistSymbols[1].identifier"), or a value that cannot be written as JSON.
class JsonError : public std::exception {
public:
    explicit JsonError(QString message);

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

} // namespace quorvel
