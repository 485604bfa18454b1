// Flashes over the send road's real parts: the story message and its
// controls as the session layer is given them, the targets they reach on
// the local relay, the story lists, taking a Flash down while the channel
// cannot join and after, and the media of Flashes (images cached, video and
// audio opened into the private temporary folder).

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/velkani_storage.h"
#include "app/net/relay/relay_api.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/social/flash_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Checks the life of a Flash from posting to deletion, for the account's own and for those
// received from peers. What goes out is judged by the payloads recorded in m_sealed, one for each
// device, and by what the relay holds; what comes in is passed straight to the incoming-story
// handler and read back from the lists. Expiry and retries follow the test's clock, so tests move
// time forward themselves. SetUp adds chats that must not receive a Flash, which lets the
// recipient checks prove exclusion as well as delivery.
const QString kBlocked = u"acc-blocked-1"_s;
const QString kAsking = u"acc-asking-1"_s;

class FlashTest : public SendRoadTest {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A fatal failure in the base set-up returns only from that function. Without this check
        // the lines below would work on a state that may not be ready.
        if (HasFatalFailure())
            return;
        // These three chats are in the list like ordinary contacts with accounts. If one is left
        // out of a posting, it is because of the block, the pending request or the official
        // account, not because the chat is missing.
        state().conversations().append(Conversation(Contact(u"c2001"_s, u"Bo"_s, u"bo"_s, false, kBlocked), {}));
        state().conversations().append(Conversation(Contact(u"c2002"_s, u"Ash"_s, u"ash"_s, false, kAsking), {}));
        state().conversations().append(
            Conversation(Contact(u"c2003"_s, u"Velkani"_s, u"velkani"_s, false, OfficialAccount::accountId()), {}));
        // The block and the request are both recorded by account id, not by chat id.
        state().contacts().setBlocked(kBlocked, true);
        state().placement().pendingRequests.insert(kAsking);
    }

    FlashFamily& flashes() { return state().flashes(); }

    // The payloads with `key` the session layer was given, by recipient.
    std::map<QString, std::vector<Json>> sealedWithKey(const char* key) const
    {
        // A recipient with two devices has two entries, so the length of each list is the number
        // of copies sent. Recipients without a match are missing from the map, and at() then
        // throws and fails the test.
        std::map<QString, std::vector<Json>> out;
        for (const Sealed& sealed : m_sealed)
            if (sealed.payload.contains(key))
                out[sealed.to].push_back(sealed.payload);
        return out;
    }

    std::map<QString, size_t> controlCounts(const char* op) const
    {
        std::map<QString, size_t> out;
        // The check for "ctl" has to come first: the payload is const, and indexing a missing key
        // of a const object is not defined. A control without "op" counts as an empty name.
        for (const Sealed& sealed : m_sealed)
            if (sealed.payload.contains("ctl") && sealed.payload["ctl"].value("op", "") == op)
                ++out[sealed.to];
        return out;
    }

    // A peer's story as the reader takes it in.
    StoryItem receive(const QString& from, Json story)
    {
        // The id is read before the story is moved into the handler, since it is needed to find
        // the item afterwards.
        const QString id = qstr(story.value("id", ""));
        await(state().inbound().incomingStory().handle(from, std::move(story)));
        // Returns the item as the state keeps it, with whatever the handler made of the payload. A
        // refused story ends in a test failure and an empty item, so tests that expect refusal
        // call the handler directly.
        for (const StoryItem& item : state().flashes().storiesOf(from))
            if (item.id == id)
                return item;
        ADD_FAILURE() << "not received: " << id.toStdString();
        return {};
    }

    // The expiry is an absolute time in milliseconds on the test's clock, not a duration.
    Json peerStory(const QString& id, qint64 expires, const char* kind = "text")
    {
        return Json { { "kind", kind }, { "text", "a line" }, { "id", id }, { "ts", m_clock.nowMs() },
            { "exp", expires } };
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_home.path() + u'/' + name;
        QFile file(path);
        // The size is compared so that a short write fails here. The file closes when the function
        // returns, so the bytes are on disk before a caller uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    // A sealed blob at the relay and its key.
    std::pair<QString, QString> uploaded(const QByteArray& plain)
    {
        const SealedMedia sealed = await(MediaCrypto::seal(plain));
        // Uploads with this account's own token, so the state must have been signed in. The key is
        // returned beside the blob id because the relay gets the sealed bytes alone.
        const QString blobId
            = await(RelayApi(relay().mainUrl()).uploadBlob(*stored(u"velkani.token"_s), u"video/mp4"_s, sealed.blob));
        return { blobId, sealed.keyB64 };
    }

    // Stops the channel from joining until the clock moves on.
    void dropChannel()
    {
        // The count is taken before the sockets close; taken afterwards it might already include
        // the reconnect that the wait is looking for.
        const size_t reconnects = count(u"relay"_s, u"channel_reconnecting");
        relay().live->closeSockets();
        VELKANI_WAIT_EQ(count(u"relay"_s, u"channel_reconnecting"), reconnects + 1);
    }

    void joinAgain()
    {
        const size_t joins = count(u"relay"_s, u"channel_joined");
        advance(2s);
        VELKANI_WAIT_EQ(count(u"relay"_s, u"channel_joined"), joins + 1);
    }
};

