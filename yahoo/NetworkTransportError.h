#pragma once

#include "QuoteServiceUnreachable.h"

#include <QString>

namespace quorvel {

// A request that got no answer from the service: the network layer's failure (no connection, a time-out,
// a TLS failure…). Its text never holds the session's crumb.
class NetworkTransportError : public QuoteServiceUnreachable {
public:
    // code: the QNetworkReply::NetworkError.
    NetworkTransportError(int code, QString description);

    int code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace quorvel
