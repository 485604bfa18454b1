// Two installations exchange media end to end through the local relay: a
// photo on the whole-blob road, a video whose poster the host's video channel
// makes, and a 20 MiB file on the chunked road. The
// relay's request log shows what went over the wire (the upload's length,
// the chunked upload's parts, the receiver's ranges); the receiver's store
// shows one message with its sealed file, which opens to the source's bytes.

#include "app/crypto/primitives/random.h"
#include "tests/e2e/installations_fixture.h"
#include "tests/e2e/relay_requests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// A whole-blob box: a 12-byte nonce before the ciphertext, a 16-byte tag after it.
constexpr qint64 kBoxOverhead = 12 + 16;
// The chunked road: 1 MiB of plain data per chunk, each sealed with a 16-byte tag.
constexpr qint64 kChunk = 1024 * 1024;
constexpr qint64 kChunkTag = 16;
// The part size the local relay hands out for chunked uploads.
constexpr qint64 kRelayPart = 4 * 1024 * 1024;
// The most a receiver asks for in one ranged read.
constexpr qint64 kLargestRange = 5'242'960;

std::string sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

// The first and last byte of a "bytes=a-b" range header.
std::optional<std::pair<qint64, qint64>> rangeOf(const std::optional<std::string>& header)
{
    if (!header || !header->starts_with("bytes="))
        return std::nullopt;
    const QStringList ends = QString::fromStdString(header->substr(6)).split(u'-');
    bool okFirst = false;
    bool okLast = false;
    const qint64 first = ends.value(0).toLongLong(&okFirst);
    const qint64 last = ends.value(1).toLongLong(&okLast);
    if (ends.size() != 2 || !okFirst || !okLast)
        return std::nullopt;
    return std::pair { first, last };
}

