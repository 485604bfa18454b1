// Photos and videos sent as one batch against the local relay: albums of at
// most 30 on the stored messages and in the media maps the session layer is
// given, the caption and the permissions of the batch, the recipient woken
// once, refusals by size, and the single-item mode of album operations.
#include "app/crypto/primitives/random.h"
#include "app/data/velkani_storage.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/wire/message_payload.h"
#include "tests/state/media_test_support.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Only the name and the declared size are set up front. The bytes are made when load is called, so
// a batch of sixty photos costs nothing until it is read, and size and bytes agree unless a test
// changes one of them.
MediaBatchItem photoItem(int index, qint64 size = 1'500)
{
    MediaBatchItem item;
    item.name = u"p%1.jpg"_s.arg(index);
    item.mime = u"image/jpeg"_s;
    item.size = size;
    // The size is captured by value because the item outlives this call. A coroutine lambda reads
    // its captures from the stored function object, not from its own frame, so the item has to
    // stay alive while a load is running.
    item.load = [size]() -> QCoro::Task<QByteArray> { co_return randomBytes(static_cast<std::size_t>(size)); };
    return item;
}

QList<MediaBatchItem> photos(int n)
{
    QList<MediaBatchItem> items;
    for (int i = 0; i < n; ++i)
        items.append(photoItem(i));
    return items;
}

class MediaBatchTest : public SendRoadTest {
protected:
    // When this returns, the messages can be read from the store, but the relay's answers may
    // still be on their way. Tests that send online therefore end with waitAllSent.
    void sendBatch(QList<MediaBatchItem> items, const QString& caption = QString(), MediaBatchOptions options = {})
    {
        await(state().mediaSend().sendMediaBatch(chat(kPeerChat), std::move(items), caption, std::move(options)));
    }
    // The media map announced for the message of that wire id.
    Json mediaOf(const Message& message) const
    {
        // Matches on both recipient and wire id, because the same wire id can be sealed for
        // several recipients. With no match the result is a null Json, so check is_object() before
        // relying on a key. The message must already have a wire id.
        for (const Sealed& sealed : m_sealed) {
            if (sealed.to == m_peer.id && sealed.payload.value("mid", std::string()) == message.wireId()->toStdString())
                return sealed.payload["media"];
        }
        return Json();
    }
    QList<Message> sentMessages() { return storedIn(kPeerChat); }
    // Every item's fan-out has had the relay's answer: nothing of the batch is left running.
    void waitAllSent()
    {
        // An empty chat passes at once, so the number of messages has to be checked before this.
        // It looks at the whole chat, including what earlier batches of the same test left there.
        VELKANI_WAIT_TRUE(std::all_of(chat(kPeerChat).messages().begin(), chat(kPeerChat).messages().end(),
            [](const Message& m) { return m.status() == MessageStatus::sent; }));
    }
};

TEST_F(MediaBatchTest, items_form_albums_of_at_most_thirty_with_the_caption_on_the_first)
{
    struct Row {
        const char* name;
        int photos;
        bool viewOnce;
        // The expected album sizes in order; 0 for an item outside any album.
        std::vector<qint64> counts;
    };
    // The list of counts needs one entry per photo, since the loop below indexes it by position.
    // The round brackets matter: vector(60, 30) is sixty entries of 30, while braces would give
    // the two entries 60 and 30.
    const Row rows[] = {
        { "two photos", 2, false, std::vector<qint64>(2, 2) },
        { "a single photo", 1, false, { 0 } },
        { "view-once photos", 3, true, { 0, 0, 0 } },
        { "thirty-one photos", 31, false,
            [] {
                std::vector<qint64> c(30, 30);
                c.push_back(0);
                return c;
            }() },
        { "sixty photos", 60, false, std::vector<qint64>(60, 30) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sealed.clear();
        // The rows share one chat, so messages pile up and each row looks only at what follows
        // this offset: 0, 2, 3, 6 and 37 for the five rows.
        const qsizetype before = sentMessages().size();
        sendBatch(photos(row.photos), u"trip"_s, MediaBatchOptions { .viewOnce = row.viewOnce });

        const QList<Message> all = sentMessages();
        ASSERT_EQ(all.size(), before + row.photos);
        const QList<Message> batch = all.mid(before);
        std::set<QString> albumIds;
        for (qsizetype i = 0; i < batch.size(); ++i) {
            SCOPED_TRACE(i);
            const Message& m = batch[i];
            // The caption belongs to the first item of the batch, not of each album. With sixty
            // photos, item 30 opens the second album and still has no text.
            EXPECT_EQ(m.text(), i == 0 ? u"trip"_s : QString());
            EXPECT_EQ(m.viewOnce(), row.viewOnce);
            const Json media = mediaOf(m);
            ASSERT_TRUE(media.is_object()) << "every item is announced";
            EXPECT_EQ(media.contains("text"), i == 0);
            const qint64 count = row.counts[static_cast<size_t>(i)];
            if (count == 0) {
                EXPECT_FALSE(m.albumId().has_value());
                for (const char* key : { "ab", "ai", "an" })
                    EXPECT_FALSE(media.contains(key)) << key;
                continue;
            }
            ASSERT_TRUE(m.albumId().has_value());
            EXPECT_EQ(m.albumId()->size(), 16);
            EXPECT_EQ(m.albumN(), count);
            // The index starts again with each album: item 29 has index 29, item 30 has index 0
            // and item 59 has index 29.
            EXPECT_EQ(m.albumIdx(), i % 30);
            EXPECT_EQ(media["ab"], m.albumId()->toStdString());
            EXPECT_EQ(media["ai"], i % 30);
            EXPECT_EQ(media["an"], count);
            albumIds.insert(*m.albumId());
        }
        // Despite its name this counts the photos that are in an album; the next line rounds up to
        // whole albums. Sixty gives 89 / 30 = 2, the thirty-one photo row gives 59 / 30 = 1, and
        // view-once photos give 29 / 30 = 0.
        const size_t albums = std::count_if(row.counts.begin(), row.counts.end(), [](qint64 c) { return c > 0; });
        EXPECT_EQ(albumIds.size(), (albums + 29) / 30);
        waitAllSent();
    }
}

TEST_F(MediaBatchTest, a_batch_wakes_the_recipient_once_and_takes_the_armed_permissions_once)
{
    state().send().armNoSave();
    sendBatch(photos(3));

    const QList<Message> sent = sentMessages();
    ASSERT_EQ(sent.size(), 3);
    for (const Message& m : sent) {
        // One armed no-save sets all three deny bits, and every item of the batch has them. If the
        // first item used the arming up, the second and third would come out without them.
        EXPECT_EQ(m.perms(), kDenySave | kDenyForward | kDenyCopy);
        EXPECT_EQ(mediaOf(m)["sv"], false);
    }
    EXPECT_FALSE(state().noSaveArmed());
    // The relay receives the items after sendBatch has returned. Counting before all three are
    // there could miss a second wake and let the test pass wrongly.
    VELKANI_WAIT_TRUE(relayItems(m_peer.id).size() >= 3);
    size_t woken = 0;
    for (const Json& item : relayItems(m_peer.id))
        woken += item.value("wake", std::string()) == "msg" ? 1 : 0;
    EXPECT_EQ(woken, 1u);
    EXPECT_EQ(logged(u"media"_s, u"batch_sent"), std::vector<std::string> { R"({"n":3,"album":true})" });
    waitAllSent();
}

TEST_F(MediaBatchTest, at_most_two_uploads_of_a_batch_run_at_once)
{
    // Counted as each upload reaches the relay: the items whose upload is under way.
    size_t most = 0;
    // The hook only looks: returning nullopt lets the request go on as usual. It holds a reference
    // to the local counter, so it has to be removed before this test's scope ends.
    relay().server->addHook([this, &most](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.method != "POST" || r.path != u"/api/blobs")
            return std::nullopt;
        size_t running = 0;
        for (const Message& m : chat(kPeerChat).messages())
            running += m.wireId() && state().transfers().uploading(*m.wireId()) ? 1 : 0;
        most = std::max(most, running);
        return std::nullopt;
    });
    sendBatch(photos(6));
    relay().server->clearHooks();

    EXPECT_EQ(statuses("POST", u"/api/blobs"_s).size(), 6u);
    // The lower bound shows that the hook really saw a running upload. Without it, a count stuck
    // at 0 would satisfy the upper bound and prove nothing.
    EXPECT_GE(most, 1u);
    EXPECT_LE(most, 2u);
    waitAllSent();
}

TEST_F(MediaBatchTest, refused_and_unreadable_items_are_left_out_of_the_album)
{
    const qint64 limit = state().relayMediaLimit();
    QList<MediaBatchItem> items = photos(3);
    // Only the declared size is raised, and the load fails the test if it is called, so the
    // refusal has to come from the size alone. It also comes before the album is numbered: the two
    // photos left get indexes 0 and 1 of 2.
    items[1].size = limit + 1;
    items[1].load = []() -> QCoro::Task<QByteArray> {
        ADD_FAILURE() << "a refused item is never read";
        co_return QByteArray();
    };
    sendBatch(items);

    const QList<Message> sent = sentMessages();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].albumId(), sent[1].albumId());
    EXPECT_EQ(sent[0].albumN(), 2);
    EXPECT_EQ(sent[1].albumIdx(), 1);
    // The refusal's sentence from its rule: binary megabytes, the limit whole from 10 on.
    EXPECT_EQ(state().takeSendNotice(),
        u"This photo is %1MB \u2014 the limit is %2MB."_s.arg(
            QString::number(double(limit + 1) / kMiB, 'f', 1), QString::number(qRound64(double(limit) / kMiB))));

    // A photo whose bytes are gone keeps its album slot empty.
    items = photos(3);
    // The declared size is still 1,500 bytes, so this photo passes the size check and is counted
    // into the album. Its empty bytes are found only after the numbering, which is why the others
    // keep indexes 1 and 2 of 3.
    items[0].load = []() -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    sendBatch(items, u"cap"_s);
    const QList<Message> later = sentMessages().mid(2);
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(later[0].albumIdx(), 1);
    EXPECT_EQ(later[1].albumIdx(), 2);
    EXPECT_EQ(later[0].albumN(), 3);
    EXPECT_EQ(later[0].text(), QString()) << "the caption went with the item left out";
    waitAllSent();
}