TEST_F(FlashTest, a_flash_reaches_every_device_of_each_contact_and_its_retraction_the_same_set)
{
    for (const QString& device : { u"dev-kim-a"_s, u"dev-kim-b"_s })
        addPeerDevice(m_other, device);
    // Makes both new devices known to the session layer before posting. Each device gets a copy of
    // its own, so a missing one would lower the count expected below.
    ASSERT_TRUE(await(state().sessionLayer().devices.ensureBundles(m_other.id)));

    // The spaces around the text are trimmed before sending; the payload is expected to hold "by
    // the river".
    await(flashes().postTextStory(u"  by the river  "_s));
    const auto stories = sealedWithKey("story");
    ASSERT_EQ(stories.size(), 2u) << "only the two contacts, never the group, the blocked, asking or official";
    ASSERT_EQ(stories.at(m_peer.id).size(), 1u);
    ASSERT_EQ(stories.at(m_other.id).size(), 2u) << "one per device";
    const Json& story = stories.at(m_peer.id).front()["story"];
    std::vector<std::string> keys;
    // The order of the keys is compared too. That works because this Json type keeps the order of
    // insertion; sorted by name, the list would begin with "exp".
    for (auto it = story.begin(); it != story.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "kind", "text", "id", "ts", "exp" }));
    EXPECT_EQ(story["text"], "by the river");
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{16}$"_s).match(qstr(story["id"].get<std::string>())).hasMatch());
    // 86,400,000 ms are 24 hours, counted from the Flash's own time stamp.
    EXPECT_EQ(story["exp"].get<qint64>(), story["ts"].get<qint64>() + 86'400'000);
    // "to" counts contacts, not copies: three payloads went out, one to the first contact and two
    // to the second, and the log says 2.
    EXPECT_EQ(logged(u"story"_s, u"posted"), (std::vector<std::string> { R"({"kind":"text","to":2})" }));

    const StoryItem mine = flashes().myStories().front();
    await(flashes().removeMyStory(mine));
    // Sending the deletions may go on after removeMyStory returns, so its log line is waited for
    // before the controls are counted.
    VELKANI_WAIT_EQ(count(u"story"_s, u"retracted"), 1u);
    // The deletion must reach the same devices as the Flash, one and two copies. A device left out
    // would go on showing it.
    EXPECT_EQ(controlCounts("story_del"), (std::map<QString, size_t> { { m_peer.id, 1 }, { m_other.id, 2 } }));
    EXPECT_EQ(logged(u"story"_s, u"retracted"), (std::vector<std::string> { R"({"to":2,"pending":0})" }));
    // Nothing is left to send again, in line with "pending" as 0 in the log.
    EXPECT_TRUE(await(state().messageStore().loadPendingStoryDel()).empty());
}

