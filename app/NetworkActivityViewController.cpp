/*
 * A diagnostic window that collects network activity reports, observed on the main queue, into a
 * list. Each activity is one entry in three parallel places kept at the same index: the entries
 * vector, the UUID-to-index hash and the pop-up's items. A report with a new UUID appends an
 * entry; a report with a known UUID fills in the request URL or the response body it carries. A
 * timer prunes the leading entries that fall outside the retention window. Monitoring starts on
 * construction and on show, and ends on destruction or on a hide that the application itself
 * caused.
 */
#include "NetworkActivityViewController.h"

#include "ObserveOnMainQueue.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

const QString& noActivityTitle()
{
    static const QString title = QStringLiteral("No activity.");
    return title;
}

// The body as text; empty when it is not valid UTF-8.
QString decodedUtf8(const QByteArray& bytes)
{
    // A stateless decoder treats each body as complete; on any invalid sequence the whole text is
    // dropped instead of being shown with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

NetworkActivityViewController::NetworkActivityViewController(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Network Activity"));
    resize(720, 520);

    m_entryPopUpButton = new QComboBox(this);
    m_entryPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_clearButton = new QPushButton(QStringLiteral("Clear"), this);
    m_requestTextView = new QPlainTextEdit(this);
    m_responseTextView = new QPlainTextEdit(this);
    const QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QPlainTextEdit* view : {m_requestTextView, m_responseTextView}) {
        view->setReadOnly(true);
        view->setFont(monospaced);
    }

    auto* top = new QHBoxLayout;
    top->addWidget(m_entryPopUpButton, 1);
    top->addWidget(m_clearButton);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_requestTextView);
    split->addWidget(m_responseTextView);
    // The response pane takes most of any extra height.
    split->setStretchFactor(1, 4);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    m_dateFormatter.setDateStyle(DateFormatter::Style::none);
    m_dateFormatter.setTimeStyle(DateFormatter::Style::mediumStyle);

    connect(m_entryPopUpButton, qOverload<int>(&QComboBox::activated), this, [this](int) { entryPopUpButtonAction(); });
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clear(); });

    // The window starts with the disabled placeholder item before any report arrives.
    clear();
    startMonitoring();
}

NetworkActivityViewController::~NetworkActivityViewController()
{
    stopMonitoring();
}

void NetworkActivityViewController::startMonitoring()
{
    // The constructor and showEvent both call this; the guard keeps a second observer and a second
    // timer from being created.
    if (m_notificationObserver.isActive())
        return;
    m_notificationObserver = observeOnMainQueue(this, &NetworkActivityViewController::handleActivity);
    m_pruningTimer = new QTimer(this);
    // The interval is given in milliseconds: 120 s becomes 120000 ms.
    m_pruningTimer->setInterval(static_cast<int>(pruningInterval * 1000));
    connect(m_pruningTimer, &QTimer::timeout, this, [this] { prune(); });
    m_pruningTimer->start();
}

void NetworkActivityViewController::stopMonitoring()
{
    m_notificationObserver.reset();
    if (m_pruningTimer) {
        m_pruningTimer->stop();
        // The timer is deleted here, so the next start creates a new one.
        delete m_pruningTimer;
        m_pruningTimer = nullptr;
    }
}

void NetworkActivityViewController::clear()
{
    m_activityEntries.clear();
    m_activityEntryIndexesByUUID.clear();
    m_entryPopUpButton->clear();
    m_entryPopUpButton->addItem(noActivityTitle());
    m_entryPopUpButton->setEnabled(false);
    m_requestTextView->setPlainText(QString());
    m_responseTextView->setPlainText(QString());
}

