#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::test {

// The sqlite3 shell on a database file, as a person or a tool works in it beside the application: a program of
// its own, whose commands come through its input. Started with posix_spawn (Qt's way of starting a process runs
// the child in this process's memory until it starts the program, which ThreadSanitizer takes for this process's
// own doing). Ends when its input closes, as the shell does, rolling back what it left open.
class SqliteShell {
public:
    // Its output and errors go to `outputFile`.
    SqliteShell(const QString& databaseFile, const QString& outputFile) : m_output(outputFile)
    {
        int input[2];
        if (pipe(input) != 0)
            return;
        const QByteArray file = databaseFile.toLocal8Bit();
        const QByteArray output = outputFile.toLocal8Bit();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[0]);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        char* const arguments[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"),
                                   const_cast<char*>(file.constData()), nullptr};
        if (posix_spawnp(&m_pid, "sqlite3", &actions, nullptr, arguments, environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        if (m_pid != 0)
            m_input = input[1];
        else
            close(input[1]);
    }
    ~SqliteShell()
    {
        if (m_input >= 0)
            close(m_input);
        if (m_pid != 0 && !waitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; })) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    SqliteShell(const SqliteShell&) = delete;
    SqliteShell& operator=(const SqliteShell&) = delete;

    bool isRunning() const { return m_pid != 0; }

    // Runs the commands and returns once the shell has run them, false when it has not within ten seconds or
    // printed an error.
    bool run(const QByteArray& commands)
    {
        const QByteArray mark = "done " + QByteArray::number(++m_runs);
        const QByteArray text = commands + "\n.print " + mark + "\n";
        if (m_input < 0 || write(m_input, text.constData(), size_t(text.size())) != text.size())
            return false;
        return waitFor([&] { return printed().contains(mark); }) && !printed().contains("rror");
    }

    QByteArray printed() const
    {
        QFile output(m_output);
        return output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
    }

private:
    static bool waitFor(const std::function<bool()>& condition)
    {
        for (int waited = 0; !condition(); waited += 5) {
            if (waited >= 10'000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    QString m_output;
    pid_t m_pid = 0;
    int m_input = -1;
    int m_runs = 0;
};

} // namespace quorvel::test
