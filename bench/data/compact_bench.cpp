// Compacting a large database with a fifth of it free: the encrypted store's
// own compaction (MessageStore::vacuum, a VACUUM and a truncating
// checkpoint through the cipher layer, as the storage sheet's "Compact"
// runs it) against a plain SQLite VACUUM and checkpoint of a file with the
// same schema and content. Prints the sizes and times and the
// encrypted/plain ratio.
//   compact_bench [directory] [megabytes]   (default: a fresh temporary
//   directory, 200)
#include "app/data/db/cipher_library.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_row.h"
#include "app/data/message_store.h"
#include "app/data/message_store_internal.h"
#include "bench/support/bench_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>

using namespace Qt::StringLiterals;
using namespace velkani;

namespace {

constexpr int kBodyBytes = 2000;
constexpr int kPerTransaction = 1000;
const QString kKey = u"x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'"_s;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

qint64 pragmaValue(DbConnection& db, std::string_view pragma)
{
    return db.runOnce(pragma).front().integerAt(0).value_or(0);
}

// Writes messages until the file holds `targetBytes` (at most `limit`
// messages), then deletes every fifth, so a fifth of the file becomes free
// pages; the messages written. Random letters, so no two pages match.
int seed(DbConnection& db, qint64 targetBytes, int limit)
{
    std::mt19937 random(11);
    db.transaction(
        [&] { db.run(contactInsertSql(), MessageStore::_contactRow(Contact(u"c1"_s, u"C"_s, u"h"_s), 0, 0)); });
    int written = 0;
    while (
        written < limit && pragmaValue(db, "PRAGMA page_count") * pragmaValue(db, "PRAGMA page_size") < targetBytes) {
        db.transaction([&] {
            for (int end = std::min(limit, written + kPerTransaction); written < end; ++written) {
                QString body(kBodyBytes, u' ');
                for (QChar& ch : body)
                    ch = QChar(char16_t(u'a' + random() % 26));
                Message m(u"m%1"_s.arg(written), written % 2 == 0, body, 1700000000000 + qint64(written) * 1000);
                m.setWireId(u"w%1"_s.arg(written));
                db.run(messageInsertSql(), MessageStore::_messageRow(u"c1"_s, m));
            }
        });
    }
    db.transaction([&] { db.run("DELETE FROM messages WHERE rowid % 5 = 0", {}); });
    db.runOnce("PRAGMA wal_checkpoint(TRUNCATE)");
    return written;
}

qint64 fileBytes(const QString& path)
{
    return QFileInfo(path).size();
}

qint64 freeBytes(DbConnection& db)
{
    return pragmaValue(db, "PRAGMA freelist_count") * pragmaValue(db, "PRAGMA page_size");
}

QCoro::Task<std::pair<bool, double>> compactStore(QString path)
{
    MessageStore store;
    co_await store.openAt(path, kKey);
    const auto start = Clock::now();
    auto vacuuming = store.vacuum();
    const bool ok = co_await std::move(vacuuming);
    const double ms = msSince(start);
    co_await store.close();
    co_return std::pair { ok, ms };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty(kDbCipherLibraryEnv))
        qputenv(kDbCipherLibraryEnv, velkani::bench::dbCipherLibrary());
    if (!ensureCipherLibrary()) {
        std::fprintf(stderr, "database library not found\n");
        return 1;
    }
    // A folder of its own only when none is named: an empty one stayed
    // behind whenever a run in a named folder ended early.
    std::optional<QTemporaryDir> temp;
    if (argc <= 1)
        temp.emplace();
    const QString dir = temp ? temp->path() : QString::fromLocal8Bit(argv[1]);
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 200;
    const qint64 target = qint64(megabytes) * 1'000'000;
    int messages = 0;
    const QString encryptedPath = dir + u"/compact_encrypted.db"_s;
    const QString plainPath = dir + u"/compact_plain.db"_s;
    for (const QString& path : { encryptedPath, plainPath }) {
        for (const QStringView suffix : kDbFileSuffixes)
            QFile::remove(QString(path).append(suffix));
    }

    qint64 encryptedBefore = 0;
    qint64 encryptedFree = 0;
    {
        DbProblems problems;
        auto db = openDatabase(encryptedPath, storeSchemaSteps(problems), kKey);
        const auto start = Clock::now();
        messages = seed(*db, target, std::numeric_limits<int>::max());
        std::printf("seed encrypted: %.0f ms\n", msSince(start));
        encryptedFree = freeBytes(*db);
    }
    databaseThread().drain();
    encryptedBefore = fileBytes(encryptedPath);

    qint64 plainBefore = 0;
    qint64 plainFree = 0;
    double plainMs = 0;
    {
        DbConnection plainDb(plainPath);
        plainDb.runOnce("PRAGMA journal_mode = WAL");
        plainDb.transaction([&] { MessageStore::_onCreate(plainDb, MessageStore::kSchemaVersion); });
        const auto start = Clock::now();
        seed(plainDb, std::numeric_limits<qint64>::max(), messages);
        std::printf("seed plain:     %.0f ms\n", msSince(start));
        plainFree = freeBytes(plainDb);
        plainBefore = fileBytes(plainPath);
        const auto vacuumStart = Clock::now();
        plainDb.runOnce("VACUUM");
        plainDb.runOnce("PRAGMA wal_checkpoint(TRUNCATE)");
        plainMs = msSince(vacuumStart);
    }

    const auto [ok, encryptedMs] = QCoro::waitFor(compactStore(encryptedPath));
    if (!ok) {
        std::fprintf(stderr, "the encrypted compaction failed\n");
        return 1;
    }
    std::printf("%d messages of %d bytes, every fifth deleted\n", messages, kBodyBytes);
    std::printf("encrypted: %.1f MB (%.1f MB free) -> %.1f MB in %.0f ms\n", encryptedBefore / 1e6, encryptedFree / 1e6,
        fileBytes(encryptedPath) / 1e6, encryptedMs);
    std::printf("plain:     %.1f MB (%.1f MB free) -> %.1f MB in %.0f ms\n", plainBefore / 1e6, plainFree / 1e6,
        fileBytes(plainPath) / 1e6, plainMs);
    std::printf("encrypted/plain: %.2f\n", encryptedMs / plainMs);
    return 0;
}
