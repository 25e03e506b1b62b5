#pragma once

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace quorvel::test {

// Makes the locale that every formatter and reader of the process takes (ICU's default) another one for the
// scope; the tests' own is en_US.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* id) { use(id); }
    ~ScopedLocale() { use("en_US"); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    static void use(const char* id)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(id), status);
        EXPECT_TRUE(U_SUCCESS(status)) << id;
    }
};

} // namespace quorvel::test
