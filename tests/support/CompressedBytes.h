#pragma once

// Bytes compressed by the programs people compress files with, as another program hands them over: gzip's own,
// and Python's (its zlib, bz2 and lzma modules; QUORVEL_PYTHON names the interpreter).
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quorvel::test {

inline QByteArray compressedBy(const QString& program, const QStringList& arguments, const QByteArray& bytes)
{
    QProcess compressor;
    compressor.start(program, arguments);
    compressor.write(bytes);
    compressor.closeWriteChannel();
    EXPECT_TRUE(compressor.waitForFinished(60'000)) << program.toStdString() << " did not end";
    return compressor.readAllStandardOutput();
}

inline QByteArray gzipOf(const QByteArray& bytes)
{
    return compressedBy(QStringLiteral("gzip"), {QStringLiteral("-c")}, bytes);
}

// `module` is "zlib", "bz2" or "lzma".
inline QByteArray compressedByPython(const char* module, const QByteArray& bytes)
{
    const QString python = qEnvironmentVariableIsSet("QUORVEL_PYTHON") ? qEnvironmentVariable("QUORVEL_PYTHON")
                                                                       : QStringLiteral("python3");
    return compressedBy(python,
                        {QStringLiteral("-c"),
                         QStringLiteral("import sys, %1; sys.stdout.buffer.write(%1.compress(sys.stdin.buffer.read()))")
                             .arg(QLatin1String(module))},
                        bytes);
}

} // namespace quorvel::test
