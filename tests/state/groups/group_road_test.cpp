// Group messages over the whole inbound road against the local relay: peers
// make a group with a first text and send it their media, face reactions and
// read receipts, and the state the app composes fetches each photo, video and
// file as it arrives, keeps a video's poster, notifies an album once, stores
// the reactions, and stamps a message read by every member as delivered too.

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/expressive/mm_ref.h"
#include "app/net/relay/relay_api.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/road/message_notifications.h"
#include "tests/state/media_test_support.h"
#include "tests/state/road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// chatId() derives the conversation id from this id and deliverFrom() writes it into each
// payload's "grp", so deliveries and lookups meet in the same chat.
const QString kGid = u"crew0001"_s;

class GroupRoadTest : public RoadTest {
protected:
    void SetUp() override
    {
        // The order matters: boot() and peer() use what the base class sets up, and the state must
        // run before Ana's first text can be delivered to it.
        RoadTest::SetUp();
        boot();
        // The machine's own interfaces do not decide these tests.
        await(state().media().heldMedia().noteLinkType(false));
        state().prefs().setShowMessagePreviews(true);
        m_ana.emplace(peer());
        // Ana's first text makes the group, with her as its admin.
        const QString first = deliverFrom(*m_ana, Json { { "mid", "w-hello" }, { "text", "hello" } });
        // The group is made by the inbound road, so its existence is checked after the relay has
        // counted the acknowledgement of the first text.
        VELKANI_WAIT_EQ(acksOf(first), 1u);
        ASSERT_NE(group(), nullptr);
        // Drops the line that the first text left, so a test reading linesOf() sees just the
        // messages it delivers itself.
        state()._clearMsgNotif(chatId());
    }

    static QString chatId() { return Group::convIdFor(kGid); }
    Conversation* group() { return state().loadedConversation(chatId()); }

    // Delivers the payload in the group from `side`; its relay id.
    QString deliverFrom(PeerSide& side, Json payload)
    {
        // The payload is taken by value, so adding "grp" leaves the caller's Json as it was and
        // the same control can be sent by several peers.
        payload["grp"] = Json { { "id", kGid }, { "e", 0 } };
        return deliver(side.peer->id, envelope(side, payload));
    }
    // Returns after one acknowledgement for this payload. Work that may end later, such as a media
    // download or the write of a row, is waited for by the tests themselves.
    void deliverAndWait(PeerSide& side, Json payload)
    {
        const QString id = deliverFrom(side, std::move(payload));
        VELKANI_WAIT_EQ(acksOf(id), 1u);
    }

    // Ana's blob, sealed whole and uploaded: {"blobId", "key"}.
    Json upload(const QByteArray& plain)
    {
        // The relay stores the sealed bytes alone. The key goes back to the caller, who sends it
        // inside the message, and the receiver needs both to open the file.
        const SealedMedia sealed = await(MediaCrypto::seal(plain));
        const RelayApi api(relay().mainUrl());
        const QString blobId = await(api.uploadBlob(m_ana->peer->token, u"application/octet-stream"_s, sealed.blob));
        return Json { { "blobId", blobId }, { "key", sealed.keyB64 } };
    }

    // Returns a copy, which stays valid when the chat's list changes. Wait conditions call it
    // again on each try to see the newest state; the result is empty while the chat or the message
    // is missing.
    std::optional<Message> loadedByWire(const QString& wire)
    {
        if (Conversation* chat = group()) {
            for (const Message& m : chat->messages()) {
                if (m.wireId() == wire)
                    return m;
            }
        }
        return std::nullopt;
    }

    // Looks in the database instead of the loaded chat, so a test can tell whether a change was
    // also written.
    std::optional<Message> storedByWire(const QString& wire)
    {
        for (const Message& m : storedIn(chatId())) {
            if (m.wireId() == wire)
                return m;
        }
        return std::nullopt;
    }

    // Empty until SetUp() has booted the state; upload() and the tests dereference it without a
    // check.
    std::optional<PeerSide> m_ana;
};

