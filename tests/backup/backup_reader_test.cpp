// Reading an archive back: the head's length checks, the older forms, and
// where each media range goes (names made safe, entries without bytes or
// names passed over, fresh names in sync mode, and the install's own files
// never replaced by other bytes).

#include "app/backup/backup_archive.h"
#include "app/backup/backup_reader.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Writes small archives into a temporary folder and reads them back with BackupReader, first the
// document length in the head, then the media behind it. The media entries carry names and lengths
// but no offsets, so a range is found by adding up lengths from the end of the head. Bodies and
// entries therefore have to be in the same order. The fixture gives each test its own root folder
// and archive.
QByteArray head(quint32 length)
{
    QByteArray bytes = BackupArchive::kMagic.toByteArray();
    // Most significant byte first, so 5 becomes 00 00 00 05.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((length >> shift) & 0xff));
    return bytes;
}

TEST(BackupReaderHead, the_document_length_must_be_positive_capped_and_inside_the_file)
{
    // fileBytes is just a number, so the gigabyte rows need no such file. A length of 5 fits in 15
    // bytes because the head takes 10; 6 would need 16. The row above 2^30 gives a file size big
    // enough to hold it, so the cap is what refuses it.
    const struct {
        const char* name;
        QByteArray head;
        qint64 fileBytes;
        std::optional<qint64> length;
    } rows[] = {
        { "fits", head(5), 15, 5 },
        { "shorter_than_the_head", QByteArray("VLKB2\n\0\0", 8), 8, std::nullopt },
        { "zero", head(0), 100, std::nullopt },
        { "above_2_30", head((1u << 30) + 1), qint64(1) << 31, std::nullopt },
        { "exactly_2_30", head(1u << 30), (qint64(1) << 30) + 10, qint64(1) << 30 },
        { "past_the_end", head(6), 15, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BackupReader::documentLength(row.head, row.fileBytes), row.length);
    }
    // The six-byte mark of either older form is cut off; bytes without one come back whole.
    EXPECT_EQ(BackupReader::olderSealed("VLKB1\nabc"), "abc");
    EXPECT_EQ(BackupReader::olderSealed("VLKC1\nabc"), "abc");
    EXPECT_EQ(BackupReader::olderSealed("bare"), "bare");
}

class PlaceMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* cat : { "media", "files", "profile", "recordings", "transcripts" })
            QDir().mkpath(folder(QString::fromLatin1(cat)));
    }
    QString folder(const QString& category) const { return m_dir.path() + u"/root/"_s + category; }
    // An archive of `bodies` back to back after a 10-byte head.
    QString archiveOf(const QList<QByteArray>& bodies)
    {
        const QString path = m_dir.path() + u"/a.velkani"_s;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // The length can stay 0 because placeMedia is told where the media starts; the head merely
        // fills its ten bytes.
        out.write(head(0));
        for (const QByteArray& body : bodies)
            out.write(body);
        return path;
    }
    BackupReader::Placed place(const QString& archivePath, const Json& media, bool sync)
    {
        QFile archive(archivePath);
        EXPECT_TRUE(archive.open(QIODevice::ReadOnly));
        // The 42 shows up in the fresh names given to placed files, as in y42-0-p.enc.
        const BackupReader::Placement placement {
            [this](const QString& category) { return std::optional<QString>(folder(category)); }, sync, 42
        };
        return BackupReader::placeMedia(archive, BackupArchive::kHeaderBytes, media, placement);
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // A missing file reads as a marker text, so it can't be mistaken for an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void put(const QString& category, const QString& name, const QByteArray& bytes)
    {
        QFile out(folder(category) + u'/' + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QTemporaryDir m_dir;
};

TEST_F(PlaceMediaTest, names_are_made_safe_and_entries_without_bytes_or_names_pass_over)
{
    // Offsets after the head: AAA at 0, BB at 3, CCCC at 5, DD at 9, E at 11. m0 and the entry
    // without a length take no bytes, while the empty name and the two dots still use up BB and
    // CCCC. If they did not, me.enc would get the wrong bytes.
    const QString archive = archiveOf({ "AAA", "BB", "CCCC", "DD", "E" });
    const Json media = Json::parse(R"([
        {"c":"c1","id":"m1","n":"a b/c","len":3},
        {"c":"c1","id":"m0","n":"none","len":0},
        {"n":"skipped"},
        {"cat":"files","c":"c1","id":"m2","n":"","len":2},
        {"cat":"odd","c":"c2","id":"m3","n":"..","len":4},
        {"cat":"profile","n":"me.enc","len":2,"role":"self","k":"key1"},
        {"cat":"transcripts","n":"t.enc","len":1}
    ])");
    const BackupReader::Placed placed = place(archive, media, false);
    EXPECT_EQ(placed.written, 3);
    EXPECT_EQ(read(folder(u"media"_s) + u"/a_b_c"_s), "AAA");
    EXPECT_EQ(read(folder(u"profile"_s) + u"/me.enc"_s), "DD")
        << "len 0 kept the offset; empty and dot names skipped bytes";
    EXPECT_EQ(read(folder(u"transcripts"_s) + u"/t.enc"_s), "E");
    EXPECT_EQ(QDir(folder(u"media"_s)).entryList(QDir::Files), QStringList { u"a_b_c"_s });
    EXPECT_EQ(QDir(folder(u"files"_s)).entryList(QDir::Files), QStringList());
    // Maps chat to message to path, for entries that were placed and name a message. The profile
    // picture is reported under faces instead, with its role and key.
    EXPECT_EQ(placed.mediaPaths,
        (BackupReader::MediaPaths { { u"c1"_s, { { u"m1"_s, folder(u"media"_s) + u"/a_b_c"_s } } } }));
    ASSERT_EQ(placed.faces.size(), 1u);
    EXPECT_EQ(placed.faces[0]["role"], "self");
    EXPECT_EQ(placed.faces[0]["k"], "key1");
    EXPECT_EQ(placed.faces[0]["path"], (folder(u"profile"_s) + u"/me.enc"_s).toStdString());
}

TEST_F(PlaceMediaTest, sync_gives_fresh_names_and_leaves_an_existing_recording)
{
    put(u"recordings"_s, u"r.enc"_s, "mine");
    put(u"media"_s, u"p.enc"_s, "mine");
    // A fresh name is y, the placement's number, the entry's index and the old name, so f.pdf,
    // entry 1, becomes y42-1-f.pdf. Recordings keep their own name; r.enc exists already, so RR is
    // passed over, which leaves 3 written of 4.
    const QString archive = archiveOf({ "PP", "FF", "RR", "NN" });
    const Json media = Json::parse(R"([
        {"c":"c1","id":"m1","n":"p.enc","len":2},
        {"cat":"files","c":"c1","id":"m2","n":"f.pdf","len":2},
        {"cat":"recordings","n":"r.enc","len":2},
        {"cat":"recordings","n":"new.enc","len":2}
    ])");
    const BackupReader::Placed placed = place(archive, media, true);
    EXPECT_EQ(placed.written, 3);
    EXPECT_EQ(read(folder(u"media"_s) + u"/p.enc"_s), "mine");
    EXPECT_EQ(read(folder(u"media"_s) + u"/y42-0-p.enc"_s), "PP");
    EXPECT_EQ(read(folder(u"files"_s) + u"/y42-1-f.pdf"_s), "FF");
    EXPECT_EQ(read(folder(u"recordings"_s) + u"/r.enc"_s), "mine");
    EXPECT_EQ(read(folder(u"recordings"_s) + u"/new.enc"_s), "NN");
    EXPECT_EQ(placed.mediaPaths.at(u"c1"_s).at(u"m2"_s), folder(u"files"_s) + u"/y42-1-f.pdf"_s);
}

TEST_F(PlaceMediaTest, outside_sync_an_identical_file_stays_and_different_bytes_go_aside)
{
    put(u"media"_s, u"same.enc"_s, "SAME");
    put(u"media"_s, u"other.enc"_s, "MINE");
    // same.enc matches in content and keeps its name. other.enc differs, so the archive's copy
    // goes to y42-1-other.enc and m2's path points there.
    const QString archive = archiveOf({ "SAME", "THEIRS" });
    const Json media = Json::parse(R"([
        {"c":"c1","id":"m1","n":"same.enc","len":4},
        {"c":"c1","id":"m2","n":"other.enc","len":6}
    ])");
    const BackupReader::Placed placed = place(archive, media, false);
    EXPECT_EQ(QDir(folder(u"media"_s)).entryList(QDir::Files, QDir::Name),
        (QStringList { u"other.enc"_s, u"same.enc"_s, u"y42-1-other.enc"_s }));
    EXPECT_EQ(read(folder(u"media"_s) + u"/other.enc"_s), "MINE");
    EXPECT_EQ(read(folder(u"media"_s) + u"/y42-1-other.enc"_s), "THEIRS");
    EXPECT_EQ(placed.mediaPaths.at(u"c1"_s).at(u"m1"_s), folder(u"media"_s) + u"/same.enc"_s);
    EXPECT_EQ(placed.mediaPaths.at(u"c1"_s).at(u"m2"_s), folder(u"media"_s) + u"/y42-1-other.enc"_s);
}

// Two bytes are there where the entry claims five; a short range is an error, not a shorter file.
TEST_F(PlaceMediaTest, an_archive_that_ends_inside_a_media_file_fails)
{
    const QString archive = archiveOf({ "AB" });
    EXPECT_THROW(place(archive, Json::parse(R"([{"c":"c","id":"m","n":"x","len":5}])"), false), BackupReadError);
}

} // namespace
} // namespace velkani
