/*
 * Turns an exception into text for the user: an application error gives its wholeDescription(),
 * any other standard exception its what(), and a held exception_ptr is rethrown to find which.
 */
#include "DescribedError.h"

namespace quorvel {

QString describeError(const std::exception& error)
{
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->wholeDescription();
    return QString::fromUtf8(error.what());
}

std::optional<QString> describeError(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace quorvel
