// The profile and face-card distribution over this account's live channel
// to peers registered at the local relay: what a first traffic sends and in
// which form, who gets nothing, the debounced save of who has the profile
// and its restore under the profile stamp, the face card and the resync.
#include "app/crypto/session/preview_seal.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/media/profile_pictures.h"
#include "app/state/prefs/settings_decoding.h"
#include "tests/state/account/lost_profile_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Sixteen bytes, the last being the literal's terminating zero, repeated 40 times: 640 bytes in
// all. The explicit length keeps the bytes from being read as a zero-terminated string.
const QByteArray kPicture = QByteArray("\xff\xd8\xff\xe0 my picture", 16).repeated(40);

// Returns the keys in the order the object holds them, so comparing the result with a list also
// checks the order in which the parts were written.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST_F(ProfileTest, first_traffic_sends_one_profile_per_contact_in_the_parts_key_order_with_wake_none)
{
    m_handle = u"Ana12"_s;
    m_profile.myStatus = u"out walking"_s;
    m_callerTune = u"bell"_s;
    setPicture(kPicture);
    const QString ada = addPeer(u"Ada"_s);
    const QString bo = addPeer(u"Bo"_s);
    for (const QString& peer : { ada, bo })
        profile().maybeSendAvatar(peer);
    // Sending is asynchronous and a peer is marked once its send is through. Waiting for both
    // marks first makes the repeated call below test the mark and not a send still under way.
    VELKANI_WAIT_EQ(m_profile.avatarSentTo, (QSet<QString> { ada, bo }));
    // Later traffic finds both marked.
    profile().maybeSendAvatar(ada);
    // Gives an unwanted second message time to arrive; without this pause the count of one could
    // pass too early.
    settle();
    for (const QString& peer : { ada, bo }) {
        SCOPED_TRACE(peer.toStdString());
        VELKANI_WAIT_EQ(sentTo(peer).size(), 1u);
        const auto sent = sentTo(peer);
        const auto& [message, wake] = sent.front();
        EXPECT_EQ(wake, "none");
        EXPECT_EQ(keysOf(message), (std::vector<std::string> { "h", "st", "ct", "profile" }));
        EXPECT_EQ(message["h"], "Ana12");
        EXPECT_EQ(message["st"], "out walking");
        EXPECT_EQ(message["ct"], "bell");
        EXPECT_EQ(keysOf(message["profile"]), (std::vector<std::string> { "blobId", "key", "contentType", "size" }));
        EXPECT_EQ(message["profile"]["contentType"], "image/jpeg");
        EXPECT_EQ(message["profile"]["size"], kPicture.size());
        // Fetches the blob through the fields of the message itself, which shows that the id and
        // key sent are enough for the peer to get the picture back.
        EXPECT_EQ(downloaded(message["profile"]), kPicture);
    }
    // Two entries for three calls: the repeated one for the first peer is not logged as a send.
    EXPECT_EQ(count(u"profile"_s, u"avatar_sent"), 2u);
}

TEST_F(ProfileTest, a_removed_picture_sends_remove_with_the_status_and_no_handle_when_none)
{
    m_profile.myStatus = u"away"_s;
    const QString ada = addPeer(u"Ada"_s);
    profile().maybeSendAvatar(ada);
    VELKANI_WAIT_EQ(sentTo(ada).size(), 1u);
    // The whole text is compared, so it also fixes what is left out: there is no "h" key without a
    // handle, while the empty caller tune still goes as "ct".
    EXPECT_EQ(sentTo(ada).front().first.dump(), R"({"st":"away","ct":"","profile":{"remove":true}})");
}

TEST_F(ProfileTest, without_picture_or_status_no_profile_goes_but_the_preview_key_does_once_per_run)
{
    // A handle and a caller tune are set on purpose: neither is enough by itself to make a profile
    // go out.
    m_handle = u"Ana12"_s;
    m_callerTune = u"bell"_s;
    m_previewKey = PreviewCrypto::newNpkB64();
    const QString ada = addPeer(u"Ada"_s);
    profile().maybeSendAvatar(ada);
    profile().maybeSendAvatar(ada);
    settle();
    EXPECT_TRUE(sentTo(ada).empty());
    // What goes out is a key derived for this one peer, not the account's own preview key.
    const Json expected { { "op", "npk" }, { "k", *await(PreviewCrypto::pairwiseNpk(*m_previewKey, ada)) } };
    EXPECT_EQ(m_controls, (std::vector<std::pair<QString, Json>> { { ada, expected } }));
    // The log line carries only the first six characters of the peer's id.
    EXPECT_EQ(logged(u"push"_s, u"npk_sent"),
        std::vector<std::string> { R"({"to":")" + ada.left(6).toStdString() + R"(","pair":true})" });
}

