// Files and videos on the chunked road against the local relay: sealed disk
// to disk, the v2 upload's create, parts and complete as the relay logged
// them, the media map with the chunked key's wire fields, the sealed file
// opened again, and the refusals before sealing and by the relay.
#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"
#include "app/data/velkani_storage.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/relay/relay_family.h"
#include "relay/rest_routes.h"
#include "tests/state/media_test_support.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The part size the local relay hands out for v2 uploads.
constexpr qint64 kPartSize = 4 * kMiB;

// Sends files and videos through sendLargeItem and checks the result from several sides: the
// returned message, the stored copy, the requests the relay logged, the announced media map and
// the app's own log. The helpers write a plain source file, run a send to its end, collect answers
// from the upload's later steps and replace the answer to the create. The tests cover full
// uploads, input refused before sealing, a relay refusing the size, a source lost before sealing,
// the notes chat and sending without a channel.
class LargeItemTest : public SendRoadTest {
protected:
    QString plainFile(const QString& name, const QByteArray& bytes)
    {
        // The file lies in the test's temporary folder, apart from the app's store. EXPECT is used
        // because gtest's ASSERT macros return without a value and so don't compile in a function
        // returning a QString; a failed write is reported and the test goes on.
        const QString path = m_files.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    std::optional<Message> sendLarge(const QString& path, const QString& name, bool isVideo = false,
        LargeItemOptions options = {}, const QString& chatId = kPeerChat)
    {
        // The content type follows isVideo alone; neither the path nor the name changes it.
        const QString type = isVideo ? u"video/mp4"_s : u"application/pdf"_s;
        return await(state().mediaSend().sendLargeItem(chat(chatId), path, type, name, isVideo, std::move(options)));
    }
    // The relay's answers to `method` on the v2 upload's paths holding `step` ("/parts/", "/complete").
    std::vector<int> uploadSteps(const char* method, const QString& step)
    {
        std::vector<int> out;
        const auto& log = relay().server->log();
        // Starting at m_relayMark leaves out requests logged before that index.
        for (size_t i = m_relayMark; i < log.size(); ++i) {
            const Json& line = log[i];
            const QString path = qstr(line.value("path", std::string()));
            // The kind is tested first because the other log lines need not have a method, and
            // reading a missing key from a const Json is undefined. The slash ending the prefix
            // keeps out the create itself, which posts to /api/blobs/v2.
            if (line["kind"] == "http" && line["method"] == method && path.startsWith(u"/api/blobs/v2/")
                && path.contains(step))
                out.push_back(line.value("status", 0));
        }
        return out;
    }
    // The v2 create is answered by `answer` from now on.
    void answerCreateWith(std::function<relay::RelayResponse(const relay::RelayRequest&)> answer)
    {
        // The hook copies the answer since it runs after this helper has returned. Returning
        // nullopt for other requests lets parts and completes reach the relay's normal routes.
        relay().server->addHook([answer](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.method == "POST" && r.path == u"/api/blobs/v2")
                return relay::HookAction::answer(answer(r));
            return std::nullopt;
        });
    }

    QTemporaryDir m_files;
};

