// The schema of the message database: the create step, the upgrade ladder
// from every older version, and the heal step run after each opening.
#include "app/data/message_store.h"
#include "app/data/message_store_internal.h"

#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Column lists shared by the create step, the ladder and the heal step, so a
// table made by any of them has the same definition.
constexpr char kContactsColumns[]
    = "(id TEXT PRIMARY KEY, nickname TEXT NOT NULL, handle TEXT NOT NULL, online INTEGER NOT NULL DEFAULT 0, "
      "account_id TEXT, unread INTEGER NOT NULL DEFAULT 0, sort_ts INTEGER NOT NULL DEFAULT 0)";
// Message ids need to be unique only within one contact, because the primary key is the pair
// (contact_id, id). Moving rows from one contact to another can therefore collide, which
// _foldContactRows deals with. The columns sent_ts, delivered_ts, read_ts and seen_ts allow NULL,
// and the backfills use NULL to find the rows they still have to fill.
constexpr char kMessagesColumns[]
    = "(id TEXT NOT NULL, contact_id TEXT NOT NULL, body TEXT NOT NULL, mine INTEGER NOT NULL, ts INTEGER NOT NULL, "
      "view_once INTEGER NOT NULL DEFAULT 0, viewed INTEGER NOT NULL DEFAULT 0, status INTEGER NOT NULL DEFAULT 3, "
      "wire_id TEXT, sender_id TEXT, read_receipt_sent INTEGER NOT NULL DEFAULT 0, server_id TEXT, reply_text TEXT, "
      "reply_wire TEXT, forwarded INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0, "
      "edited INTEGER NOT NULL DEFAULT 0, reaction TEXT, media_kind INTEGER NOT NULL DEFAULT 0, blob_id TEXT, "
      "content_type TEXT, media_name TEXT, media_size INTEGER, media_path TEXT, media_key TEXT, "
      "expires_at INTEGER NOT NULL DEFAULT 0, system INTEGER NOT NULL DEFAULT 0, read_by TEXT, reactions_by TEXT, "
      "perms INTEGER NOT NULL DEFAULT 0, media_gone INTEGER NOT NULL DEFAULT 0, labels TEXT, preview TEXT, "
      "echo_pn TEXT, parent_wire TEXT, filed_from_label TEXT, filed_from_account TEXT, filed_from_chat TEXT, "
      "ref_wire TEXT, delivered_by TEXT, sent_ts INTEGER, album_id TEXT, album_idx INTEGER, album_n INTEGER, "
      "delivered_ts INTEGER, read_ts INTEGER, seen_ts INTEGER, PRIMARY KEY (contact_id, id))";
constexpr char kSessionsColumns[] = "(account_id TEXT PRIMARY KEY, state TEXT NOT NULL)";
constexpr char kCallLogColumns[]
    = "(id INTEGER PRIMARY KEY AUTOINCREMENT, peer TEXT NOT NULL, video INTEGER NOT NULL DEFAULT 0, "
      "incoming INTEGER NOT NULL DEFAULT 0, reason TEXT NOT NULL, connected INTEGER NOT NULL DEFAULT 0, "
      "ts INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT 0)";
// The stories table as version 9 made it, without its closing parenthesis;
// later versions add two columns.
constexpr char kStoriesV9Columns[]
    = "(id TEXT PRIMARY KEY, author TEXT NOT NULL, mine INTEGER NOT NULL DEFAULT 0, kind TEXT NOT NULL, "
      "body TEXT, blob_id TEXT, blob_key TEXT, content_type TEXT, ts INTEGER NOT NULL, expires INTEGER NOT NULL, "
      "viewed INTEGER NOT NULL DEFAULT 0, viewers TEXT";
// Joined at program start, not at compile time, so nothing that runs during static initialisation
// may create tables from it. The two added columns are the ones that rungs 12 and 21 give to older
// files.
const std::string kStoriesColumns = std::string(kStoriesV9Columns) + ", reactions TEXT, repliers TEXT)";
constexpr char kStoryPendingDelColumns[]
    = "(story_id TEXT NOT NULL, peer TEXT NOT NULL, until INTEGER NOT NULL, PRIMARY KEY (story_id, peer))";
constexpr char kGroupsColumns[]
    = "(gid TEXT PRIMARY KEY, name TEXT NOT NULL, epoch INTEGER NOT NULL DEFAULT 0, created_by TEXT NOT NULL, "
      "description TEXT, avatar_path TEXT, ended INTEGER NOT NULL DEFAULT 0, pins TEXT, "
      "flags INTEGER NOT NULL DEFAULT 0, echo TEXT)";
