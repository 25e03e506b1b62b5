#pragma once

#include <QMessageBox>

namespace quorvel {

// How the application presents every alert: a message box that takes the keyboard as it shows (its window is
// activated, its default button has the focus), so that Return and Escape answer it whatever the
// window system does with a window that appears; some keep the keyboard with the window behind (an X server
// without a window manager, a window manager that prevents focus stealing), and none gives it to an alert
// left open behind one that was just answered.
//
// Alerts opened on one window come one at a time: open() while another alert opened on that window is up
// waits until that one is answered. When an alert is answered, the keyboard goes to the next alert of its
// window, else back to the window. exec() shows at once (a question the caller waits for) and takes the
// keyboard too. Main thread only.
class Alert : public QMessageBox {
    Q_OBJECT
public:
    Alert(Icon icon, const QString& title, const QString& text, StandardButtons buttons = NoButton,
          QWidget* parent = nullptr);
    ~Alert() override;

    // An alert with an OK button and the text (and informative text), opened on the window of `parent`
    // (window-modal; on its own and application-modal without a parent), gone once answered.
    static Alert* present(QWidget* parent, const QString& text, const QString& informativeText = QString(),
                          Icon icon = Warning);

    using QMessageBox::open;
    // Shows the alert window-modal on its parent's window (application-modal without a parent) once no other
    // alert opened on that window is up.
    void open() override;

    // The window the alert is presented on: its parent's window, or none.
    QWidget* presentingWindow() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void takeKeyboard();
    void answered();
};

} // namespace quorvel
