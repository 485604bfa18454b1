// The small tables beside the messages: ratchet sessions, the franking
// material of received messages, the call log, stories and the story
// deletions still owed to peers.
#include "app/data/message_store.h"

#include "app/data/db/db_thread.h"
#include "app/data/message_store_internal.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Reads and writes the side tables of the message store. The methods copy the shared connection
// and their arguments into a job, run it on the database thread and await it there; without a
// database they return at once with an empty result or -1. The frank jobs turn database errors
// into DbProblems, handed to report() once the job is back, or drop them, while the session, call
// log and story jobs have no catch of their own. Loaders of whole tables go through rawRows, which
// gives one JSON object per row, and the short story statements share runWrite.
constexpr std::array<QStringView, 8> kCallLogColumns
    = { u"id", u"peer", u"video", u"incoming", u"reason", u"connected", u"ts", u"duration" };
// Serves both directions: loadStories looks result columns up by these names, and insertStory
// binds its values in this order. Reordering or adding an entry means changing the column list and
// the placeholders of the INSERT in the same way, or values land in the wrong columns.
constexpr std::array<QStringView, 14> kStoryColumns = { u"id", u"author", u"mine", u"kind", u"body", u"blob_id",
    u"blob_key", u"content_type", u"ts", u"expires", u"viewed", u"viewers", u"reactions", u"repliers" };
constexpr std::array<QStringView, 3> kPendingDelColumns = { u"story_id", u"peer", u"until" };

// A raw row as the models read it: each named column, null for NULL.
template <size_t N> std::vector<Json> rawRows(const DbRows& rows, const std::array<QStringView, N>& columns)
{
    // Cells are found by name, not position, so a SELECT may list its columns in another order. A
    // name that the result lacks does not fail: it yields null, just as a stored NULL does, and a
    // misspelt column therefore shows up only as missing data.
    std::vector<Json> out;
    out.reserve(rows.size());
    for (const DbRow& row : rows) {
        Json item = Json::object();
        for (const QStringView column : columns) {
            const DbValue* value = row.find(column);
            item[column.toString().toStdString()] = value ? jsonOf(*value) : Json();
        }
        out.push_back(std::move(item));
    }
    return out;
}

// A caller's value bound as a column value: booleans as 1/0, objects and
// lists as their JSON text.
DbValue dbValueOf(const Json& value)
{
    // Gives text, numbers or null, and never a blob. The JSON text made from an object or list is
    // not marked as such: {"a":1} is stored as a plain string, and jsonOf does not parse it on the
    // way back, so the reader has to.
    switch (value.type()) {
    case Json::value_t::boolean:
        return qint64(value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return value.get<qint64>();
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return qstr(value.get<std::string>());
    case Json::value_t::object:
    case Json::value_t::array:
        return qstr(value.dump());
    // JSON null lands here and becomes an empty DbValue, which insertStory tests for as
    // std::monostate.
    default:
        return {};
    }
}

} // namespace

// Tries the alternatives of the variant in turn; what matches none of them, such as NULL, becomes
// JSON null. Booleans were stored as integers and stay 1 or 0 here.
Json jsonOf(const DbValue& value)
{
    if (const auto* number = std::get_if<qint64>(&value))
        return *number;
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    // JSON strings hold text, not raw bytes, so a blob leaves as Base64. The result carries no
    // sign of that: the reader must know which columns are blobs.
    if (const auto* blob = std::get_if<QByteArray>(&value))
        return blob->toBase64().toStdString();
    return nullptr;
}

// ---- database-thread steps --------------------------------------------------

void pruneFranksOn(DbConnection& db, DbProblems& problems, const std::optional<QString>& conversationId)
{
    // A frank lives only while its message exists exactly as received.
    try {
        // Both statements keep a frank under the same condition, so a change to one belongs in the
        // other. A frank whose message has body 'hi' and all three flags 0 stays; once edited is
        // 1, the inner SELECT finds nothing and the frank goes. A NULL body counts like an empty
        // one, since NULL <> '' is not true in SQL.
        if (conversationId) {
            db.run("DELETE FROM franks WHERE contact_id = ? AND NOT EXISTS (SELECT 1 FROM messages m "
                   "WHERE m.contact_id = franks.contact_id AND m.wire_id = franks.wire AND m.deleted = 0 "
                   "AND m.edited = 0 AND m.view_once = 0 AND m.body <> '')",
                { *conversationId });
        } else {
            db.run("DELETE FROM franks WHERE NOT EXISTS (SELECT 1 FROM messages m "
                   "WHERE m.contact_id = franks.contact_id AND m.wire_id = franks.wire AND m.deleted = 0 "
                   "AND m.edited = 0 AND m.view_once = 0 AND m.body <> '')");
        }
    } catch (const std::exception& error) {
        // The error is recorded rather than thrown, so a job can go on after a failed pruning, as
        // franksByWire does.
        problems.push_back({ u"prune_franks"_s, problemText(error) });
    }
}

