#pragma once

#include <QDialog>

class QEvent;
class QWidget;

namespace quorvel {

// A window-modal sheet on a parent window, holding one content widget. The sheet never ends itself: a
// request to dismiss it (Escape, the window's close button) is announced by dismissRequested(), and only
// its presenter ends it, with end().
class ImportExportSheet : public QDialog {
    Q_OBJECT
public:
    // The sheet takes ownership of the content.
    ImportExportSheet(QWidget* parentWindow, QWidget* content);

    QWidget* content() const { return m_content; }

    // Shows the sheet on its parent window.
    void begin();
    // Closes the sheet and lets it go.
    void end();

    void reject() override;

signals:
    void dismissRequested();

protected:
    bool event(QEvent* event) override;

private:
    // Keeps the sheet at least as tall as its content needs at its narrowest: a window's layout sets its minimum
    // size without the lines that wrapped texts (an option's reason) take at the width they get, and the sheet could
    // then be made smaller than its content, which would overlap.
    void fitMinimumHeight();

    QWidget* m_content;
};

} // namespace quorvel
