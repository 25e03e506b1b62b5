// Entry point of every test program: pins locale and time zone, keeps Qt away from the user's
// settings, caches and display, and gives the tests a running Qt application for event loops (a widget
// application, on the offscreen platform, for the suites of views).
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QStandardPaths>
#ifdef QUORVEL_TEST_WIDGETS
#include <QApplication>
#endif

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", quorvel::test::kTimeZone, 1);
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    std::setlocale(LC_ALL, "C");

    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(quorvel::test::kTimeZone));

    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("QuorvelTests");
    QCoreApplication::setApplicationName("QuorvelTests");
#ifdef QUORVEL_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
