// Received media over the whole inbound road against the local relay: peers
// upload real sealed blobs (v1 whole, v2 in parts), send their media
// descriptors, and the state stores the message, fetches the sealed file
// under the blob id, holds it on a metered link, marks it gone only when the
// relay lost it, checks v2 downloads by their root, takes wire posters and
// host frames, and notifies an album once.

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/net/relay/relay_api.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/sessions/session_layer.h"
#include "host/video_channel.h"
#include "tests/state/media_test_support.h"
#include "tests/state/road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Follows a received media message from the peer's upload to the file on this device. The upload
// helpers return the descriptor members of a blob, with() adds or overrides members to make sound
// and broken descriptors, and sendMedia() delivers one in an envelope and waits for its ack. That
// ack says only that the envelope was handled: the fetch runs on afterwards, so tests wait
// separately for a path, a poster or logged failures. The loaded messages and the database are
// checked separately, since the database can lag behind.
QString storeDir(const QString& kind)
{
    return *VelkaniStorage::instance().dirFor(kind);
}

class MediaInTest : public RoadTest {
protected:
    void SetUp() override
    {
        // The order matters: the state must be booted before its link type can be set and before a
        // peer can start a session with it. On a machine with a metered connection, images would
        // otherwise be held and the waits for their files would run out.
        RoadTest::SetUp();
        boot();
        // The machine's own interfaces do not decide these tests.
        await(state().media().heldMedia().noteLinkType(false));
        m_peer.emplace(peer());
    }

    // The peer's blob, sealed whole and uploaded: {"blobId", "key"} and the sealed bytes.
    std::pair<Json, QByteArray> upload(const QByteArray& plain)
    {
        const SealedMedia sealed = await(MediaCrypto::seal(plain));
        const RelayApi api(relay().mainUrl());
        const QString blobId = await(api.uploadBlob(m_peer->peer->token, u"application/octet-stream"_s, sealed.blob));
        return { Json { { "blobId", blobId }, { "key", sealed.keyB64 } }, sealed.blob };
    }

