#pragma once

#include "DescribedError.h"

#include <exception>
#include <optional>
#include <string>

#include <QString>

namespace quorvel {

// A request that got no answer from the quote service: the network's failure (no connection, no such host, a
// time-out…) in the network's own words. Views tell the user that the quote service cannot be reached, in the words
// of statement(), and give these words as the detail.
class QuoteServiceUnreachable : public std::exception, public DescribedError {
public:
    explicit QuoteServiceUnreachable(QString description);

    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }
    QString wholeDescription() const override { return m_description; }

    // How every view tells the user of such a failure: "The quote service cannot be reached."
    static QString statement();

    // The network's words when the failure is one of these, also as the cause of a fetch that gathered part of
    // its answer (PartialFetchError); none for any other failure.
    static std::optional<QString> descriptionOf(const std::exception_ptr& error);

private:
    QString m_description;
    std::string m_what;
};

} // namespace quorvel
