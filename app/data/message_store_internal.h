#pragma once

// Shared by the .cpp files of MessageStore; not for other users.

#include "app/data/db/db_thread.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/db/idle_page_cache.h"
#include "app/data/message_store.h"

#include <exception>
#include <memory>

namespace velkani {

// The database file itself and its companions, as suffixes of its path.
inline constexpr QStringView kDbFileSuffixes[] = { u"", u"-wal", u"-shm", u"-journal" };

// A column value as the models read it in raw rows: numbers and text as
// they are, a BLOB as standard base64 text, NULL as null.
Json jsonOf(const DbValue& value);

// The schema steps of every opening of a message database: create at
// version 30, upgrade older files, refuse newer ones. Problems of the
// upgrade's backfills go to `problems`, which must outlive the opening.
SchemaSteps storeSchemaSteps(DbProblems& problems);

// The text a step's problem carries for a failure.
inline QString problemText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// A copy of `text` in memory of the calling thread's own. Text the main
// thread keeps from a row the database thread read is copied: sharing the
// row's buffer would pin it in the database thread's allocator arena
// between the row's freed parts, where none of that memory can go back to
// the system while the text lives.
inline QString keptText(const QString& text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

// ---- Franks and sync marks on the database thread -------------------------
// Steps that the message and contact changes run inside their own jobs. None
// of them throws; each reports its failure under its own name.

// Drops the franks whose message is gone or no longer exactly as received
// ("prune_franks"); with `conversationId`, only that conversation's franks,
// through the frank table's key.
void pruneFranksOn(DbConnection& db, DbProblems& problems, const std::optional<QString>& conversationId = {});
// Drops the frank of one message; errors are swallowed.
void dropFrankOn(DbConnection& db, const QString& conversationId, const QString& messageId);
// Records the wire id of a message before it is deleted ("sync_tomb").
void tombstoneOn(DbConnection& db, const QString& conversationId, const QString& messageId, DbProblems& problems);
// Records the sync key of a conversation before it is cleared or deleted
// ("sync_cleared").
void noteClearedOn(DbConnection& db, const QString& conversationId, DbProblems& problems);

// ---- Message and contact operations on the database thread ----------------

// Runs fn(DbConnection&) on the database thread; its result or exception
// reaches the awaiter. Await the returned task as a named local. The
// connection's page cache goes once the thread is idle after it.
template <typename Fn> auto onDatabase(std::shared_ptr<DbConnection> db, Fn fn)
{
    PageCacheUse::queued();
    auto job = [db = std::move(db), fn = std::move(fn)]() mutable {
        const PageCacheUse use(db);
        return fn(*db);
    };
    return databaseThread().run(std::move(job));
}

// What a job of several steps leaves: the problems its sync-mark and frank
// steps reported, and the failure of its own statements, if any.
struct StepOutcome {
    DbProblems problems;
    std::exception_ptr failure;
};

// Runs fn(DbConnection&, DbProblems&) so that the problems of the steps done
// survive a failure of a later statement.
template <typename Fn> auto stepsOnDatabase(std::shared_ptr<DbConnection> db, Fn fn)
{
    auto steps = [fn = std::move(fn)](DbConnection& connection) mutable {
        StepOutcome out;
        try {
            fn(connection, out.problems);
        } catch (...) {
            out.failure = std::current_exception();
        }
        return out;
    };
    return onDatabase(std::move(db), std::move(steps));
}

// The statement and values that keep (replace) a taken relay item, stamped now.
const char* inboundTakeInsertSql();
DbParams inboundTakeRow(const InboundTake& take);

// Deletes a group's row and its member rows.
void deleteGroupOn(DbConnection& db, const QString& groupId);

} // namespace velkani
