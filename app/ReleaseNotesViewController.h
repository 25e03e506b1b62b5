#pragma once

#include <functional>

#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace quorvel {

// A small browser for the pages that ship with the application ("Welcome.html", "Legal.html"): a page view
// with back and forward buttons. Links to other local files open in place; every other link is handed to
// the system's default application and the page stays. The window's subtitle follows the page's title, or
// the file name of a page without one. Main thread only.
class ReleaseNotesViewController : public QWidget {
public:
    explicit ReleaseNotesViewController(QWidget* parent = nullptr);

    QTextBrowser* webView() const { return m_webView; }
    QToolButton* backButton() const { return m_backButton; }
    QToolButton* forwardButton() const { return m_forwardButton; }

    // Loads a page (a file URL) in place. The back and forward buttons walk the pages loaded since.
    void load(const QUrl& url);

    // The text shown after the window's own title.
    QString subtitle() const { return m_subtitle; }
    // Opens a URL outside the application; the system's default application by default (tests replace it).
    void setExternalOpener(std::function<void(const QUrl&)> opener) { m_externalOpener = std::move(opener); }

private:
    // Whether a link opens in place; other links go to the external opener.
    void decidePolicy(const QUrl& url);
    void didFinishNavigation();
    void updateSubtitle();

    QTextBrowser* m_webView = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QString m_windowTitle;
    QString m_subtitle;
    std::function<void(const QUrl&)> m_externalOpener;
};

} // namespace quorvel
