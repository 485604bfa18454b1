// The archive writer's sizes: the padding of the sealed document toward its
// step (exact, stopping 9 bytes over, none needed, the large step), the
// file's rounding with and without filler, and media at their offsets.

#include "app/backup/backup_archive.h"
#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"
#include "tests/support/await.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

QByteArray archiveBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A document whose first sealing is exactly `sealed` bytes.
Json documentSealingTo(qint64 sealed)
{
    // Sealing adds 28 bytes to the JSON text, and {"v":1,"x":""} is 14, so the frame is 42 and a
    // target of 65536 needs 65494 letters. JSON does not escape the letter, so each is one byte;
    // the target must be at least the frame.
    const qint64 frame = Json { { "v", 1 }, { "x", "" } }.dump().size() + 28;
    return Json { { "v", 1 }, { "x", std::string(static_cast<size_t>(sealed - frame), 'a') } };
}

TEST(BackupArchiveTest, sealed_document_and_file_round_to_their_size_steps)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString key = QString::fromLatin1(randomBytes(32).toBase64());
    struct Row {
        const char* name;
        qint64 firstSealing;
        std::vector<qint64> media;
        qint64 sealed;
        // The "pad" letters, none without the member.
        std::optional<qint64> pad;
        qint64 file;
    };
    // The pad member costs 9 bytes beyond its letters (,"pad":""). From 40000 the gap is 25536;
    // that many letters give 65545, so 9 are taken off and 25527 land on 65536. From 65531 the gap
    // is 5, too few to give back 9, so it stays at 65545. File sizes include the 10 bytes before
    // the document: 65546 rounds up to 131072, and 33554442 to 50331648, three times 16777216.
    const Row rows[] = {
        { "exactly_on_the_step", 65536, {}, 65536, std::nullopt, 131072 },
        { "short_by_5_stops_9_over", 65531, {}, 65545, 5, 131072 },
        { "two_more_sealings_meet_the_step", 40000, {}, 65536, 65536 - 40000 - 9, 131072 },
        { "three_files_at_their_offsets", 65536, { 10, 20, 30 }, 65536, std::nullopt, 131072 },
        { "file_total_on_the_large_step_gets_no_filler", 65536, { 16777216 - 65546 }, 65536, std::nullopt, 16777216 },
        { "large_document_pads_to_a_multiple", 20000000, {}, 33554432, 33554432 - 20000000 - 9, 50331648 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList files;
        QByteArray media;
        for (size_t i = 0; i < row.media.size(); ++i) {
            const QByteArray bytes = randomBytes(row.media[i]);
            const QString path = dir.path() + u"/m"_s + QString::number(i);
            // Closed at the end of each pass, so the bytes are flushed before the archive writer
            // reads the file.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            files.push_back(path);
            media += bytes;
        }
        const QString path = dir.path() + u"/a.velkani"_s;
        const BackupArchive::Written written
            = test::await(BackupArchive::write(documentSealingTo(row.firstSealing), files, path, key));
        EXPECT_EQ(written.sealedBytes, row.sealed);
        EXPECT_EQ(written.mediaBytes, media.size());
        EXPECT_EQ(written.fileBytes, row.file);

        const QByteArray bytes = archiveBytes(path);
        // The reads below use fixed offsets, so a file of the wrong size has to end the test here.
        ASSERT_EQ(bytes.size(), row.file);
        ASSERT_TRUE(bytes.startsWith("VLKB2\n"));
        // Six bytes of magic come first, then the length as a 32-bit big-endian number, so the
        // sealed document starts at offset 10.
        const qint64 length = qFromBigEndian<quint32>(bytes.constData() + 6);
        ASSERT_EQ(length, row.sealed);
        const QByteArray opened = test::await(MediaCrypto::open(bytes.mid(10, length), key));
        const Json document = Json::parse(opened.toStdString());
        if (row.pad) {
            ASSERT_EQ(document.back(), Json(std::string(static_cast<size_t>(*row.pad), 'x')))
                << "pad is the last member";
            EXPECT_EQ(document.size(), 3u);
        } else {
            EXPECT_FALSE(document.contains("pad"));
        }
        EXPECT_EQ(bytes.mid(10 + length, media.size()), media) << "media follow the sealed document, in order";
    }
}

TEST(BackupArchiveTest, a_missing_listed_file_fails_the_write_and_leaves_no_archive)
{
    QTemporaryDir dir;
    const QString path = dir.path() + u"/a.velkani"_s;
    const QString key = QString::fromLatin1(randomBytes(32).toBase64());
    EXPECT_THROW(test::await(BackupArchive::write(Json { { "v", 1 } }, { dir.path() + u"/gone"_s }, path, key)),
        BackupArchiveError);
    // A failed write must not leave a partial file that could be taken for a finished backup.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace velkani