TEST_F(FlashTest, spaces_post_nothing_an_image_carries_its_blob_and_a_video_over_the_limit_is_refused)
{
    // Trimming leaves nothing, so no history entry and no log line may appear.
    await(flashes().postTextStory(u"   "_s));
    EXPECT_TRUE(flashes().myStoryHistory().empty());
    EXPECT_EQ(count(u"story"_s, u"posted"), 0u);

    const QByteArray picture = QByteArray("jpeg bytes of a Flash ").repeated(40);
    ASSERT_TRUE(await(flashes().postImageStory(writeFile(u"p.jpg"_s, picture))));
    const Json story = sealedWithKey("story").at(m_peer.id).front()["story"];
    std::vector<std::string> keys;
    for (auto it = story.begin(); it != story.end(); ++it)
        keys.push_back(it.key());
    // An image has no "text". It carries the blob's id, its key and its content type, and the
    // picture itself stays out of the message.
    EXPECT_EQ(keys, (std::vector<std::string> { "kind", "blobId", "key", "ct", "id", "ts", "exp" }));
    EXPECT_EQ(story["ct"], "image/jpeg");
    // Compares with the original file's bytes, so this covers sealing, upload, fetching and
    // opening in one go.
    EXPECT_EQ(await(flashes().fetchStoryImage(flashes().myStories().front())), std::optional<QByteArray>(picture));

    // The video has 2000 bytes, far below the announced 66,536, and is still refused. The limit
    // for the file is what remains after 65,536 are taken off, here 1000.
    relay().control->announceMediaLimit(65'536 + 1000);
    // The new limit is announced by the relay on joining, so the state has to join again to learn
    // it.
    rejoin();
    EXPECT_FALSE(await(flashes().postVideoStory(writeFile(u"v.mp4"_s, QByteArray(2000, 'v')))));
    // The one entry is the image from above; a refused video must not leave a trace in the
    // history, and the user gets a notice instead.
    EXPECT_EQ(flashes().myStoryHistory().size(), 1u);
    EXPECT_TRUE(state().takeSendNotice().has_value());
}

TEST_F(FlashTest, the_lists_put_unviewed_authors_first_and_an_item_expiring_now_is_live)
{
    const qint64 now = m_clock.nowMs();
    const StoryItem seen = receive(m_peer.id, peerStory(u"00000000000000a1"_s, now + 5000));
    // Expires at this very millisecond. receive() would fail if such an item already counted as
    // expired.
    receive(m_other.id, peerStory(u"00000000000000b1"_s, now));
    await(flashes().markStoryViewed(seen));
    await(flashes().postTextStory(u"mine"_s));

    // The viewed author's Flash arrived first and lasts longer, yet the unviewed author leads, so
    // neither arrival nor expiry can explain the order.
    EXPECT_EQ(flashes().storyAuthors(), (QStringList { m_other.id, m_peer.id }));
    EXPECT_TRUE(flashes().hasUnviewedFrom(m_other.id));
    EXPECT_FALSE(flashes().hasUnviewedFrom(m_peer.id));
    // The account's own Flashes are filed under an empty author id, and that id must not appear
    // among the authors.
    ASSERT_EQ(flashes().storiesOf(QString()).size(), 1u);
    EXPECT_EQ(flashes().myStories().size(), 1u);
    EXPECT_FALSE(flashes().storyAuthors().contains(QString()));
    // One millisecond later the clock is past the other author's expiry, so that author
    // disappears. The first author's Flash still has 4999 ms.
    m_clock.advance(1ms);
    EXPECT_EQ(flashes().storyAuthors(), (QStringList { m_peer.id }));

    // Removing hides at once and keeps the item first in the history.
    await(flashes().postTextStory(u"newest"_s));
    // The live list has the newest item at its back, while the history checked below has it at the
    // front.
    const StoryItem newest = flashes().myStories().back();
    await(flashes().removeMyStory(newest));
    EXPECT_EQ(flashes().myStories().size(), 1u);
    ASSERT_EQ(flashes().myStoryHistory().size(), 2u);
    EXPECT_EQ(flashes().myStoryHistory().front().id, newest.id);
}

TEST_F(FlashTest, stories_with_ids_unfit_for_files_or_urls_are_refused_before_anything_is_stored)
{
    // The expiry is in the future, so no row can be refused merely for being out of date.
    const qint64 expires = m_clock.nowMs() + 60'000;
    struct Row {
        const char* name;
        Json story;
    };
    // Each row breaks one rule. The upper-case id has the right length of 16, and the last row has
    // a valid id, so only the path in its blob id can cause the refusal.
    const std::vector<Row> rows {
        { "path id", peerStory(u"../x"_s, expires) },
        { "upper-case id", peerStory(u"00000000000000AB"_s, expires) },
        { "short id", peerStory(u"0123"_s, expires) },
        { "blob id with a path",
            Json { { "kind", "video" }, { "blobId", "../../etc" }, { "key", "k" }, { "id", "00000000000000c1" },
                { "exp", expires } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        await(state().inbound().incomingStory().handle(m_peer.id, row.story));
    }
    // The lists, the database and the temporary folder are checked separately, because an item
    // could be hidden from the lists and still have left a row or a file behind.
    EXPECT_TRUE(flashes().storiesOf(m_peer.id).empty());
    EXPECT_TRUE(await(state().messageStore().loadStories()).empty());
    EXPECT_TRUE(QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList(QDir::Files).isEmpty());
}

TEST_F(FlashTest, controls_tell_the_author_once_and_a_reaction_quotes_the_flash_in_the_chat)
{
    const QString sixty(60, u'a');
    // 60 characters are quoted whole, and with the 61st the text is cut to 60 and gets an
    // ellipsis. Without a body, an image is named by its kind and a text is simply called "Flash".
    const struct {
        StoryItem item;
        QString snippet;
    } snippets[] = {
        { StoryItem { .kind = u"text"_s, .body = sixty }, sixty },
        { StoryItem { .kind = u"text"_s, .body = sixty + u'b' }, sixty + u"…"_s },
        { StoryItem { .kind = u"image"_s }, u"image Flash"_s },
        { StoryItem { .kind = u"text"_s }, u"Flash"_s },
    };
    for (const auto& row : snippets)
        EXPECT_EQ(FlashFamily::_storySnip(row.item), row.snippet);

    const StoryItem item = receive(m_peer.id, peerStory(u"00000000000000d1"_s, m_clock.nowMs() + 60'000));
    await(flashes().markStoryViewed(item));
    // item is a copy from before the first viewing, so the second call takes the item from the
    // list again, where it is marked as viewed. The author must be told once only.
    await(flashes().markStoryViewed(flashes().storiesOf(m_peer.id).front()));
    EXPECT_EQ(controlsFor(m_peer.id, "story_view").size(), 1u);

    await(flashes().postTextStory(u"mine"_s));
    const StoryItem mine = flashes().myStories().front();
    // This and the next two calls must send nothing: a reaction to one's own Flash, one without an
    // emoji and a reply made of spaces.
    await(flashes().reactToStory(mine, u"👍"_s));
    await(flashes().reactToStory(item, QString()));
    flashes().replyToStory(item, u"   "_s);
    EXPECT_TRUE(controlsFor(m_peer.id, "story_react").empty());
    EXPECT_TRUE(controlsFor(m_peer.id, "story_reply").empty());

    await(flashes().reactToStory(item, u"👍"_s));
    const std::vector<Json> reacts = controlsFor(m_peer.id, "story_react");
    ASSERT_EQ(reacts.size(), 1u);
    EXPECT_EQ(
        reacts.front()["ctl"], (Json { { "op", "story_react" }, { "target", "00000000000000d1" }, { "emoji", "👍" } }));
    EXPECT_EQ(reacts.front()["h"], kHandle.toStdString());
    // The reaction also becomes a message in the chat. It quotes the snippet of the Flash and
    // refers to it as "story:" and the id, which sets it apart from a quoted message.
    const Message quoted = last(kPeerChat);
    EXPECT_EQ(quoted.text(), u"👍"_s);
    EXPECT_EQ(quoted.replyToText(), std::optional<QString>(u"Flash · a line"_s));
    EXPECT_EQ(quoted.replyToWire(), std::optional<QString>(u"story:00000000000000d1"_s));
}

TEST_F(FlashTest, what_is_posted_and_taken_down_while_the_channel_cannot_join_goes_out_after_the_next_join)
{
    await(flashes().postTextStory(u"early"_s));
    const StoryItem early = flashes().myStories().front();
    // Forgets the payloads of the first posting, so that the check for an empty record below
    // covers the outage alone.
    m_sealed.clear();
    dropChannel();

    await(flashes().postTextStory(u"kept"_s));
    await(flashes().removeMyStory(early));
    VELKANI_WAIT_EQ(count(u"story"_s, u"retracted"), 1u);
    // Nobody could be reached, so both contacts are pending: one stored row for each, two in all.
    EXPECT_EQ(logged(u"story"_s, u"retracted"), (std::vector<std::string> { R"({"to":0,"pending":2})" }));
    EXPECT_EQ(await(state().messageStore().loadPendingStoryDel()).size(), 2u);
    EXPECT_TRUE(sealedWithKey("story").empty());

    // The keeping outlives a restart; what is kept goes to the stored chats.
    for (const QString& id : { kPeerChat, kTimedChat })
        ASSERT_TRUE(await(state().messageStore().upsertContact(chat(id).contact())));
    // The relay may already hold items for the peer, such as the first Flash, so the final check
    // counts upwards from here.
    const size_t heldForPeer = relayItems(m_peer.id).size();
    restart();
    // Loading is only started here, not awaited. The two waits below look for its effects: the
    // data being ready and the channel being live.
    auto loading = state().loadSettings();
    Q_UNUSED(loading);
    VELKANI_WAIT_TRUE(state().values().dataReady);
    VELKANI_WAIT_TRUE(state().channelLive());
    // The join ran before the database opened; the redrive timer's tick finds the rows.
    if (count(u"story"_s, u"retract_redrive") == 0)
        advanceLive(std::chrono::seconds(45));
    VELKANI_WAIT_EQ(count(u"story"_s, u"retract_redrive"), 1u);
    // Both rows are sent again in one pass, and the store is empty afterwards, so a later tick has
    // nothing to repeat.
    EXPECT_EQ(logged(u"story"_s, u"retract_redrive"), (std::vector<std::string> { R"({"n":2})" }));
    EXPECT_TRUE(await(state().messageStore().loadPendingStoryDel()).empty());
    // The three lines are the first Flash, the second one posted during the outage, and that
    // second one again when it really goes out. The last line must name both recipients.
    VELKANI_WAIT_EQ(count(u"story"_s, u"posted"), 3u);
    EXPECT_EQ(logged(u"story"_s, u"posted").back(), R"({"kind":"text","to":2})");
    // The kept Flash and the deletion reached the relay for the peer.
    VELKANI_WAIT_TRUE(relayItems(m_peer.id).size() >= heldForPeer + 2);
    // The list of unsent Flashes is removed once it has been sent; otherwise the next join would
    // post it again.
    EXPECT_EQ(stored(u"velkani.story_unsent"_s), std::nullopt);
}

TEST_F(FlashTest, a_deletion_past_its_until_is_purged_unsent_and_an_expired_flash_deletes_silently)
{
    // The row's time limit is one millisecond in the past. The retry pass must delete the row
    // without sending its control.
    await(state().messageStore().addPendingStoryDel(u"00000000000000e1"_s, m_peer.id, m_clock.nowMs() - 1));
    await(flashes()._redrive());
    EXPECT_TRUE(await(state().messageStore().loadPendingStoryDel()).empty());
    EXPECT_TRUE(controlsFor(m_peer.id, "story_del").empty());

    await(flashes().postTextStory(u"old"_s));
    // An item is still live at the exact time of its expiry, so one millisecond more than the
    // lifetime is needed. The Flash is then out of the live list but still in the history, where
    // the next line finds it.
    m_clock.advance(std::chrono::milliseconds(FlashFamily::kLifetimeMs + 1));
    await(flashes().deleteMyStory(flashes().myStoryHistory().front()));
    EXPECT_TRUE(flashes().myStoryHistory().empty());
    // The recipients' copies have expired as well, so deleting concerns the account's own history
    // and no control goes out.
    EXPECT_TRUE(controlsFor(m_peer.id, "story_del").empty());
    EXPECT_EQ(count(u"story"_s, u"retracted"), 0u);
}

TEST_F(FlashTest, video_and_audio_open_into_the_temporary_folder_and_the_65th_image_evicts_the_oldest)
{
    const QByteArray clip("a clip of a Flash");
    // One blob serves the video, the audio and the images, so the downloads counted later can be
    // matched by a single path.
    const auto [blobId, key] = uploaded(clip);
    const qint64 expires = m_clock.nowMs() + 60'000;
    const QString tmp = *VelkaniStorage::instance().dirFor(u"tmp");
    for (const char* kind : { "video", "audio" }) {
        SCOPED_TRACE(kind);
        const QString id = kind == std::string("video") ? u"00000000000000f1"_s : u"00000000000000f2"_s;
        const StoryItem item = receive(m_peer.id,
            Json { { "kind", kind }, { "blobId", blobId }, { "key", key }, { "ct", "video/mp4" }, { "id", id },
                { "exp", expires } });
        const std::optional<QString> path = await(flashes().fetchStoryMediaTmp(item));
        // The file's ending follows the kind, not the content type: both items say "video/mp4",
        // but the audio is expected as .m4a. The name comes from the id, one reason why ids must
        // be fit for file names.
        const QString name = u"story_"_s + id + (kind == std::string("audio") ? u".m4a"_s : u".mp4"_s);
        ASSERT_EQ(path, std::optional<QString>(tmp + u'/' + name));
        QFile opened(*path);
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        EXPECT_EQ(opened.readAll(), clip);
        // The sealed copy is kept beside the opened file under its own prefix.
        EXPECT_TRUE(QFile::exists(tmp + u"/storyc_"_s + id + u".enc"_s));
    }

    const auto downloads = [&] { return statuses("GET", u"/api/blobs/"_s + blobId).size(); };
    // Taken after the video and the audio have been fetched, so their downloads do not count
    // towards the images.
    const size_t before = downloads();
    std::vector<StoryItem> images;
    // The loop includes the cache size itself, which gives one image more than fits. The ids count
    // up from 0x100 and are padded to 16 digits, the form the handler accepts.
    for (int i = 0; i <= int(FlashFamily::kImageCacheSize); ++i) {
        images.push_back(receive(m_peer.id,
            Json { { "kind", "image" }, { "blobId", blobId }, { "key", key }, { "ct", "image/jpeg" },
                { "id", QString::number(0x100 + i, 16).rightJustified(16, u'0') }, { "exp", expires } }));
        ASSERT_EQ(await(flashes().fetchStoryImage(images.back())), std::optional<QByteArray>(clip));
    }
    // Each image causes a download although all of them name the same blob, so the cache goes by
    // the item and not by the blob.
    EXPECT_EQ(downloads(), before + FlashFamily::kImageCacheSize + 1);
    await(flashes().fetchStoryImage(images.back()));
    EXPECT_EQ(downloads(), before + FlashFamily::kImageCacheSize + 1) << "the newest is cached";
    // The first image has to be downloaded again, which makes cache size plus two in total: one
    // for each image and one for this repeat.
    await(flashes().fetchStoryImage(images.front()));
    EXPECT_EQ(downloads(), before + FlashFamily::kImageCacheSize + 2) << "the oldest was evicted";
}

} // namespace

} // namespace velkani::test
