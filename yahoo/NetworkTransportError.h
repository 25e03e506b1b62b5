#pragma once

#include <exception>
#include <string>

#include <QString>

namespace quorvel {

// A request that got no answer from the service: the network layer's failure (no connection, a time-out,
// a TLS failure…). Its text never holds the session's crumb.
class NetworkTransportError : public std::exception {
public:
    // code: the QNetworkReply::NetworkError.
    NetworkTransportError(int code, QString description);

    int code() const noexcept { return m_code; }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    QString m_description;
    std::string m_what;
};

} // namespace quorvel