class TwoInstallationsMediaTest : public InstallationsTest {
protected:
    void SetUp() override
    {
        startInstallations(2);
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(m_files.isValid());
        m_requests = std::make_unique<RelayRequestLog>(*relay().server);
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    // The source file the test hands to A.
    QString writeSource(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    Json sendFromA(const char* op, const QString& path, const char* contentType, const QString& name)
    {
        return a().ask(Json { { "op", op }, { "to", account(1).toStdString() }, { "path", path.toStdString() },
            { "contentType", contentType }, { "name", name.toStdString() } });
    }

    static Json mediaRows(PeerProcess& peer, const QString& with)
    {
        const Json answer = ask(peer, "media", chatWith(with));
        EXPECT_TRUE(answer.contains("media")) << answer.dump();
        return answer.value("media", Json::array());
    }

    // B's one received media row once its file is stored; null when none came in time.
    Json fetchedAtB()
    {
        Json row;
        eventually([&] {
            const Json rows = mediaRows(b(), account(0));
            if (rows.size() != 1 || !rows[0]["path"].is_string())
                return false;
            row = rows[0];
            return true;
        });
        return row;
    }

    // A's status of its one media message once it left "sending".
    std::string statusAtALeavingSending()
    {
        std::string status;
        eventually([&] {
            const Json rows = mediaRows(a(), account(1));
            status = rows.size() == 1 ? rows[0].value("status", "") : "rows: " + std::to_string(rows.size());
            return status != "sending" && rows.size() == 1;
        });
        return status;
    }

    // The peer's event log lines of the media category.
    static std::string mediaLog(PeerProcess& peer)
    {
        std::string out;
        for (const QString& line : qstr(peer.ask(Json { { "op", "log" } }).value("log", "")).split(u'\n')) {
            if (line.contains(u"[media]"_s))
                out += '\n' + line.toStdString();
        }
        return out;
    }

    Json digestAtB(const Json& row)
    {
        return ask(b(), "plainDigest", chatWith(account(0)), Json { { "id", row["id"] } });
    }

    // A two-second 640x360 H.264 clip made by ffmpeg.
    QString writeClip(const QString& name)
    {
        const QString path = m_files.filePath(name);
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s,
            { u"-v"_s, u"error"_s, u"-nostdin"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=s=640x360:r=10:d=2"_s,
                u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, path });
        EXPECT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg did not finish";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return path;
    }

    // The picture of the message's poster once it is stored; the last error when none came in time.
    static Json posterOf(PeerProcess& peer, const QString& with, const Json& messageId)
    {
        Json poster;
        eventually([&] {
            poster = ask(peer, "poster", chatWith(with), Json { { "id", messageId } });
            return !poster.contains("error");
        });
        return poster;
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_files;
    std::unique_ptr<RelayRequestLog> m_requests;
};

TEST_F(
    TwoInstallationsMediaTest, a_photo_goes_up_as_one_box_and_b_stores_it_once_under_its_blob_id_opening_to_the_source)
{
    const QByteArray photo = u"\xFF\xD8"_s.toLatin1() + randomBytes(300'000);
    const Json sent = sendFromA("sendPhoto", writeSource(u"beach.jpg"_s, photo), "image/jpeg", u"beach.jpg"_s);
    ASSERT_FALSE(sent.contains("error")) << sent.dump();

    const Json row = fetchedAtB();
    ASSERT_TRUE(row.is_object()) << mediaRows(b(), account(0)).dump() << mediaLog(b());
    const std::vector<RelayRequest> uploads = m_requests->matching("POST", u"/api/blobs"_s);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].status, 201);
    EXPECT_EQ(uploads[0].contentLength(), photo.size() + kBoxOverhead);
    EXPECT_EQ(uploads[0].header("content-type"), "application/octet-stream");

    EXPECT_EQ(row["mine"], false);
    EXPECT_EQ(row["kind"], "image");
    EXPECT_EQ(row["v2"], false);
    EXPECT_EQ(row["gone"], false);
    EXPECT_EQ(row["size"], photo.size());
    ASSERT_TRUE(row["blobId"].is_string());
    const QFileInfo sealed(qstr(row["path"].get<std::string>()));
    EXPECT_EQ(sealed.fileName(), qstr(row["blobId"].get<std::string>()) + u".enc"_s);
    EXPECT_EQ(sealed.dir().dirName(), u"media"_s);
    EXPECT_EQ(sealed.size(), photo.size() + kBoxOverhead);
    EXPECT_EQ(m_requests->matching("GET", u"/api/blobs/"_s).size(), 1u);

    const Json digest = digestAtB(row);
    EXPECT_EQ(digest.value("sha256", ""), sha256Hex(photo)) << digest.dump();
    EXPECT_EQ(digest.value("bytes", 0), photo.size());
    const std::string status = statusAtALeavingSending();
    EXPECT_TRUE(status == "sent" || status == "delivered") << status;
    EXPECT_EQ(mediaRows(a(), account(1))[0]["blobId"], row["blobId"]);
}

// A's host channel frames the clip for A's own poster, A sends that frame
// along as the wire poster, and B stores it sealed under the video's key.
TEST_F(TwoInstallationsMediaTest, a_video_shows_at_b_with_the_poster_the_host_video_channel_framed)
{
    const QString clip = writeClip(u"clip.mp4"_s);
    const QByteArray source = fileBytes(clip);
    ASSERT_FALSE(source.isEmpty());
    const Json sent = sendFromA("sendVideo", clip, "video/mp4", u"clip.mp4"_s);
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
    EXPECT_FALSE(QFileInfo::exists(clip)) << "the send road consumes the picked file";

    const Json row = fetchedAtB();
    ASSERT_TRUE(row.is_object()) << mediaRows(b(), account(0)).dump() << mediaLog(b());
    EXPECT_EQ(row["kind"], "video");
    EXPECT_EQ(row["v2"], false);
    EXPECT_EQ(row["size"], source.size());
    const Json digest = digestAtB(row);
    EXPECT_EQ(digest.value("sha256", ""), sha256Hex(source)) << digest.dump();

    // The channel's thumbnail of a 640x360 clip: 160 wide, the clip's shape.
    const Json framed { { "width", 160 }, { "height", 90 } };
    EXPECT_EQ(posterOf(a(), account(1), sent["id"]), framed) << mediaLog(a());
    EXPECT_NE(mediaLog(a()).find("poster_ok"), std::string::npos) << mediaLog(a());
    EXPECT_EQ(posterOf(b(), account(0), row["id"]), framed) << mediaLog(b());
}

TEST_F(TwoInstallationsMediaTest, a_20_mib_file_goes_up_in_parts_and_b_reads_it_by_ranges_checked_by_root)
{
    const qint64 size = 20 * kChunk;
    const QByteArray source = randomBytes(size);
    const Json sent
        = sendFromA("sendLarge", writeSource(u"Backup.BIN"_s, source), "application/octet-stream", u"Backup.BIN"_s);
    ASSERT_FALSE(sent.contains("error")) << sent.dump();

    const Json row = fetchedAtB();
    ASSERT_TRUE(row.is_object()) << mediaRows(b(), account(0)).dump() << mediaLog(b());
    const qint64 sealedSize = size + kChunkTag * ceilDiv(size, kChunk);
    const qint64 parts = ceilDiv(sealedSize, kRelayPart);

    // A: one create, every part once in order with its length, then the complete.
    const std::vector<RelayRequest> creates = m_requests->matching("POST", u"/api/blobs/v2"_s);
    ASSERT_EQ(creates.size(), 2u) << "the create and the complete";
    EXPECT_EQ(creates[0].path, u"/api/blobs/v2"_s);
    EXPECT_EQ(creates[0].status, 201);
    const QString upload = u"/api/blobs/v2/"_s;
    const std::vector<RelayRequest> sentParts = m_requests->matching("PUT", upload);
    ASSERT_EQ(qint64(sentParts.size()), parts);
    const QString uploadPath = sentParts[0].path.section(u'/', 0, 4);
    for (qint64 i = 0; i < parts; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(sentParts[i].path, uploadPath + u"/parts/"_s + QString::number(i + 1));
        EXPECT_EQ(sentParts[i].status, 200);
        EXPECT_EQ(sentParts[i].contentLength(), i + 1 < parts ? kRelayPart : sealedSize - (parts - 1) * kRelayPart);
    }
    EXPECT_EQ(creates[1].path, uploadPath + u"/complete"_s);
    EXPECT_EQ(creates[1].status, 201);

    // B: ranges back to back over the whole sealed blob, none larger than allowed.
    ASSERT_TRUE(row["blobId"].is_string());
    const QString blobId = qstr(row["blobId"].get<std::string>());
    const std::vector<RelayRequest> reads = m_requests->matching("GET", u"/api/b/"_s);
    ASSERT_FALSE(reads.empty());
    qint64 next = 0;
    for (const RelayRequest& read : reads) {
        const auto range = rangeOf(read.header("range"));
        ASSERT_TRUE(range) << read.headers.dump();
        EXPECT_TRUE(
            read.path.endsWith(QString::fromUtf8(QUrl::toPercentEncoding(blobId))) || read.path.endsWith(blobId))
            << read.path.toStdString();
        EXPECT_EQ(read.status, 206);
        EXPECT_EQ(range->first, next);
        EXPECT_LE(range->second - range->first + 1, kLargestRange);
        next = std::min(range->second, sealedSize - 1) + 1;
    }
    EXPECT_EQ(next, sealedSize);

    EXPECT_EQ(row["kind"], "file");
    EXPECT_EQ(row["v2"], true);
    EXPECT_EQ(row["gone"], false);
    EXPECT_EQ(row["size"], size);
    const QFileInfo sealed(qstr(row["path"].get<std::string>()));
    EXPECT_EQ(sealed.fileName(), blobId.section(u'.', 0, 0).replace(u'~', u'_') + u".bin.enc"_s);
    EXPECT_EQ(sealed.dir().dirName(), u"files"_s);
    EXPECT_EQ(sealed.size(), sealedSize);
    EXPECT_FALSE(QFileInfo::exists(sealed.filePath() + u".part"_s));

    const Json digest = digestAtB(row);
    EXPECT_EQ(digest.value("rootOk", false), true) << digest.dump();
    EXPECT_EQ(digest.value("sha256", ""), sha256Hex(source));
    EXPECT_EQ(digest.value("bytes", 0), size);

    // Each notification shows a new whole percent, or the completion.
    const std::vector<double> progress = row["progress"].get<std::vector<double>>();
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) {
        EXPECT_TRUE(std::floor(progress[i] * 100) > std::floor(progress[i - 1] * 100) || progress[i] >= 1.0)
            << testing::PrintToString(progress);
    }
    const std::string status = statusAtALeavingSending();
    EXPECT_TRUE(status == "sent" || status == "delivered") << status;
}

} // namespace

} // namespace velkani::test
