#pragma once

// The message database of one account slot: one SQLite file encrypted in the
// SQLCipher 4 format at schema version 30, and the decoy database "store B"
// with the mirror that copies messages into it.
//
// A MessageStore lives on the main thread; its statements run on the
// database thread and every operation is awaited. Storage operations answer
// a neutral value (false, none, -1, empty) instead of throwing and report
// problems through `onProblem`; the exceptions are named where they apply.
//
// The operations are split by family over several .cpp files: opening and
// closing (message_store.cpp), the schema with its upgrades and healing
// (message_store_schema.cpp), store B (message_store_store_b.cpp) and health
// (message_store_health.cpp).

#include "app/data/db_connection.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velkani {

struct StoreOpening;

// A problem met on the database thread, handed to `onProblem` on the main
// thread once the job is done.
struct DbProblem {
    QString operation;
    QString detail;
};
using DbProblems = std::vector<DbProblem>;

class MessageStore {
public:
    static constexpr int kSchemaVersion = 30;

    using ProblemReporter = std::function<void(const QString& operation, const QString& detail)>;
    using MediaResolver = std::function<QString(const QString& storedPath)>;

    MessageStore();
    ~MessageStore();
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    // ---- opening and closing -------------------------------------------

    // Opens the current account slot's database with `key` (a database key
    // from the identity, or x'<64 hex digits>' for a raw key), then heals
    // its schema. Nothing happens when a database is open. A file with a
    // newer schema stays closed with futureVersion() and openError() set. An
    // unreadable file (wrong key, damage, failed upgrade) is set aside under
    // "<name>.aside.<ms>" with its companions and a fresh database created,
    // with reset() set; when it cannot be set aside it stays in place, the
    // store stays closed and the failure is reported. Throws only
    // StoreCipherUnavailable, AppSupportUnavailable and failures of opening
    // the fresh database.
    QCoro::Task<> open(QString key);
    // Closes the current database and opens the file at `path` without
    // healing, setting aside or retrying. A newer schema is refused as by
    // open(); other failures are thrown.
    QCoro::Task<> openAt(QString path, QString key);
    // Closes the database, if one is open.
    QCoro::Task<> close();
    // Empties every table (identity wipe); without a database nothing
    // happens. Failures are reported and the remaining tables still emptied.
    QCoro::Task<> clearAll();

    // The database file of account slot `slot`: "velkani_messages.db" for the
    // empty slot id, else "velkani_messages-<slot>.db".
    static QString databaseFileName(const QString& slot);

    // ---- store B ----------------------------------------------------------

    // "velkani_messages_b.db" in the application-support folder, made when
    // missing (a failure to make it is ignored).
    static QString storeBPath();
    // Creates store B with every table when it does not exist yet. True when
    // it created it; false for a key shorter than 32 characters, an existing
    // file, or any failure.
    static QCoro::Task<bool> ensureStoreB(QString key);
    // Opens store B as the mirror, unless decoy mode is on, the mirror is open
    // or store B does not exist. A failure leaves the mirror closed.
    QCoro::Task<> enableMirror(QString key);
    QCoro::Task<> disableMirror();

    // ---- health -----------------------------------------------------------

    // The first answer of "PRAGMA quick_check(1)" ("ok" for a sound file);
    // "unavailable" without a database, without an answer or on failure.
    QCoro::Task<QString> quickCheck();
    // The sizes of the file and its log, the free pages, page size, journal
    // mode and, with `checkpoint`, the outcome of a truncating checkpoint:
    // {"db", "wal", "shm", "freelist", "pageSize", "journal", "checkpointed",
    // "walAfter"}. An empty map without a database or path.
    QCoro::Task<Json> walHealth(bool checkpoint = false);
    // Compacts the database and checkpoints its log, so the file on disk
    // shrinks; false without a database or when the compaction fails.
    QCoro::Task<bool> vacuum();
    // Bytes of the database file and its "-wal", "-shm" and "-journal"
    // companions; 0 when no path is known. Works without an open database.
    QCoro::Task<qint64> databaseBytes();

    // ---- state ------------------------------------------------------------

    bool isOpen() const { return m_db != nullptr; }
    bool isMirrorOpen() const { return m_mirror != nullptr; }
    const std::optional<QString>& path() const { return m_path; }
    bool existed() const { return m_existed; }
    bool reset() const { return m_reset; }
    const std::optional<QString>& openError() const { return m_openError; }
    // Whether a legacy database file was moved into place. The legacy folder
    // is the application-support folder itself on this platform, so nothing
    // ever moves and this stays false.
    bool migrated() const { return m_migrated; }
    const std::optional<int>& futureVersion() const { return m_futureVersion; }

    void setOnProblem(ProblemReporter reporter) { m_onProblem = std::move(reporter); }
    void setMediaResolver(MediaResolver resolver) { m_mediaResolver = std::move(resolver); }
    const MediaResolver& mediaResolver() const { return m_mediaResolver; }
    // Conversation ids whose messages the mirror copies into store B.
    QSet<QString>& decoyVisible() { return m_decoyVisible; }
    bool decoyActive() const { return m_decoyActive; }
    void setDecoyActive(bool active) { m_decoyActive = active; }

    // Reports a write dropped for want of a database: the first call of the
    // store's lifetime calls onProblem with `operation` and "db_not_open —
    // write dropped"; later calls do nothing.
    void _reportSkip(const QString& operation);

    // ---- schema (database thread) -------------------------------------------

    // Creates every table and index of schema `version` (30) in a new file.
    static void _onCreate(DbConnection& db, int version);
    // Brings a file of `oldVersion` (1 to 29) to schema 30; a failing
    // statement throws, failures inside the backfills are only reported.
    static void _onUpgrade(DbConnection& db, int oldVersion, int newVersion, DbProblems& problems);
    // Fills sent_ts from ts (with `rows`) and ensures the sent-time and album
    // indexes.
    static void _v26Backfill(DbConnection& db, bool rows, DbProblems& problems);
    // Marks receipt times of older messages as never recorded (0).
    static void _v27Backfill(DbConnection& db, DbProblems& problems);
    // Folds conversations that share one non-empty account id into the one
    // with the most messages (then the newest, then the smallest id), then
    // ensures the unique account index.
    static void _ensureContactAccountUnique(DbConnection& db, DbProblems& problems);
    // Moves every message of conversation `from` into `into` (dropping those
    // whose wire id `into` already holds) and deletes `from`; the number of
    // messages moved. Throws on failure.
    static qint64 _foldContactRows(DbConnection& db, const QString& from, const QString& into);
    // Adds columns a file lacks although its version says otherwise, and the
    // tables older files never got. Never throws.
    static void _healSchema(DbConnection& db, DbProblems& problems);

private:
    // Applies an opening's outcome, hands its problems to onProblem and
    // rethrows its failure, if any.
    void apply(StoreOpening outcome);
    void report(const DbProblems& problems);
    // Closes `db` on the database thread, after the jobs already posted.
    static QCoro::Task<> release(std::shared_ptr<DbConnection> db);

    std::shared_ptr<DbConnection> m_db;
    MediaResolver m_mediaResolver;
    std::optional<QString> m_path;
    bool m_existed = false;
    bool m_reset = false;
    std::optional<QString> m_openError;
    bool m_migrated = false;
    QSet<QString> m_decoyVisible;
    bool m_decoyActive = false;
    std::shared_ptr<DbConnection> m_mirror;
    std::optional<int> m_futureVersion;
    ProblemReporter m_onProblem;
    bool m_skipReported = false;
};

} // namespace velkani