// The groups table as version 13 made it.
constexpr char kGroupsV13Columns[]
    = "(gid TEXT PRIMARY KEY, name TEXT NOT NULL, epoch INTEGER NOT NULL DEFAULT 0, created_by TEXT NOT NULL)";
constexpr char kGroupMembersColumns[]
    = "(gid TEXT NOT NULL, account_id TEXT NOT NULL, is_admin INTEGER NOT NULL DEFAULT 0, "
      "PRIMARY KEY (gid, account_id))";
constexpr char kFranksColumns[]
    = "(wire TEXT NOT NULL, contact_id TEXT NOT NULL, sender TEXT NOT NULL, data TEXT NOT NULL, ts INTEGER NOT NULL, "
      "PRIMARY KEY (contact_id, wire))";
constexpr char kSyncTombsColumns[] = "(wire TEXT PRIMARY KEY, at INTEGER NOT NULL)";
constexpr char kSyncClearedColumns[] = "(k TEXT PRIMARY KEY, at INTEGER NOT NULL)";
// Relay items taken in, and the failed decryptions of items not yet taken.
constexpr char kInboundTakenColumns[] = "(relay_id TEXT PRIMARY KEY, sender TEXT NOT NULL, wire TEXT, pending TEXT, "
                                        "at INTEGER NOT NULL)";
constexpr char kInboundFailuresColumns[] = "(relay_id TEXT PRIMARY KEY, n INTEGER NOT NULL, at INTEGER NOT NULL)";

// A partial unique index: two contacts cannot share a non-empty account id, while any number of
// them may have NULL or an empty one. The condition must match the filter in
// _ensureContactAccountUnique, which clears the duplicates before this index is built.
constexpr char kIdxContactsAccount[]
    = "idx_contacts_account ON contacts (account_id) WHERE account_id IS NOT NULL AND account_id <> ''";
constexpr char kIdxMessagesContact[] = "idx_messages_contact ON messages (contact_id, ts)";
constexpr char kIdxMessagesWire[] = "idx_messages_wire ON messages (wire_id)";
constexpr char kIdxMessagesContactSent[] = "idx_messages_contact_sent ON messages (contact_id, sent_ts)";
constexpr char kIdxMessagesAlbum[] = "idx_messages_album ON messages (album_id)";

// The create step uses fail, since it expects an empty database and an existing table there is an
// error. The ladder and the heal step use skip, because they may meet tables and indexes that are
// already present.
enum class Exists { fail, skip };