    // The peer's file sealed in chunks and uploaded in parts; the media
    // members of its key with "blobId", and the sealed file's path.
    std::pair<Json, QString> uploadV2(const QByteArray& plain)
    {
        // The file names are fixed, so a second call overwrites the files of the first. The
        // returned path always shows the sealed file of the latest upload.
        const QString plainPath = m_work.filePath(u"plain.bin"_s);
        const QString sealedPath = m_work.filePath(u"sealed.bin"_s);
        EXPECT_TRUE(writeFile(plainPath, plain));
        const MediaV2Key key = await(MediaCryptoV2::sealFile(plainPath, sealedPath));
        const RelayApi api(relay().mainUrl());
        const QString root
            = QString::fromLatin1(key.root().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const QString blobId = await(api.uploadBlobV2(
            m_peer->peer->token, u"application/octet-stream"_s, key.n(), {}, sealedPath, root, key.size()));
        // wire() gives the key as separate descriptor members, the form that MediaV2Key::fromWire
        // reads back; the blob id is added beside them.
        Json media = key.wire();
        media["blobId"] = blobId;
        return { media, sealedPath };
    }

    // Delivers {"mid", "media"} from the peer and waits until it was handled.
    void sendMedia(const QString& wire, Json media)
    {
        const Json payload { { "mid", wire }, { "media", std::move(media) } };
        const QString id = deliver(m_peer->peer->id, envelope(*m_peer, payload));
        // Each delivery has its own id, so a repeated wire id still waits for an ack of its own.
        VELKANI_WAIT_EQ(acksOf(id), 1u);
    }

    static Json with(Json media, const Json& more)
    {
        // Members of `more` win over those already there, which is how tests swap in a foreign
        // key, root or blob id. `media` is a copy, so the caller's descriptor stays usable.
        for (auto it = more.begin(); it != more.end(); ++it)
            media[it.key()] = it.value();
        return media;
    }

    QList<Message> loaded()
    {
        // There may be no chat with the peer yet, for instance when everything it sent was
        // dropped; that counts as an empty list. The result is a copy, so it must be asked for
        // again after anything that changes messages.
        Conversation* chat = chatWith(m_peer->peer->id);
        return chat ? chat->messages() : QList<Message>();
    }
    std::optional<Message> loadedByWire(const QString& wire)
    {
        // Gives a copy or nothing. Waits must test the result before they look at its path, and
        // call again to see a later change.
        for (const Message& message : loaded()) {
            if (message.wireId() == wire)
                return message;
        }
        return std::nullopt;
    }
    QList<Message> stored()
    {
        Conversation* chat = chatWith(m_peer->peer->id);
        return chat ? storedIn(chat->contact().id()) : QList<Message>();
    }

    // Runs the loop and moves the manual clock on in small steps (the fetch's
    // pauses), until `holds`.
    template <typename Predicate> bool waitAdvancing(Predicate holds)
    {
        return waitUntil(
            [&] {
                // Checked before the clock moves, so time stops at the first moment the condition
                // holds. A pause of one second on the manual clock takes ten polls; the limit of
                // 30 seconds ends the wait if the condition never holds.
                if (holds())
                    return true;
                m_clock.advance(std::chrono::milliseconds(100));
                return false;
            },
            std::chrono::seconds(30));
    }

    std::optional<PeerSide> m_peer;
    QTemporaryDir m_work;
};

TEST_F(MediaInTest, a_photo_is_stored_then_fetched_sealed_under_its_blob_id_and_receipted)
{
    const QByteArray plain = randomBytes(40000);
    auto [media, sealed] = upload(plain);
    const QString blobId = qstr(media["blobId"].get<std::string>());
    const QString key = qstr(media["key"].get<std::string>());
    sendMedia(u"w1-a"_s,
        with(media,
            { { "kind", "image" }, { "text", "look" }, { "contentType", "image/jpeg" }, { "name", "p.jpg" },
                { "size", plain.size() } }));

    VELKANI_WAIT_TRUE(loadedByWire(u"w1-a"_s) && loadedByWire(u"w1-a"_s)->mediaPath());
    const Message message = *loadedByWire(u"w1-a"_s);
    EXPECT_EQ(message.mediaKind(), MediaKind::image);
    EXPECT_EQ(message.text(), u"look"_s);
    EXPECT_EQ(message.mediaKey(), key);
    // The name comes from the blob id, not from the sender's "p.jpg", and passes through the
    // store's own name cleaning.
    EXPECT_EQ(*message.mediaPath(), storeDir(u"media"_s) + u'/' + VelkaniStorage::_safeName(blobId + u".enc"_s));
    // The file is the blob as the relay kept it; its plaintext is the source's.
    EXPECT_EQ(fileBytes(*message.mediaPath()), sealed);
    EXPECT_EQ(sha256(await(MediaCrypto::open(fileBytes(*message.mediaPath()), key))), sha256(plain));
    VELKANI_WAIT_TRUE(!stored().isEmpty() && stored()[0].mediaPath() == message.mediaPath());
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(count(u"msg"_s, u"receipt_out"), 1u);
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 1u);

    // The same wire id again stores nothing and is answered again.
    sendMedia(u"w1-a"_s, with(media, { { "kind", "image" } }));
    // Duplicates are recognised by wire id alone: this descriptor lacks the text, name and size of
    // the first and is still not stored.
    EXPECT_EQ(loaded().size(), 1);
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(count(u"msg"_s, u"receipt_out"), 2u);
}

