#pragma once

#include <exception>
#include <optional>

#include <QString>

namespace quorvel {

// An error that hands over the whole text it shows the user. Every error type of the application whose text
// can hold outside text (a name, a path, an answer's words) derives from it beside std::exception: what() holds
// the same text in UTF-8, but whoever reads what() as a C string stops at the first NUL in it, so a text for the
// user or for a printed line is taken through describeError().
class DescribedError {
public:
    virtual QString wholeDescription() const = 0;

protected:
    DescribedError() = default;
    DescribedError(const DescribedError&) = default;
    DescribedError& operator=(const DescribedError&) = default;
    ~DescribedError() = default;
};

// The whole text of an error: wholeDescription() of one of the application's, what() read as UTF-8 of any other
// standard exception.
QString describeError(const std::exception& error);
// The same for a held error; nothing when there is none or it is not a standard exception.
std::optional<QString> describeError(const std::exception_ptr& error);

} // namespace quorvel