// Name and columns are spliced into the SQL unescaped, so pass only constants from this file. The
// column text must bring its own parentheses.
std::string createTable(const char* name, std::string_view columns, Exists exists)
{
    return std::string(exists == Exists::skip ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ") + name + ' '
        + std::string(columns);
}

// The definition begins with the index name, so "IF NOT EXISTS " can go directly in front of it.
// SQLite then compares only the name: changing a definition under the same name leaves an existing
// index as it was.
std::string createIndex(const char* definition, Exists exists, bool unique = false)
{
    return std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ")
        + (exists == Exists::skip ? "IF NOT EXISTS " : "") + definition;
}

// SQLite has no "IF NOT EXISTS" for columns, so this statement fails when the column is already
// there. A NOT NULL column also needs a non-null default, or SQLite refuses to add it.
std::string addColumn(const char* table, const char* definition)
{
    return std::string("ALTER TABLE ") + table + " ADD COLUMN " + definition;
}

QString failureText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// One step of the upgrade ladder: its statements, then an optional data step
// whose failures are reported rather than thrown.
struct Rung {
    // The version a file reaches through this rung. Files already at or above it skip the rung.
    int version;
    std::vector<std::string> statements;
    // Runs after the statements, so it can rely on the columns they add.
    void (*then)(DbConnection&, DbProblems&) = nullptr;
};

// Rungs must stay in ascending order, and each must keep the form it had at its version. A file at
// version 12, for example, first gets groups with the four columns of version 13, then rungs 15,
// 19 and 20 add the others. If rung 13 used the full kGroupsColumns, the first ADD COLUMN of rung
// 15 would fail on a duplicate. No rung creates contacts or messages, so even the oldest file must
// already have both. A new column belongs in the shared column list as well as in a new rung.
const std::vector<Rung>& ladder()
{
    // Built on the first call and kept, so later calls return the same list.
    static const std::vector<Rung> rungs = {
        { 2, { createTable("sessions", kSessionsColumns, Exists::skip) } },
        { 3, { addColumn("messages", "viewed INTEGER NOT NULL DEFAULT 0") } },
        { 4,
            { addColumn("messages", "reply_text TEXT"), addColumn("messages", "deleted INTEGER NOT NULL DEFAULT 0"),
                addColumn("messages", "reaction TEXT") } },
        { 5,
            { addColumn("messages", "media_kind INTEGER NOT NULL DEFAULT 0"), addColumn("messages", "blob_id TEXT"),
                addColumn("messages", "content_type TEXT"), addColumn("messages", "media_name TEXT"),
                addColumn("messages", "media_size INTEGER"), addColumn("messages", "media_path TEXT") } },
        { 6, { addColumn("messages", "media_key TEXT") } },
        { 7, { addColumn("messages", "edited INTEGER NOT NULL DEFAULT 0") } },
        { 8, { createTable("call_log", kCallLogColumns, Exists::skip) } },
        { 9, { createTable("stories", std::string(kStoriesV9Columns) + ")", Exists::skip) } },
        { 10,
            { addColumn("messages", "expires_at INTEGER NOT NULL DEFAULT 0"),
                addColumn("messages", "system INTEGER NOT NULL DEFAULT 0") } },
        { 11, { createIndex(kIdxMessagesContact, Exists::skip), createIndex(kIdxMessagesWire, Exists::skip) } },
        { 12, { addColumn("stories", "reactions TEXT") } },
        { 13,
            { createTable("groups", kGroupsV13Columns, Exists::skip),
                createTable("group_members", kGroupMembersColumns, Exists::skip) } },
        { 14, { addColumn("messages", "sender_id TEXT") } },
        { 15,
            { addColumn("messages", "read_by TEXT"), addColumn("messages", "reactions_by TEXT"),
                addColumn("groups", "description TEXT"), addColumn("groups", "avatar_path TEXT"),
                addColumn("groups", "ended INTEGER DEFAULT 0"), addColumn("groups", "pins TEXT") } },
        { 16, { addColumn("messages", "perms INTEGER NOT NULL DEFAULT 0") } },
        { 17, { addColumn("messages", "media_gone INTEGER NOT NULL DEFAULT 0") } },
        { 18, {}, &MessageStore::_ensureContactAccountUnique },
        { 19,
            { addColumn("groups", "flags INTEGER NOT NULL DEFAULT 0"), addColumn("messages", "labels TEXT"),
                addColumn("messages", "preview TEXT") } },
        { 20,
            { addColumn("groups", "echo TEXT"), addColumn("messages", "echo_pn TEXT"),
                addColumn("messages", "parent_wire TEXT") } },
        { 21, { addColumn("stories", "repliers TEXT") } },
        { 22, { addColumn("messages", "reply_wire TEXT") } },
        { 23, { addColumn("messages", "forwarded INTEGER NOT NULL DEFAULT 0") } },
        { 24, { createTable("story_pending_del", kStoryPendingDelColumns, Exists::skip) } },
        { 25, { addColumn("messages", "filed_from_label TEXT"), addColumn("messages", "filed_from_account TEXT") } },
        { 26,
            { addColumn("messages", "sent_ts INTEGER"), addColumn("messages", "album_id TEXT"),
                addColumn("messages", "album_idx INTEGER"), addColumn("messages", "album_n INTEGER") },
            [](DbConnection& db, DbProblems& problems) { MessageStore::_v26Backfill(db, true, problems); } },
        { 27,
            { addColumn("messages", "delivered_ts INTEGER"), addColumn("messages", "read_ts INTEGER"),
                addColumn("messages", "seen_ts INTEGER") },
            &MessageStore::_v27Backfill },
        { 28, { addColumn("messages", "filed_from_chat TEXT") } },
        { 29, { addColumn("messages", "ref_wire TEXT") } },
        { 30, { addColumn("messages", "delivered_by TEXT") } },
        { 31,
            { createTable("inbound_taken", kInboundTakenColumns, Exists::skip),
                createTable("inbound_failures", kInboundFailuresColumns, Exists::skip) } },
    };
    return rungs;
}

// Message columns the heal step adds when a file lacks them.
constexpr const char* kHealMessageColumns[] = {
    "read_by TEXT",
    "reactions_by TEXT",
    "sent_ts INTEGER",
    "album_id TEXT",
    "album_idx INTEGER",
    "album_n INTEGER",
    "delivered_ts INTEGER",
    "read_ts INTEGER",
    "seen_ts INTEGER",
    "filed_from_chat TEXT",
    "ref_wire TEXT",
    "delivered_by TEXT",
};
constexpr const char* kHealGroupColumns[]
    = { "description TEXT", "avatar_path TEXT", "ended INTEGER NOT NULL DEFAULT 0", "pins TEXT" };

// Tries to add the column; true when it was missing and is added now. A
// failure means the column exists.
bool healColumn(DbConnection& db, const char* table, const char* definition, DbProblems& problems)
{
    try {
        // There is no check beforehand: on a complete file SQLite refuses the duplicate name,
        // which is the normal outcome here. That is why the error is swallowed and not added to
        // the problems.
        db.runOnce(addColumn(table, definition));
    } catch (const std::exception&) {
        return false;
    }
    // The whole definition goes into the text, giving for example "added missing messages.sent_ts
    // INTEGER".
    problems.push_back(
        { u"heal_schema"_s, u"added missing %1.%2"_s.arg(QLatin1StringView(table), QLatin1StringView(definition)) });
    return true;
}

} // namespace

