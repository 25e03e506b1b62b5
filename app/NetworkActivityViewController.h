#pragma once

#include "Date.h"
#include "DateFormatter.h"
#include "NetworkActivityDidOccur.h"
#include "NetworkActivityMonitor.h"
#include "NotificationCenter.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quorvel {

// The diagnostic window's content: the web requests of the last hour in a pop-up, and the chosen request's
// URL and response body as text. Entries are kept only while the window is open: closing it stops the
// monitoring and empties the list. Main thread only; the reports may be posted anywhere and are observed on
// the main queue.
class NetworkActivityViewController : public QWidget {
public:
    struct ActivityEntry {
        NetworkActivityMonitor::Activity activity;
        std::optional<QUrl> requestURL;
        std::optional<QByteArray> responseData;
    };

    static constexpr double pruningInterval = 120.0;   // seconds
    static constexpr double pruningRetention = 3600.0; // seconds

    explicit NetworkActivityViewController(QWidget* parent = nullptr);
    ~NetworkActivityViewController() override;

    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return m_notificationObserver.isActive(); }
    // Empties the list and both texts; the pop-up shows "No activity." disabled.
    void clear();
    // Drops the entries whose request started an hour or more before `now` (the clock when absent).
    void prune(std::optional<Date> now = std::nullopt);
    void showEntry(int index);

    const std::vector<ActivityEntry>& activityEntries() const { return m_activityEntries; }
    const QHash<QUuid, int>& activityEntryIndexesByUUID() const { return m_activityEntryIndexesByUUID; }

    QComboBox* entryPopUpButton() const { return m_entryPopUpButton; }
    QPushButton* clearButton() const { return m_clearButton; }
    QPlainTextEdit* requestTextView() const { return m_requestTextView; }
    QPlainTextEdit* responseTextView() const { return m_responseTextView; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handleActivity(const NetworkActivityDidOccur& report);
    void entryPopUpButtonAction();

    QComboBox* m_entryPopUpButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPlainTextEdit* m_requestTextView = nullptr;
    QPlainTextEdit* m_responseTextView = nullptr;

    NotificationCenter::ObserverToken m_notificationObserver;
    QTimer* m_pruningTimer = nullptr;
    std::vector<ActivityEntry> m_activityEntries;
    QHash<QUuid, int> m_activityEntryIndexesByUUID;
    DateFormatter m_dateFormatter;
};

} // namespace quorvel
