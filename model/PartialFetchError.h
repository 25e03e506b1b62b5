#pragma once

#include "DescribedError.h"
#include "DateRange.h"
#include "QuoteFetchResult.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// The failure of a fetch that gathered part of its answer: the error that kept the rest away, and the part it
// gathered (what the quote cache holds of a range while the quote service cannot be reached, say). It says what
// its cause says. A caller that can show part of an answer (with a word on what is missing) takes the part from
// here; to every other caller the fetch has failed with that text, as any failure does.
class PartialFetchError : public std::exception, public DescribedError {
public:
    // The part holds quotes (for a price query) or events (for an event query) and no durable range: it does
    // not answer the query. The whole ranges are the spans of the query it does answer: every quote or event the
    // source has in them is in the part (none in a span where the market had no session).
    PartialFetchError(std::exception_ptr cause, std::shared_ptr<const QuoteFetchResult> part,
                      std::vector<DateRange> wholeRanges = {});

    const std::exception_ptr& cause() const noexcept { return m_cause; }
    const std::shared_ptr<const QuoteFetchResult>& part() const noexcept { return m_part; }
    const std::vector<DateRange>& wholeRanges() const noexcept { return m_wholeRanges; }
    const char* what() const noexcept override { return m_what.c_str(); }
    QString wholeDescription() const override { return m_description; }

    // The part a fetch's error carries; null for any other error.
    static std::shared_ptr<const QuoteFetchResult> partOf(const std::exception_ptr& error);
    // The error that kept the rest away when the error carries a part; else the error itself.
    static std::exception_ptr causeOf(const std::exception_ptr& error);
    // The spans the part of a fetch's error answers whole; none for any other error.
    static std::vector<DateRange> wholeRangesOf(const std::exception_ptr& error);

private:
    // The PartialFetchError the error holds, alive as long as `error`; null for any other error.
    static const PartialFetchError* from(const std::exception_ptr& error);

    std::exception_ptr m_cause;
    std::shared_ptr<const QuoteFetchResult> m_part;
    std::vector<DateRange> m_wholeRanges;
    QString m_description;
    std::string m_what;
};

} // namespace quorvel
