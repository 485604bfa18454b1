// What history transport and upgrades need of the store: the marks that keep
// deleted history from coming back through device sync, the merge of a
// decoded backup, and the migrations of data that older versions kept.
#include "app/data/message_store.h"

#include "app/data/db/db_thread.h"
#include "app/data/message_row.h"
#include "app/data/message_store_internal.h"
#include "app/util/clock.h"

#include <QHash>

#include <algorithm>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Keeps the deletion marks that device sync consults, merges a backup into the existing tables and
// moves older data into its present form. Deleting a message leaves its wire id in sync_tombs, and
// clearing a conversation leaves a key and time in sync_cleared; syncTombstones reads both back as
// one SyncMarks. The marks are derived from rows that are about to vanish, so they have to be
// written before the deletion. Work runs as jobs on the database thread, and steps that collect
// DbProblems pass them to report() afterwards.
const QString kLegacySavedFocusId = u"f:legacy-saved"_s;
const QString kLegacySavedName = u"Saved"_s;
// The "saving denied" permission bit of a message.
constexpr qint64 kPermNoSave = 1;

// "UPDATE messages SET perms = perms | ? WHERE wire_id IN (?, …)" with one
// placeholder per id; the text holds placeholders only, never values.
std::string noSaveSql(qsizetype ids)
{
    // For three ids the text ends in "IN (?,?,?)". The first placeholder is the permission bit, so
    // the caller binds that before the ids.
    std::string sql = "UPDATE messages SET perms = perms | ? WHERE wire_id IN (";
    for (qsizetype i = 0; i < ids; ++i)
        sql += i == 0 ? "?" : ",?";
    sql += ')';
    return sql;
}

} // namespace

// ---- database-thread steps ----------------------------------------------------

void tombstoneOn(DbConnection& db, const QString& conversationId, const QString& messageId, DbProblems& problems)
{
    try {
        // The mark needs the wire id, which is looked up from the local id in the messages row.
        // Once that row is deleted, the lookup is empty and no mark is written.
        const DbRows rows = db.run(
            "SELECT wire_id FROM messages WHERE contact_id = ? AND id = ? LIMIT 1", { conversationId, messageId });
        if (rows.empty())
            return;
        const auto wire = rows.front().textAt(0);
        // A message without a wire id has nothing a sync could recognise it by, so it gets no
        // mark.
        if (!wire || wire->isEmpty())
            return;
        db.run("INSERT OR REPLACE INTO sync_tombs (wire, at) VALUES (?, ?)", { *wire, Clock::instance().nowMs() });
    } catch (const std::exception& error) {
        problems.push_back({ u"sync_tomb"_s, problemText(error) });
    }
}

void noteClearedOn(DbConnection& db, const QString& conversationId, DbProblems& problems)
{
    try {
        // For a direct conversation the key comes from the contact's account id, so the contact
        // row must still be there. A group needs no row, because its key is its own id.
        const DbRows rows = db.run("SELECT account_id FROM contacts WHERE id = ? LIMIT 1", { conversationId });
        const std::optional<QString> accountId = rows.empty() ? std::nullopt : rows.front().textAt(0);
        const auto key = MessageStore::syncKeyFor(conversationId, accountId);
        if (!key)
            return;
        db.run("INSERT OR REPLACE INTO sync_cleared (k, at) VALUES (?, ?)", { *key, Clock::instance().nowMs() });
    } catch (const std::exception& error) {
        problems.push_back({ u"sync_cleared"_s, problemText(error) });
    }
}

// ---- sync marks -----------------------------------------------------------------

std::optional<QString> MessageStore::syncKeyFor(const QString& conversationId, const std::optional<QString>& accountId)
{
    // A group "g:7" keeps its id as key. A direct conversation with account X gives "a:X" whatever
    // its local contact id is. A conversation that is neither a group nor tied to an account has
    // no key, and clearing it leaves no mark.
    if (conversationId.startsWith(u"g:"))
        return conversationId;
    if (accountId && !accountId->isEmpty())
        return u"a:"_s + *accountId;
    return std::nullopt;
}

QCoro::Task<> MessageStore::_tombstone(QString conversationId, QString messageId)
{
    if (!m_db)
        co_return;
    auto job = [db = m_db, conversationId, messageId] {
        DbProblems problems;
        tombstoneOn(*db, conversationId, messageId, problems);
        return problems;
    };
    auto task = databaseThread().run(std::move(job));
    const DbProblems problems = co_await std::move(task);
    report(problems);
}

QCoro::Task<> MessageStore::_noteCleared(QString conversationId)
{
    if (!m_db)
        co_return;
    auto job = [db = m_db, conversationId] {
        DbProblems problems;
        noteClearedOn(*db, conversationId, problems);
        return problems;
    };
    auto task = databaseThread().run(std::move(job));
    const DbProblems problems = co_await std::move(task);
    report(problems);
}