TEST_F(MediaBatchTest, nothing_is_sent_for_an_empty_batch_or_only_refused_items)
{
    QList<MediaBatchItem> tooBig { photoItem(0, state().relayMediaLimit() + 1) };
    tooBig[0].isVideo = true;
    sendBatch({});
    sendBatch(tooBig);
    // Only the first eleven characters are compared, enough to show that isVideo changes the
    // subject of the sentence. The notice is read here without being taken.
    EXPECT_EQ(state().sendNotice().value_or(QString()).left(11), u"This video "_s);
    EXPECT_TRUE(sentMessages().isEmpty());
    EXPECT_EQ(count(u"media"_s, u"batch_sent"), 0u);
}

TEST_F(MediaBatchTest, videos_go_in_the_album_from_their_files)
{
    QTemporaryDir folder;
    QList<MediaBatchItem> items = photos(1);
    MediaBatchItem video;
    video.isVideo = true;
    video.path = folder.filePath(u"clip.mp4"_s);
    video.mime = u"video/mp4"_s;
    video.size = 4'000;
    ASSERT_TRUE(writeFile(*video.path, randomBytes(4'000)));
    items.append(video);
    // The batch gets a copy of the list, so the path in the local video item can still be used
    // below to look for the file.
    sendBatch(items);

    const QList<Message> sent = sentMessages();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].mediaKind(), MediaKind::video);
    EXPECT_EQ(sent[1].albumIdx(), 1);
    EXPECT_EQ(mediaOf(sent[1])["an"], 2);
    EXPECT_FALSE(QFile::exists(*video.path)) << "the video's file is consumed";
    waitAllSent();
}

TEST_F(MediaBatchTest, offline_every_item_is_stored_as_sending_and_none_is_uploaded)
{
    await(state().shutdown());
    ASSERT_EQ(state().relay().channel(), nullptr);
    VelkaniStorage::instance().init(false);
    sendBatch(photos(3));

    const QList<Message> shown = chat(kPeerChat).messages();
    ASSERT_EQ(shown.size(), 3);
    for (const Message& m : shown) {
        EXPECT_EQ(m.status(), MessageStatus::sending);
        EXPECT_FALSE(m.blobId().has_value());
        // The album is formed before any upload, so the items know their album size even though
        // none of them has a blob id.
        EXPECT_EQ(m.albumN(), 3);
    }
    EXPECT_TRUE(m_sealed.empty());
    EXPECT_EQ(count(u"media"_s, u"upload_ok"), 0u);
}

// Album members placed directly in the chat: the lookup alone, without a send.
TEST_F(MediaBatchTest, single_item_mode_gives_the_message_alone_and_is_restored_after_a_throw)
{
    QList<Message> members;
    for (int i = 0; i < 3; ++i) {
        Message m(u"m%1"_s.arg(9000 + i), true, QString(), 1000 + i);
        m.setMediaKind(MediaKind::image);
        m.setAlbumId(u"AAAAAAAAAAAAAAAA"_s);
        // The indexes run against the chat order: m9000 has 2, m9001 has 1 and m9002 has 0. Only a
        // lookup that sorts by index puts m9002 first.
        m.setAlbumIdx(2 - i);
        m.setAlbumN(3);
        members.append(m);
    }
    Message lone(u"m9100"_s, true, u"hi"_s, 2000);
    chat(kPeerChat).messages() = members;
    chat(kPeerChat).messages().append(lone);
    // This refers into the chat's own list, so nothing may be added to or removed from that list
    // while it is in use.
    const Message& middle = chat(kPeerChat).messages()[1];

    const QList<Message> album = state().mediaSend()._albumOf(middle);
    ASSERT_EQ(album.size(), 3);
    EXPECT_EQ(album[0].id(), u"m9002"_s) << "ordered by index";
    EXPECT_EQ(state().mediaSend()._albumOf(lone), QList<Message> { lone });
    // The copy keeps its id and album id and differs only in its text. That is enough for the
    // lookup to find it in no chat and give it back alone.
    Message elsewhere = middle;
    elsewhere.setText(u"not this one"_s);
    EXPECT_EQ(state().mediaSend()._albumOf(elsewhere), QList<Message> { elsewhere }) << "in no loaded chat";

    QList<Message> seen;
    // The result is read straight after the call, so the function passed in has to have run by the
    // time it returns.
    state().mediaSend().runForSingleMediaItem([&] { seen = state().mediaSend()._albumOf(middle); });
    EXPECT_EQ(seen, QList<Message> { middle });
    EXPECT_FALSE(state().mediaSend().singleMediaItemMode());

    EXPECT_THROW(state().mediaSend().runForSingleMediaItem([] { throw std::runtime_error("delete failed"); }),
        std::runtime_error);
    EXPECT_FALSE(state().mediaSend().singleMediaItemMode());
    // Nested: the inner run restores the mode the outer one set.
    state().mediaSend().runForSingleMediaItem([&] {
        // If the inner run simply switched the mode off instead of putting back the earlier value,
        // the rest of the outer run would act on the whole album.
        state().mediaSend().runForSingleMediaItem([] {});
        EXPECT_TRUE(state().mediaSend().singleMediaItemMode());
    });
    EXPECT_EQ(state().mediaSend()._albumOf(middle).size(), 3);
}

} // namespace
} // namespace velkani::test