TEST_F(ProfileTest, requests_and_blocked_peers_get_nothing_and_the_official_account_no_preview_key)
{
    // Status, preview key and face card are all present, so nothing below can be held back merely
    // for lack of something to send.
    m_profile.myStatus = u"here"_s;
    m_previewKey = PreviewCrypto::newNpkB64();
    await(m_store->saveSelfFaceCard(u"face.enc"_s));
    const QString asking = addPeer(u"Asking"_s);
    const QString blocked = addPeer(u"Blocked"_s);
    m_pendingRequests.insert(asking);
    m_blocked.insert(blocked);
    const QString official = OfficialAccount::accountId();
    m_chats.append(Conversation(Contact(u"official"_s, u"Velkani"_s, QString(), false, official), {}));
    for (const QString& peer : { asking, blocked, official }) {
        // The direct calls are tried beside the "maybe" ones, since each way in has to turn these
        // peers away.
        profile().maybeSendAvatar(peer);
        profile().maybeSendFaceCard(peer);
        await(profile().sendAvatarTo(peer));
        await(profile().sendFaceCardTo(peer));
    }
    settle();
    // The official account is left out of this loop; what is checked for it is that no preview key
    // went, through the empty `m_controls` and the log count.
    for (const QString& peer : { asking, blocked }) {
        SCOPED_TRACE(peer.toStdString());
        EXPECT_TRUE(sentTo(peer).empty());
        EXPECT_FALSE(m_faceAudience.contains(peer));
    }
    EXPECT_TRUE(m_controls.empty());
    EXPECT_EQ(count(u"push"_s, u"npk_sent"), 0u);
}

TEST_F(ProfileTest, ten_sends_within_2_seconds_write_the_saved_set_once_with_ids_sorted)
{
    m_profile.myStatus = u"here"_s;
    QStringList peers;
    for (int i = 0; i < 10; ++i)
        peers.append(addPeer(u"P"_s + QString::number(i)));
    const qint64 first = m_clock.nowMs();
    for (const QString& peer : std::as_const(peers)) {
        profile().maybeSendAvatar(peer);
        // The mark must be there before the clock moves, or the save would be timed from a later
        // moment than this send.
        VELKANI_WAIT_TRUE(m_profile.avatarSentTo.contains(peer));
        m_clock.advance(200ms);
    }
    // 2 s after the first send the set has not been written: every send moved the save.
    ASSERT_GE(m_clock.nowMs() - first, 2000);
    EXPECT_FALSE(stored(u"velkani.avatar_sent"_s));
    // The last send was at 1800 ms and the clock now stands at 2000. Another 1800 brings it to
    // 3800, exactly 2 s after that send, when the save falls due.
    m_clock.advance(1800ms);
    drainEvents();
    QStringList sorted = peers;
    // The peers are kept in a set, which has no order of its own; sorting gives the saved text one
    // fixed form to compare with.
    std::sort(sorted.begin(), sorted.end());
    Json ids = Json::array();
    for (const QString& id : std::as_const(sorted))
        ids.push_back(id);
    // "s" is the profile stamp: the picture's part, a bar, then the status. There is no picture
    // here, so it starts with the bar.
    const Json expected { { "s", "|here" }, { "p", ids } };
    EXPECT_EQ(stored(u"velkani.avatar_sent"_s), QString::fromStdString(expected.dump()));
    EXPECT_FALSE(profile().avatarSentSavePending());
}

TEST_F(ProfileTest, stopping_writes_a_pending_save_at_once_and_sends_nothing_more)
{
    m_profile.myStatus = u"here"_s;
    const QString ada = addPeer(u"Ada"_s);
    const QString bo = addPeer(u"Bo"_s);
    profile().maybeSendAvatar(ada);
    VELKANI_WAIT_TRUE(m_profile.avatarSentTo.contains(ada));
    ASSERT_TRUE(profile().avatarSentSavePending());
    // The clock has not moved since the send, so the save is not yet due and only the stop can
    // cause the write.
    profile().stop();
    EXPECT_FALSE(profile().avatarSentSavePending());
    const Json expected { { "s", "|here" }, { "p", Json::array({ ada.toStdString() }) } };
    // The pending flag clears at once, but the write to the store is asynchronous and has to be
    // waited for.
    VELKANI_WAIT_EQ(stored(u"velkani.avatar_sent"_s), QString::fromStdString(expected.dump()));
    profile().maybeSendAvatar(bo);
    profile().maybeSendFaceCard(bo);
    settle();
    EXPECT_TRUE(sentTo(bo).empty());
    EXPECT_FALSE(m_faceAudience.contains(bo));
}

