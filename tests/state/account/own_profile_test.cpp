// The own profile on the send road: the status line's form, its history and
// what a change sends, the picture pushed to unblocked contacts only while
// connected, the viewed-picture report once per picture, the face card and
// the pickers' limits.
#include "app/data/secure_store.h"
#include "app/state/common/stored_collections.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Calls the own-profile actions of a connected state with two contacts and checks the settings in
// memory, the secure store, the event log and the controls that reach a peer. Sending goes on
// after an awaited call returns, so counts are read after settle() or waited for. Tests cut the
// connection by setting the connected value, which must stop sending but not saving. Where a new
// file replaces an old one, the clock moves between the two saves.
class OwnProfileTest : public SendRoadTest {
protected:
    // Counts one event per contact reached; a status change sends the profile too, so it counts
    // here as well.
    size_t profilesSent() const { return count(u"profile"_s, u"avatar_sent"); }
    // A contact's picture as the inbound profile road records it.
    void peerPicture(const QString& account, const QString& path)
    {
        // collections() is read-only, so the cast writes straight into the live map, as if the
        // picture had just arrived.
        const_cast<StoredCollections&>(state().collections()).peerAvatars[account] = path;
    }
};

TEST_F(OwnProfileTest, the_status_is_trimmed_cut_and_only_a_change_is_saved_and_sent)
{
    AppState& s = state();
    struct Case {
        const char* name;
        std::optional<QString> typed;
        std::optional<QString> kept;
        bool changes;
    };
    const QString longest(140, u'a');
    // The rows build on each other: each starts from the status the one before has left. The
    // second types the same 140 letters plus two blanks, trims to an equal text and so changes
    // nothing; the fourth clears what the third has cleared already.
    const auto cases = std::vector<Case> {
        { "141 characters keep 140", QString(141, u'a'), longest, true },
        { "the same again", longest + u"  "_s, longest, false },
        { "blanks clear it", u"   "_s, std::nullopt, true },
        { "none equals none", std::nullopt, std::nullopt, false },
        { "trimmed", u"  at work "_s, u"at work"_s, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two events are added up because a change logs one or the other, depending on whether
        // text remains.
        const size_t logs = count(u"profile"_s, u"status_set") + count(u"profile"_s, u"status_cleared");
        const size_t sent = profilesSent();
        await(s.ownAccount().setMyStatus(c.typed));
        settle();
        EXPECT_EQ(s.settings().profile.myStatus, c.kept);
        EXPECT_EQ(stored(u"velkani.my_status"_s), c.kept);
        EXPECT_EQ(
            count(u"profile"_s, u"status_set") + count(u"profile"_s, u"status_cleared"), logs + (c.changes ? 1 : 0));
        // Each change reaches both contacts; no change sends nothing.
        EXPECT_EQ(profilesSent(), sent + (c.changes ? 2 : 0));
    }
    // The lengths are of the kept text: 0 after clearing and 7 for "at work" without its blanks.
    EXPECT_EQ(logged(u"profile"_s, u"status_cleared").back(), R"({"len":0})");
    EXPECT_EQ(logged(u"profile"_s, u"status_set").back(), R"({"len":7})");
}

TEST_F(OwnProfileTest, the_history_keeps_the_twelve_newest_first_without_duplicates)
{
    AppState& s = state();
    // Offline, so that the many changes send nothing; the history has to work without a
    // connection.
    s.update([](AppStateValues& v) { v.connected = false; });
    // One more than the history holds, so "status 1" drops out and 13 down to 2 remain.
    for (int i = 1; i <= 13; ++i)
        await(s.ownAccount().setMyStatus(u"status %1"_s.arg(i)));
    QStringList expected;
    for (int i = 13; i >= 2; --i)
        expected << u"status %1"_s.arg(i);
    EXPECT_EQ(s.settings().profile.myStatusPast, expected);
    // A text already in the history moves to the front instead of appearing twice, so the length
    // stays twelve and nothing falls off the end.
    await(s.ownAccount().setMyStatus(u"status 5"_s));
    expected.removeAll(u"status 5"_s);
    expected.prepend(u"status 5"_s);
    EXPECT_EQ(s.settings().profile.myStatusPast, expected);
    Json saved = Json::array();
    for (const QString& past : std::as_const(expected))
        saved.push_back(past.toStdString());
    // Compared as the exact JSON text, newest first, and waited for because the history may reach
    // the store after the call returns.
    VELKANI_WAIT_EQ(stored(u"velkani.my_status_past"_s), std::optional<QString>(QString::fromStdString(saved.dump())));
}

TEST_F(OwnProfileTest, a_picture_goes_to_unblocked_contacts_only_and_not_while_disconnected)
{
    AppState& s = state();
    // With the second contact blocked, exactly one send is left to expect.
    s.contacts().setBlocked(m_other.id, true);
    await(s.ownAccount().setMyAvatar(QByteArray("jpeg bytes one")));
    settle();
    const std::optional<QString> first = s.settings().profile.selfAvatar;
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->contains(u"self_avatar_"_s));
    EXPECT_EQ(stored(u"velkani.self_avatar"_s), first);
    // "jpeg bytes one" is 14 bytes long.
    EXPECT_EQ(logged(u"profile"_s, u"avatar_set").back(), R"({"bytes":14})");
    const auto sent = logged(u"profile"_s, u"avatar_sent");
    ASSERT_EQ(sent.size(), 1u);
    // The log names the receiver by the first six characters of the id.
    EXPECT_NE(sent.front().find(m_peer.id.left(6).toStdString()), std::string::npos);
    EXPECT_EQ(s.settings().profile.avatarSentTo, (QSet<QString> { m_peer.id }));

    s.update([](AppStateValues& v) { v.connected = false; });
    // Gives the second picture a later time than the first; the paths have to differ, since the
    // old file is deleted.
    m_clock.advance(std::chrono::milliseconds(5));
    await(s.ownAccount().setMyAvatar(QByteArray("jpeg bytes two")));
    settle();
    // Still the one send from before: the new picture is saved but goes to nobody.
    EXPECT_EQ(profilesSent(), 1u);
    EXPECT_NE(s.settings().profile.selfAvatar, first);
    // The replaced picture's file is gone; nobody holds the new one yet.
    EXPECT_FALSE(QFileInfo::exists(*first));
    EXPECT_TRUE(s.settings().profile.avatarSentTo.isEmpty());

    await(s.ownAccount().removeMyAvatar());
    EXPECT_EQ(s.settings().profile.selfAvatar, std::nullopt);
    EXPECT_EQ(stored(u"velkani.self_avatar"_s), std::nullopt);
    EXPECT_EQ(count(u"profile"_s, u"avatar_removed"), 1u);
}

