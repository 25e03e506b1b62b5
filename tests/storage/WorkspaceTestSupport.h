#pragma once

// Workspace packages in a temporary folder, the application services a document needs (with a stand-in for
// the shared quote provider and a window that records what it is asked to do), and the controller over them.

#include "QuoteProvider.h"
#include "WorkspaceDocument.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceServices.h"
#include "WorkspaceWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace quorvel::test {

// Sets TMPDIR, where documents make their working directories, for the life of the object.
class TemporaryDirectoryOverride {
public:
    explicit TemporaryDirectoryOverride(const QString& path)
        : m_previous(qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt)
    {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TemporaryDirectoryOverride()
    {
        if (m_previous)
            qputenv("TMPDIR", *m_previous);
        else
            qunsetenv("TMPDIR");
    }

private:
    std::optional<QByteArray> m_previous;
};

// Stands in for the application's shared provider, whose name follows the data source ("YahooFinance" for
// the network, "" for the cache alone).
class NamedQuoteProvider : public QuoteProvider {
public:
    explicit NamedQuoteProvider(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    void setName(QString name) { m_name = std::move(name); }

private:
    QString m_name;
};

// What the document asked of its window.
struct WindowLog {
    int modelsHandedOver = 0;
    std::weak_ptr<WorkspaceDocument::Model> model;
    std::vector<WorkspaceDocument::NewerVersionAlert> alerts;
    std::function<void(int)> alertDidEnd;
    std::vector<std::string> errors;
};

class RecordingWindow : public WorkspaceWindow {
public:
    explicit RecordingWindow(std::shared_ptr<WindowLog> log) : m_log(std::move(log)) {}

    bool setDocumentModel(const std::shared_ptr<WorkspaceDocument::Model>& model) override
    {
        ++m_log->modelsHandedOver;
        m_log->model = model;
        return true;
    }
    void showNewerVersionAlert(const WorkspaceDocument::NewerVersionAlert& alert,
                               std::function<void(int)> didEnd) override
    {
        m_log->alerts.push_back(alert);
        m_log->alertDidEnd = std::move(didEnd);
    }
    void presentError(const std::exception& error) override { m_log->errors.push_back(error.what()); }

private:
    std::shared_ptr<WindowLog> m_log;
};

class WorkspaceTest : public ::testing::Test {
protected:
    WorkspaceTest()
    {
        m_services->sharedQuoteProvider = [this] {
            ++m_sharedProviderRequests;
            return m_provider;
        };
        m_services->sharedQuoteProviderStoredName = "YahooFinance";
        m_services->appBundleVersion = "10";
        m_services->appMarketingVersion = "1.4";
        m_services->refreshDocumentEquities = [this](const std::shared_ptr<WorkspaceDocument::Model>& model) {
            m_refreshedModels.push_back(model);
        };
        m_services->checkForUpdates = [this] { ++m_updateChecks; };
        m_services->makeWindow = [this](WorkspaceDocument&) { return std::make_unique<RecordingWindow>(m_window); };
    }

    // Made on first use, so that a test can change the services before.
    WorkspaceDocumentController& controller()
    {
        if (!m_controller)
            m_controller = std::make_unique<WorkspaceDocumentController>(m_services);
        return *m_controller;
    }

    QString path(const QString& name) const { return m_directory.filePath(name); }

    // A package directory holding the files (name → bytes).
    QString makePackage(const QString& name, const std::map<QString, QByteArray>& files)
    {
        const QString package = path(name);
        EXPECT_TRUE(QDir().mkpath(package));
        for (const auto& [file, bytes] : files)
            writeFile(package + "/" + file, bytes);
        return package;
    }

    static void writeFile(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(bytes);
    }

    static QByteArray readFile(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
    }

    // A directory's top-level items: a file's bytes, "<directory>", "<link to TARGET>" (never followed) or
    // "<special>" for others.
    static std::map<QString, QByteArray> contents(const QString& directory)
    {
        std::map<QString, QByteArray> items;
        const auto names =
            QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            const QFileInfo info(directory + "/" + name);
            items[name] = info.isSymLink() ? "<link to " + info.symLinkTarget().toUtf8() + ">"
                          : info.isDir()   ? QByteArray("<directory>")
                          : info.isFile()  ? readFile(info.filePath())
                                           : QByteArray("<special>");
        }
        return items;
    }

    static std::vector<QString> names(const std::map<QString, QByteArray>& items)
    {
        std::vector<QString> result;
        for (const auto& item : items)
            result.push_back(item.first);
        return result;
    }

    // Runs `body` and returns what it printed.
    static std::string printedBy(const std::function<void()>& body)
    {
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }

    QTemporaryDir m_directory;
    std::shared_ptr<NamedQuoteProvider> m_provider = std::make_shared<NamedQuoteProvider>("YahooFinance");
    std::shared_ptr<WorkspaceServices> m_services = std::make_shared<WorkspaceServices>();
    std::shared_ptr<WindowLog> m_window = std::make_shared<WindowLog>();
    int m_sharedProviderRequests = 0;
    int m_updateChecks = 0;
    std::vector<std::shared_ptr<WorkspaceDocument::Model>> m_refreshedModels;
    std::unique_ptr<WorkspaceDocumentController> m_controller;
};

} // namespace quorvel::test
