#include "Alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include <deque>

namespace quorvel {

namespace {

// The alerts opened on one window (or on none): the one up, and those waiting their turn in the order opened.
// A child of its window, so that it goes with it.
class AlertQueue : public QObject {
public:
    using QObject::QObject;

    static AlertQueue& of(QWidget* window)
    {
        if (!window) {
            static QPointer<AlertQueue> windowless;
            if (!windowless)
                windowless = new AlertQueue(qApp);
            return *windowless;
        }
        for (QObject* child : window->children())
            if (auto* queue = dynamic_cast<AlertQueue*>(child))
                return *queue;
        return *new AlertQueue(window);
    }

    QPointer<Alert> shown;
    std::deque<QPointer<Alert>> waiting;
};

} // namespace

Alert::Alert(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
    connect(this, &QDialog::finished, this, &Alert::answered);
}

Alert::~Alert() = default;

Alert* Alert::present(QWidget* parent, const QString& text, const QString& informativeText, Icon icon)
{
    auto* alert = new Alert(icon, QStringLiteral("Quorvel"), text, Ok, parent);
    alert->setInformativeText(informativeText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (!parent)
        alert->setAttribute(Qt::WA_QuitOnClose, false);
    alert->open();
    return alert;
}

QWidget* Alert::presentingWindow() const
{
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void Alert::open()
{
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    AlertQueue& queue = AlertQueue::of(presentingWindow());
    if (queue.shown && queue.shown != this && queue.shown->isVisible()) {
        queue.waiting.emplace_back(this);
        return;
    }
    queue.shown = this;
    QMessageBox::open();
}

void Alert::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    takeKeyboard();
    // The window system may only map the window after this event: ask once more when it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                takeKeyboard();
        },
        Qt::QueuedConnection);
}

void Alert::takeKeyboard()
{
    activateWindow();
    QAbstractButton* button = defaultButton();
    if (!button && !buttons().isEmpty())
        button = buttons().front();
    if (button && !button->hasFocus())
        button->setFocus(Qt::ActiveWindowFocusReason);
}

void Alert::answered()
{
    QWidget* window = presentingWindow();
    AlertQueue& queue = AlertQueue::of(window);
    if (queue.shown == this)
        queue.shown = nullptr;
    std::erase(queue.waiting, QPointer<Alert>(this)); // answered before its turn
    if (queue.shown && queue.shown->isVisible()) {
        // Answered over an alert still up (this one was run with exec()): that one has the keyboard again.
        queue.shown->takeKeyboard();
        return;
    }
    while (!queue.waiting.empty()) {
        const QPointer<Alert> next = queue.waiting.front();
        queue.waiting.pop_front();
        if (next) {
            queue.shown = next;
            next->QMessageBox::open();
            return;
        }
    }
    if (window && window->isVisible())
        window->activateWindow();
}

} // namespace quorvel