TEST_F(MediaInTest, received_files_take_the_lower_cased_extension_of_their_name)
{
    // An extension is kept with its dot, in lower case, up to nine characters after the dot:
    // "abcdefghi" passes, and "abcdefghij" with ten gives none. A dot at the very start or end of
    // the name does not begin an extension.
    EXPECT_EQ(MediaFamily::_extOf(u"Report.PDF"_s), u".pdf"_s);
    EXPECT_EQ(MediaFamily::_extOf(u"notes.abcdefghi"_s), u".abcdefghi"_s);
    EXPECT_EQ(MediaFamily::_extOf(u"notes.abcdefghij"_s), QString());
    EXPECT_EQ(MediaFamily::_extOf(u".profile"_s), QString());
    EXPECT_EQ(MediaFamily::_extOf(u"trailing."_s), QString());
    EXPECT_EQ(MediaFamily::_extOf(u"plain"_s), QString());
    EXPECT_EQ(MediaFamily::_extOf(QString()), QString());

    const struct {
        const char* name;
        QString suffix;
    } rows[] = { { "Report.PDF", u".pdf.enc"_s }, { "long.abcdefghij", u".enc"_s } };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto [media, sealed] = upload(randomBytes(1000));
        const QString blobId = qstr(media["blobId"].get<std::string>());
        const QString wire = u"w-file-"_s + QString::number(++n);
        sendMedia(wire, with(media, { { "kind", "file" }, { "name", row.name }, { "size", 1000 } }));
        VELKANI_WAIT_TRUE(loadedByWire(wire) && loadedByWire(wire)->mediaPath());
        // Files go to their own folder, apart from photos and videos. An extension that was
        // refused leaves the plain ".enc" ending.
        EXPECT_EQ(*loadedByWire(wire)->mediaPath(),
            storeDir(u"files"_s) + u'/' + VelkaniStorage::_safeName(blobId + row.suffix));
        EXPECT_EQ(fileBytes(*loadedByWire(wire)->mediaPath()), sealed);
    }
}

TEST_F(MediaInTest, a_metered_link_holds_an_image_and_fetches_a_voice_note)
{
    await(state().media().heldMedia().noteLinkType(true));
    auto [image, imageSealed] = upload(randomBytes(3000));
    auto [voice, voiceSealed] = upload(randomBytes(3000));
    sendMedia(u"w-held"_s, with(image, { { "kind", "image" }, { "size", 3000 } }));
    sendMedia(u"w-voice"_s, with(voice, { { "kind", "voice" }, { "size", 3000 } }));

    VELKANI_WAIT_TRUE(loadedByWire(u"w-voice"_s) && loadedByWire(u"w-voice"_s)->mediaPath());
    // The descriptor has no name, so the ending comes from the kind of media.
    EXPECT_TRUE(loadedByWire(u"w-voice"_s)->mediaPath()->endsWith(u".m4a.enc"_s));
    // The image was sent before the voice note. Once the note's file is here, the image has had
    // its chance to be fetched, and a missing path means it was held.
    const Message held = *loadedByWire(u"w-held"_s);
    EXPECT_FALSE(held.mediaPath());
    EXPECT_TRUE(state().media().mediaHeldOnData(held));
    // The logged size is the one the descriptor states.
    EXPECT_EQ(logged(u"media"_s, u"held_on_data"), std::vector<std::string> { R"({"kind":"image","sz":3000})" });

    // An unmetered link fetches what was held.
    await(state().media().heldMedia().noteLinkType(false));
    VELKANI_WAIT_TRUE(loadedByWire(u"w-held"_s)->mediaPath());
    EXPECT_EQ(fileBytes(*loadedByWire(u"w-held"_s)->mediaPath()), imageSealed);
}

