/*
 * Keeps the relay's accounts, tokens, blobs, uploads, provisions, recovery tags and queued items
 * in one SQLite file. Opening creates the folder, the tables and, once per database, the protected
 * form of older secrets. Methods build a short-lived Statement, bind values in placeholder order
 * and step it; SQL failures surface as RelayDbError, while a missing row comes back as an empty
 * optional. SqliteItemQueue works on the same database handle and announces items only after they
 * are stored.
 */
#include "relay/relay_db.h"
#include "app/util/json_parse.h"

#include <QDateTime>
#include <QDir>

#include <sqlite3.h>

#include <vector>

namespace velkani::relay {
namespace {

// One prepared statement with its values bound in order; finalised on scope exit.
class Statement {
public:
    // When preparation fails SQLite leaves the statement pointer null, so throwing here, where the
    // destructor will not run, leaks nothing.
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw RelayDbError(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Each bind fills the next placeholder, counted from 1, so the order of calls must match the
    // question marks in the SQL. SQLITE_TRANSIENT makes SQLite copy the bytes, since the UTF-8
    // buffer is gone when this returns.
    Statement& bind(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, ++m_index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(const std::optional<QString>& text)
    {
        if (!text) {
            // A missing value still uses up its placeholder; otherwise the binds after it would
            // land one place too early.
            sqlite3_bind_null(m_stmt, ++m_index);
            return *this;
        }
        return bind(*text);
    }
    Statement& bindBlob(const QByteArray& data)
    {
        sqlite3_bind_blob(m_stmt, ++m_index, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(qint64 value)
    {
        sqlite3_bind_int64(m_stmt, ++m_index, value);
        return *this;
    }
    // True while a row is available.
    bool step()
    {
        // Statements that return no rows run here too: a single call executes an INSERT or DELETE
        // and returns false.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw RelayDbError(sqlite3_errmsg(m_db));
        return false;
    }
    // Columns count from 0, unlike placeholders. An SQL NULL comes back as an empty string, so
    // callers that must tell the two apart ask isNull() first.
    QString text(int column) const
    {
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)), sqlite3_column_bytes(m_stmt, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    QByteArray blob(int column) const
    {
        return QByteArray(
            static_cast<const char*>(sqlite3_column_blob(m_stmt, column)), sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    int m_index = 0;
};

// A stored document; one that is not a JSON object (from an older relay, say) fails its read.
Json parseDoc(const QString& text)
{
    Json doc = parseJson(text);
    if (!doc.is_object())
        throw RelayDbError("malformed stored record");
    return doc;
}

} // namespace

namespace {

// Creates the data folder before the key file is made inside it.
QString madeFolder(const QString& dataDir)
{
    if (!QDir().mkpath(dataDir))
        throw RelayDbError("data folder not creatable");
    return dataDir;
}

// The schema version from which tokens and PIN material are stored protected.
constexpr int kProtectedSecretsVersion = 1;

} // namespace

// The folder is made in the initialiser list because m_secrets is constructed before the body runs
// and needs it.
RelayDb::RelayDb(const QString& dataDir) : m_secrets(madeFolder(dataDir))
{
    const QByteArray path = QDir(dataDir).filePath(QStringLiteral("relay.db")).toUtf8();
    if (sqlite3_open(path.constData(), &m_db) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "cannot open";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw RelayDbError(message);
    }
    exec("PRAGMA journal_mode=WAL");
    // What a migration or a rotation replaces is overwritten, not left in free pages.
    exec("PRAGMA secure_delete=ON");
    exec("CREATE TABLE IF NOT EXISTS accounts(id TEXT PRIMARY KEY, identity_key TEXT UNIQUE NOT NULL, doc TEXT NOT "
         "NULL)");
    exec("CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, account TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS blobs(id TEXT PRIMARY KEY, owner TEXT, content_type TEXT, data BLOB NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS uploads(id TEXT PRIMARY KEY, meta TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS upload_parts(upload TEXT NOT NULL, idx INTEGER NOT NULL, data BLOB NOT NULL,"
         " PRIMARY KEY(upload, idx))");
    exec("CREATE TABLE IF NOT EXISTS provisions(link_id TEXT PRIMARY KEY, blob TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS recovery_blobs(key TEXT PRIMARY KEY, tag TEXT NOT NULL)");
    // AUTOINCREMENT never gives out a number again, even after the newest item is deleted, so seq
    // is a lasting order of arrival.
    exec("CREATE TABLE IF NOT EXISTS items(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL,"
         " account TEXT NOT NULL, device TEXT, payload TEXT NOT NULL)");
    // Runs last because it reads and rewrites tables that must exist by then.
    protectStoredSecrets();
}

// IMMEDIATE takes the write lock at the start, not at the first write. Calls cannot be nested, as
// SQLite refuses a BEGIN inside an open transaction.
void RelayDb::inTransaction(const std::function<void()>& work)
{
    exec("BEGIN IMMEDIATE");
    try {
        work();
        exec("COMMIT");
    } catch (...) {
        // Uses sqlite3_exec() directly, because exec() could throw here and replace the error that
        // caused the rollback.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Runs once per database, guarded by user_version. Rows are collected before being changed, since
// rewriting a table while a SELECT walks it leaves open which rows the SELECT will see.
void RelayDb::protectStoredSecrets()
{
    {
        // The inner scope finalises this query before the write transaction begins.
        Statement version(m_db, "PRAGMA user_version");
        if (version.step() && version.integer(0) >= kProtectedSecretsVersion)
            return;
    }
    inTransaction([this] {
        std::vector<std::pair<QString, QString>> tokens;
        for (Statement s(m_db, "SELECT token, account FROM tokens"); s.step();) {
            // Tokens already hashed are skipped, so they are not hashed a second time.
            if (!RelaySecrets::isHashed(s.text(0)))
                tokens.emplace_back(s.text(0), s.text(1));
        }
        for (const auto& [token, account] : tokens) {
            // The token is the primary key, so addToken() inserts a new row under the hash and
            // would leave the plain one behind without this delete.
            Statement drop(m_db, "DELETE FROM tokens WHERE token = ?");
            drop.bind(token);
            drop.step();
            addToken(token, account);
        }
        std::vector<std::pair<QString, QString>> docs;
        for (Statement s(m_db, "SELECT id, doc FROM accounts"); s.step();)
            docs.emplace_back(s.text(0), s.text(1));
        for (const auto& [id, text] : docs) {
            Json doc = parseJson(text);
            if (!doc.is_object())
                continue; // a malformed record keeps failing its own reads only
            m_secrets.protectAccount(doc);
            Statement s(m_db, "UPDATE accounts SET doc = ? WHERE id = ?");
            s.bind(qstr(doc.dump())).bind(id);
            s.step();
        }
        exec(("PRAGMA user_version = " + std::to_string(kProtectedSecretsVersion)).c_str());
    });
}

RelayDb::~RelayDb()
{
    // SQLite refuses to close while statements are open; the ones here are local to their methods,
    // so they are finalised by now.
    sqlite3_close(m_db);
}

void RelayDb::exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is allocated by SQLite and must go back through sqlite3_free(), so it is copied
        // first.
        const std::string message = error ? error : "sqlite error";
        sqlite3_free(error);
        throw RelayDbError(message);
    }
}

std::optional<Json> RelayDb::account(const QString& id) const
{
    Statement s(m_db, "SELECT doc FROM accounts WHERE id = ?");
    s.bind(id);
    if (!s.step())
        return std::nullopt;
    return parseDoc(s.text(0));
}

std::optional<QString> RelayDb::accountByIdentity(const QString& identityKey) const
{
    Statement s(m_db, "SELECT id FROM accounts WHERE identity_key = ?");
    s.bind(identityKey);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

// For a known id only doc changes; the stored identity_key stays, whatever is passed. A new id
// with an identity key that another account holds breaks the UNIQUE rule and throws.
void RelayDb::saveAccount(const QString& id, const QString& identityKey, const Json& doc)
{
    Statement s(m_db,
        "INSERT INTO accounts(id, identity_key, doc) VALUES(?, ?, ?)"
        " ON CONFLICT(id) DO UPDATE SET doc = excluded.doc");
    // Secrets are protected in a copy, so the caller's document keeps its values.
    Json stored = doc;
    m_secrets.protectAccount(stored);
    s.bind(id).bind(identityKey).bind(qstr(stored.dump()));
    s.step();
}

// The table holds the result of hashed(), so a token can be found only through accountOfToken(),
// which hashes what it is given before comparing.
void RelayDb::addToken(const QString& token, const QString& account)
{
    Statement s(m_db, "INSERT OR REPLACE INTO tokens(token, account) VALUES(?, ?)");
    s.bind(m_secrets.hashed(token)).bind(account);
    s.step();
}

std::optional<QString> RelayDb::accountOfToken(const QString& token) const
{
    Statement s(m_db, "SELECT account FROM tokens WHERE token = ?");
    s.bind(m_secrets.hashOf(token));
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

// Stricter than accountOfToken(): a token whose account is missing or marked deleted gives
// nothing.
std::optional<QString> RelayDb::accountForToken(const QString& token) const
{
    const auto id = accountOfToken(token);
    if (!id)
        return std::nullopt;
    if (!accountExists(*id))
        return std::nullopt;
    return id;
}

bool RelayDb::deviceBlocked(const QString& account, const QString& device) const
{
    // The parameter hides the method of the same name, hence this->.
    const std::optional<Json> doc = this->account(account);
    if (!doc || !doc->contains("blocked") || !(*doc)["blocked"].is_array())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One block still in force is enough. A block ends at its until time: with until 5000 it holds
    // at 4999 and no longer at 5000. An entry without until counts as 0 and never blocks.
    for (const Json& blocked : (*doc)["blocked"])
        if (blocked.is_object() && blocked.value("device_id", "") == device.toStdString()
            && blocked.value("until", qint64(0)) > now)
            return true;
    return false;
}

bool RelayDb::accountExists(const QString& id) const
{
    const auto doc = account(id);
    return doc && !doc->value("deleted", false);
}

void RelayDb::putBlob(const QString& id, const StoredBlob& blob)
{
    Statement s(m_db, "INSERT OR REPLACE INTO blobs(id, owner, content_type, data) VALUES(?, ?, ?, ?)");
    s.bind(id).bind(blob.owner).bind(blob.contentType).bindBlob(blob.data);
    s.step();
}

std::optional<StoredBlob> RelayDb::blob(const QString& id) const
{
    Statement s(m_db, "SELECT owner, content_type, data FROM blobs WHERE id = ?");
    s.bind(id);
    if (!s.step())
        return std::nullopt;
    return StoredBlob { s.text(0), s.text(1), s.blob(2) };
}

// Gets type and size without fetching the data, plus the row id that blobRange() needs. That id is
// good only until the blob is replaced, because INSERT OR REPLACE deletes the old row and may
// number the new one differently.
std::optional<BlobHead> RelayDb::blobHead(const QString& id) const
{
    Statement s(m_db, "SELECT rowid, content_type, length(data) FROM blobs WHERE id = ?");
    s.bind(id);
    if (!s.step())
        return std::nullopt;
    return BlobHead { s.integer(0), s.text(1), s.integer(2) };
}

// Reads a slice without loading the whole blob. The range is not clamped: for 1000 bytes, first
// 900 with count 100 works, while count 101 makes the read fail and throws.
QByteArray RelayDb::blobRange(qint64 rowId, qint64 first, qint64 count) const
{
    sqlite3_blob* handle = nullptr;
    if (sqlite3_blob_open(m_db, "main", "blobs", "data", rowId, 0, &handle) != SQLITE_OK) {
        sqlite3_blob_close(handle);
        throw RelayDbError(sqlite3_errmsg(m_db));
    }
    QByteArray bytes(count, Qt::Uninitialized);
    const int rc = sqlite3_blob_read(handle, bytes.data(), int(count), int(first));
    // Closed before the result is tested, so the handle is released on failure as well.
    sqlite3_blob_close(handle);
    if (rc != SQLITE_OK)
        throw RelayDbError(sqlite3_errstr(rc));
    return bytes;
}

void RelayDb::putUpload(const QString& id, const Json& meta)
{
    Statement s(m_db, "INSERT OR REPLACE INTO uploads(id, meta) VALUES(?, ?)");
    s.bind(id).bind(qstr(meta.dump()));
    s.step();
}

std::optional<Json> RelayDb::upload(const QString& id) const
{
    Statement s(m_db, "SELECT meta FROM uploads WHERE id = ?");
    s.bind(id);
    if (!s.step())
        return std::nullopt;
    return parseDoc(s.text(0));
}

// Sending the same index again replaces that part, so a repeated upload of it does no harm to the
// sequence.
void RelayDb::putPart(const QString& upload, qint64 index, const QByteArray& data)
{
    Statement s(m_db, "INSERT OR REPLACE INTO upload_parts(upload, idx, data) VALUES(?, ?, ?)");
    s.bind(upload).bind(index).bindBlob(data);
    s.step();
}

// Succeeds only if the stored indexes run from 1 to count without a gap. Parts 1, 2 and 4 stop at
// the third row, where 3 was expected; parts 1 and 2 with count 3 leave expected at 3, and 3 - 1
// is not 3. Extra parts fail the same way.
std::optional<QByteArray> RelayDb::joinedParts(const QString& upload, qint64 count) const
{
    Statement s(m_db, "SELECT idx, data FROM upload_parts WHERE upload = ? ORDER BY idx");
    s.bind(upload);
    QByteArray out;
    qint64 expected = 1;
    while (s.step()) {
        if (s.integer(0) != expected)
            return std::nullopt;
        out += s.blob(1);
        ++expected;
    }
    if (expected - 1 != count)
        return std::nullopt;
    return out;
}

// Parts go first, so a failure between the two deletes leaves the upload record, not parts without
// one.
void RelayDb::dropUpload(const QString& id)
{
    Statement parts(m_db, "DELETE FROM upload_parts WHERE upload = ?");
    parts.bind(id);
    parts.step();
    Statement s(m_db, "DELETE FROM uploads WHERE id = ?");
    s.bind(id);
    s.step();
}

void RelayDb::putProvision(const QString& linkId, const QString& blob)
{
    Statement s(m_db, "INSERT OR REPLACE INTO provisions(link_id, blob) VALUES(?, ?)");
    s.bind(linkId).bind(blob);
    s.step();
}

// Reading and deleting are one statement, so a provision can be taken only once; a second call
// finds no row.
std::optional<QString> RelayDb::takeProvision(const QString& linkId)
{
    Statement s(m_db, "DELETE FROM provisions WHERE link_id = ? RETURNING blob");
    s.bind(linkId);
    if (!s.step())
        return std::nullopt;
    QString blob = s.text(0);
    // Steps to the end so that the delete completes and a late error still throws. The text was
    // copied out before, as SQLite's column memory does not outlive the next step.
    while (s.step()) { }
    return blob;
}

// A later put for the same key replaces the tag that deleteRecoveryBlob() compares with.
void RelayDb::putRecoveryBlob(const QString& key, const QString& tag)
{
    Statement s(m_db, "INSERT OR REPLACE INTO recovery_blobs(key, tag) VALUES(?, ?)");
    s.bind(key).bind(tag);
    s.step();
}

// The row goes only when the tag matches exactly; missing and wrongTag both leave the table
// unchanged.
RelayDb::RecoveryDelete RelayDb::deleteRecoveryBlob(const QString& key, const QString& tag)
{
    Statement find(m_db, "SELECT tag FROM recovery_blobs WHERE key = ?");
    find.bind(key);
    if (!find.step())
        return RecoveryDelete::missing;
    if (find.text(0) != tag)
        return RecoveryDelete::wrongTag;
    Statement s(m_db, "DELETE FROM recovery_blobs WHERE key = ?");
    s.bind(key);
    s.step();
    return RecoveryDelete::deleted;
}

// Only inserts; announcing is left to the callers, because inside enqueueAll() the row is not yet
// committed. An item without a device is stored with NULL.
QueuedItem SqliteItemQueue::store(const QString& account, const std::optional<QString>& device, Json payload)
{
    QueuedItem item { newItemId(), account, device, std::move(payload) };
    Statement s(m_db.handle(), "INSERT INTO items(id, account, device, payload) VALUES(?, ?, ?, ?)");
    s.bind(item.id).bind(item.account).bind(item.device).bind(qstr(item.payload.dump()));
    s.step();
    return item;
}

QueuedItem SqliteItemQueue::enqueue(const QString& account, const std::optional<QString>& device, Json payload)
{
    QueuedItem item = store(account, device, std::move(payload));
    notifyEnqueued(item);
    return item;
}

void SqliteItemQueue::enqueueAll(std::vector<NewItem> items)
{
    std::vector<QueuedItem> stored;
    stored.reserve(items.size());
    // All items are stored or none: a failure rolls back the batch and throws before the loop
    // below, so no listener hears of an item that was undone.
    m_db.inTransaction([&] {
        for (NewItem& item : items)
            stored.push_back(store(item.account, item.device, std::move(item.payload)));
    });
    for (const QueuedItem& item : stored)
        notifyEnqueued(item);
}

// Returns items oldest first and leaves them stored until acknowledge(). The device is bound
// twice: once to test for NULL, once to compare. Without a device every item of the account
// matches; with "a", those for "a" and those with no device do.
std::vector<QueuedItem> SqliteItemQueue::pending(const QString& account, const std::optional<QString>& device) const
{
    Statement s(m_db.handle(),
        "SELECT id, device, payload FROM items WHERE account = ?"
        " AND (? IS NULL OR device IS NULL OR device = ?) ORDER BY seq");
    s.bind(account).bind(device).bind(device);
    std::vector<QueuedItem> out;
    while (s.step()) {
        std::optional<QString> itemDevice;
        if (!s.isNull(1))
            itemDevice = s.text(1);
        out.push_back(QueuedItem { s.text(0), account, itemDevice, parseDoc(s.text(2)) });
    }
    return out;
}

// Both account and id must match, so one account cannot remove another's item. The change count is
// read right after the delete, before another statement can alter it; acknowledging the same id
// twice gives true, then false.
bool SqliteItemQueue::acknowledge(const QString& account, const QString& id)
{
    Statement s(m_db.handle(), "DELETE FROM items WHERE account = ? AND id = ?");
    s.bind(account).bind(id);
    s.step();
    return sqlite3_changes(m_db.handle()) > 0;
}

} // namespace velkani::relay
