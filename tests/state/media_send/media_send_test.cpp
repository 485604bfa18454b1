// Photos, videos and files on the send road against the local relay: the
// sealed copy in the file store, the blob the relay keeps, the media map in
// its wire order as the session layer is given it, the size guard's
// sentence, and when a media message turns sent or stays sending.
#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/media/media_family.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/media_test_support.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// What the relay announces at the join is its limit plus this headroom.
constexpr qint64 kHeadroom = 65'536;

// Random bytes make every payload different, so a sealed copy or blob mixed up with that of
// another message shows up when it is opened and compared.
QByteArray plainOf(qint64 size)
{
    return randomBytes(static_cast<std::size_t>(size));
}

// The refusal written out from its rule: size and limit in binary megabytes,
// the limit whole from 10 on.
QString tooBig(const QString& subject, qint64 bytes, qint64 limit)
{
    // With a limit of 5 MiB, one byte more reads "5.0MB — the limit is 5.0MB", as the extra byte
    // is lost in rounding. With the default limit of 49,934,464 bytes it reads "47.6MB — the limit
    // is 48MB". The three parts are filled in by one arg call, so a percent sign in a file name is
    // not taken for a place marker.
    const double limitMb = double(limit) / kMiB;
    const QString label = limitMb >= 10 ? QString::number(qRound64(limitMb)) : QString::number(limitMb, 'f', 1);
    return u"%1 is %2MB — the limit is %3MB."_s.arg(subject, QString::number(double(bytes) / kMiB, 'f', 1), label);
}