TEST_F(LargeItemTest, a_file_is_sealed_in_chunks_uploaded_in_parts_announced_and_turns_sent)
{
    // The size is no multiple of the chunk or part size, so the last chunk and the last part are
    // both short ones.
    const QByteArray plain = randomBytes(9 * kMiB + 123);
    // The name on disk differs from the name passed to the send, so the check on the announced
    // name shows which of the two travels.
    const QString path = plainFile(u"source.PDF"_s, plain);
    const std::optional<Message> sent
        = sendLarge(path, u"Report.PDF"_s, false, LargeItemOptions { .caption = u"q3"_s });

    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(sent->wireId() && sent->blobId());
    const QString wire = *sent->wireId();
    EXPECT_EQ(sent->mediaKind(), MediaKind::file);
    EXPECT_EQ(sent->text(), u"q3"_s);
    EXPECT_EQ(sent->mediaSize(), plain.size());
    EXPECT_EQ(
        sent->mediaPath(), VelkaniStorage::instance().sealedBlobPath(u"files", u"local_"_s + wire + u".pdf.enc"_s));
    EXPECT_TRUE(QFile::exists(path)) << "the plain file stays";
    EXPECT_FALSE(state().transferProgress(wire).has_value());

    const std::optional<MediaV2Key> key = MediaV2Key::decode(sent->mediaKey().value_or(QString()));
    ASSERT_TRUE(key.has_value());
    // Rounds up, so a partly filled last chunk counts as one. Sealing adds 16 bytes per chunk to
    // the plain size, which gives the sealed length expected below.
    const qint64 chunks = (plain.size() + MediaCryptoV2::kChunkSize - 1) / MediaCryptoV2::kChunkSize;
    EXPECT_EQ(key->n(), chunks);
    EXPECT_EQ(key->size(), plain.size());

    // Stored with the path, the key and the blob id.
    const Message stored = storedIn(kPeerChat).back();
    EXPECT_EQ(stored.mediaKey(), sent->mediaKey());
    EXPECT_EQ(stored.blobId(), sent->blobId());
    EXPECT_EQ(stored.mediaPath(), sent->mediaPath());

    // The relay: one create, every part once, one complete; it keeps the sealed file as it is on disk.
    const qint64 sealedLength = plain.size() + 16 * chunks;
    EXPECT_EQ(statuses("POST", u"/api/blobs/v2"_s), std::vector<int> { 201 });
    // Rounded up as well: 9 MiB and 123 bytes plus the small sum per chunk lies between two and
    // three 4 MiB parts, so three answers of 200 are expected. A part sent twice would lengthen
    // the list and fail.
    EXPECT_EQ(uploadSteps("PUT", u"/parts/"_s),
        std::vector<int>(static_cast<size_t>((sealedLength + kPartSize - 1) / kPartSize), 200));
    EXPECT_EQ(uploadSteps("POST", u"/complete"_s), std::vector<int> { 201 });
    const std::optional<relay::StoredBlob> kept = relay().db->blob(*sent->blobId());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->data.size(), sealedLength);
    EXPECT_EQ(kept->data, fileBytes(*sent->mediaPath()));
    EXPECT_EQ(kept->contentType, u"application/pdf"_s);

    // What a recipient opens with the announced key is the source.
    const QString opened = m_files.filePath(u"opened.pdf"_s);
    // The key is rebuilt from the announced map, not taken from the local message, so a field lost
    // or altered on the wire makes the opening fail. at(0) throws if nothing was announced, as the
    // size is asserted later.
    await(MediaCryptoV2::openFile(*sent->mediaPath(), opened, *MediaV2Key::fromWire(mediaFor(m_peer.id).at(0))));
    EXPECT_EQ(sha256(fileBytes(opened)), sha256(plain));

    const std::vector<Json> media = mediaFor(m_peer.id);
    ASSERT_EQ(media.size(), 1u);
    // Compares the whole key list, so a field added to the announcement fails here as much as a
    // missing one.
    EXPECT_EQ(keysOf(media[0]),
        (std::vector<std::string> {
            "kind", "text", "blobId", "v", "key", "np", "n", "size", "root", "contentType", "name" }));
    EXPECT_EQ(media[0]["kind"], "file");
    EXPECT_EQ(media[0]["text"], "q3");
    EXPECT_EQ(media[0]["blobId"], sent->blobId()->toStdString());
    EXPECT_EQ(media[0]["v"], 2);
    EXPECT_EQ(media[0]["size"], plain.size());
    EXPECT_EQ(media[0]["name"], "Report.PDF");
    EXPECT_EQ(media[0]["contentType"], "application/pdf");
    EXPECT_EQ(logged(u"media"_s, u"upload_ok"),
        std::vector<std::string> { Json(
            { { "to", EventLog::shortId(m_peer.id).toStdString() }, { "bytes", plain.size() }, { "kind", "file" },
                { "v", 2 } }).dump() });
    // Waits because the status may still be sending when sendLargeItem returns.
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
}

TEST_F(LargeItemTest, a_video_is_sealed_without_an_extension_and_announced_as_a_video)
{
    // One byte over 1 MiB spills into a second chunk, which is why n is 2 below.
    const QString path = plainFile(u"clip.mp4"_s, randomBytes(kMiB + 1));
    const std::optional<Message> sent = sendLarge(path, u"clip.mp4"_s, true);

    ASSERT_TRUE(sent.has_value() && sent->wireId());
    EXPECT_EQ(sent->mediaKind(), MediaKind::video);
    EXPECT_EQ(sent->mediaPath(),
        VelkaniStorage::instance().sealedBlobPath(u"media", u"local_"_s + *sent->wireId() + u".enc"_s));
    const std::vector<Json> media = mediaFor(m_peer.id);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0]["kind"], "video");
    EXPECT_FALSE(media[0].contains("text")) << "no caption, no text";
    EXPECT_EQ(media[0]["n"], 2);
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
}

