/*
 * Drives SQLite databases through the cipher VFS and checks the files they leave with separate
 * programs. SetUp initialises the cipher before a test opens a Connection, and an encrypted
 * database needs key before its other statements. The checker, checksum and reference helpers
 * start Python or Node scripts through runProcess and use their exit code and output;
 * runKilledWriter handles its own process because it has to stop it midway. Void helpers such as
 * writeRows use ASSERT, so callers wrap them in ASSERT_NO_FATAL_FAILURE to stop too, while
 * value-returning ones record a failure with EXPECT and carry on.
 */
#include "tests/libs/dbcipher/dbcipher_fixture.h"

#include "libs/dbcipher/velkani_dbcipher.h"
#include "tests/support/built_files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace velkani::test {

Connection::Connection(const QString& path, const char* vfs)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
    // ASSERT returns from the function and cannot be used in a constructor, so a failed open is
    // recorded and the test goes on.
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errstr(rc);
}

Connection::~Connection()
{
    // Accepts a null handle, and with a statement still open it defers the close until that
    // statement is finalized.
    sqlite3_close_v2(m_db);
}

int Connection::exec(const std::string& sql)
{
    return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::string> Connection::column(const std::string& sql)
{
    std::vector<std::string> values;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << error();
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* value = sqlite3_column_text(stmt, 0);
        values.emplace_back(value ? reinterpret_cast<const char*>(value) : "");
        // Back to SQLITE_OK so that the loop condition steps again. After the loop rc is
        // SQLITE_DONE, or the error code of the prepare or step that failed.
        rc = SQLITE_OK;
    }
    EXPECT_TRUE(rc == SQLITE_DONE) << sql << ": " << error();
    sqlite3_finalize(stmt);
    return values;
}

std::string Connection::text(const std::string& sql)
{
    const auto values = column(sql);
    // No row, a NULL and a failed query all give an empty string; only the failed query also fails
    // the test.
    return values.empty() ? std::string() : values.front();
}

