// Deleting the identity within one run, against the local relay, the real
// encrypted database and the settings load: the receiving side goes with
// the session layer it points into, and an account made afterwards in the
// same state inherits nothing of the old one, in memory or in what it stores.

#include "app/data/secure_store.h"
#include "app/state/account/account_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/wait.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Every value of the old account names this, so a stored text that still
// carries any of it is found by a plain search.
const QString kOld = u"oldpeer"_s;

// One piece of the old account's data: where it is stored, the text put there, and a probe that
// tells whether a running state holds it.
struct OldData {
    const char* name;
    // The plain name. The test passes it through SecureStore::_k before writing, because the
    // backend is keyed by the result of that call.
    QString key;
    QString stored;
    // Asked twice, and must be true after the load and false after the wipe. The first answer
    // keeps a row that was never loaded from passing the second check for nothing.
    std::function<bool(const AppState&)> held;
};

// Builds the table of old data. A new row needs the kOld marker somewhere in its stored text, or
// storedOld() cannot see it survive.
std::vector<OldData> oldAccountData()
{
    const QString peer = kOld + u"1"_s;
    // Both helpers take the peer by value, and the row probes copy the helpers in turn. The probes
    // therefore still work after this function has returned and its locals are gone.
    const auto in = [peer](const QSet<QString>& set) { return set.contains(peer); };
    const auto keyed = [peer](const auto& map) { return map.count(peer) > 0; };
    return {
        { "blocked", u"velkani.blocked"_s, uR"(["oldpeer1"])"_s,
            [=](const AppState& s) { return in(s.collections().blocked) || s.isBlocked(peer); } },
        { "requests", u"velkani.requests"_s, uR"(["oldpeer1"])"_s,
            [=](const AppState& s) { return in(s.collections().requests) || s.isRequest(peer); } },
        { "verified", u"velkani.verified"_s, uR"(["oldpeer1"])"_s,
            [=](const AppState& s) { return in(s.collections().verified); } },
        { "muted", u"velkani.muted"_s, uR"(["oldpeer1"])"_s,
            [=](const AppState& s) { return in(s.collections().muted); } },
        { "archived", u"velkani.archived"_s, uR"(["oldpeer1"])"_s,
            [=](const AppState& s) { return in(s.collections().archived); } },
        { "starred", u"velkani.starred"_s, uR"(["oldpeer1"])"_s,
            [=](const AppState& s) { return in(s.collections().starred); } },
        { "face_audience", u"velkani.face_audience"_s, uR"(["oldpeer1"])"_s,
            [=](const AppState& s) { return in(s.collections().faceAudience); } },
        { "peer_handles", u"velkani.peer_handles"_s, uR"({"oldpeer1":"oldpeer_handle"})"_s,
            [=](const AppState& s) { return keyed(s.collections().peerHandles); } },
        { "peer_statuses", u"velkani.peer_statuses"_s, uR"({"oldpeer1":"oldpeer is out"})"_s,
            [=](const AppState& s) { return keyed(s.collections().peerStatuses); } },
        { "circles", u"velkani.circles"_s, uR"({"oldpeer_circle":{"n":"Family"}})"_s,
            [](const AppState& s) { return s.collections().circles.count(u"oldpeer_circle"_s) > 0; } },
        { "circle_of", u"velkani.circle_of"_s, uR"({"oldpeer1":"oldpeer_circle"})"_s,
            [=](const AppState& s) { return keyed(s.collections().circleOf); } },
        { "own_status", u"velkani.my_status"_s, u"oldpeer status"_s,
            [](const AppState& s) { return s.settings().profile.myStatus.has_value(); } },
        { "avatar_sent", u"velkani.avatar_sent"_s, uR"({"s":"|oldpeer status","p":["oldpeer1"]})"_s,
            [=](const AppState& s) { return in(s.settings().profile.avatarSentTo); } },
        { "presence_rules", u"velkani.pres_policy"_s, uR"({"p":{"oldpeer1":1},"at":5})"_s,
            [=](const AppState& s) {
                // Either sign of the old policy counts as held: bits for the peer, or a policy
                // time other than 0. After the wipe both have to be back at 0.
                return s.contacts()._presBits(peer) != 0 || s.contacts().presencePolicy().policyTime() != 0;
            } },
        { "peer_last_seen", u"velkani.peer_last_seen"_s, uR"({"oldpeer1":1700000000000})"_s,
            [=](const AppState& s) { return keyed(s.contacts().presence().remembered().times()); } },
        { "pings", u"velkani.pings"_s, uR"([{"id":"oldpeer_ping","at":1,"cid":"oldpeer1","n":"Call oldpeer"}])"_s,
            [](const AppState& s) { return s.chats().pingById(u"oldpeer_ping"_s).has_value(); } },
        { "echo_seen", u"velkani.echo_public"_s, uR"({"seen":{"oldpeer_echo":5}})"_s,
            [](const AppState& s) { return s.publicEchoes().stored().seen.find(u"oldpeer_echo"_s) != nullptr; } },
    };
}

