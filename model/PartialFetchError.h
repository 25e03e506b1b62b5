#pragma once

#include "QuoteFetchResult.h"

#include <exception>
#include <memory>
#include <string>

namespace quorvel {

// The failure of a fetch that gathered part of its answer: the error that kept the rest away, and the part it
// gathered (what the quote cache holds of a range while the quote service cannot be reached, say). It says what
// its cause says. A caller that can show part of an answer (with a word on what is missing) takes the part from
// here; to every other caller the fetch has failed with that text, as any failure does.
class PartialFetchError : public std::exception {
public:
    // The part holds quotes (for a price query) or events (for an event query) and no durable range: it does
    // not answer the query.
    PartialFetchError(std::exception_ptr cause, std::shared_ptr<const QuoteFetchResult> part);

    const std::exception_ptr& cause() const noexcept { return m_cause; }
    const std::shared_ptr<const QuoteFetchResult>& part() const noexcept { return m_part; }
    const char* what() const noexcept override { return m_what.c_str(); }

    // The part a fetch's error carries; null for any other error.
    static std::shared_ptr<const QuoteFetchResult> partOf(const std::exception_ptr& error);
    // The error that kept the rest away when the error carries a part; else the error itself.
    static std::exception_ptr causeOf(const std::exception_ptr& error);

private:
    std::exception_ptr m_cause;
    std::shared_ptr<const QuoteFetchResult> m_part;
    std::string m_what;
};

} // namespace quorvel