class MediaSendTest : public SendRoadTest {
protected:
    // Payloads with a "media" map the session layer was given for `to`.
    std::vector<Json> mediaPayloadsFor(const QString& to) const
    {
        // Payloads without a media map are passed over, and the rest stay in the order they were
        // sealed. Tests that send several times compare the size before and after, and take back()
        // as the newest.
        std::vector<Json> out;
        for (const Sealed& sealed : m_sealed) {
            if (sealed.to == to && sealed.payload.contains("media"))
                out.push_back(sealed.payload);
        }
        return out;
    }
    // The type and the name are fixed, and the expected media maps below spell them out, so a
    // change here has to be made there too.
    void photo(const QString& chatId, const QByteArray& bytes, MediaSendOptions options = {})
    {
        await(state().mediaSend().sendImage(chat(chatId), bytes, u"image/jpeg"_s, u"beach.jpg"_s, std::move(options)));
    }
    // A relay that announces `limit` (plus its headroom) at the next join.
    void announceLimit(qint64 limit)
    {
        // The limit is taken over at a join, hence the rejoin after the change, and then a wait
        // until the state shows it. For 5 MiB the relay announces 5,242,880 + 65,536 = 5,308,416
        // bytes.
        relay().control->announceMediaLimit(limit + kHeadroom);
        rejoin();
        VELKANI_WAIT_EQ(state().relayMediaLimit(), limit);
    }
    QString videoFile(const QByteArray& bytes)
    {
        // Sending a video deletes its source, so each call writes a new file under the next
        // number. The write is checked with EXPECT because the ASSERT macros cannot be used in a
        // function that returns a value.
        const QString path = m_videos.filePath(u"clip-%1.mp4"_s.arg(++m_videoCount));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    QTemporaryDir m_videos;
    int m_videoCount = 0;
};

TEST_F(MediaSendTest, a_photo_is_sealed_stored_uploaded_whole_and_announced_then_turns_sent)
{
    const QByteArray plain = plainOf(300'000);
    photo(kPeerChat, plain, MediaSendOptions { .caption = u"look"_s });

    ASSERT_EQ(storedIn(kPeerChat).size(), 1);
    const Message message = last(kPeerChat);
    // Both are optional and are dereferenced from here on, so the test stops here if one is
    // missing. The blob id is already there when the send returns; only the sent status comes
    // later.
    ASSERT_TRUE(message.wireId() && message.blobId());
    const QString wire = *message.wireId();
    EXPECT_EQ(message.mediaKind(), MediaKind::image);
    EXPECT_EQ(message.text(), u"look"_s);
    EXPECT_EQ(message.mediaSize(), plain.size());
    EXPECT_EQ(message.mediaName(), u"beach.jpg"_s);
    // The file is named after the wire id, which exists before the relay has given a blob id. That
    // lets the sealed copy be written, and found again, without any upload.
    EXPECT_EQ(message.mediaPath(), VelkaniStorage::instance().sealedBlobPath(u"media", u"local_"_s + wire + u".enc"_s));
    EXPECT_EQ(storedIn(kPeerChat).back().blobId(), message.blobId());

    // The relay keeps the sealed copy as it is on disk: one box, 28 bytes longer.
    const std::optional<relay::StoredBlob> kept = relay().db->blob(*message.blobId());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->data.size(), plain.size() + 28);
    // The upload carries the very bytes on disk. Sealing a second time for the relay would leave
    // two different boxes, and this comparison would fail.
    EXPECT_EQ(kept->data, fileBytes(*message.mediaPath()));
    EXPECT_EQ(kept->contentType, u"image/jpeg"_s);

    const std::vector<Json> sent = mediaPayloadsFor(m_peer.id);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(keysOf(sent[0]), (std::vector<std::string> { "mid", "h", "sts", "media" }));
    EXPECT_EQ(sent[0]["mid"], wire.toStdString());
    EXPECT_EQ(sent[0]["h"], kHandle.toStdString());
    const Json& media = sent[0]["media"];
    // Comparing the dumped text checks the order of the keys as well as their values. A new member
    // of the map has to be put in its wire place here too.
    EXPECT_EQ(media.dump(),
        Json({ { "kind", "image" }, { "text", "look" }, { "blobId", *message.blobId() }, { "key", *message.mediaKey() },
                 { "contentType", "image/jpeg" }, { "name", "beach.jpg" }, { "size", plain.size() } })
            .dump());
    // What the peer is told opens what the relay keeps.
    EXPECT_EQ(await(MediaCrypto::open(kept->data, qstr(media["key"].get<std::string>()))), plain);

    // The sent status arrives after the send has returned, first awaited in the chat and then in
    // the store, so neither can be checked directly.
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
    VELKANI_WAIT_EQ(storedIn(kPeerChat).back().status(), MessageStatus::sent);
    // The log has the shortened recipient id and the plain size, 300,000, not the 300,028 bytes
    // that were uploaded.
    EXPECT_EQ(logged(u"media"_s, u"upload_ok"),
        std::vector<std::string> {
            Json({ { "to", EventLog::shortId(m_peer.id) }, { "bytes", plain.size() } }).dump() });
    EXPECT_FALSE(state().transfers().uploading(wire));
}

TEST_F(MediaSendTest, the_media_map_carries_only_the_members_that_apply_in_their_order)
{
    struct Row {
        const char* name;
        QString chat;
        MediaSendOptions options;
        bool armNoSave = false;
        // Members of "media" between "kind" and "blobId", then after "size".
        Json before, after;
        std::vector<std::string> top = { "mid", "h", "sts", "media" };
        // Whether the armed no-save is still armed after the send.
        bool stillArmed = false;
    };
    // Each row gives only what differs from a plain photo. The two timed rows belong together: the
    // first takes the lifetime from the chat, the second shows that a message's own 60 seconds
    // replace it.
    Row rows[] = {
        { "a plain photo", kPeerChat, {}, false, Json::object(), Json::object() },
        { "view-once", kPeerChat, MediaSendOptions { .viewOnce = true }, false, Json { { "vo", true } },
            Json::object() },
        { "the chat's timer", kTimedChat, {}, false, Json { { "ttl", kTimerSec } }, Json::object() },
        { "a lifetime of its own", kTimedChat, MediaSendOptions { .msgTtlSec = 60 }, false, Json { { "ttl", 60 } },
            Json::object() },
        { "forwarded twice", kPeerChat, MediaSendOptions { .fwdHops = 2 }, false, Json::object(),
            Json { { "fwd", true }, { "fwdn", 2 } } },
        { "after no-save was armed", kPeerChat, {}, true, Json::object(),
            Json { { "sv", false }, { "fw", false }, { "cp", false } } },
        { "a sticker leaves the armed no-save for the next photo", kPeerChat,
            MediaSendOptions { .kind = MediaKind::sticker }, true, Json::object(), Json::object(),
            { "mid", "h", "sts", "media" }, true },
        { "a reply", kPeerChat, MediaSendOptions { .reply = ReplyRef::of(u"earlier"_s, u"w9-x"_s) }, false,
            Json::object(), Json::object(), { "mid", "h", "sts", "reply", "rw", "media" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set in both directions for each row. The sticker row leaves no-save armed, and without
        // the reset the reply after it would carry the three permission keys.
        state().setArmNoSave(row.armNoSave);
        // The recipient comes from the row's chat, because not every row sends to the peer's chat.
        // Payloads are counted for that account only.
        const QString peer = *chat(row.chat).contact().accountId();
        const size_t before = mediaPayloadsFor(peer).size();
        photo(row.chat, plainOf(1000), row.options);
        ASSERT_EQ(mediaPayloadsFor(peer).size(), before + 1);
        const Message message = last(row.chat);
        const Json payload = mediaPayloadsFor(peer).back();
        EXPECT_EQ(keysOf(payload), row.top);
        const bool sticker = row.options.kind == MediaKind::sticker;
        // The expected map is built in wire order, because the dumped texts are compared. For the
        // photo forwarded twice that gives kind, blobId, key, contentType, name, size, fwd, fwdn;
        // for view-once, vo comes straight after kind.
        Json media { { "kind", sticker ? "sticker" : "image" } };
        for (const auto& [key, value] : row.before.items())
            media[key] = value;
        media.update(Json { { "blobId", *message.blobId() }, { "key", *message.mediaKey() },
            { "contentType", "image/jpeg" }, { "name", "beach.jpg" }, { "size", 1000 } });
        for (const auto& [key, value] : row.after.items())
            media[key] = value;
        EXPECT_EQ(payload["media"].dump(), media.dump());
        if (row.options.reply) {
            EXPECT_EQ(payload["reply"], "earlier");
            EXPECT_EQ(payload["rw"], "w9-x");
        }
        // The lifetime is in seconds and the message times are in milliseconds: 60 makes the
        // message expire 60,000 after its own time. Without a ttl the expected value is 0, meaning
        // no expiry.
        const qint64 lifetime = row.before.value("ttl", qint64(0));
        EXPECT_EQ(message.expiresAt(), lifetime ? message.t() + lifetime * 1000 : 0);
        EXPECT_EQ(state().noSaveArmed(), row.stillArmed);
        // Each row is finished before the next one starts, so no upload or status change of this
        // message falls into the following row.
        VELKANI_WAIT_EQ(last(row.chat).status(), MessageStatus::sent);
    }
}

TEST_F(MediaSendTest, the_notes_chat_turns_sent_at_once_and_offline_a_photo_stays_sending_with_its_sealed_copy)
{
    photo(Contact::kSavedSelfId, plainOf(500));
    const Message note = last(Contact::kSavedSelfId);
    // Read without a wait: the notes chat needs no answer from a relay, and the missing blob id
    // shows that nothing was uploaded. Only the stored status below is waited for.
    EXPECT_EQ(note.status(), MessageStatus::sent);
    EXPECT_FALSE(note.blobId());
    EXPECT_TRUE(QFile::exists(*note.mediaPath()));
    VELKANI_WAIT_EQ(storedIn(Contact::kSavedSelfId).back().status(), MessageStatus::sent);

    // Without a channel nothing is uploaded; the outbox takes it after the next join.
    await(state().shutdown());
    ASSERT_EQ(state().relay().channel(), nullptr);
    // The storage is set up again after the shutdown, and before the photo, because the offline
    // send still has to write its message and its sealed copy.
    VelkaniStorage::instance().init(false);
    photo(kPeerChat, plainOf(500));
    const Message offline = last(kPeerChat);
    EXPECT_EQ(offline.status(), MessageStatus::sending);
    EXPECT_FALSE(offline.blobId());
    ASSERT_TRUE(offline.mediaPath());
    EXPECT_EQ(fileBytes(*offline.mediaPath()).size(), 528);

    EXPECT_TRUE(m_sealed.empty());
    EXPECT_EQ(count(u"media"_s, u"upload_ok"), 0u);
    // Being offline is not counted as a failed upload. The upload is not tried at all, so neither
    // the success nor the failure event is logged.
    EXPECT_EQ(count(u"error"_s, u"upload_fail"), 0u);
}

TEST_F(MediaSendTest, the_size_guard_takes_the_limit_and_refuses_one_byte_more_with_its_sentence)
{
    // The default limit, refused before anything is sealed.
    const qint64 defaultLimit = 49'934'464;
    ASSERT_EQ(state().relayMediaLimit(), defaultLimit);
    // The bytes need not be random, as the photo is refused before it is sealed and nothing is
    // ever opened. The size is one byte over the limit, the smallest that must be refused.
    photo(kPeerChat, QByteArray(defaultLimit + 1, 'x'));
    EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
    EXPECT_EQ(state().takeSendNotice(), tooBig(u"This photo"_s, defaultLimit + 1, defaultLimit));
    EXPECT_TRUE(state().takeSendNotice() == std::nullopt) << "taken once";
    EXPECT_EQ(state().mediaMaxLabel(), u"48MB"_s);

    // An announced limit under 10 MiB labels with one decimal.
    const qint64 limit = 5 * kMiB;
    announceLimit(limit);
    EXPECT_EQ(state().mediaMaxLabel(), u"5.0MB"_s);
    // Exactly the limit has to pass and one byte more has to be refused, so the guard must compare
    // with "greater than" and not "greater or equal".
    photo(kPeerChat, plainOf(limit));
    ASSERT_EQ(storedIn(kPeerChat).size(), 1);
    EXPECT_FALSE(state().sendNotice());
    EXPECT_EQ(last(kPeerChat).mediaSize(), limit);
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);

    photo(kPeerChat, plainOf(limit + 1));
    EXPECT_EQ(state().takeSendNotice(), tooBig(u"This photo"_s, limit + 1, limit));
    // A file is named in the sentence by its own name in quotes, where a photo is "This photo".
    // Here it reads "Report.pdf" is 8.0MB, against a limit of 5.0MB.
    await(state().mediaSend().sendFile(chat(kPeerChat), plainOf(8 * kMiB), u"application/pdf"_s, u"Report.pdf"_s));
    EXPECT_EQ(storedIn(kPeerChat).size(), 1) << "nothing more is stored";
    EXPECT_EQ(state().takeSendNotice(), tooBig(u"\"Report.pdf\""_s, 8 * kMiB, limit));
    EXPECT_EQ(logged(u"error"_s, u"media_too_big"),
        (std::vector<std::string> { Json({ { "bytes", defaultLimit + 1 } }).dump(),
            Json({ { "bytes", limit + 1 } }).dump(), Json({ { "bytes", 8 * kMiB } }).dump() }));
}

TEST_F(MediaSendTest, a_blocked_contact_and_a_missing_video_store_nothing_and_set_no_notice)
{
    state().placement().blocked.insert(m_peer.id);
    photo(kPeerChat, plainOf(100));
    await(state().mediaSend().sendFile(chat(kPeerChat), plainOf(100), u"text/plain"_s, u"a.txt"_s));
    // The missing video goes to a different chat from the blocked contact's sends, so each of the
    // two storage checks below answers for one cause.
    await(state().mediaSend().sendVideo(chat(kTimedChat), m_videos.filePath(u"none.mp4"_s)));
    // The checks below all expect that something did not happen, so any late work gets time to
    // show itself first.
    settle();
    EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
    EXPECT_TRUE(storedIn(kTimedChat).isEmpty());
    EXPECT_FALSE(state().sendNotice());
    EXPECT_TRUE(m_sealed.empty());
}

TEST_F(MediaSendTest, a_video_consumes_its_source_file_and_a_view_once_video_carries_no_poster)
{
    for (const bool viewOnce : { false, true }) {
        SCOPED_TRACE(viewOnce ? "view-once" : "normal");
        const QByteArray plain = plainOf(4000);
        const QString source = videoFile(plain);
        const size_t before = mediaPayloadsFor(m_peer.id).size();
        await(state().mediaSend().sendVideo(
            chat(kPeerChat), source, u"video/mp4"_s, MediaSendOptions { .viewOnce = viewOnce }));
        // Deleting the source is harmless to the message only because the sealed copy holds
        // everything; opening that copy below and comparing it with the plain bytes shows this.
        EXPECT_FALSE(QFile::exists(source)) << "the source file is gone after preparation";
        ASSERT_EQ(mediaPayloadsFor(m_peer.id).size(), before + 1);
        const Message message = last(kPeerChat);
        EXPECT_EQ(message.mediaKind(), MediaKind::video);
        // A video's sealed copy ends in .mp4.enc, while a photo's ends in .enc alone.
        EXPECT_EQ(message.mediaPath(),
            VelkaniStorage::instance().sealedBlobPath(u"media", u"local_"_s + *message.wireId() + u".mp4.enc"_s));
        EXPECT_EQ(await(MediaCrypto::open(fileBytes(*message.mediaPath()), *message.mediaKey())), plain);
        const Json media = mediaPayloadsFor(m_peer.id).back()["media"];
        EXPECT_EQ(media["kind"], "video");
        EXPECT_EQ(media["name"], "video.mp4");
        EXPECT_EQ(media["contentType"], "video/mp4");
        // The key is left out for a normal video rather than sent as false, so a missing key is
        // read as false here.
        EXPECT_EQ(media.value("vo", false), viewOnce);
        if (viewOnce) {
            EXPECT_FALSE(media.contains("pst"));
        }
        VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
    }
}

TEST_F(MediaSendTest, a_normal_video_carries_its_poster_once_and_keeps_it_sealed_beside_the_video)
{
    const QByteArray frame = jpeg(640, 360);
    // All four frames are the same picture, so the expected poster does not depend on which of
    // them is chosen.
    const FramesHost host(state(), m_videos.path(), { frame, frame, frame, frame });

    await(state().mediaSend().sendVideo(chat(kPeerChat), videoFile(plainOf(6000))));
    // The frames are asked for once, though two things come from them: the poster kept on disk and
    // the small picture sent in the media map.
    EXPECT_EQ(host.calls(), 1);
    const Message message = last(kPeerChat);
    const QString posterPath = VelkaniStorage::posterPathFor(*message.mediaPath());
    EXPECT_EQ(posterPath, *message.mediaPath() + u".poster.enc"_s);
    // The poster opens with the key of the video itself, so no second key has to be stored. The
    // copy on disk is the full frame; the one in the map is a separate, size-limited JPEG.
    EXPECT_EQ(await(MediaCrypto::open(fileBytes(posterPath), *message.mediaKey())), frame);

    ASSERT_EQ(mediaPayloadsFor(m_peer.id).size(), 1u);
    const Json media = mediaPayloadsFor(m_peer.id)[0]["media"];
    EXPECT_EQ(
        keysOf(media), (std::vector<std::string> { "kind", "blobId", "key", "contentType", "name", "size", "pst" }));
    const QByteArray poster = QByteArray::fromBase64(QByteArray::fromStdString(media["pst"].get<std::string>()));
    EXPECT_TRUE(poster.startsWith("\xFF\xD8"));
    // The bound holds for the decoded picture. In base64 the largest allowed one takes 24,576 / 3
    // * 4 = 32,768 characters of the payload.
    EXPECT_LE(poster.size(), 24'576);
    EXPECT_FALSE(QImage::fromData(poster, "JPEG").isNull());
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);

    // Announced again (as the outbox would), the video goes without it.
    EXPECT_TRUE(await(state().mediaSend()._uploadPrepared(chat(kPeerChat), message, std::nullopt, 0)));
    // The poster is handed over with the first announcement only. The video's bytes are read back
    // from its sealed file here, since no blob is passed.
    ASSERT_EQ(mediaPayloadsFor(m_peer.id).size(), 2u);
    EXPECT_FALSE(mediaPayloadsFor(m_peer.id)[1]["media"].contains("pst"));
}

TEST_F(MediaSendTest, a_file_goes_into_the_files_folder_with_its_extension_and_a_short_media_map)
{
    const QByteArray plain = plainOf(2000);
    await(state().mediaSend().sendFile(chat(kPeerChat), plain, u"application/pdf"_s, u"Report.PDF"_s,
        MediaSendOptions { .caption = u"q3"_s, .fwdHops = 1 }));
    const Message message = last(kPeerChat);
    ASSERT_TRUE(message.blobId());
    EXPECT_EQ(message.mediaKind(), MediaKind::file);
    // The extension is taken from the same helper the app uses, so this checks that the path
    // contains it, not how the helper treats capital letters.
    EXPECT_EQ(message.mediaPath(),
        VelkaniStorage::instance().sealedBlobPath(
            u"files", u"local_"_s + *message.wireId() + MediaFamily::_extOf(u"Report.PDF"_s) + u".enc"_s));
    EXPECT_EQ(relay().db->blob(*message.blobId())->data.size(), plain.size() + 28);
    const std::vector<Json> sent = mediaPayloadsFor(m_peer.id);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["media"].dump(),
        Json({ { "kind", "file" }, { "text", "q3" }, { "blobId", *message.blobId() }, { "key", *message.mediaKey() },
                 { "contentType", "application/pdf" }, { "name", "Report.PDF" }, { "size", plain.size() },
                 { "fwd", true }, { "fwdn", 1 } })
            .dump());
    // The log line of a file has a kind member at the end; that of a photo has none.
    EXPECT_EQ(logged(u"media"_s, u"upload_ok"),
        std::vector<std::string> {
            Json({ { "to", EventLog::shortId(m_peer.id) }, { "bytes", plain.size() }, { "kind", "file" } }).dump() });
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
}

TEST_F(MediaSendTest, a_running_upload_is_not_started_twice_and_a_failed_one_leaves_the_message_sending)
{
    // Preparing seals the photo and puts the message into the chat but uploads nothing, so the
    // test can start the upload by hand, under the conditions it wants.
    auto preparing = state().mediaSend()._prepareImage(chat(kPeerChat), plainOf(800), u"image/png"_s, QString(), {});
    const std::optional<PreparedMedia> prepared = await(std::move(preparing));
    ASSERT_TRUE(prepared.has_value());
    const QString wire = *prepared->m.wireId();
    // Marks the wire id as being uploaded, as a second sender would have done. The call below must
    // then give up with false and log the skip, instead of uploading the same photo twice.
    ASSERT_TRUE(state().transfers().beginUpload(wire));
    EXPECT_FALSE(await(state().mediaSend()._uploadPrepared(chat(kPeerChat), prepared->m, prepared->blob, 0)));
    EXPECT_EQ(count(u"media"_s, u"upload_inflight_skip"), 1u);
    // The mark has to be taken away here, or the next call would be skipped as well and the
    // missing file would never be reached.
    state().transfers().endUpload(wire);

    // Read back from a sealed file that is gone: the upload fails, nothing is sent.
    ASSERT_TRUE(QFile::remove(*prepared->m.mediaPath()));
    EXPECT_FALSE(await(state().mediaSend()._uploadPrepared(chat(kPeerChat), prepared->m, std::nullopt, 0)));
    EXPECT_EQ(count(u"error"_s, u"upload_fail"), 1u);
    // The mark is cleared after a failure too. If it stayed, every later try for this message
    // would be skipped as already running.
    EXPECT_FALSE(state().transfers().uploading(wire));
    EXPECT_EQ(last(kPeerChat).status(), MessageStatus::sending);
    EXPECT_FALSE(last(kPeerChat).blobId());
    EXPECT_TRUE(mediaPayloadsFor(m_peer.id).empty());

    // Read back from the sealed file, the name falls back to the photo's.
    const QByteArray plain = plainOf(800);
    const std::optional<PreparedMedia> again
        = await(state().mediaSend()._prepareImage(chat(kPeerChat), plain, u"image/png"_s, QString(), {}));
    ASSERT_TRUE(again.has_value());
    // This photo was prepared with an empty name and is sent from its sealed file alone, so the
    // name in the map has to come from the fallback.
    EXPECT_TRUE(await(state().mediaSend()._uploadPrepared(chat(kPeerChat), again->m, std::nullopt, 0)));
    const Json media = mediaPayloadsFor(m_peer.id).back()["media"];
    EXPECT_EQ(media["name"], "photo.jpg");
    EXPECT_EQ(await(MediaCrypto::open(relay().db->blob(qstr(media["blobId"].get<std::string>()))->data,
                  qstr(media["key"].get<std::string>()))),
        plain);
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
}

TEST_F(MediaSendTest, an_album_item_carries_its_album_keys_last_and_logs_its_place)
{
    // The second place in an album of three, as the index starts at 0. The log writes the index as
    // it is, hence "1/3" below.
    const AlbumRef album { u"abcdefghijklmnop"_s, 1, 3 };
    const std::optional<PreparedMedia> prepared = await(state().mediaSend()._prepareImage(chat(kPeerChat), plainOf(700),
        u"image/jpeg"_s, u"b.jpg"_s, MediaPrepareOptions { .caption = u"trip"_s, .album = album, .perms = 2 }));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->m.albumId(), album.id);
    EXPECT_EQ(prepared->m.perms(), 2) << "the preset permissions, not the armed ones";
    // The last argument is a function that gives the wake class, and the relay's item further down
    // shows the "none" it returned.
    EXPECT_TRUE(await(state().mediaSend()._uploadPrepared(
        chat(kPeerChat), prepared->m, prepared->blob, 0, [] { return QStringLiteral("none"); })));
    const Json media = mediaPayloadsFor(m_peer.id).back()["media"];
    // The value 2 puts only fw into the map, where an armed no-save puts sv, fw and cp. The album
    // keys come after the permissions, at the very end.
    EXPECT_EQ(keysOf(media),
        (std::vector<std::string> {
            "kind", "text", "blobId", "key", "contentType", "name", "size", "fw", "ab", "ai", "an" }));
    EXPECT_EQ(media["ab"], "abcdefghijklmnop");
    EXPECT_EQ(media["ai"], 1);
    EXPECT_EQ(media["an"], 3);
    // The wake class the batch asked for.
    VELKANI_WAIT_TRUE(!relayItems(m_peer.id).empty());
    EXPECT_EQ(relayItems(m_peer.id).back()["wake"], "none");
    EXPECT_EQ(logged(u"media"_s, u"upload_ok"),
        std::vector<std::string> {
            Json({ { "to", EventLog::shortId(m_peer.id) }, { "bytes", 700 }, { "album", "1/3" } }).dump() });
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
}