TEST_F(OwnProfileTest, a_viewed_picture_is_reported_once_per_picture_while_connected)
{
    AppState& s = state();
    const Conversation peer = chat(kPeerChat);
    // No picture of this contact is known yet, so there is nothing to report.
    s.ownAccount().notifyAvatarViewed(peer);
    peerPicture(m_peer.id, u"/pics/one.enc"_s);
    s.ownAccount().notifyAvatarViewed(peer);
    // The same path again, so the two calls make one report.
    s.ownAccount().notifyAvatarViewed(peer);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "pfp_view").size(), 1u);
    // A new path counts as a new picture and is reported again.
    peerPicture(m_peer.id, u"/pics/two.enc"_s);
    s.ownAccount().notifyAvatarViewed(peer);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "pfp_view").size(), 2u);
    // The third picture is viewed offline: neither a control nor a log entry may follow, so both
    // counts stay at two.
    s.update([](AppStateValues& v) { v.connected = false; });
    peerPicture(m_peer.id, u"/pics/three.enc"_s);
    s.ownAccount().notifyAvatarViewed(peer);
    settle();
    EXPECT_EQ(controlsFor(m_peer.id, "pfp_view").size(), 2u);
    EXPECT_EQ(count(u"profile"_s, u"pfp_view_sent"), 2u);
}

TEST_F(OwnProfileTest, a_new_face_card_replaces_the_old_file_and_is_sent_from_nowhere_here)
{
    AppState& s = state();
    await(s.ownAccount().setMyFaceCard(QByteArray("face one")));
    const std::optional<QString> first = stored(u"velkani.self_face_card"_s);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->contains(u"self_face_"_s));
    // Moves the time on between the two saves, as the second card must not land on the path of the
    // first, which is removed.
    m_clock.advance(std::chrono::milliseconds(5));
    await(s.ownAccount().setMyFaceCard(QByteArray("face two")));
    const std::optional<QString> second = stored(u"velkani.self_face_card"_s);
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(*first));
    EXPECT_TRUE(QFileInfo::exists(*second));
    // "face two" is 8 bytes long.
    EXPECT_EQ(logged(u"mm"_s, u"face_set").back(), R"({"bytes":8})");
    // Saving a card alone sends no profile to the contacts.
    EXPECT_EQ(profilesSent(), 0u);
}

TEST_F(OwnProfileTest, the_pickers_follow_the_full_quality_setting)
{
    AppState& s = state();
    // The limits are read after each change, so a value cached from the first setting would fail
    // the second check.
    await(s.prefs().setSendFullQuality(false));
    EXPECT_EQ(s.ownAccount().photoPickerLimits(), (std::pair { 1600.0, 82 }));
    await(s.prefs().setSendFullQuality(true));
    EXPECT_EQ(s.ownAccount().photoPickerLimits(), (std::pair { OwnProfile::kFullEdge, 100 }));
}

} // namespace
} // namespace velkani::test
