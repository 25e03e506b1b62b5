/*
 * Wraps a QTextBrowser whose own link following is off, so every clicked link goes to
 * decidePolicy(). It scrolls to an in-page fragment, loads absolute file and about URLs or
 * relative links from a local page in place, and hands anything else to the replaceable external
 * opener. Loads and history changes end in didFinishNavigation(). That shows the view once a page
 * is present, enables back and forward from the browser's history and derives the window subtitle.
 */
#include "ReleaseNotesViewController.h"

#include "Alert.h"
#include "QuotedText.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

ReleaseNotesViewController::ReleaseNotesViewController(QWidget* parent)
    : QWidget(parent), m_windowTitle(QStringLiteral("Quorvel")), m_externalOpener([this](const QUrl& url) {
          if (QDesktopServices::openUrl(url))
              return;
          // Without a browser or mail program the link would do nothing visible.
          Alert::present(this, QStringLiteral("Quorvel couldn’t open “%1”.").arg(visibleText(url.toDisplayString())),
                         QStringLiteral("No application is set up to open this link."));
      })
{
    setWindowTitle(m_windowTitle);
    resize(640, 720);

    m_backButton = new QToolButton(this);
    m_backButton->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_backButton->setToolTip(QStringLiteral("Back"));
    m_forwardButton = new QToolButton(this);
    m_forwardButton->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_forwardButton->setToolTip(QStringLiteral("Forward"));
    m_webView = new QTextBrowser(this);
    // Every link goes through decidePolicy(), never straight into the view.
    m_webView->setOpenLinks(false);
    m_webView->setOpenExternalLinks(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_backButton);
    buttons->addWidget(m_forwardButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_webView, 1);

    // Hidden until the first page is in, so that an empty view never flashes.
    m_webView->hide();
    m_backButton->setEnabled(false);
    m_forwardButton->setEnabled(false);

    // The buttons drive the browser's history directly; the sourceChanged and historyChanged that
    // follow refresh their enabled state.
    connect(m_backButton, &QToolButton::clicked, m_webView, &QTextBrowser::backward);
    connect(m_forwardButton, &QToolButton::clicked, m_webView, &QTextBrowser::forward);
    connect(m_webView, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { decidePolicy(url); });
    connect(m_webView, &QTextBrowser::sourceChanged, this, [this] { didFinishNavigation(); });
    connect(m_webView, &QTextBrowser::historyChanged, this, [this] { didFinishNavigation(); });
}

void ReleaseNotesViewController::load(const QUrl& url)
{
    m_webView->setSource(url);
    // Also runs from the signals; calling it here makes the state current when load() returns, and
    // repeated runs only reread the browser's state.
    didFinishNavigation();
}

void ReleaseNotesViewController::decidePolicy(const QUrl& url)
{
    // An empty link is ignored.
    if (url.isEmpty())
        return;
    // A link within the page (only a fragment) stays in it.
    if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
        m_webView->scrollToAnchor(url.fragment());
        return;
    }
    // Relative links are resolved against the current page.
    const QUrl resolved = m_webView->source().resolved(url);
    const QString scheme = resolved.scheme();
    // Only a link that names its own scheme qualifies here; one with the http scheme reaches the
    // external opener, and one with no scheme falls to the next case.
    if (!url.scheme().isEmpty() && (scheme == QLatin1String("file") || scheme == QLatin1String("about"))) {
        m_webView->setSource(resolved);
        return;
    }
    // A relative link in a local page names a file beside it.
    if (url.scheme().isEmpty() && m_webView->source().isLocalFile()) {
        m_webView->setSource(resolved);
        return;
    }
    // The link is handed over as written, not resolved, so a relative link from a non-local page
    // reaches the opener unresolved.
    m_externalOpener(url);
}

void ReleaseNotesViewController::didFinishNavigation()
{
    // Before the first load there is no source, so the view stays hidden and both buttons stay
    // disabled.
    if (m_webView->source().isEmpty())
        return;
    m_webView->show();
    m_backButton->setEnabled(m_webView->isBackwardAvailable());
    m_forwardButton->setEnabled(m_webView->isForwardAvailable());
    updateSubtitle();
}

void ReleaseNotesViewController::updateSubtitle()
{
    const QString title = m_webView->documentTitle().trimmed();
    QString subtitle = title;
    if (subtitle.isEmpty())
        subtitle = QFileInfo(m_webView->source().path()).fileName();
    // With neither a title nor a file name, the previous subtitle and window title stay. Example:
    // an untitled Legal.html gives "Quorvel — Legal.html".
    if (subtitle.isEmpty())
        return;
    m_subtitle = subtitle;
    setWindowTitle(m_windowTitle + QStringLiteral(" \u2014 ") + m_subtitle);
}

} // namespace quorvel
