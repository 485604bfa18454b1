/*
 * Opens encrypted SQLite databases and shares one connection per file for as long as someone holds
 * it. openDatabase loads the cipher library, opens the file, keys it, brings its schema to the
 * wanted version, tunes it, and registers it only after checking that the file on disk is not
 * plain SQLite. Keying has to come before the schema step, since no page of an encrypted file can
 * be read without the key. A connection found in the registry is returned as it is, without these
 * steps.
 */
#include "app/data/db/encrypted_db.h"

#include "app/data/db/cipher_library.h"
#include "app/data/db/db_errors.h"
#include "app/diag/event_log.h"
#include "app/util/main_thread.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <map>
#include <mutex>

namespace velkani {

namespace {

constexpr char kPlainHeader[] = "SQLite format 3"; // and its terminating zero byte
constexpr qsizetype kPlainHeaderSize = 16;

[[noreturn]] void failKeying(int step, const DatabaseError* error, const std::string& message)
{
    // Only the step and the result code are logged: the key statement's text
    // holds the key.
    const int code = error ? error->code() : -1;
    onMainThread([step, code] {
        EventLog::instance().logError(u"encrypted_db", QStringLiteral("keying step %1 failed").arg(step),
            Json { { "step", step }, { "code", code } });
    });
    throw StoreCipherUnavailable(message);
}

// Connections open per path, so a second opening shares the first.
class OpenConnections {
public:
    std::shared_ptr<DbConnection> find(const QString& key)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(key);
        return it == m_open.end() ? nullptr : it->second.lock();
    }
    void add(const QString& key, const std::shared_ptr<DbConnection>& db)
    {
        std::lock_guard lock(m_mutex);
        // Clears out closed connections at each add, so the map does not grow with every path ever
        // used.
        std::erase_if(m_open, [](const auto& entry) { return entry.second.expired(); });
        m_open[key] = db;
    }

private:
    std::mutex m_mutex;
    std::map<QString, std::weak_ptr<DbConnection>> m_open;
};

OpenConnections& openConnections()
{
    static OpenConnections connections;
    return connections;
}

void runSchemaStep(DbConnection& db, const SchemaSteps& steps)
{
    // The version is read and raised in the same transaction as the changes, so a step that throws
    // leaves the old schema with its old number.
    db.transaction([&] {
        const auto rows = db.runOnce("PRAGMA user_version");
        const qint64 version = rows.empty() ? 0 : rows.front().integerAt(0).value_or(0);
        if (version == steps.version)
            return;
        if (version > steps.version)
            throw SchemaFromFuture(static_cast<int>(version));
        if (version == 0)
            steps.onCreate(db, steps.version);
        else
            steps.onUpgrade(db, static_cast<int>(version), steps.version);
        db.runOnce("PRAGMA user_version = " + std::to_string(steps.version));
    });
}

void setPageCacheKiB(DbConnection& db, int kib)
{
    // A negative cache_size counts KiB; a positive one would count pages.
    db.runOnce("PRAGMA cache_size = -" + std::to_string(kib));
}

void tune(DbConnection& db)
{
    setPageCacheKiB(db, kDbCacheKiB);
    db.runOnce("PRAGMA temp_store = MEMORY");
    // The journal mode cannot change to WAL inside a transaction, so this has to wait until the
    // schema step has committed.
    db.runOnce("PRAGMA journal_mode = WAL");
}

} // namespace

void releasePageCache(DbConnection& db)
{
    db.runOnce("PRAGMA shrink_memory");
}

ScanPageCache::ScanPageCache(DbConnection& db) : m_db(db)
{
    setPageCacheKiB(m_db, kKiB);
}

ScanPageCache::~ScanPageCache()
{
    try {
        setPageCacheKiB(m_db, kDbCacheKiB);
        releasePageCache(m_db);
    } catch (const std::exception&) {
        // A connection that fails these fails its next statement too.
    }
}

void CipherKeying::checkPassphrase(const QString& key)
{
    if (key.isEmpty())
        throw StoreCipherUnavailable("no passphrase");
    // SQLite stops reading a statement at a NUL, which would cut the key short.
    if (key.contains(QChar(u'\0')))
        throw StoreCipherUnavailable("passphrase contains NUL");
}

std::vector<std::string> CipherKeying::pragmas(const QString& key)
{
    // The scheme is chosen before the key is given, because the key is applied under the scheme
    // set at that time.
    return { "PRAGMA cipher = 'sqlcipher'", "PRAGMA legacy = 4", keyPragma(key) };
}

std::string CipherKeying::keyPragma(const QString& key)
{
    return "PRAGMA key = " + quote(key);
}

std::string CipherKeying::quote(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::string quoted = "'";
    for (const char c : utf8) {
        quoted += c;
        // Doubling a quote keeps it inside the literal: it's becomes 'it''s'. Working by bytes is
        // enough, as UTF-8 uses this byte for nothing else.
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + '\'';
}

void keyConnection(const StatementRunner& run, const QString& key)
{
    CipherKeying::checkPassphrase(key);
    const auto statements = CipherKeying::pragmas(key);
    for (size_t i = 0; i < statements.size(); ++i) {
        const int step = static_cast<int>(i) + 1;
        try {
            run(statements[i]);
        } catch (const DatabaseError& error) {
            failKeying(step, &error, "keying step " + std::to_string(step) + " failed");
        }
    }
    DbRows version;
    try {
        version = run("SELECT sqlite3mc_version()");
    } catch (const DatabaseError& error) {
        failKeying(4, &error, "cipher library not loaded (no sqlite3mc_version())");
    }
    if (version.empty())
        throw StoreCipherUnavailable("cipher library did not answer");
    // The first page read: a wrong key or a damaged file fails here.
    run("SELECT count(*) FROM sqlite_master");
}

bool fileIsPlaintextSqlite(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kPlainHeaderSize);
    return head.size() == kPlainHeaderSize && head == QByteArray::fromRawData(kPlainHeader, kPlainHeaderSize);
}

QString getDatabasesPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        throw AppSupportUnavailable();
    return dir;
}

std::shared_ptr<DbConnection> openDatabase(const QString& path, const SchemaSteps& steps, const QString& key)
{
    CipherKeying::checkPassphrase(key);
    const bool inMemory = path == u":memory:";
    // The absolute path lets a relative and an absolute spelling of one file share an entry.
    // In-memory databases are never shared.
    const QString registryKey = inMemory ? QString() : QFileInfo(path).absoluteFilePath();
    if (!inMemory) {
        if (auto open = openConnections().find(registryKey))
            return open;
    }
    // The outcome is not needed here: keyConnection fails at its version check when the library is
    // absent.
    ensureCipherLibrary();
    auto db = std::make_shared<DbConnection>(path);
    keyConnection([&db](const std::string& sql) { return db->runOnce(sql); }, key);
    // The schema step comes before any tuning that writes, so a file that is
    // refused as too new keeps every byte.
    runSchemaStep(*db, steps);
    tune(*db);
    if (!inMemory) {
        // Checked after the schema step, because a new file is empty until then and would show no
        // header.
        if (fileIsPlaintextSqlite(path))
            throw StoreCipherUnavailable("store file is not encrypted");
        openConnections().add(registryKey, db);
    }
    return db;
}

} // namespace velkani
