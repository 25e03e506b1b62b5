#pragma once

#include <functional>

#include <QApplication>
#include <QString>

namespace quorvel {

// The application object main() runs: a QApplication that is the last line of defence for every event and
// queued call. An exception that escapes a slot or an event handler is printed and presented in an alert,
// and the application goes on running; it never reaches the event loop, which would end the process.
class QuorvelApplication : public QApplication {
public:
    QuorvelApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs one delivery; an exception it throws is reported with reportUnexpectedError() and the delivery
    // counts as not handled.
    static bool deliverGuarded(const std::function<bool()>& deliver) noexcept;
    // Prints the line "Unexpected error: " with the description and presents it in an alert on a later turn
    // of the event loop (one alert at a time; later errors while it is up are only printed).
    static void reportUnexpectedError(const QString& description) noexcept;
    // Replaces the alert (tests); null restores it.
    static void setUnexpectedErrorPresenter(std::function<void(const QString& description)> presenter);
};

} // namespace quorvel
