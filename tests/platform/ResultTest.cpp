/*
 * Checks Result, which holds either a value or an exception as its typed error. The tests cover
 * move-only values, value() rethrowing the stored error, errorAs matching the error's own type or
 * any base class of it, errorText giving the exception message, and the void specialisation. A
 * failure built from a null exception_ptr still counts as a failure, and value() then throws
 * std::logic_error.
 */
#include "Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace quorvel;

namespace {

// Carries a numeric code so the tests can check that errorAs hands back the stored object, field
// included.
struct AreaError : std::runtime_error {
    explicit AreaError(int c) : std::runtime_error("area error " + std::to_string(c)), code(c) {}
    int code;
};

} // namespace

TEST(Result, CarriesAValueOrTheTypedErrorUnchanged)
{
    auto ok = Result<std::unique_ptr<int>>::success(std::make_unique<int>(7));
    ASSERT_TRUE(ok.isSuccess());
    EXPECT_EQ(*ok.value(), 7);
    EXPECT_FALSE(ok.error());
    EXPECT_FALSE(ok.errorAs<AreaError>());
    // The value is read from an rvalue Result, so the unique_ptr is moved out rather than copied.
    const auto moved = std::move(ok).value();
    EXPECT_EQ(*moved, 7) << "move-only values travel";

    const auto failed = Result<int>::failure(AreaError(3));
    ASSERT_TRUE(failed.isFailure());
    EXPECT_THROW(failed.value(), AreaError);
    ASSERT_TRUE(failed.errorAs<AreaError>());
    EXPECT_EQ(failed.errorAs<AreaError>()->code, 3);
    EXPECT_TRUE(failed.errorAs<std::runtime_error>()) << "a base class of the error matches";
    EXPECT_FALSE(failed.errorAs<std::logic_error>());
    EXPECT_EQ(failed.errorText(), "area error 3");
}

TEST(Result, VoidResultsAndNullErrorsStayWellDefined)
{
    EXPECT_TRUE(Result<void>::success().isSuccess());
    EXPECT_NO_THROW(Result<void>::success().value());
    const auto failed = Result<void>::failure(AreaError(1));
    EXPECT_THROW(failed.value(), AreaError);
    EXPECT_EQ(failed.errorText(), "area error 1");

    // A failure built from a null error is still a failure, and reading its value throws instead of
    // rethrowing nothing.
    EXPECT_TRUE(Result<void>::failure(std::exception_ptr()).isFailure());
    const auto unnamed = Result<int>::failure(std::exception_ptr());
    EXPECT_TRUE(unnamed.isFailure());
    EXPECT_THROW(unnamed.value(), std::logic_error);
}
