/*
 * Gives the store tests a private data folder and their own ways into the database files. SetUp
 * sets the environment before the library is loaded and the folder is made, and TearDown drains
 * the database thread before it restores the data folder's variable, so the order matters in both.
 * RawDb opens the same files on a connection of its own, and plainCopy has a Python script decrypt
 * them without the store's code.
 */
#include "tests/data/message_store_fixture.h"

#include "app/data/db/cipher_library.h"
#include "app/data/db/db_thread.h"
#include "app/data/db/encrypted_db.h"
#include "tests/support/built_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <malloc.h>

namespace velkani::test {

// A missing file is created, so a wrong path shows up as an empty database and not as a failed
// open. Failures are noted with EXPECT, since ASSERT returns from its function and cannot be used
// in a constructor.
RawDb::RawDb(const QString& path, const QString& key)
{
    const int rc = sqlite3_open_v2(
        path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, key.isEmpty() ? "unix" : nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errstr(rc);
    if (key.isEmpty())
        return;
    for (const std::string& pragma : CipherKeying::pragmas(key))
        EXPECT_EQ(exec(pragma), SQLITE_OK) << error();
}

RawDb::~RawDb()
{
    sqlite3_close_v2(m_db);
}

int RawDb::exec(const std::string& sql)
{
    return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::string> RawDb::column(const std::string& sql)
{
    std::vector<std::string> values;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << error();
    // A row sets rc back to SQLITE_OK so that the loop goes on; a normal end leaves SQLITE_DONE. A
    // failed prepare skips the loop, and its code fails both checks.
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* value = sqlite3_column_text(stmt, 0);
        // Copied at once, because SQLite's text pointer is valid only until the next step.
        values.emplace_back(value ? reinterpret_cast<const char*>(value) : "<null>");
        rc = SQLITE_OK;
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << error();
    sqlite3_finalize(stmt);
    return values;
}

std::string RawDb::text(const std::string& sql)
{
    const auto values = column(sql);
    // No rows and an empty value both give an empty string; NULL gives "<null>".
    return values.empty() ? std::string() : values.front();
}

std::vector<std::string> RawDb::columns(const std::string& table)
{
    return column("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

void MessageStoreTest::SetUp()
{
    ASSERT_TRUE(m_home.isValid());
    // The app finds the database library through this variable first.
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    ASSERT_TRUE(ensureCipherLibrary());
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    // Asked for after XDG_DATA_HOME has been changed, so the folder is made inside the temporary
    // one.
    ASSERT_TRUE(QDir().mkpath(folder()));
}

void MessageStoreTest::TearDown()
{
    // Work still queued must end before the variable changes under it and the temporary folder is
    // removed.
    databaseThread().drain();
    qputenv("XDG_DATA_HOME", m_oldDataHome);
}

QString MessageStoreTest::folder() const
{
    return getDatabasesPath();
}

QString MessageStoreTest::dbPath() const
{
    return folder() + QStringLiteral("/velkani_messages.db");
}

void MessageStoreTest::watch(MessageStore& store)
{
    // The callback holds the fixture, so a watched store must not report after the fixture is
    // gone.
    store.setOnProblem([this](const QString& op, const QString& detail) { problems.push_back({ op, detail }); });
}

void MessageStoreTest::buildFixture(const QString& path, const QString& name, const QString& key)
{
    QFile script(
        velkani::test::sourcePath(QStringLiteral("tests/data/data_fixtures/") + name) + QStringLiteral(".sql"));
    // A failed ASSERT leaves this helper only; the calling test runs on.
    ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << name.toStdString();
    RawDb db(path, key);
    ASSERT_EQ(db.exec(script.readAll().toStdString()), SQLITE_OK) << db.error();
}

QStringList MessageStoreTest::files() const
{
    return QDir(folder()).entryList(QDir::Files, QDir::Name);
}

QString MessageStoreTest::plainCopy(const QString& path, const QStringList& keyArgs)
{
    // The name is the same for every call, so a copy must be read before the next one is made.
    // Removing the old file keeps a failed run from passing off an earlier copy as its own.
    const QString copy = m_home.filePath(QStringLiteral("plain-copy.db"));
    QFile::remove(copy);
    QProcess process;
    process.start(QStringLiteral("python3"),
        QStringList { velkani::test::sourcePath(QStringLiteral("tests/libs/dbcipher/sqlcipher4_check.py")) } + keyArgs
            + QStringList { path, copy });
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return copy;
}

double heapInUseMiB()
{
    const struct mallinfo2 heap = mallinfo2();
    // glibc counts large blocks mapped on their own in hblkhd and not in uordblks, so both are
    // needed.
    return double(heap.uordblks + heap.hblkhd) / (1 << 20);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace velkani::test