QCoro::Task<MessageStore::SyncMarks> MessageStore::syncTombstones()
{
    if (!m_db)
        co_return SyncMarks();
    struct Read {
        SyncMarks marks;
        DbProblems problems;
    };
    auto job = [db = m_db] {
        Read read;
        try {
            for (const DbRow& row : db->run("SELECT wire FROM sync_tombs")) {
                if (auto wire = row.textAt(0))
                    read.marks.tombs.insert(*wire);
            }
            for (const DbRow& row : db->run("SELECT k, at FROM sync_cleared")) {
                const auto key = row.textAt(0);
                // A mark without a readable time is kept with time 0 instead of being dropped.
                if (key)
                    read.marks.cleared.insert(*key, row.integerAt(1).value_or(0));
            }
        } catch (const std::exception& error) {
            // Tombs may already be filled when the second query fails. Both sets are emptied so
            // that the caller never works with half of the marks; an empty result can thus mean a
            // failed read, which only the reported problem tells apart.
            read.marks = SyncMarks();
            read.problems.push_back({ u"sync_tombs_read"_s, problemText(error) });
        }
        return read;
    };
    auto task = databaseThread().run(std::move(job));
    Read read = co_await std::move(task);
    report(read.problems);
    co_return std::move(read.marks);
}

// ---- backup restore ---------------------------------------------------------------

namespace {

// The whole-row inserts of the row codec, turned into inserts that leave an
// existing row exactly as it is.
std::string insertOrIgnore(const std::string& insertOrReplace)
{
    static constexpr std::string_view kReplace = "INSERT OR REPLACE";
    // Cuts off the first 17 characters unchecked, so the input must begin with exactly "INSERT OR
    // REPLACE"; "INSERT OR REPLACE INTO t" becomes "INSERT OR IGNORE INTO t".
    return "INSERT OR IGNORE" + insertOrReplace.substr(kReplace.size());
}

struct RestoreContact {
    QString id;
    std::optional<QString> accountId;
    // Time of the newest backup message of this contact, 0 if it has none; used to raise sort_ts
    // when the contact is merged into another row.
    qint64 newest = 0;
    DbParams row;
};

} // namespace

QCoro::Task<> MessageStore::restoreBackup(QList<Contact> contacts, QMap<QString, QList<Message>> messages)
{
    if (!m_db)
        co_return;
    // Contact rows are encoded here; messages on the database thread, once
    // their target conversation is known. All is written in one transaction.
    std::vector<RestoreContact> restoredContacts;
    for (const Contact& contact : contacts) {
        qint64 newest = 0;
        for (const Message& message : messages.value(contact.id()))
            newest = std::max(newest, message.t());
        restoredContacts.push_back({ contact.id(), contact.accountId(), newest, _contactRow(contact, 0, newest) });
    }
    auto job = [db = m_db, restoredContacts = std::move(restoredContacts), messages = std::move(messages)] {
        static const std::string contactSql = insertOrIgnore(contactInsertSql());
        static const std::string messageSql = insertOrIgnore(messageInsertSql());
        // One transaction holds contacts and messages together, so a failure partway does not
        // leave contacts without their messages.
        db->transaction([&] {
            // A backup conversation whose account already has a row under
            // another id goes into that row.
            QHash<QString, QString> existingIdOf;
            for (const RestoreContact& contact : restoredContacts) {
                if (contact.accountId && !contact.accountId->isEmpty()) {
                    // Rows inserted earlier in this loop are visible here too, so two backup
                    // contacts sharing an account also end up in one row. Contacts without an
                    // account id skip the test and are matched by id alone.
                    const DbRows rows = db->run("SELECT id FROM contacts WHERE account_id = ? AND id <> ? LIMIT 1",
                        { *contact.accountId, contact.id });
                    if (!rows.empty()) {
                        const QString existing = rows.front().textAt(0).value_or(QString());
                        existingIdOf.insert(contact.id, existing);
                        // MAX moves the conversation forward but never back: with sort_ts 100 and
                        // newest 250 it becomes 250, with newest 50 it stays 100.
                        db->run(
                            "UPDATE contacts SET sort_ts = MAX(sort_ts, ?) WHERE id = ?", { contact.newest, existing });
                        // The backup's own contact row is not inserted, or the account would have
                        // two conversations.
                        continue;
                    }
                }
                db->run(contactSql, contact.row);
            }
            for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
                // If backup contact "x" was merged into "y", its messages are written under "y";
                // an id without an entry maps to itself. This is why the contact loop has to
                // finish first.
                const QString target = existingIdOf.value(it.key(), it.key());
                for (const Message& message : it.value())
                    db->run(messageSql, _messageRow(target, message));
            }
        });
    };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