// The upgrade callback holds a reference to problems, so the list must outlive the returned steps.
// The create callback has no such link: its failures are thrown, not recorded.
SchemaSteps storeSchemaSteps(DbProblems& problems)
{
    return SchemaSteps {
        MessageStore::kSchemaVersion,
        [](DbConnection& db, int version) { MessageStore::_onCreate(db, version); },
        [&problems](DbConnection& db, int oldVersion, int newVersion) {
            MessageStore::_onUpgrade(db, oldVersion, newVersion, problems);
        },
    };
}

// Builds the newest schema directly, without climbing the ladder, so a change made only in a rung
// would not reach new databases. Each index comes after its table in the list, because SQLite
// cannot index a table that does not exist yet.
void MessageStore::_onCreate(DbConnection& db, int /*version*/)
{
    // Every table of the schema, including the three that older files only
    // get from the heal step: a database that is never healed (store B) must
    // still take every write.
    const std::string statements[] = {
        createTable("contacts", kContactsColumns, Exists::fail),
        createIndex(kIdxContactsAccount, Exists::fail, true),
        createTable("messages", kMessagesColumns, Exists::fail),
        createIndex(kIdxMessagesContact, Exists::fail),
        createIndex(kIdxMessagesWire, Exists::fail),
        createIndex(kIdxMessagesContactSent, Exists::fail),
        createIndex(kIdxMessagesAlbum, Exists::fail),
        createTable("sessions", kSessionsColumns, Exists::fail),
        createTable("call_log", kCallLogColumns, Exists::fail),
        createTable("stories", kStoriesColumns, Exists::fail),
        createTable("story_pending_del", kStoryPendingDelColumns, Exists::fail),
        createTable("groups", kGroupsColumns, Exists::fail),
        createTable("group_members", kGroupMembersColumns, Exists::fail),
        createTable("franks", kFranksColumns, Exists::fail),
        createTable("sync_tombs", kSyncTombsColumns, Exists::fail),
        createTable("sync_cleared", kSyncClearedColumns, Exists::fail),
        createTable("inbound_taken", kInboundTakenColumns, Exists::fail),
        createTable("inbound_failures", kInboundFailuresColumns, Exists::fail),
    };
    // The first statement that throws ends the loop, and the exception goes to the caller.
    for (const std::string& statement : statements)
        db.runOnce(statement);
}

// Climbs to the end of the ladder and ignores the requested version, so the last rung and
// kSchemaVersion have to agree. A throwing statement stops the climb, while the data steps record
// their failures in problems and let it go on.
void MessageStore::_onUpgrade(DbConnection& db, int oldVersion, int /*newVersion*/, DbProblems& problems)
{
    for (const Rung& rung : ladder()) {
        // With oldVersion 26, the rungs up to and including 26 are skipped and 27 to 31 run.
        if (oldVersion >= rung.version)
            continue;
        for (const std::string& statement : rung.statements)
            db.runOnce(statement);
        if (rung.then)
            rung.then(db, problems);
    }
}