TEST_F(MediaInTest, three_failed_downloads_mark_the_media_gone_only_when_the_relay_lost_it)
{
    auto [real, sealed] = upload(randomBytes(2000));
    // Uploaded only for its key, which is well formed but does not open the first blob.
    auto [other, otherSealed] = upload(randomBytes(2000));
    const struct {
        const char* name;
        Json media;
        bool unwritable;
        bool gone;
    } rows[] = {
        { "relay 404", with(real, { { "blobId", "0123456789abcdef0123456789abcdef" } }), false, true },
        { "bytes that do not open", with(real, { { "key", other["key"] } }), false, true },
        { "local storage failure", real, true, false },
    };
    // The first row names a blob the relay does not have, the second fetches real bytes with the
    // wrong key, and the third is a sound descriptor whose file cannot be written. The last two
    // share a blob id and so a target path: the folder in the third row can be made only because
    // the second left no file there.
    const QString media = storeDir(u"media"_s);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log keeps counting across rows, so each row waits for three failures more than there
        // were at its start.
        const size_t fails = count(u"error"_s, u"download_fail");
        // A folder where the sealed file would go: the write fails on this
        // device while the relay still holds the blob.
        const QString blocker
            = media + u'/' + VelkaniStorage::_safeName(qstr(row.media["blobId"].get<std::string>()) + u".enc"_s);
        if (row.unwritable) {
            ASSERT_TRUE(QDir().mkpath(blocker));
        }
        const QString wire = u"w-fail-"_s + QString::number(++n);
        sendMedia(wire, with(row.media, { { "kind", "image" }, { "size", 2000 } }));
        EXPECT_TRUE(waitAdvancing([&] { return count(u"error"_s, u"download_fail") == fails + 3; }));
        settle();
        if (row.unwritable)
            QDir(blocker).removeRecursively();
        // With the channel live, the missing gone mark in the third row comes from the kind of
        // failure and not from being offline.
        ASSERT_TRUE(state().channelLive());
        EXPECT_EQ(loadedByWire(wire)->mediaGone(), row.gone);
        EXPECT_FALSE(loadedByWire(wire)->mediaPath());
        // The condition never holds, so this simply runs the event loop for 50 ms and lets pending
        // database writes finish before the stored messages are read.
        waitUntil([&] { return false; }, std::chrono::milliseconds(50));
        for (const Message& m : stored()) {
            if (m.wireId() == wire) {
                EXPECT_EQ(m.mediaGone(), row.gone);
            }
        }
    }
    // The first two rows; a local storage failure must not be counted, because the blob can still
    // be fetched later.
    EXPECT_EQ(count(u"media"_s, u"media_gone"), 2u);
}

TEST_F(MediaInTest, a_chunked_blob_comes_by_ranges_into_a_part_file_checked_by_its_root)
{
    // Two full chunks and a short third one, so the download has to cover more than a single chunk
    // and end on an uneven size.
    const QByteArray plain = randomBytes(MediaCryptoV2::kChunkSize * 2 + 12345);
    auto [media, sealedPath] = uploadV2(plain);
    const Json descriptor = with(media, { { "kind", "file" }, { "name", "big.bin" }, { "size", plain.size() } });
    sendMedia(u"w-v2"_s, descriptor);

    VELKANI_WAIT_TRUE_FOR(loadedByWire(u"w-v2"_s) && loadedByWire(u"w-v2"_s)->mediaPath(), 20000);
    const Message message = *loadedByWire(u"w-v2"_s);
    const std::optional<MediaV2Key> key = MediaV2Key::fromWire(media);
    ASSERT_TRUE(key);
    EXPECT_EQ(message.mediaKey(), key->encode());
    const QString blobId = qstr(media["blobId"].get<std::string>());
    // The blob id is cut at its first dot and each "~" becomes "_": an id "ab~c.d" would give
    // "ab_c.bin.enc".
    EXPECT_EQ(*message.mediaPath(),
        storeDir(u"files"_s) + u'/' + blobId.section(u'.', 0, 0).replace(u'~', u'_') + u".bin.enc"_s);
    // The part file must not remain beside the finished one.
    EXPECT_FALSE(QFileInfo::exists(*message.mediaPath() + u".part"_s));
    // The file on disk is still the sealed form, byte for byte as the peer made it. Comparing
    // hashes keeps a failure message short for content of this size.
    EXPECT_EQ(sha256(fileBytes(*message.mediaPath())), sha256(fileBytes(sealedPath)));
    const QString opened = m_work.filePath(u"opened.bin"_s);
    await(MediaCryptoV2::openFile(*message.mediaPath(), opened, *key));
    EXPECT_EQ(sha256(fileBytes(opened)), sha256(plain));
    // A finished download must drop its progress entry, or a screen would go on showing a
    // transfer.
    EXPECT_FALSE(state().transferProgress(message.id()));
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 1u);
}

