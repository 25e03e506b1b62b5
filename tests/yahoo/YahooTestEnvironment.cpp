// Set-up shared by every test of the client: monitoring on (so requests can be watched), no proxy, and a
// watch over every request any test makes, none of which may leave 127.0.0.1.
#include "NetworkActivityDidOccur.h"
#include "NetworkActivityMonitor.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QUrl>

#include <mutex>
#include <set>

namespace {

using namespace quorvel;

class YahooTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Read once per process by the monitor, so before any test makes a request.
        UserDefaults::standard().set(true, QStringLiteral("diagnosticToolsEnabled"));
        ASSERT_FALSE(NetworkActivityMonitor::isDisabled());
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        m_observer = NetworkActivityDidOccur::observe(nullptr, [this](const NetworkActivityDidOccur& report) {
            if (report.requestURL) {
                std::lock_guard lock(m_mutex);
                m_hosts.insert(report.requestURL->host());
            }
        });
    }

    void TearDown() override
    {
        m_observer.reset();
        UserDefaults::standard().removeObject(QStringLiteral("diagnosticToolsEnabled"));
        std::lock_guard lock(m_mutex);
        for (const QString& host : m_hosts)
            EXPECT_EQ(host, QStringLiteral("127.0.0.1")) << "a test reached beyond the fake server";
    }

private:
    NotificationCenter::ObserverToken m_observer;
    std::mutex m_mutex;
    std::set<QString> m_hosts;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new YahooTestEnvironment);

} // namespace