// Shared by rung 26 and the heal step. The rows flag controls only the pass over the whole
// messages table: the rung sets it, and the heal step sets it only when it has just added sent_ts.
// Both indexes are requested either way, so a file that has the columns but lacks an index still
// gets it. The columns must exist before the call.
void MessageStore::_v26Backfill(DbConnection& db, bool rows, DbProblems& problems)
{
    try {
        // The arrival order in ts stands in for the sent time in older rows. The NULL filter keeps
        // sent times that are already stored, so a repeated run changes nothing there.
        if (rows)
            db.runOnce("UPDATE messages SET sent_ts = ts WHERE sent_ts IS NULL");
        db.runOnce(createIndex(kIdxMessagesContactSent, Exists::skip));
        db.runOnce(createIndex(kIdxMessagesAlbum, Exists::skip));
    } catch (const std::exception& error) {
        problems.push_back({ u"v26_backfill"_s, failureText(error) });
    }
}

// Older rows hold no times for these events, so 0 marks a state as reached without a time, while
// NULL means it is not marked. One of our own messages with status 3 gets 0 in both delivered_ts
// and read_ts, one with status 2 only in delivered_ts, and one with status 1 keeps NULL in both.
void MessageStore::_v27Backfill(DbConnection& db, DbProblems& problems)
{
    try {
        db.runOnce("UPDATE messages SET delivered_ts = 0 WHERE mine = 1 AND status >= 2 AND delivered_ts IS NULL");
        db.runOnce("UPDATE messages SET read_ts = 0 WHERE mine = 1 AND status >= 3 AND read_ts IS NULL");
        // Marks every incoming non-system message as seen, whatever its status. Running this again
        // later would also mark newer messages whose seen_ts is still NULL, so it must run only
        // when the column is new.
        db.runOnce("UPDATE messages SET seen_ts = 0 WHERE mine = 0 AND system = 0 AND seen_ts IS NULL");
    } catch (const std::exception& error) {
        problems.push_back({ u"v27_backfill"_s, failureText(error) });
    }
}

// Merges contacts that share an account id, then adds the index that prevents new duplicates. Rung
// 18 and each heal run call it; once the index exists, the first query finds nothing and the rest
// has no effect. One failure ends the whole pass, is recorded, and leaves the index for a later
// run.
void MessageStore::_ensureContactAccountUnique(DbConnection& db, DbProblems& problems)
{
    try {
        const DbRows shared
            = db.runOnce("SELECT account_id AS a FROM contacts WHERE account_id IS NOT NULL AND account_id <> '' "
                         "GROUP BY account_id HAVING COUNT(*) > 1");
        for (const DbRow& account : shared) {
            // The sort order picks the survivor: most messages first, then the latest sort_ts,
            // then the smallest id, so the choice is the same on each run. Of three rows with 12,
            // 3 and 3 messages, the one with 12 is kept and the other two are folded into it.
            const DbRows rows
                = db.run("SELECT c.id AS id, (SELECT COUNT(*) FROM messages m WHERE m.contact_id = c.id) AS n "
                         "FROM contacts c WHERE c.account_id = ? ORDER BY n DESC, c.sort_ts DESC, c.id ASC",
                    { account.text(u"a").value_or(QString()) });
            // Also protects front() below, which must not be called on an empty result.
            if (rows.size() < 2)
                continue;
            const QString keep = rows.front().text(u"id").value_or(QString());
            for (size_t i = 1; i < rows.size(); ++i) {
                const qint64 moved = _foldContactRows(db, rows[i].text(u"id").value_or(QString()), keep);
                // The text gives only the number of moved messages and leaves out contact and
                // account ids.
                problems.push_back(
                    { u"heal_schema"_s, u"folded a duplicate contact row (%1 messages moved)"_s.arg(moved) });
            }
        }
        // Has to come after the folding, because SQLite refuses to build a unique index over
        // repeated values.
        db.runOnce(createIndex(kIdxContactsAccount, Exists::skip, true));
    } catch (const std::exception& error) {
        problems.push_back({ u"contacts_unique"_s, failureText(error) });
    }
}