class WipeTest : public LifecycleTest {
protected:
    // Stored texts of this slot that still carry something of the old account.
    QStringList storedOld()
    {
        // Searches the raw values in the backend, not what the state believes it saved, and
        // returns the keys so that a failure names the entries concerned.
        QStringList keys;
        for (const auto& [key, value] : m_backend.entries()) {
            if (value.contains(kOld))
                keys << key;
        }
        return keys;
    }
};

// Uses one AppState before, during and after the wipe, with no restart between. A receiving side
// left over from the old session layer would be met by the later calls.
TEST_F(WipeTest, the_receiving_side_goes_with_the_session_layer_it_points_into)
{
    AppState& s = quickStarted();
    // The chat header's post-quantum check builds both sides.
    EXPECT_EQ(s.chats().postQuantumWith(u"peer"_s), std::nullopt);
    ASSERT_EQ(await(s.eraseThisDevice()), std::nullopt);
    // Asked again while there is no identity. The answer must be empty, and must not come from
    // objects built before the wipe.
    EXPECT_EQ(s.chats().postQuantumWith(u"peer"_s), std::nullopt);
    EXPECT_EQ(await(s.account().quickStart()), std::nullopt);
    // The new account has to be connected before the item is handed in.
    VELKANI_WAIT_TRUE(s.channelLive());
    // The next sealed item is opened with the new account's keys.
    const Json sealed { { "id", "r1" }, { "from", "" }, { "ciphertext", "ss1.AAAA" } };
    // The item cannot be opened, yet it is acknowledged. The single sealed_open_fail event shows
    // that it got as far as the opening step and was not dropped earlier.
    EXPECT_EQ(await(s._handleIncoming(sealed)), InboundEnd::acknowledge);
    EXPECT_EQ(count(u"security"_s, u"sealed_open_fail"), 1u);
    EXPECT_EQ(s.chats().postQuantumWith(u"peer"_s), std::nullopt);
}

// Plants old data under a stopped account, loads it, wipes it, makes a new account in the same
// state, and then looks for remains in memory, in derived keys and in the store.
TEST_F(WipeTest, an_account_made_after_the_wipe_holds_and_stores_nothing_of_the_old_one)
{
    quickStarted();
    // The state is stopped before the old texts are written, so that the next boot reads them in
    // as a normal start would.
    stop();
    const std::vector<OldData> rows = oldAccountData();
    for (const OldData& row : rows)
        m_backend.entries()[SecureStore::_k(row.key)] = row.stored;
    // This reference is used to the end of the test. The new account is made in the state that
    // loaded the old data, which is where leftovers in memory would show.
    AppState& s = boot();
    for (const OldData& row : rows)
        EXPECT_TRUE(row.held(s)) << row.name << " was not loaded";
    // Values that depend on the identity are noted before the wipe. They are asserted to exist,
    // since comparing against an empty value later would prove nothing.
    const std::optional<QString> oldBallot = await(s.messages()._ballotToken(u"poll1"_s));
    ASSERT_TRUE(oldBallot);
    ASSERT_NE(s.publicEchoes()._pnPair(u"echo1"_s), nullptr);
    const std::optional<QString> oldPoster = s.publicEchoes().posterKey(u"echo1"_s);
    const QString oldTag = s.privateEchoes().echoTagFor(u"echo1"_s);
    ASSERT_FALSE(oldTag.isEmpty());

    ASSERT_EQ(await(s.eraseThisDevice()), std::nullopt);
    // Checked between the wipe and the new account, the one stretch in which the state has no
    // identity to make a tag from.
    EXPECT_EQ(s.privateEchoes().echoTagFor(u"echo1"_s), QString()) << "no identity, no Echo tag";
    EXPECT_EQ(await(s.account().quickStart()), std::nullopt);
    VELKANI_WAIT_TRUE(s.channelLive());
    for (const OldData& row : rows)
        EXPECT_FALSE(row.held(s)) << row.name << " outlived the wipe";
    // The same poll and Echo ids are used as before the wipe, so a different result cannot come
    // from a different question.
    const std::optional<QString> newBallot = await(s.messages()._ballotToken(u"poll1"_s));
    EXPECT_TRUE(newBallot);
    EXPECT_NE(newBallot, oldBallot) << "the ballot key is the new identity's";
    ASSERT_NE(s.publicEchoes()._pnPair(u"echo1"_s), nullptr);
    EXPECT_NE(s.publicEchoes().posterKey(u"echo1"_s), oldPoster) << "the Echo poster key is the new identity's";
    EXPECT_NE(s.privateEchoes().echoTagFor(u"echo1"_s), oldTag) << "the Echo tag is the new identity's";
    // What the new account saves of its own marks is its own.
    s.chats().setVerified(u"newpeer"_s, true);
    // Lets the pending writes finish, so that the search reads the store in its final form.
    settle();
    EXPECT_EQ(storedOld(), QStringList {});
}

} // namespace
} // namespace velkani::test
