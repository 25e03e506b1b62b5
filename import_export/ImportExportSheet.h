#pragma once

#include <QDialog>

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

private:
    QWidget* m_content;
};

} // namespace quorvel