TEST_F(GroupRoadTest, photos_videos_and_files_are_fetched_as_they_arrive_and_a_video_keeps_its_poster)
{
    // Travels as base64 inside the video's own payload, so it needs no upload.
    const QByteArray poster = jpeg(48, 32, Qt::blue);
    const struct {
        const char* name;
        const char* kind;
        Json more;
    } rows[] = {
        { "a photo", "image", Json { { "contentType", "image/jpeg" }, { "name", "p.jpg" } } },
        { "a video", "video",
            Json { { "contentType", "video/mp4" }, { "pst", QString::fromLatin1(poster.toBase64()).toStdString() } } },
        { "a file", "file", Json { { "contentType", "application/pdf" }, { "name", "notes.pdf" } } },
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // n rises inside this expression, giving sizes 20001, 20002 and 20003 and wire ids
        // w-media-1 to w-media-3, so no row can pass on the file of another.
        const QByteArray plain = randomBytes(20000 + ++n);
        Json media = upload(plain);
        media["kind"] = row.kind;
        media["size"] = plain.size();
        // Lays the row's own keys over the common ones; the video row adds its poster here.
        for (const auto& [key, value] : row.more.items())
            media[key] = value;
        const QString wire = u"w-media-"_s + QString::number(n);
        deliverAndWait(*m_ana, Json { { "mid", wire }, { "media", media } });

        // On disk without anyone opening it: the sealed file opens to the source.
        VELKANI_WAIT_TRUE(loadedByWire(wire) && loadedByWire(wire)->mediaPath());
        const Message message = *loadedByWire(wire);
        EXPECT_EQ(message.senderId(), m_ana->peer->id);
        // Opening succeeds with the key held by the message, which shows that the file on disk is
        // still sealed and that its key was kept.
        EXPECT_EQ(await(MediaCrypto::open(fileBytes(*message.mediaPath()), *message.mediaKey())), plain);
        // The row may be written after the loaded message changes, so its path gets a wait of its
        // own.
        VELKANI_WAIT_TRUE(storedByWire(wire) && storedByWire(wire)->mediaPath() == message.mediaPath());
        if (message.mediaKind() == MediaKind::video) {
            // The poster's path follows from the video's path, and the poster is sealed under the
            // video's key. There is no second key to look for.
            const QString posterPath = VelkaniStorage::posterPathFor(*message.mediaPath());
            VELKANI_WAIT_TRUE(QFileInfo::exists(posterPath));
            EXPECT_EQ(await(MediaCrypto::open(fileBytes(posterPath), *message.mediaKey())), poster);
        }
    }
    // One download per row: the poster came inside the payload and adds none.
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 3u);
}

TEST_F(GroupRoadTest, an_album_notifies_once_and_a_face_reaction_is_stored_and_notified)
{
    // The three messages share "ab" and "an", while "ai" runs from 0 to 2. They name no blob, so
    // the expected line does not depend on a download.
    for (int i = 0; i < 3; ++i) {
        deliverAndWait(*m_ana,
            Json { { "mid", "w-album-" + std::to_string(i) },
                { "media", { { "kind", "image" }, { "ab", "AbCdEfGhIjKlMnOp" }, { "ai", i }, { "an", 3 } } } });
    }
    // The whole list is compared: one line that counts three photos, not three lines.
    EXPECT_EQ(state().messageNotifications().linesOf(chatId()), QStringList { u"\U0001F4F7 3 photos"_s });

    // Without this the album's line would still stand beside the reaction's.
    state()._clearMsgNotif(chatId());
    const MmRef wave { u"party"_s, u"wave_2"_s, u"self"_s };
    // The reference has two forms: toWire() for the payload here, and encode() for the text the
    // message keeps.
    deliverAndWait(*m_ana, Json { { "mid", "w-mm" }, { "mm", wave.toWire() } });
    const std::optional<Message> reaction = loadedByWire(u"w-mm"_s);
    ASSERT_TRUE(reaction.has_value());
    EXPECT_EQ(reaction->mediaKind(), MediaKind::expression);
    EXPECT_EQ(reaction->text(), wave.encode());
    EXPECT_EQ(state().messageNotifications().linesOf(chatId()), QStringList { u"\U0001F3AD Reaction"_s });
    VELKANI_WAIT_TRUE(storedByWire(u"w-mm"_s).has_value());
}

TEST_F(GroupRoadTest, a_message_read_by_every_other_member_is_stamped_read_and_delivered)
{
    PeerSide bo = peer();
    // Sets the members by hand, so exactly two others, Ana and Bo, have to read the message.
    group()->group()->setMembers({ me(), m_ana->peer->id, bo.peer->id });
    Message mine(state().ids().nextLocalId(u"m"), true, u"lunch?"_s, m_clock.nowMs());
    mine.setWireId(u"w-mine"_s);
    mine.setStatus(MessageStatus::sent);
    state().placement().placeMessage(*group(), mine);
    // The message is put into the loaded chat and into the database in separate steps, because the
    // receipts are checked in both places.
    ASSERT_TRUE(await(state().messageStore().insertMessage(chatId(), mine)));
    const Json read { { "ctl", { { "op", "grp_read" }, { "targets", { "w-mine" } } } } };

    deliverAndWait(*m_ana, read);
    // One reader of two is not enough: the status stays sent and no read time is set.
    EXPECT_EQ(loadedByWire(u"w-mine"_s)->status(), MessageStatus::sent);
    EXPECT_FALSE(loadedByWire(u"w-mine"_s)->readAt());

    // Moves the clock away from the time of Ana's receipt, so the stamps below can only match if
    // they were taken at Bo's.
    m_clock.advance(std::chrono::seconds(5));
    deliverAndWait(bo, read);
    // The manual clock stands still between advances, so this equals the time at which Bo's
    // receipt was handled.
    const qint64 now = m_clock.nowMs();
    const Message loaded = *loadedByWire(u"w-mine"_s);
    EXPECT_EQ(loaded.status(), MessageStatus::read);
    EXPECT_EQ(loaded.readAt(), now);
    EXPECT_EQ(loaded.deliveredAt(), now) << "read by everyone means delivered to everyone";
    // Read without a wait: the row must already carry the stamps when the receipt has been
    // acknowledged.
    const std::optional<Message> stored = storedByWire(u"w-mine"_s);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->status(), MessageStatus::read);
    EXPECT_EQ(stored->readAt(), now);
    EXPECT_EQ(stored->deliveredAt(), now);
}

} // namespace
} // namespace velkani::test