TEST_F(LargeItemTest, files_that_cannot_go_store_nothing)
{
    const qint64 over = state().largeMediaMaxBytes() + 1;
    QFile sparse(m_files.filePath(u"huge.bin"_s));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // Resizing sets the length without writing the content, so a file over the limit costs little
    // time.
    ASSERT_TRUE(sparse.resize(over));
    sparse.close();
    struct Row {
        const char* name;
        QString path;
        // All four rows send nothing; this tells whether the user gets a notice and the log an
        // entry, or the item is dropped silently.
        bool refused;
    };
    const Row rows[] = {
        { "a missing file", m_files.filePath(u"none.bin"_s), false },
        { "an empty file", plainFile(u"empty.bin"_s, QByteArray()), false },
        { "a folder", m_files.path(), false },
        { "one byte over the chunked limit", sparse.fileName(), true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes away any notice left by an earlier row, so the checks below see this row's alone.
        state().takeSendNotice();
        EXPECT_FALSE(sendLarge(row.path, u"huge.bin"_s).has_value());
        EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
        EXPECT_TRUE(chat(kPeerChat).messages().isEmpty());
        if (!row.refused) {
            EXPECT_FALSE(state().sendNotice().has_value());
            continue;
        }
        // Decimal megabytes: the size with one decimal, the limit whole.
        const qint64 limit = state().largeMediaMaxBytes();
        EXPECT_EQ(state().sendNotice(),
            u"\"huge.bin\" is %1MB \u2014 the limit is %2MB."_s.arg(
                QString::number(double(over) / 1e6, 'f', 1), QString::number(std::llround(double(limit) / 1e6))));
    }
    // Checked after the loop: four rows yield one entry, so the silent ones log no such error.
    EXPECT_EQ(logged(u"error"_s, u"media_too_big"),
        std::vector<std::string> { Json({ { "bytes", over }, { "v", 2 } }).dump() });
    EXPECT_TRUE(statuses("POST", u"/api/blobs/v2"_s).empty());
}

TEST_F(LargeItemTest, a_relay_that_refuses_the_size_leaves_the_item_sending_with_the_notice)
{
    // A relay started with a 2.6 MB blob limit answers the create.
    relay::RestOptions small;
    // The 3 MiB file sent below is 3,145,728 bytes and so exceeds this limit. The notice rounds
    // 2.6 MB to a whole 3MB.
    small.maxBlobBytes = 2'600'000;
    auto smallRelay = std::make_shared<relay::RelayServer>();
    // The second server works on the fixture relay's own database and pow objects, so the create
    // is judged against the same data under the smaller blob limit.
    relay::registerRestRoutes(*smallRelay, *relay().db, *relay().pow, small);
    struct Row {
        const char* name;
        bool withLimit;
        QString mediaName;
        QString notice;
    };
    const Row rows[] = {
        { "with the relay's limit", true, u"Report.PDF"_s,
            u"\"Report.PDF\" is larger than the relay accepts now (3MB)."_s },
        { "without a limit", false, QString(), u"This file is larger than the relay accepts now."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Hooks stay until cleared; without this the first row's answer would still be installed
        // in the second.
        relay().server->clearHooks();
        if (row.withLimit)
            answerCreateWith([smallRelay](const relay::RelayRequest& r) { return smallRelay->dispatch(r); });
        else
            answerCreateWith([](const relay::RelayRequest&) {
                return relay::RelayResponse::json(413, Json { { "error", "too_large" } });
            });
        // Items from earlier rows stay stored, so the count is compared with its value before this
        // send.
        const qsizetype before = storedIn(kPeerChat).size();
        const std::optional<Message> sent = sendLarge(plainFile(u"big.pdf"_s, randomBytes(3 * kMiB)), row.mediaName);

        ASSERT_TRUE(sent.has_value() && sent->wireId());
        EXPECT_EQ(state().takeSendNotice(), row.notice);
        EXPECT_FALSE(sent->blobId().has_value());
        EXPECT_FALSE(state().transferProgress(*sent->wireId()).has_value());
        EXPECT_FALSE(state().transfers().uploading(*sent->wireId()));
        // Sealed and kept sending for the outbox.
        ASSERT_EQ(storedIn(kPeerChat).size(), before + 1);
        const Message stored = storedIn(kPeerChat).back();
        EXPECT_EQ(stored.status(), MessageStatus::sending);
        EXPECT_TRUE(MediaV2Key::isV2(stored.mediaKey()));
        // The key and sealed file must both survive the refusal, since a later upload needs them.
        EXPECT_TRUE(QFile::exists(*stored.mediaPath()));
    }
    EXPECT_TRUE(mediaFor(m_peer.id).empty());
    // The log writes an error repeated within 30 s once, counting the repeats.
    const std::vector<std::string> failures = logged(u"error"_s, u"upload_fail");
    ASSERT_FALSE(failures.empty());
    // Two refusals may give one line or two, depending on the folding, so the count is left open
    // and the repeat counter is removed before comparing.
    for (const std::string& line : failures) {
        Json failure = Json::parse(line);
        failure.erase("repeated");
        EXPECT_EQ(failure.dump(), R"({"v":2,"err":"too_large"})");
    }
}

TEST_F(LargeItemTest, a_seal_failure_shows_the_item_with_its_media_gone_and_no_progress)
{
    const QString path = plainFile(u"vanishing.pdf"_s, randomBytes(2 * kMiB));
    // The file goes away once the message shows, before it is sealed.
    const QMetaObject::Connection removing
        = QObject::connect(&state(), &AppState::changed, [path] { QFile::remove(path); });
    // The connection has no receiver object, so the lambda runs directly inside the emit and the
    // file is gone before sending continues. Later emits find nothing to remove, which does no
    // harm.
    const std::optional<Message> sent = sendLarge(path, u"vanishing.pdf"_s);
    QObject::disconnect(removing);

    // The send returns no message although one was stored, so the checks below read it from
    // storage and the chat.
    EXPECT_FALSE(sent.has_value());
    ASSERT_EQ(storedIn(kPeerChat).size(), 1);
    const Message stored = storedIn(kPeerChat).back();
    EXPECT_TRUE(stored.mediaGone());
    EXPECT_FALSE(stored.mediaKey().has_value());
    EXPECT_TRUE(last(kPeerChat).mediaGone());
    EXPECT_FALSE(state().transferProgress(*stored.wireId()).has_value());
    EXPECT_FALSE(QFile::exists(*stored.mediaPath())) << "no half-sealed file is left";
    EXPECT_EQ(count(u"error"_s, u"seal_fail"), 1u);
    EXPECT_TRUE(statuses("POST", u"/api/blobs/v2"_s).empty());
}

TEST_F(LargeItemTest, a_notes_item_turns_sent_at_once_without_an_upload)
{
    const std::optional<Message> sent
        = sendLarge(plainFile(u"notes.pdf"_s, randomBytes(kMiB)), u"notes.pdf"_s, false, {}, Contact::kSavedSelfId);

    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(MediaV2Key::isV2(sent->mediaKey()));
    // Read without waiting: a notes item must already be sent when the send returns.
    EXPECT_EQ(last(Contact::kSavedSelfId).status(), MessageStatus::sent);
    EXPECT_FALSE(state().transferProgress(*sent->wireId()).has_value());
    EXPECT_TRUE(statuses("POST", u"/api/blobs/v2"_s).empty());
}

TEST_F(LargeItemTest, offline_the_item_is_sealed_and_stays_sending_without_an_upload)
{
    // Without a channel nothing is uploaded; the outbox takes it after the next join.
    await(state().shutdown());
    // Asserted first, because with a live channel the checks for a missing upload would test
    // something else.
    ASSERT_EQ(state().relay().channel(), nullptr);
    VelkaniStorage::instance().init(false);
    const std::optional<Message> sent = sendLarge(plainFile(u"later.pdf"_s, randomBytes(2 * kMiB)), u"later.pdf"_s);

    ASSERT_TRUE(sent.has_value());
    const Message shown = last(kPeerChat);
    EXPECT_EQ(shown.status(), MessageStatus::sending);
    EXPECT_TRUE(MediaV2Key::isV2(shown.mediaKey()));
    EXPECT_FALSE(shown.blobId().has_value());
    EXPECT_TRUE(QFile::exists(*shown.mediaPath()));
    EXPECT_TRUE(statuses("POST", u"/api/blobs/v2"_s).empty());
    EXPECT_TRUE(mediaFor(m_peer.id).empty());
    // Being offline is not logged as a failed upload, unlike a refusal by the relay.
    EXPECT_EQ(count(u"error"_s, u"upload_fail"), 0u);
}

} // namespace
} // namespace velkani::test