TEST_F(MediaSendTest, a_group_photo_goes_to_each_other_member_with_a_copy_for_own_devices)
{
    addOwnDevice();
    // Cleared after the device was added, so that whatever was sealed up to then is not mixed with
    // the photo's payloads.
    m_sealed.clear();
    photo(kGroupChat, plainOf(1200), MediaSendOptions { .caption = u"team"_s });
    const Message message = last(kGroupChat);
    for (const QString& member : { m_peer.id, m_other.id }) {
        SCOPED_TRACE(member.toStdString());
        const std::vector<Json> sent = mediaPayloadsFor(member);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(keysOf(sent[0]), (std::vector<std::string> { "grp", "mid", "h", "sts", "media" }));
        EXPECT_EQ(sent[0]["grp"].dump(), Json({ { "id", "g1" }, { "e", 3 } }).dump());
        EXPECT_EQ(sent[0]["media"]["text"], "team");
    }
    const std::vector<Json> copies = ownCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(keysOf(copies[0]["ss"]), (std::vector<std::string> { "to", "grp", "mid", "sts", "media" }));
    // The copy for the own devices has the same blob id and key as the peer's, so one uploaded
    // blob serves both. Its outer keys differ: there is a "to", and no "h".
    EXPECT_EQ(copies[0]["ss"]["media"].dump(), mediaPayloadsFor(m_peer.id)[0]["media"].dump());
    // The log shortens the wire id.
    const std::vector<std::string> sends = logged(u"group"_s, u"media_send");
    ASSERT_EQ(sends.size(), 1u);
    const Json send = Json::parse(sends[0]);
    EXPECT_TRUE(message.wireId()->startsWith(qstr(send["wire"].get<std::string>())));
    EXPECT_EQ(send["kind"], "image");
    // Counts the two other members of the group; the copy for the own devices is not included.
    EXPECT_EQ(send["to"], 2);
    VELKANI_WAIT_EQ(last(kGroupChat).status(), MessageStatus::sent);

    // An ended group keeps the photo stored, sending, never announced.
    chat(kGroupChat).group()->setEnded(true);
    photo(kGroupChat, plainOf(1200));
    EXPECT_EQ(storedIn(kGroupChat).size(), 2);
    settle();
    EXPECT_EQ(last(kGroupChat).status(), MessageStatus::sending);
    // Still the one payload from before the group ended. The second photo is stored, but its
    // status stays sending, as no fan-out ever starts for it.
    EXPECT_EQ(mediaPayloadsFor(m_peer.id).size(), 1u);
    EXPECT_EQ(count(u"group"_s, u"media_send"), 1u);
}

} // namespace
} // namespace velkani::test
