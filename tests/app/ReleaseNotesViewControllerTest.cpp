/*
 * Tests the release-notes controller against two HTML pages written to a temporary directory. The
 * fixture swaps the controller's external opener for one that only records the URLs it is given.
 * Each test loads the first page and clicks links by emitting the web view's anchorClicked signal.
 * It then checks the shown source, the back and forward buttons, the subtitle and the recorded
 * URLs. Local links navigate in place with history, while web and mail links go to the opener and
 * leave the page as it was.
 */
#include "ReleaseNotesViewController.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

class ReleaseNotesViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pages are written into this directory, so each test stops here when it could not be
        // created.
        ASSERT_TRUE(directory.isValid());
        // The welcome page has a title and three links: a relative local file, a web address and a
        // mail address.
        write("Welcome.html", "<html><head><title>Welcome to Quorvel</title></head><body>"
                              "<a href=\"Legal.html\">Legal</a> <a href=\"https://www.example.com/\">Site</a>"
                              " <a href=\"mailto:help@example.com\">Mail</a></body></html>");
        // Legal has no title element, which makes the subtitle fall back to something other than a
        // title.
        write("Legal.html", "<html><body><p>No title here.</p></body></html>");
        // Recording instead of opening keeps tests inside the process; an empty list means no link
        // left the application.
        controller.setExternalOpener([this](const QUrl& url) { opened.push_back(url); });
    }

    void write(const QString& name, const QByteArray& content)
    {
        // QFile closes on leaving scope, so the content is on disk before the controller loads it.
        QFile file(directory.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The absolute file URL, compared with what the web view reports as its source.
    QUrl page(const QString& name) const { return QUrl::fromLocalFile(directory.filePath(name)); }
    // Emitting the signal stands in for a user click with no rendering or hit-testing; local hrefs
    // are relative to the shown page.
    void click(const QString& href) { emit controller.webView()->anchorClicked(QUrl(href)); }

    QTemporaryDir directory;
    ReleaseNotesViewController controller;
    std::vector<QUrl> opened;
};

} // namespace

TEST_F(ReleaseNotesViewControllerTest, LocalLinksOpenInPlaceWithHistory)
{
    // The view stays hidden until something is loaded.
    EXPECT_TRUE(controller.webView()->isHidden());
    controller.load(page("Welcome.html"));
    EXPECT_FALSE(controller.webView()->isHidden());
    EXPECT_FALSE(controller.backButton()->isEnabled());
    EXPECT_FALSE(controller.forwardButton()->isEnabled());
    EXPECT_EQ(controller.subtitle(), "Welcome to Quorvel");

    // The relative href resolves against the current page's directory, so "Legal.html" becomes
    // page("Legal.html").
    click("Legal.html");
    EXPECT_EQ(controller.webView()->source(), page("Legal.html"));
    EXPECT_TRUE(controller.backButton()->isEnabled());
    EXPECT_FALSE(controller.forwardButton()->isEnabled());
    EXPECT_EQ(controller.subtitle(), "Legal.html"); // no title element: the file name

    controller.backButton()->click();
    EXPECT_EQ(controller.webView()->source(), page("Welcome.html"));
    EXPECT_FALSE(controller.backButton()->isEnabled());
    EXPECT_TRUE(controller.forwardButton()->isEnabled());
    controller.backButton()->click(); // nothing before the first page
    EXPECT_EQ(controller.webView()->source(), page("Welcome.html"));
    controller.forwardButton()->click();
    EXPECT_EQ(controller.webView()->source(), page("Legal.html"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(ReleaseNotesViewControllerTest, OtherLinksLeaveTheApplicationAndThePageStays)
{
    // Only the welcome page is loaded, so there is nothing to go back to.
    controller.load(page("Welcome.html"));
    click("https://www.example.com/");
    click("mailto:help@example.com");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl("https://www.example.com/"));
    EXPECT_EQ(opened[1], QUrl("mailto:help@example.com"));
    EXPECT_EQ(controller.webView()->source(), page("Welcome.html"));
    // Back stays disabled: external links add no history entry.
    EXPECT_FALSE(controller.backButton()->isEnabled());
}