// What the settings load restores decides: the same stamp keeps the set,
// a status changed meanwhile starts from none.
TEST_F(ProfileTest, an_unchanged_stamp_after_a_restart_sends_nothing_a_changed_one_sends_again)
{
    m_profile.myStatus = u"here"_s;
    const QString ada = addPeer(u"Ada"_s);
    profile().maybeSendAvatar(ada);
    VELKANI_WAIT_EQ(sentTo(ada).size(), 1u);
    // Lets the delayed save come due, so that `saved` below holds the set that a restart would
    // find.
    m_clock.advance(2s);
    drainEvents();
    const std::optional<QString> saved = stored(u"velkani.avatar_sent"_s);
    // Saved under "|here", the set is restored for "here" and the count stays at 1. For "gone" the
    // stamp differs, the restore gives nothing, and the empty set leads to a second send.
    for (const auto& [status, sends] : std::vector<std::pair<QString, size_t>> { { u"here"_s, 1 }, { u"gone"_s, 2 } }) {
        SCOPED_TRACE(status.toStdString());
        // Dropping the object stands for the restart: what it remembered in memory must not decide
        // the outcome.
        m_distribution.reset();
        m_profile.myStatus = status;
        m_profile.avatarSentTo
            = SettingsDecoding::avatarSent(saved, SettingsDecoding::profileStamp(m_profile.selfAvatar, status))
                  .value_or(QSet<QString>());
        profile().maybeSendAvatar(ada);
        VELKANI_WAIT_EQ(sentTo(ada).size(), sends);
        // In the first row the wait above is met at once by the old message, so only this pause
        // and the second check can catch a wrong extra send.
        settle();
        EXPECT_EQ(sentTo(ada).size(), sends);
    }
}

TEST_F(ProfileTest, a_picture_whose_file_vanished_sends_nothing_and_logs_nothing)
{
    m_profile.myStatus = u"here"_s;
    setPicture(kPicture);
    // The profile still names the picture, but its file is gone, which is the state a
    // half-finished replacement or an outside deletion leaves.
    ASSERT_TRUE(QFile::remove(*m_profile.selfAvatar));
    const QString ada = addPeer(u"Ada"_s);
    profile().maybeSendAvatar(ada);
    settle();
    EXPECT_TRUE(sentTo(ada).empty());
    // The peer stays unmarked, so a later send is not ruled out by this failed one.
    EXPECT_TRUE(m_profile.avatarSentTo.isEmpty());
    EXPECT_EQ(count(u"error"_s, u"avatar_send_fail"), 0u);
    EXPECT_EQ(count(u"profile"_s, u"avatar_sent"), 0u);
}

TEST_F(ProfileTest, the_face_card_goes_once_per_run_and_its_audience_is_saved_sorted)
{
    const QByteArray face("face card bytes");
    const auto path = await(ProfilePictures(m_store).seal(u"face"_s, face));
    ASSERT_TRUE(path);
    // The store keeps the path of the sealed file, and the distribution finds the card through it.
    await(m_store->saveSelfFaceCard(*path));
    const QString ada = addPeer(u"Ada"_s);
    const QString bo = addPeer(u"Bo"_s);
    profile().maybeSendFaceCard(bo);
    profile().maybeSendFaceCard(ada);
    VELKANI_WAIT_EQ(profile().faceSentTo(), (QSet<QString> { ada, bo }));
    // The first peer is already recorded at this point, so this call must add neither a message
    // nor a log entry.
    profile().maybeSendFaceCard(ada);
    VELKANI_WAIT_EQ(sentTo(ada).size(), 1u);
    settle();
    const auto sent = sentTo(ada);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().second, "none");
    EXPECT_EQ(
        keysOf(sent.front().first["face"]), (std::vector<std::string> { "blobId", "key", "contentType", "size" }));
    EXPECT_EQ(downloaded(sent.front().first["face"]), face);
    QStringList audience { ada, bo };
    std::sort(audience.begin(), audience.end());
    EXPECT_EQ(stored(u"velkani.face_audience"_s), u"[\""_s + audience.join(u"\",\""_s) + u"\"]"_s);
    EXPECT_EQ(count(u"mm"_s, u"face_sent"), 2u);
}

TEST_F(ProfileTest, the_resync_after_a_join_reaches_unblocked_contacts_that_lack_the_profile)
{
    m_profile.myStatus = u"here"_s;
    const QString ada = addPeer(u"Ada"_s);
    const QString bo = addPeer(u"Bo"_s);
    const QString blocked = addPeer(u"Blocked"_s);
    m_blocked.insert(blocked);
    // One peer counts as already served. The blocked one is not in the set, so only the block can
    // keep it out of the resync.
    m_profile.avatarSentTo.insert(bo);
    profile().resyncProfileOnConnect();
    VELKANI_WAIT_EQ(sentTo(ada).size(), 1u);
    // Once the first peer's message has arrived, the others get the same chance to show up before
    // they are checked for silence.
    settle();
    EXPECT_TRUE(sentTo(bo).empty());
    EXPECT_TRUE(sentTo(blocked).empty());
}

TEST_F(ProfileTest, deleting_a_replaced_picture_removes_the_file_and_its_saved_key)
{
    setPicture(kPicture);
    const QString path = *m_profile.selfAvatar;
    // The saved keys are filed under the bare file name, without its directory.
    const QString name = path.section(u'/', -1);
    // Checked first, so that the key's absence at the end proves a removal and not that it was
    // missing all along.
    ASSERT_TRUE(VelkaniStorage::instance().avatarKeys.contains(name));
    await(profile().deleteAvatarFile(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(VelkaniStorage::instance().avatarKeys.contains(name));
    EXPECT_FALSE(stored(u"velkani.avatar_keys"_s)->contains(name));
}

} // namespace
} // namespace velkani::test