// Moves the messages of one contact to another and deletes the emptied contact, returning how many
// were moved. The order matters: copies are dropped, clashing ids renamed, and only then are the
// rows moved. Nothing here catches errors, so an exception leaves the earlier steps to whatever
// transaction the caller has open. Besides its messages, nothing from the old contact row is
// carried over.
qint64 MessageStore::_foldContactRows(DbConnection& db, const QString& from, const QString& into)
{
    // Without this check, a contact folded into itself would match its own wire ids, lose those
    // messages and then its own row.
    if (from == into)
        return 0;
    // The same message may be stored under both contacts, and a shared wire_id shows this. The
    // copy under "into" stays. Rows without a wire_id cannot be compared, so they all move.
    db.run("DELETE FROM messages WHERE contact_id = ? AND wire_id IS NOT NULL AND wire_id IN "
           "(SELECT wire_id FROM messages WHERE contact_id = ? AND wire_id IS NOT NULL)",
        { from, into });
    // Local ids that "into" already uses are renamed first, so the move
    // cannot collide on the primary key.
    const DbRows clashes = db.run("SELECT f.id AS id FROM messages f WHERE f.contact_id = ? AND "
                                  "EXISTS (SELECT 1 FROM messages t WHERE t.contact_id = ? AND t.id = f.id)",
        { from, into });
    for (const DbRow& clash : clashes) {
        const QString id = clash.text(u"id").value_or(QString());
        // Putting the old contact id in front makes a new key: message "12" of contact "c7"
        // becomes "c7~12". Only clashing rows are renamed, the others keep their ids.
        db.run("UPDATE messages SET id = ? WHERE contact_id = ? AND id = ?", { from + u'~' + id, from, id });
    }
    db.run("UPDATE messages SET contact_id = ? WHERE contact_id = ?", { into, from });
    // Counts the rows of the latest statement, so it must stay directly after the move. Copies
    // dropped earlier are not included.
    const qint64 moved = db.changes();
    // Raises sort_ts to the newest message now in the chat and does not lower it: 500 with a
    // newest ts of 800 becomes 800. COALESCE covers a chat without messages, since MAX with a NULL
    // argument gives NULL in SQLite and the column is NOT NULL.
    db.run("UPDATE contacts SET sort_ts = MAX(sort_ts, COALESCE((SELECT MAX(ts) FROM messages WHERE contact_id = ?), "
           "0)) WHERE id = ?",
        { into, into });
    db.run("DELETE FROM contacts WHERE id = ?", { from });
    return moved;
}

// Brings a file up to the expected schema by trying each addition, whatever version it claims to
// have. Columns come first because the backfills and indexes depend on them. Each later part
// handles its own errors, so one failure is recorded and the following parts still run.
void MessageStore::_healSchema(DbConnection& db, DbProblems& problems)
{
    bool sentAdded = false;
    bool seenAdded = false;
    for (const char* definition : kHealMessageColumns) {
        const bool added = healColumn(db, "messages", definition, problems);
        const std::string_view name(definition);
        // The space after the name makes the match cover the whole column name. It relies on
        // definitions being written as name, space, type.
        if (name.starts_with("sent_ts "))
            sentAdded = added;
        else if (name.starts_with("seen_ts "))
            seenAdded = added;
    }
    // Called on each heal so missing indexes are restored, but rows are filled only if sent_ts was
    // added just now.
    _v26Backfill(db, sentAdded, problems);
    // Tied to seen_ts alone, so adding only delivered_ts or read_ts does not start the backfill.
    if (seenAdded)
        _v27Backfill(db, problems);
    for (const char* definition : kHealGroupColumns)
        healColumn(db, "groups", definition, problems);
    // Must run even when no column was missing, as duplicate contacts do not depend on the columns
    // healed above.
    _ensureContactAccountUnique(db, problems);
    // The ladder has no rung for this table, so older files get it here. The same holds for the
    // two sync tables below.
    try {
        db.runOnce(createTable("franks", kFranksColumns, Exists::skip));
    } catch (const std::exception& error) {
        problems.push_back({ u"heal_schema"_s, u"franks: "_s + failureText(error) });
    }
    try {
        // Both tables share one try block: if the first cannot be created, the second is not
        // attempted, and the problem text names only sync_tombs.
        db.runOnce(createTable("sync_tombs", kSyncTombsColumns, Exists::skip));
        db.runOnce(createTable("sync_cleared", kSyncClearedColumns, Exists::skip));
    } catch (const std::exception& error) {
        problems.push_back({ u"heal_schema"_s, u"sync_tombs: "_s + failureText(error) });
    }
    // Repeats what rung 31 does, for files whose version is already 31 but which lack these
    // tables.
    try {
        db.runOnce(createTable("inbound_taken", kInboundTakenColumns, Exists::skip));
        db.runOnce(createTable("inbound_failures", kInboundFailuresColumns, Exists::skip));
    } catch (const std::exception& error) {
        problems.push_back({ u"heal_schema"_s, u"inbound_taken: "_s + failureText(error) });
    }
}

} // namespace velkani