// ---- legacy migrations ------------------------------------------------------------

QCoro::Task<> MessageStore::migrateLegacySavedToFocus()
{
    if (!m_db)
        co_return;
    auto job = [db = m_db] {
        DbProblems problems;
        // One autocommitted statement at a time: an interrupted run leaves a
        // state that the next opening's run picks up and finishes.
        try {
            const QString saved = Contact::kSavedSelfId;
            // The old contact row is what triggers the migration. Where there is none, the method
            // returns without touching any message.
            if (db->run("SELECT 1 FROM contacts WHERE id = ? LIMIT 1", { saved }).empty())
                return problems;
            if (!db->run("SELECT 1 FROM contacts WHERE id = ? LIMIT 1", { kLegacySavedFocusId }).empty()) {
                // Both contacts exist, so a rename would collide with the id already taken; the
                // messages are moved over instead. They go first and the old row last: if the run
                // stops in between, that row is still there and the next run repeats the move
                // without harm.
                db->run("UPDATE messages SET contact_id = ? WHERE contact_id = ?", { kLegacySavedFocusId, saved });
                db->run("DELETE FROM contacts WHERE id = ?", { saved });
            } else {
                // Renaming the row in place keeps its remaining columns, which a new contact row
                // would lose.
                db->run("UPDATE contacts SET id = ?, nickname = ? WHERE id = ?",
                    { kLegacySavedFocusId, kLegacySavedName, saved });
                db->run("UPDATE messages SET contact_id = ? WHERE contact_id = ?", { kLegacySavedFocusId, saved });
            }
        } catch (const std::exception& error) {
            problems.push_back({ u"migrateLegacySavedToFocus"_s, problemText(error) });
        }
        return problems;
    };
    auto task = databaseThread().run(std::move(job));
    const DbProblems problems = co_await std::move(task);
    report(problems);
}

QCoro::Task<qint64> MessageStore::migrateNoSaveWires(QStringList wireIds)
{
    if (!m_db || wireIds.isEmpty())
        co_return 0;
    auto job = [db = m_db, wireIds] {
        qint64 changed = 0;
        // SQLite limits the bound parameters of one statement, so the ids go in slices. With a
        // batch of 4, ten ids would run as 4, 4 and 2. The slices share no transaction, yet a
        // repeat after a failure does no harm, since OR-ing in a bit that is set changes nothing:
        // 4 | 1 is 5, and 5 | 1 is still 5.
        for (qsizetype start = 0; start < wireIds.size(); start += kNoSaveBatch) {
            const qsizetype count = std::min<qsizetype>(kNoSaveBatch, wireIds.size() - start);
            DbParams params { kPermNoSave };
            params.reserve(static_cast<size_t>(count) + 1);
            for (qsizetype i = start; i < start + count; ++i)
                params.emplace_back(wireIds.at(i));
            db->run(noSaveSql(count), params);
            changed += db->changes();
        }
        return changed;
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<QList<MessageStore::MediaFileRef>> MessageStore::mediaFilesIn(QString folder)
{
    // An empty folder would give the prefix "/", which matches every absolute path.
    if (!m_db || folder.isEmpty())
        co_return {};
    const QString prefix = folder + u'/';
    // A prefix test rather than LIKE: folder names may hold "_" and "%".
    auto task = onDatabase(m_db, [prefix](DbConnection& db) {
        // The prefix is bound twice, once for its length and once for the comparison. Its trailing
        // slash keeps folder "a" from matching files in "ab".
        return db.run("SELECT contact_id, id, media_kind, media_path, media_key FROM messages "
                      "WHERE substr(media_path, 1, length(?)) = ? ORDER BY ts, id",
            { prefix, prefix });
    });
    const DbRows rows = co_await std::move(task);
    QList<MediaFileRef> refs;
    for (const DbRow& row : rows) {
        const QString path = row.textAt(3).value_or(QString());
        const QString name = path.mid(prefix.size());
        // Rows also come from restores and device sync: only a file of the
        // folder itself is ever handed out, to be read and deleted.
        if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
            continue;
        // Forces the stored number into the range of MediaKind before the cast: NULL or -3 becomes
        // 0, and anything above the last kind becomes expression.
        const qint64 kind
            = std::clamp<qint64>(row.integerAt(2).value_or(0), 0, static_cast<qint64>(MediaKind::expression));
        refs.append(MediaFileRef { row.textAt(0).value_or(QString()), row.textAt(1).value_or(QString()),
            static_cast<MediaKind>(kind), path, row.textAt(4) });
    }
    co_return refs;
}

} // namespace velkani
