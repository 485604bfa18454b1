// Importing an archive that carries 1 GiB of media over the real encrypted
// database and file store: the media are streamed into their folder, so the
// process's peak memory while it imports stays below the sealed document's
// size plus 64 MiB, and the file that comes back is the one that went in.

#include "app/backup/backup_archive.h"
#include "app/backup/backup_key.h"
#include "app/data/velkani_storage.h"
#include "app/state/backup/backup_family.h"
#include "tests/state/store_fixture.h"
#include "tests/support/wait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kMediaBytes = 1024 * kMiB;

// A resident-set figure of this process from /proc/self/status, in bytes.
qint64 residentBytes(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak figure again from the present resident set.
bool resetPeak()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

class BackupImportMemoryTest : public test::StoreTest {
protected:
    QTemporaryDir m_files;
};

TEST_F(BackupImportMemoryTest, a_gibibyte_of_media_is_streamed_into_its_folder)
{
    putPhrase();
    put(u"velkani.account_id"_s, u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s);
    put(u"velkani.onboarded"_s, u"1"_s);
    test::await(state().initStore());
    VelkaniStorage::instance().init(false);
    AppState& s = restart();
    test::await(s.loadSettings());
    ASSERT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));

    // The media file, of random bytes a mebibyte at a time.
    const QString source = m_files.path() + u"/big"_s;
    {
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray chunk(kMiB, Qt::Uninitialized);
        for (qint64 written = 0; written < kMediaBytes; written += chunk.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            ASSERT_EQ(out.write(chunk), chunk.size());
        }
    }
    const QByteArray digest = sha256Of(source);
    Message photo(u"m1"_s, false, QString(), 1000);
    photo.setWireId(u"w-m1"_s);
    photo.setMediaKind(MediaKind::image);
    const Json document { { "contacts", Json::array({ { { "id", "c1" }, { "nickname", "Lee" } } }) },
        { "messages", { { "c1", Json::array({ photo.toJson() }) } } },
        { "media", Json::array({ { { "c", "c1" }, { "id", "m1" }, { "n", "big.enc" }, { "len", kMediaBytes } } }) } };
    const QString archive = m_files.path() + u"/big.velkani"_s;
    const BackupArchive::Written written = test::await(
        BackupArchive::write(document, { source }, archive, BackupKey::derive(test::kPhrase, std::nullopt)));
    ASSERT_EQ(written.mediaBytes, kMediaBytes);
    QFile::remove(source);

    ASSERT_TRUE(resetPeak()) << "the peak of the resident set cannot be started again here";
    const qint64 before = residentBytes("VmRSS:");
    ASSERT_GT(before, 0);
    EXPECT_EQ(test::await(s.backup().importBackupFromFile(archive)), 1);
    const qint64 peak = residentBytes("VmHWM:") - before;
    RecordProperty("peak_growth_mib", std::to_string(peak / kMiB));
    EXPECT_LT(peak, written.sealedBytes + 64 * kMiB) << "peak growth " << peak / kMiB << " MiB";

    const QList<Message> stored = test::await(s.messageStore().loadAllMessages(u"c1"_s));
    ASSERT_EQ(stored.size(), 1);
    ASSERT_TRUE(stored[0].mediaPath());
    const QString restored = s._resolveMedia(*stored[0].mediaPath());
    EXPECT_EQ(QFileInfo(restored).size(), kMediaBytes);
    EXPECT_EQ(sha256Of(restored), digest);
}

} // namespace
} // namespace velkani
