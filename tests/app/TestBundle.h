#pragma once

#include "Bundle.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace quorvel::test {

// The application's resources in a folder of the test's own, in place of the installed ones while it lives.
class TestBundle {
public:
    explicit TestBundle(QString directory) : m_directory(std::move(directory))
    {
        QDir().mkpath(m_directory);
        Bundle::setResourceDirectory(m_directory);
    }
    ~TestBundle() { Bundle::setResourceDirectory(QString()); }
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    QString filePath(const QString& name) const { return QDir(m_directory).filePath(name); }
    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(content);
    }

private:
    QString m_directory;
};

} // namespace quorvel::test