int Connection::key(const std::string& key)
{
    // The order matters: cipher and legacy choose the format the key is applied to, and the last
    // select makes SQLite read the schema, so a key that does not fit the file shows up here and
    // not in a later query.
    const std::string steps[] = {
        "PRAGMA cipher = 'sqlcipher'",
        "PRAGMA legacy = 4",
        "PRAGMA key = " + quoteKey(key),
        "SELECT sqlite3mc_version()",
        "SELECT count(*) FROM sqlite_master",
    };
    for (const auto& step : steps) {
        if (const int rc = exec(step); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

std::string quoteKey(const std::string& text)
{
    // A raw key has quotes of its own: x'ab' becomes 'x''ab'''.
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, just like one without content.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

ProcessResult runProcess(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    ProcessResult result;
    // Also false when the program could not be started. The result then keeps its default exit
    // code of -1 and empty output, as for a timeout.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

ProcessResult runChecker(const QString& database, const QString& plainCopy, const QStringList& keyArgs)
{
    return runProcess(QStringLiteral("python3"),
        QStringList { velkani::test::sourcePath(QStringLiteral("tests/libs/dbcipher/sqlcipher4_check.py")) } + keyArgs
            + QStringList { database, plainCopy });
}

void runKilledWriter(const QString& database, const char* mode, const QByteArray& marker)
{
    QProcess writer;
    writer.start(velkani::test::binaryPath(QStringLiteral("tests/libs/dbcipher/dbcipher_crash_writer")),
        { database, QString::fromLatin1(mode), QString::fromLatin1(kRawKey), QString::fromLatin1(marker) });
    ASSERT_TRUE(writer.waitForStarted());
    // The writer prints its line only after its open transaction has spilled, so killing it
    // earlier would leave less on disk. The wait also fails if the writer exits first.
    while (!writer.canReadLine()) {
        ASSERT_TRUE(writer.waitForReadyRead(30000)) << QString::fromUtf8(writer.readAllStandardError()).toStdString();
    }
    ASSERT_EQ(writer.readLine().trimmed(), QByteArray("ready"));
    writer.kill(); // SIGKILL
    // Waits until the process is gone, and its file locks with it, before the caller opens the
    // database.
    ASSERT_TRUE(writer.waitForFinished());
}

void copyWithWal(const QString& from, const QString& to)
{
    // The -shm is left out because SQLite rebuilds that index from the -wal. Without a source -wal
    // the copy gets an empty one.
    for (const QString& suffix : { QString(), QStringLiteral("-wal") })
        writeFile(to + suffix, readFile(from + suffix));
}

WalChecksumReport reportWalChecksums(const QString& database)
{
    const ProcessResult run = runProcess(QStringLiteral("python3"),
        { velkani::test::sourcePath(QStringLiteral("tests/libs/dbcipher/wal_checksums.py")),
            QStringLiteral("--raw-key"), QString::fromLatin1(kRawKeyHex), database });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // A missing field becomes -1, which keeps unreadable output apart from a true count of 0.
    return { report[u"frames"].toInt(-1), report[u"over_stored"].toInt(-1), report[u"over_plain"].toInt(-1) };
}

QString referenceMissing()
{
    if (!QDir(velkani::test::sourcePath(
                  QStringLiteral("tests/libs/dbcipher/oracle/node_modules/better-sqlite3-multiple-ciphers")))
             .exists())
        return QStringLiteral("reference not installed (scripts/setup runs npm ci in tests/libs/dbcipher/oracle)");
    if (runProcess(QStringLiteral("node"), { QStringLiteral("--version") }).exitCode != 0)
        return QStringLiteral("node not found");
    return {};
}

ProcessResult runReference(const QStringList& args)
{
    return runProcess(QStringLiteral("node"),
        QStringList { velkani::test::sourcePath(QStringLiteral("tests/libs/dbcipher/oracle/oracle.mjs")) } + args);
}

ReferenceRead referenceRead(const QString& database, const QString& query)
{
    const ProcessResult run = runReference({ QStringLiteral("read"), database, QString::fromLatin1(kRawKey), query });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(run.out.toUtf8()).object();
    return { result[u"value"].toString(), result[u"integrity"].toString(),
        static_cast<qint64>(result[u"walBytes"].toDouble(-1)) };
}

void writeRows(Connection& db, int rows, const std::string& marker)
{
    ASSERT_EQ(db.exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, n INTEGER, body TEXT);"
                      "CREATE INDEX IF NOT EXISTS t_n ON t(n);"),
        SQLITE_OK)
        << db.error();
    ASSERT_EQ(db.exec("BEGIN"), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO t(n, body) VALUES(?, ?)", -1, &insert, nullptr), SQLITE_OK);
    for (int i = 0; i < rows; ++i) {
        // Every 50th row spills into overflow pages.
        const std::string body
            = marker + " " + std::to_string(i) + " " + std::string(i % 50 == 0 ? 9000 : 40 + i % 200, 'a' + i % 26);
        // 7919 and 1000 share no factor, so the first 1000 rows get distinct values in scattered
        // order (0, 919, 838, ...) and the index is not filled in sequence.
        sqlite3_bind_int(insert, 1, (i * 7919) % 1000);
        // SQLite takes its own copy, since body is destroyed at the end of each pass.
        sqlite3_bind_text(insert, 2, body.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << db.error();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(db.exec("COMMIT"), SQLITE_OK) << db.error();
}

std::string dumpRows(Connection& db)
{
    // The subquery fixes the row order, giving for example 2|1:0:...|2:919:... for two rows. For
    // an empty table group_concat is NULL, which makes the whole text NULL and the result an empty
    // string.
    return db.text("SELECT count(*) || '|' || group_concat(id || ':' || n || ':' || body, '|') "
                   "FROM (SELECT * FROM t ORDER BY id)");
}

void DbCipherTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Runs before every test, so repeated calls in one process have to return SQLITE_OK as well.
    ASSERT_EQ(velkani_dbcipher_init(), SQLITE_OK);
}

} // namespace velkani::test