void dropFrankOn(DbConnection& db, const QString& conversationId, const QString& messageId)
{
    // Franks are keyed by wire id, while the caller has the local message id, so the subquery
    // translates through the messages row. That row must still exist: after its deletion the
    // subquery is empty and no frank is dropped.
    try {
        db.run("DELETE FROM franks WHERE contact_id = ? AND wire IN "
               "(SELECT wire_id FROM messages WHERE contact_id = ? AND id = ?)",
            { conversationId, conversationId, messageId });
    } catch (const std::exception&) {
        // A frank left behind is harmless: the report that reads it checks
        // the message again, and the next pruning may drop it.
    }
}

// ---- sessions -----------------------------------------------------------------

QCoro::Task<> MessageStore::saveSession(QString key, QString state)
{
    if (!m_db)
        co_return;
    // The job holds its own shared_ptr to the connection, so the connection outlives the job even
    // if the store lets go of m_db meanwhile. The same capture is used throughout the file.
    auto job = [db = m_db, key, state] {
        db->run("INSERT OR REPLACE INTO sessions (account_id, state) VALUES (?, ?)", { key, state });
    };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

QCoro::Task<std::optional<QString>> MessageStore::loadSession(QString key)
{
    if (!m_db)
        co_return std::nullopt;
    auto job = [db = m_db, key]() -> std::optional<QString> {
        const DbRows rows = db->run("SELECT state FROM sessions WHERE account_id = ? LIMIT 1", { key });
        // A missing row and a row with a NULL state look the same to the caller: both give
        // nullopt.
        return rows.empty() ? std::nullopt : rows.front().textAt(0);
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<> MessageStore::deleteSession(QString key)
{
    if (!m_db)
        co_return;
    auto job = [db = m_db, key] { db->run("DELETE FROM sessions WHERE account_id = ?", { key }); };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

// ---- franks ---------------------------------------------------------------------

QCoro::Task<> MessageStore::keepFrank(QString conversationId, QString senderId, QString wireId, Json material)
{
    if (!m_db)
        co_return;
    // The time is taken before the job is queued, so ts reflects when the frank was handed in, not
    // how long the database thread was busy.
    const qint64 now = Clock::instance().nowMs();
    auto job = [db = m_db, conversationId, senderId, wireId, data = qstr(material.dump()), now] {
        DbProblems problems;
        try {
            db->run("INSERT OR REPLACE INTO franks (wire, contact_id, sender, data, ts) VALUES (?, ?, ?, ?, ?)",
                { wireId, conversationId, senderId, data, now });
            // Trims one sender's franks within one conversation to the newest kMaxFranksPerSender.
            // Were the limit 3, rows with ts 10, 20, 30 and 40 would make the inner SELECT pick
            // 40, 30 and 20, and the row with 10 would go. Both the outer and the inner part name
            // conversation and sender; without them in both, franks of others would be deleted or
            // would use up the limit.
            db->run("DELETE FROM franks WHERE contact_id = ? AND sender = ? AND wire NOT IN "
                    "(SELECT wire FROM franks WHERE contact_id = ? AND sender = ? ORDER BY ts DESC LIMIT ?)",
                { conversationId, senderId, conversationId, senderId, qint64(kMaxFranksPerSender) });
        } catch (const std::exception& error) {
            problems.push_back({ u"keep_frank"_s, problemText(error) });
        }
        return problems;
    };
    auto task = databaseThread().run(std::move(job));
    const DbProblems problems = co_await std::move(task);
    report(problems);
}

QCoro::Task<QMap<QString, Json>> MessageStore::franksByWire(QString conversationId, QString senderId)
{
    if (!m_db)
        co_return QMap<QString, Json>();
    struct Found {
        QMap<QString, Json> franks;
        DbProblems problems;
    };
    auto job = [db = m_db, conversationId, senderId] {
        Found found;
        // Pruning shares the job with the read and comes first, so franks of messages since
        // deleted or edited are gone before the SELECT. If it fails, the problem is kept for
        // report() and the read still runs.
        pruneFranksOn(*db, found.problems);
        try {
            const DbRows rows = db->run(
                "SELECT wire, data FROM franks WHERE contact_id = ? AND sender = ?", { conversationId, senderId });
            for (const DbRow& row : rows) {
                const auto wire = row.textAt(0);
                const auto data = row.textAt(1);
                // A damaged row costs only itself: a NULL column here, or data that does not parse
                // to a JSON object below, is skipped and the other franks are still returned.
                if (!wire || !data)
                    continue;
                Json material = parseJson(*data);
                if (material.is_object())
                    found.franks.insert(*wire, std::move(material));
            }
        } catch (const std::exception&) {
            // A read that breaks off midway returns no franks instead of a partial map.
            found.franks.clear();
        }
        return found;
    };
    auto task = databaseThread().run(std::move(job));
    Found found = co_await std::move(task);
    report(found.problems);
    co_return std::move(found.franks);
}

QCoro::Task<> MessageStore::pruneFranks()
{
    if (!m_db)
        co_return;
    auto job = [db = m_db] {
        DbProblems problems;
        pruneFranksOn(*db, problems);
        return problems;
    };
    auto task = databaseThread().run(std::move(job));
    const DbProblems problems = co_await std::move(task);
    report(problems);
}

QCoro::Task<> MessageStore::_dropFrankOf(QString conversationId, QString messageId)
{
    if (!m_db)
        co_return;
    auto job = [db = m_db, conversationId, messageId] { dropFrankOn(*db, conversationId, messageId); };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

// ---- call log -----------------------------------------------------------------

QCoro::Task<qint64> MessageStore::insertCallLog(
    QString peer, bool video, bool incoming, QString reason, bool connected, qint64 ts, qint64 duration)
{
    if (!m_db)
        co_return -1;
    auto job = [db = m_db, peer, video, incoming, reason, connected, ts, duration] {
        const DbRows rows = db->run("INSERT INTO call_log (peer, video, incoming, reason, connected, ts, duration) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id",
            { peer, qint64(video), qint64(incoming), reason, qint64(connected), ts, duration });
        // RETURNING hands back the new id from the INSERT itself, without a second query. The
        // caller sees -1 when there is no database, no returned row or no integer in it.
        return rows.empty() ? qint64(-1) : rows.front().integerAt(0).value_or(-1);
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Json>> MessageStore::loadCallLog()
{
    if (!m_db)
        co_return std::vector<Json>();
    // The limit cuts only what is returned: with ts descending these are the newest kCallLogLimit
    // calls, and older rows remain in the table.
    auto job = [db = m_db] {
        return rawRows(db->run("SELECT id, peer, video, incoming, reason, connected, ts, duration FROM call_log "
                               "ORDER BY ts DESC LIMIT ?",
                           { qint64(kCallLogLimit) }),
            kCallLogColumns);
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<> MessageStore::deleteCallLogEntry(qint64 id)
{
    if (!m_db)
        co_return;
    auto job = [db = m_db, id] { db->run("DELETE FROM call_log WHERE id = ?", { id }); };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

QCoro::Task<> MessageStore::clearCallLog()
{
    if (!m_db)
        co_return;
    auto job = [db = m_db] { db->run("DELETE FROM call_log"); };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

// ---- stories ------------------------------------------------------------------

QCoro::Task<> MessageStore::insertStory(Json row)
{
    // Anything but a JSON object is dropped without an error, since the column lookup below needs
    // keys.
    if (!m_db || !row.is_object())
        co_return;
    // Every column is bound by position from the fixed list; the caller's
    // keys never reach the SQL text.
    DbParams params;
    params.reserve(kStoryColumns.size());
    for (const QStringView column : kStoryColumns) {
        const auto it = row.find(column.toString().toStdString());
        // A key the caller left out is bound as NULL, so the number of parameters stays equal to
        // the 14 placeholders.
        DbValue value = it == row.end() ? DbValue {} : dbValueOf(*it);
        // The flags have defaults; a NULL would break their NOT NULL rule.
        if (std::holds_alternative<std::monostate>(value) && (column == u"mine" || column == u"viewed"))
            value = qint64(0);
        params.push_back(std::move(value));
    }
    auto job = [db = m_db, params = std::move(params)] {
        // OR IGNORE leaves a story that is already stored untouched, so inserting it again does
        // not reset viewed, viewers or reactions. It also makes SQLite skip a row that breaks a
        // NOT NULL rule without raising an error, which is why the flags are filled in above.
        db->run("INSERT OR IGNORE INTO stories (id, author, mine, kind, body, blob_id, blob_key, content_type, ts, "
                "expires, viewed, viewers, reactions, repliers) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            params);
    };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

QCoro::Task<std::vector<Json>> MessageStore::loadStories()
{
    if (!m_db)
        co_return std::vector<Json>();
    auto job = [db = m_db] {
        // Oldest first, with no filter on expires: a story past its time is still returned until
        // purgeExpiredStories removes it.
        return rawRows(db->run("SELECT id, author, mine, kind, body, blob_id, blob_key, content_type, ts, expires, "
                               "viewed, viewers, reactions, repliers FROM stories ORDER BY ts ASC"),
            kStoryColumns);
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

namespace {

// Runs one story or pending-deletion statement; without a database nothing.
QCoro::Task<> runWrite(std::shared_ptr<DbConnection> db, const char* sql, DbParams params)
{
    // The statement text is captured as a bare pointer and read later on the database thread, so
    // sql must outlive the job. The callers pass string literals, which do; the c_str() of a local
    // string would not.
    if (!db)
        co_return;
    auto job = [db = std::move(db), sql, params = std::move(params)] { db->run(sql, params); };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

} // namespace

QCoro::Task<> MessageStore::markStoryViewed(QString storyId)
{
    // An id that matches no story changes no row and raises no error; the same holds for the other
    // updates and deletions by id below.
    return runWrite(m_db, "UPDATE stories SET viewed = 1 WHERE id = ?", { storyId });
}

QCoro::Task<> MessageStore::setStoryViewers(QString storyId, QString viewers)
{
    // The text replaces the whole column and is not merged with what is there, so the caller
    // passes the complete new value. Parameters follow the order of the question marks, hence the
    // id last.
    return runWrite(m_db, "UPDATE stories SET viewers = ? WHERE id = ?", { viewers, storyId });
}

QCoro::Task<> MessageStore::setStoryReactions(QString storyId, QString reactions)
{
    return runWrite(m_db, "UPDATE stories SET reactions = ? WHERE id = ?", { reactions, storyId });
}

QCoro::Task<> MessageStore::setStoryRepliers(QString storyId, QString repliers)
{
    return runWrite(m_db, "UPDATE stories SET repliers = ? WHERE id = ?", { repliers, storyId });
}

QCoro::Task<> MessageStore::expireStory(QString storyId, qint64 expires)
{
    // Only moves the expiry time; the row stays until a purge or deleteStory takes it.
    return runWrite(m_db, "UPDATE stories SET expires = ? WHERE id = ?", { expires, storyId });
}

QCoro::Task<> MessageStore::deleteStory(QString storyId)
{
    return runWrite(m_db, "DELETE FROM stories WHERE id = ?", { storyId });
}

QCoro::Task<> MessageStore::purgeExpiredStories(qint64 now)
{
    // The comparison is strict: with now at 1000, a story expiring at 999 goes and one expiring at
    // 1000 stays. The user's own stories (mine = 1) are never purged here, however old, and need
    // deleteStory.
    return runWrite(m_db, "DELETE FROM stories WHERE expires < ? AND mine = 0", { now });
}

// ---- pending story deletions ----------------------------------------------------

QCoro::Task<> MessageStore::addPendingStoryDel(QString storyId, QString peer, qint64 until)
{
    return runWrite(m_db, "INSERT OR REPLACE INTO story_pending_del (story_id, peer, until) VALUES (?, ?, ?)",
        { storyId, peer, until });
}

QCoro::Task<> MessageStore::removePendingStoryDel(QString storyId, QString peer)
{
    // Both columns are matched, so settling the deletion with one peer leaves the rows of the same
    // story for other peers.
    return runWrite(m_db, "DELETE FROM story_pending_del WHERE story_id = ? AND peer = ?", { storyId, peer });
}

QCoro::Task<std::vector<Json>> MessageStore::loadPendingStoryDel()
{
    if (!m_db)
        co_return std::vector<Json>();
    auto job = [db = m_db] {
        // Returns entries whose until has passed as well; a caller that wants only live ones runs
        // purgeStalePendingStoryDel first.
        return rawRows(db->run("SELECT story_id, peer, until FROM story_pending_del"), kPendingDelColumns);
    };
    auto task = databaseThread().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<> MessageStore::purgeStalePendingStoryDel(qint64 now)
{
    return runWrite(m_db, "DELETE FROM story_pending_del WHERE until < ?", { now });
}

} // namespace velkani