TEST_F(MediaInTest, a_chunked_blob_with_a_wrong_root_loses_its_part_file_each_try_and_ends_gone)
{
    auto [media, sealedPath] = uploadV2(randomBytes(300000));
    auto [other, otherPath] = uploadV2(randomBytes(300000));
    // Blob, key and size are right and only the root belongs to another file. The content
    // therefore arrives in full, and it is the root check that refuses it.
    sendMedia(u"w-root"_s, with(media, { { "root", other["root"] }, { "kind", "image" }, { "size", 300000 } }));

    EXPECT_TRUE(waitAdvancing([&] { return count(u"error"_s, u"download_fail") == 3; }));
    for (const std::string& line : logged(u"error"_s, u"download_fail"))
        EXPECT_NE(line.find("root mismatch"), std::string::npos) << line;
    const Message message = *loadedByWire(u"w-root"_s);
    const std::optional<V2Paths> paths = MediaFamily::_v2PathsFor(message);
    ASSERT_TRUE(paths);
    // Neither the part file nor a finished file may survive, so content that failed the check is
    // never left where it could be taken for the real file.
    EXPECT_FALSE(QFileInfo::exists(paths->part));
    EXPECT_FALSE(QFileInfo::exists(paths->path));
    EXPECT_TRUE(message.mediaGone());
    EXPECT_EQ(logged(u"media"_s, u"media_gone"), std::vector<std::string> { R"({"kind":"image","v":2})" });
}

TEST_F(MediaInTest, a_wire_poster_is_sealed_beside_the_video_only_within_its_bounds)
{
    const QByteArray good = jpeg(64, 48, Qt::blue);
    // Two marker bytes and 24575 random ones make 24577, one more than 24 KiB. The JPEG start is
    // correct, so only the length can be the reason for refusal.
    QByteArray tooLong = QByteArray("\xFF\xD8", 2) + randomBytes(24575);
    QByteArray notJpeg = randomBytes(2000);
    // Random bytes could happen to start like a JPEG; a fixed first byte rules that out. At 2000
    // bytes the length is no reason to refuse it.
    notJpeg[0] = 'x';
    const struct {
        const char* name;
        QByteArray bytes;
        bool taken;
    } rows[] = { { "a small JPEG", good, true }, { "24,577 bytes", tooLong, false }, { "no FF D8", notJpeg, false } };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Nothing was uploaded under this id. The poster travels inside the descriptor and is
        // written without the video being fetched.
        const QString blobId = u"0123456789abcdef0123456789abc"_s + QString::number(++n);
        // Seals a throwaway byte just to get a valid key. The poster is sealed under the video's
        // key, as opening it with the same key below shows.
        const QString key = await(MediaCrypto::seal(QByteArray("k"))).keyB64;
        const QString wire = u"w-pst-"_s + QString::number(n);
        sendMedia(wire,
            Json { { "kind", "video" }, { "blobId", blobId }, { "key", key }, { "size", 100 },
                { "pst", QString::fromLatin1(row.bytes.toBase64()) } });
        const QString poster = storeDir(u"media"_s) + u'/' + blobId + u".enc.poster.enc"_s;
        if (row.taken) {
            VELKANI_WAIT_TRUE(QFileInfo::exists(poster));
            EXPECT_EQ(await(MediaCrypto::open(fileBytes(poster), key)), row.bytes);
        } else {
            // There is no event to wait for when nothing is written, so the pending work is run
            // out before looking.
            settle();
            EXPECT_FALSE(QFileInfo::exists(poster));
        }
    }
}

