/*
 * Runs the relay as a child program, gives tests the addresses to reach it and counts stored items
 * through a separate SQLite connection. The constructor writes the certificate and key that
 * start() passes by path. Ports and data folder belong to the object, not to one run, so start()
 * after killHard() resumes on the same data and deployment() stays valid.
 */
#include "tests/e2e/child_relay.h"

#include "tests/relay/test_certs.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

ChildRelay::ChildRelay()
{
    const relay::TlsIdentity& identity = TestCerts::get().cells;
    EXPECT_TRUE(writeFile(m_folder.path() + u"/relay.pem"_s, identity.certificate.toPem()));
    EXPECT_TRUE(writeFile(m_folder.path() + u"/relay.key"_s, identity.key.toPem()));
}

bool ChildRelay::start()
{
    // Destroys the old program first; the assignment below would otherwise construct its successor
    // while the old one still existed, on the same ports and folder.
    m_program.reset();
    // Must agree with the cell pattern in deployment(): with port 4433 both give
    // cell3.relay.test:4433.
    const QString cell3 = u"cell3=cell3.relay.test:"_s + QString::number(m_cells.port());
    m_program = std::make_unique<RelayProgram>(dataDir(),
        QStringList { u"--port"_s, QString::number(m_main.port()), u"--tls-cert"_s, m_folder.path() + u"/relay.pem"_s,
            u"--tls-key"_s, m_folder.path() + u"/relay.key"_s, u"--cell-port"_s, QString::number(m_cells.port()),
            u"--directory-port"_s, QString::number(m_directory.port()), u"--directory-place"_s, cell3 });
    return m_program->port() == m_main.port() && m_program->waitForOutput(u"velkani-relay directory on"_s);
}

void ChildRelay::killHard()
{
    if (m_program)
        m_program->killHard();
}

RelayDeployment ChildRelay::deployment() const
{
    return { u"https://main.relay.test:"_s + QString::number(m_main.port()),
        u"https://acd.relay.test:"_s + QString::number(m_directory.port()),
        u"{cell}.relay.test:"_s + QString::number(m_cells.port()) };
}

size_t ChildRelay::heldFor(const QString& account) const
{
    // Read-only, so the test never writes into the program's files.
    const QByteArray path = (dataDir() + u"/relay.db"_s).toUtf8();
    sqlite3* db = nullptr;
    // Marks a failed read, since 0 is a valid count; callers get it back along with the recorded
    // failure.
    size_t held = SIZE_MAX;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to two seconds for a lock the running relay holds, instead of failing at once.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* count = nullptr;
        const QByteArray id = account.toUtf8();
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM items WHERE account = ?", -1, &count, nullptr) == SQLITE_OK
            && sqlite3_bind_text(count, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT) == SQLITE_OK
            && sqlite3_step(count) == SQLITE_ROW)
            held = size_t(sqlite3_column_int64(count, 0));
        // An unfinalized statement would make sqlite3_close refuse; null is harmless here.
        sqlite3_finalize(count);
    }
    if (held == SIZE_MAX)
        ADD_FAILURE() << "the relay's database is not readable: " << (db ? sqlite3_errmsg(db) : "no handle");
    sqlite3_close(db);
    return held;
}

} // namespace velkani::test
