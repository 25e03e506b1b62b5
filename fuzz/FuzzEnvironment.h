#pragma once

// What the targets that reach the ledger, the importer or the locale need before their first input: the
// en_US locale and one time zone (so that a finding replays alike on every machine), and a Qt application
// for the main queue. Made once per process, on the first call.

#include <QCoreApplication>
#include <QStandardPaths>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <clocale>
#include <cstdlib>

namespace quorvel::fuzzing {

inline void setUpEnvironment()
{
    static const bool ready = [] {
        setenv("TZ", "America/New_York", 1);
        setenv("LANG", "en_US.UTF-8", 1);
        setenv("LC_ALL", "en_US.UTF-8", 1);
        std::setlocale(LC_ALL, "C");
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char name[] = "quorvel-fuzz";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives as long as the process
        return true;
    }();
    (void)ready;
}

} // namespace quorvel::fuzzing