TEST_F(MediaInTest, a_fetched_video_takes_its_poster_from_the_hosts_second_frame)
{
    const QByteArray first = jpeg(32, 32, Qt::red);
    const QByteArray second = jpeg(32, 32, Qt::green);
    // The second frame has a colour of its own and the others repeat the first, so the poster's
    // bytes show which frame was chosen.
    const FramesHost host(state(), m_work.path(), { first, second, first, first });
    // A view-once video takes no album, no wire poster and no frame.
    auto [once, onceSealed] = upload(randomBytes(5000));
    // The descriptor offers an album, a poster and a video to take frames from. As none of them is
    // used, the view-once mark must be the reason.
    sendMedia(u"w-once"_s,
        with(once,
            { { "kind", "video" }, { "vo", true }, { "size", 5000 }, { "ab", "AbCdEfGhIjKlMnOp" }, { "ai", 0 },
                { "an", 2 }, { "pst", QString::fromLatin1(first.toBase64()) } }));
    VELKANI_WAIT_TRUE(loadedByWire(u"w-once"_s) && loadedByWire(u"w-once"_s)->mediaPath());
    settle();
    EXPECT_FALSE(loadedByWire(u"w-once"_s)->albumId());
    EXPECT_FALSE(QFileInfo::exists(VelkaniStorage::posterPathFor(*loadedByWire(u"w-once"_s)->mediaPath())));
    EXPECT_EQ(host.calls(), 0);

    auto [media, sealed] = upload(randomBytes(5000));
    const QString key = qstr(media["key"].get<std::string>());
    sendMedia(u"w-video"_s, with(media, { { "kind", "video" }, { "size", 5000 } }));

    VELKANI_WAIT_TRUE(loadedByWire(u"w-video"_s) && loadedByWire(u"w-video"_s)->mediaPath());
    const QString poster = VelkaniStorage::posterPathFor(*loadedByWire(u"w-video"_s)->mediaPath());
    VELKANI_WAIT_TRUE(QFileInfo::exists(poster));
    EXPECT_EQ(await(MediaCrypto::open(fileBytes(poster), key)), second);
    // The earlier view-once video added no call, so this single one belongs to the ordinary video.
    EXPECT_EQ(host.calls(), 1);
    // These are the plaintext copies the host was given to read; they must be deleted once the
    // poster is made.
    for (const QString& path : host.paths())
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // The count is of the plain JPEG, not of the larger sealed file.
    EXPECT_EQ(logged(u"media"_s, u"poster_ok"),
        std::vector<std::string> { "{\"bytes\":" + std::to_string(second.size()) + "}" });
}

TEST_F(MediaInTest, a_fetched_video_takes_its_poster_from_the_host_video_channel)
{
    // The host's real channel over the pipe, as the velkani program serves it.
    channels::ChannelPipe pipe;
    const host::VideoChannel channel(pipe.hostEnd());
    state().setHostMessenger(&pipe.appEnd());
    const QString clip = m_work.filePath(u"clip.mp4"_s);
    QProcess ffmpeg;
    // Makes a real clip of 2 seconds at 10 frames a second, 640 by 360 pixels. A missing ffmpeg
    // fails the test at the next check instead of skipping it.
    ffmpeg.start(u"ffmpeg"_s,
        { u"-v"_s, u"error"_s, u"-nostdin"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=s=640x360:r=10:d=2"_s, u"-c:v"_s,
            u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, clip });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);

    const QByteArray plain = fileBytes(clip);
    auto [media, sealed] = upload(plain);
    const QString key = qstr(media["key"].get<std::string>());
    sendMedia(u"w-real-video"_s, with(media, { { "kind", "video" }, { "size", plain.size() } }));
    VELKANI_WAIT_TRUE(loadedByWire(u"w-real-video"_s) && loadedByWire(u"w-real-video"_s)->mediaPath());
    const QString poster = VelkaniStorage::posterPathFor(*loadedByWire(u"w-real-video"_s)->mediaPath());
    VELKANI_WAIT_TRUE(QFileInfo::exists(poster));
    const QImage picture = QImage::fromData(await(MediaCrypto::open(fileBytes(poster), key)));
    // Both sides of the 640 by 360 picture are divided by four, which keeps its proportions.
    EXPECT_EQ(picture.size(), QSize(160, 90));
    // The state belongs to the fixture and outlives the pipe, which is local to this test, so the
    // pointer must be cleared before the pipe goes.
    state().setHostMessenger(nullptr);
}