void NetworkActivityViewController::prune(std::optional<Date> now)
{
    // An empty list means the pop-up holds only the placeholder, so nothing counts as selected.
    const int selectedIndex = m_activityEntries.empty() ? -1 : m_entryPopUpButton->currentIndex();
    // The cut-off is now minus 3600 s; an entry whose date is at or before it is dropped.
    const Date cutOff = now.value_or(Date::now()).addingSeconds(-pruningRetention);
    // Only the leading run is dropped: everything before the first entry newer than the cut-off.
    const auto firstKept = std::find_if(m_activityEntries.begin(), m_activityEntries.end(),
                                        [cutOff](const ActivityEntry& entry) { return entry.activity.date > cutOff; });
    if (firstKept == m_activityEntries.end()) {
        clear();
        return;
    }
    const int removed = static_cast<int>(firstKept - m_activityEntries.begin());
    m_activityEntries.erase(m_activityEntries.begin(), firstKept);
    QHash<QUuid, int> kept;
    // Indexes shift down by the number removed: with five entries and two removed, the UUIDs at 0
    // and 1 go, 2 becomes 0, 3 becomes 1 and 4 becomes 2.
    for (auto it = m_activityEntryIndexesByUUID.cbegin(); it != m_activityEntryIndexesByUUID.cend(); ++it) {
        if (it.value() >= removed)
            kept.insert(it.key(), it.value() - removed);
    }
    m_activityEntryIndexesByUUID = std::move(kept);
    for (int i = 0; i < removed; ++i)
        m_entryPopUpButton->removeItem(0);
    // A pruned selection moves to the newest entry: selected 1 with 2 removed selects the last
    // entry, while selected 3 with 2 removed selects 1.
    const int newSelection =
        selectedIndex < removed ? static_cast<int>(m_activityEntries.size()) - 1 : selectedIndex - removed;
    m_entryPopUpButton->setCurrentIndex(newSelection);
    showEntry(newSelection);
}

void NetworkActivityViewController::showEntry(int index)
{
    // An index out of range, including -1, leaves both texts as they are.
    if (index < 0 || index >= static_cast<int>(m_activityEntries.size()))
        return;
    const ActivityEntry& entry = m_activityEntries[static_cast<size_t>(index)];
    m_requestTextView->setPlainText(entry.requestURL ? entry.requestURL->toString(QUrl::FullyEncoded) : QString());
    m_responseTextView->setPlainText(entry.responseData ? decodedUtf8(*entry.responseData) : QString());
}

void NetworkActivityViewController::handleActivity(const NetworkActivityDidOccur& report)
{
    const NetworkActivityMonitor::Activity& activity = report.activity;
    // The first real entry replaces the placeholder item.
    if (m_activityEntries.empty())
        m_entryPopUpButton->clear();

    const auto known = m_activityEntryIndexesByUUID.constFind(activity.uuid);
    const bool isNew = known == m_activityEntryIndexesByUUID.cend();
    // An update starts from the stored entry and overwrites only the fields this report carries,
    // so a later report with only the body keeps the URL.
    ActivityEntry entry = isNew ? ActivityEntry{activity, std::nullopt, std::nullopt}
                                : m_activityEntries[static_cast<size_t>(known.value())];
    if (report.requestURL)
        entry.requestURL = report.requestURL;
    if (report.responseData)
        entry.responseData = report.responseData;

    if (!isNew) {
        const int index = known.value();
        m_activityEntries[static_cast<size_t>(index)] = std::move(entry);
        // The texts are refreshed only when the updated entry is the one on screen.
        if (m_entryPopUpButton->currentIndex() == index)
            showEntry(index);
        return;
    }

    const QString title =
        m_dateFormatter.stringFromDate(entry.activity.date) + QStringLiteral(" \u2013 ") + entry.activity.name;
    m_activityEntries.push_back(std::move(entry));
    const int count = static_cast<int>(m_activityEntries.size());
    m_activityEntryIndexesByUUID.insert(activity.uuid, count - 1);
    // The pop-up selects its first item by itself; until then nothing counts as selected.
    const int selectedBefore = count == 1 ? -1 : m_entryPopUpButton->currentIndex();
    {
        // No pop-up signal escapes while items are added or the earlier index is restored.
        const QSignalBlocker blocker(m_entryPopUpButton);
        m_entryPopUpButton->addItem(title);
        m_entryPopUpButton->setEnabled(true);
        if (selectedBefore != count - 2)
            m_entryPopUpButton->setCurrentIndex(selectedBefore);
    }
    if (selectedBefore == count - 2) {
        m_entryPopUpButton->setCurrentIndex(count - 1);
        showEntry(count - 1);
    }
}

void NetworkActivityViewController::entryPopUpButtonAction()
{
    // The pop-up emits activated only on the user's choice; programmatic selection changes show
    // their entry themselves.
    showEntry(m_entryPopUpButton->currentIndex());
}

void NetworkActivityViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startMonitoring();
}

void NetworkActivityViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its entries; only closing it ends the monitoring.
    if (event->spontaneous() || isMinimized())
        return;
    stopMonitoring();
    // The list is emptied after the observer is gone, so no late report refills it.
    clear();
}

} // namespace quorvel
