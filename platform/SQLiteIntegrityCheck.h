#pragma once

#include "Dispatch.h"

#include <memory>

#include <QString>

namespace quorvel {

// SQLite's integrity check of a database file, run on a connection of its own on the global dispatch queue of
// quality of service userInitiated while the caller goes on with other work. The connection reads the file
// only, runs nothing its schema holds and is closed before the check ends; SQLite may leave its log and the
// log's index beside the file. The file must not change until the check has ended: check a copy that nothing
// else uses. Made, asked and destroyed on one thread (any); the check itself runs on a thread of the pool.
class SQLiteIntegrityCheck {
public:
    // Starts checking the file.
    explicit SQLiteIntegrityCheck(QString path);
    SQLiteIntegrityCheck(const SQLiteIntegrityCheck&) = delete;
    SQLiteIntegrityCheck& operator=(const SQLiteIntegrityCheck&) = delete;
    // Waits for the check to end.
    ~SQLiteIntegrityCheck();

    // Whether the check has ended; never waits.
    bool isFinished();
    // Waits for the check to end and gives SQLite's first finding, "ok" for a sound file. Throws the SQLiteError
    // that kept SQLite from checking (a file that is not a database).
    QString finding();

private:
    struct Outcome;
    std::shared_ptr<Outcome> m_outcome;
    DispatchGroup m_group;
};

} // namespace quorvel