TEST_F(MediaInTest, a_sender_denying_only_forwarding_also_refuses_exports)
{
    const QByteArray plain = randomBytes(3000);
    auto [media, sealed] = upload(plain);
    sendMedia(u"w-nofw"_s, with(media, { { "kind", "image" }, { "size", 3000 }, { "fw", false } }));
    VELKANI_WAIT_TRUE(loadedByWire(u"w-nofw"_s) && loadedByWire(u"w-nofw"_s)->mediaPath());
    const Message message = *loadedByWire(u"w-nofw"_s);
    // The value 2 comes from "fw": false alone; nothing in the descriptor forbids saving. The
    // checks below show that saving is refused all the same.
    EXPECT_EQ(message.perms(), 2);
    EXPECT_FALSE(state().media().isSavable(message));
    // The refusal is also kept in the settings, as a JSON list of wire ids.
    EXPECT_EQ(RelayStateTest::stored(u"velkani.nosave"_s), u"[\"w-nofw\"]"_s);

    EXPECT_EQ(await(state().media().mediaTmpPlain(message)), std::nullopt);
    EXPECT_EQ(logged(u"trust"_s, u"save_blocked"), std::vector<std::string> { R"({"wire":"w-nofw"})" });
    // The app's own plain copy (a poster's source) is still made.
    const std::optional<QString> copy = await(state().media().mediaTmpPlain(message, false));
    ASSERT_TRUE(copy);
    EXPECT_EQ(fileBytes(*copy), plain);
    // Whoever asks for a plain copy has to dispose of it; it stays on disk until then.
    state().media().disposeTmpCopy(*copy);
    EXPECT_FALSE(QFileInfo::exists(*copy));
}

TEST_F(MediaInTest, an_album_of_five_notifies_once_with_its_preview)
{
    state().prefs().setShowMessagePreviews(true);
    // An accepted chat, whose notifications show their previews.
    const QString hello = sendText(*m_peer, u"hello"_s, u"w-hello"_s);
    VELKANI_WAIT_EQ(acksOf(hello), 1u);
    state().acceptRequest(*chatWith(m_peer->peer->id));
    // Removes the notification of the first text, so the lines checked at the end come from the
    // album alone.
    state()._clearMsgNotif(m_peer->peer->id);
    for (int i = 0; i < 5; ++i) {
        // These descriptors name no blob, so there is nothing to fetch; the messages are stored
        // and counted all the same.
        sendMedia(u"w-album-"_s + QString::number(i),
            Json { { "kind", "image" }, { "ab", "AbCdEfGhIjKlMnOp" }, { "ai", i }, { "an", 5 } });
    }
    // The greeting and the five photos: an album stays five separate messages and is joined only
    // in the notification.
    EXPECT_EQ(loaded().size(), 6);
    EXPECT_EQ(state().messageNotifications().linesOf(m_peer->peer->id), QStringList { u"📷 5 photos"_s });
}

TEST_F(MediaInTest, a_media_object_with_a_bad_blob_id_stores_nothing_and_is_answered_delivered)
{
    // Path climbing, slashes before and after a dot, an empty id, a dot with nothing after it, and
    // an id that is too long. Blob ids become part of file names, so such a value must be refused
    // before any path is built from it.
    const char* bad[] = { "../../secret", "a/b", "", "abc.de/f", "x.",
        "0123456789012345678901234567890123456789012345678901234567890123X" };
    int n = 0;
    for (const char* blobId : bad) {
        SCOPED_TRACE(blobId);
        sendMedia(
            u"w-bad-"_s + QString::number(++n), Json { { "kind", "image" }, { "blobId", blobId }, { "key", "k" } });
    }
    EXPECT_TRUE(loaded().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
    // A dropped message is still answered, so the sender sees it as delivered although nothing is
    // shown here.
    EXPECT_EQ(count(u"msg"_s, u"receipt_out"), std::size(bad));
    EXPECT_EQ(count(u"msg"_s, u"media_invalid_drop"), std::size(bad));
    // The receipts reach the relay once the peer's receipt timer ran.
    m_clock.advance(std::chrono::milliseconds(6500));
    VELKANI_WAIT_TRUE(!relay().queue->pending(m_peer->peer->id, std::nullopt).empty());
    // Waits until the state has no send left for the peer, so that the teardown does not meet one
    // still under way.
    VELKANI_WAIT_TRUE(!state().sessionLayer().queue.pending(m_peer->peer->id));
}

} // namespace
} // namespace velkani::test
