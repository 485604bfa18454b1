// The repair moves on the manual clock: rekey requests counted against
// their gates, one fresh start of a whole-account session per 15 s (the old
// one kept as the previous session), the device-list nudge and answer, the
// answer to a rekey request, a received device list with a bad signature,
// and one withdrawal of the post-quantum prekey per run at the local relay.

#include "app/crypto/session/ratchet_session.h"
#include "app/state/sessions/peer_devices.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/peer_sessions.h"
#include "tests/state/inbound_fixture.h"
#include "tests/support/await.h"

#include <QUuid>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// Drives SessionRepair by hand on the manual clock. What it would send is recorded in the
// fixture's lists, so a test advances the time, calls a repair move and counts what was added.
class InboundRepairTest : public test::InboundTest {
protected:
    SessionRepair& repair() { return inbound().repair; }
    // Counts rekey requests alone, as other controls may be recorded in the same list. The lookup
    // is on a const object, so each recorded control must have an "op".
    size_t rekeysSent() const
    {
        return size_t(std::count_if(
            m_controls.begin(), m_controls.end(), [](const auto& sent) { return sent.second["op"] == "rekey"; }));
    }
    // Counts requests in the relay's own log, which shows what really arrived there. Lines without
    // a method or path fall back to empty text and do not match.
    size_t relayCalls(const char* method, const char* path) const
    {
        size_t n = 0;
        for (const Json& line : m_server.logOf(u"http"_s))
            n += line.value("method", std::string()) == method && line.value("path", std::string()) == path ? 1 : 0;
        return n;
    }
};

TEST_F(InboundRepairTest, rekey_requests_keep_to_their_gates_and_stop_after_five)
{
    // A fresh id: the log counts a repeated error line of the same peer only once.
    const QString peer = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString name = PeerSessions::deviceSessionName(peer, u"d1"_s);
    // The clock runs on from step to step, so "advance" is the time since the previous step, and
    // "sentAfter" is the running total.
    struct Step {
        const char* name;
        std::chrono::milliseconds advance;
        bool newSession;
        size_t sentAfter;
    };
    // From the first request at 0 s, the calls come at 19, 20, 50, 56, 77, 98, 119 and 140 s. At
    // 50 s the last request is 30 s old, but the session started at 45 s holds the next one back;
    // at 56 s that session is 11 s old and no longer does.
    const Step steps[] = {
        { "the first failure asks", 0ms, false, 1 },
        { "19 s later is too soon", 19s, false, 1 },
        { "20 s after the request asks again", 1s, false, 2 },
        { "a session started 5 s ago holds back", 25s, true, 2 },
        { "6 s after the new session", 6s, false, 3 },
        { "fourth", 21s, false, 4 },
        { "fifth", 21s, false, 5 },
        { "the sixth failure gives up", 21s, false, 5 },
        { "nothing after giving up", 21s, false, 5 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        m_clock.advance(step.advance);
        if (step.newSession) {
            // Marks the session as just started, then lets 5 s pass, so that the age of the
            // session is the gate under test and not the time since the last request.
            layer().sessions.markStarted(name);
            m_clock.advance(5s);
        }
        await(repair().maybeRekey(peer, u"d1"_s));
        EXPECT_EQ(rekeysSent(), step.sentAfter);
    }
    // Two calls came after the fifth request, but giving up is logged once.
    EXPECT_EQ(count(u"error"_s, u"rekey_giveup"), 1u);
    ASSERT_EQ(m_controls.size(), 5u);
    // "dev" is this account's device and "sdev" the peer's device being asked. The outer
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(m_controls[0].second, (Json { { "op", "rekey" }, { "dev", "dev-me" }, { "sdev", "d1" } }));
    EXPECT_EQ(logged(u"device"_s, u"rekey_sent").back(), R"({"to":")" + peer.left(6).toStdString() + R"(","try":5})");

    // A decryption from the device clears the count: requests start again.
    repair().clearRekeyTries(name);
    // Gets past the 20 s gate, so the cleared count is what the sixth request depends on.
    m_clock.advance(21s);
    await(repair().maybeRekey(peer, u"d1"_s));
    EXPECT_EQ(rekeysSent(), 6u);
}

TEST_F(InboundRepairTest, a_start_that_crosses_mine_is_settled_by_the_name_order_and_a_repair_start_is_adopted)
{
    // Peers whose account ids sort before and after this account's.
    std::optional<test::PeerSide> lower;
    std::optional<test::PeerSide> higher;
    // Ids are not chosen by the test, so peers are registered until each side of the order has
    // one. A further peer on a side already filled replaces the earlier one.
    while (!lower || !higher) {
        // The id can still be read here: std::move is just a cast, and the contents move when the
        // assignment runs.
        test::PeerSide side = peerSide();
        (side.peer->id < m_me.id ? lower : higher) = std::move(side);
    }
    struct Row {
        const char* name;
        test::PeerSide* peer;
        QByteArray first; // the first item of the peer's start
        bool keepsMine;
    };
    const QByteArray text = R"({"mid":"w1","text":"hi"})";
    // As the first item of a start, this marks it as a repair, which overrides the name order.
    const QByteArray ping = R"({"ctl":{"op":"rekey_ping"}})";
    const Row rows[] = {
        { "my name sorts first: my start stays", &*higher, text, true },
        { "theirs sorts first: theirs is adopted", &*lower, text, false },
        { "a start that mends a session is adopted whatever the names", &*higher, ping, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString peer = row.peer->peer->id;
        // The first and third rows share a peer, so what an earlier row left must go before this
        // account makes its own start.
        await(layer().sessions.drop(peer));
        ASSERT_TRUE(await(layer().sessions.ratchetEncrypt(peer, R"({"ctl":{"op":"devlist"}})")).has_value());
        const std::optional<QString> mine = storedRow(peer);
        ASSERT_TRUE(mine.has_value());

        // The peer also starts afresh without having seen this account's start, so the two starts
        // cross.
        const std::optional<QByteArray> opened = decrypt(*row.peer, envelopeFrom(*row.peer, row.first, true));
        ASSERT_TRUE(opened.has_value()) << "the crossing start opens either way";
        // Compares two truths: the stored row is still my start exactly when the row of the table
        // says so.
        EXPECT_EQ(storedRow(peer) == mine, row.keepsMine);
        if (row.keepsMine) {
            // The peer's items under its own start still open, from the previous session.
            EXPECT_TRUE(decrypt(*row.peer, envelopeFrom(*row.peer, R"({"mid":"w2","text":"again"})")).has_value());
        } else {
            EXPECT_EQ(storedRow(peer + u"#prev"_s), mine) << "my start is kept as the previous session";
        }
    }
    // Of the three rows, just the first keeps my start. The adopted ones must not log this.
    EXPECT_EQ(count(u"crypto"_s, u"crossed_start_kept"), 1u);
}

TEST_F(InboundRepairTest, no_rekey_request_without_the_relay_channel_or_an_own_device_id)
{
    m_channelReady = false;
    await(repair().maybeRekey(u"peer-a"_s, u"d1"_s));
    // The channel is back before the device id goes, so each call is held up by one missing
    // condition alone.
    m_channelReady = true;
    m_ownDevice.reset();
    await(repair().maybeRekey(u"peer-a"_s, u"d1"_s));
    EXPECT_TRUE(m_controls.empty());
}

TEST_F(InboundRepairTest, two_whole_account_failures_within_15_s_start_the_session_afresh_once)
{
    test::PeerSide bob = peerSide();
    ASSERT_TRUE(decrypt(bob, envelopeFrom(bob, "one")).has_value());
    const std::optional<QString> answered = storedRow(bob.peer->id);

    // The first failure acts at once. The one 14 s later falls inside the 15 s gate and sends
    // nothing more.
    await(repair().afterDecryptFailure(bob.peer->id, std::nullopt));
    m_clock.advance(14s);
    await(repair().afterDecryptFailure(bob.peer->id, std::nullopt));
    ASSERT_EQ(m_ciphertexts.size(), 1u);
    EXPECT_EQ(m_ciphertexts[0].to, bob.peer->id);
    EXPECT_FALSE(m_ciphertexts[0].device.has_value());
    EXPECT_EQ(RatchetSession::typeOf(m_ciphertexts[0].ciphertext), u"pkm"_s) << "a fresh session's first envelope";
    EXPECT_EQ(count(u"device"_s, u"legacy_reinit"), 1u);
    EXPECT_NE(storedRow(bob.peer->id), answered);
    EXPECT_EQ(storedRow(bob.peer->id + u"#prev"_s), answered) << "the replaced session is kept, not deleted";
    EXPECT_EQ(m_profilesTo, QStringList { bob.peer->id });
    EXPECT_TRUE(m_devlistsTo.isEmpty()) << "one own device: no nudge";

    // Now exactly 15 s after the first fresh start, the gate is open again. Had the failure at 14
    // s been the one that acted, this call would still be held back.
    m_clock.advance(1s);
    await(repair().afterDecryptFailure(bob.peer->id, std::nullopt));
    EXPECT_EQ(m_ciphertexts.size(), 2u);
}

TEST_F(InboundRepairTest, the_device_list_nudge_needs_two_own_devices_and_waits_60_s)
{
    const QString peer = u"peer-nudge"_s;
    // With a single own device the call is refused and does not start the 60 s wait: the next call
    // nudges with no time passed.
    await(repair().maybeNudgeDevlist(peer));
    EXPECT_TRUE(m_devlistsTo.isEmpty());
    m_ownDevices = 2;
    await(repair().maybeNudgeDevlist(peer));
    // The wait runs from the nudge that was sent: 59 s is too soon, and one second more is enough.
    m_clock.advance(59s);
    await(repair().maybeNudgeDevlist(peer));
    EXPECT_EQ(m_devlistsTo.size(), 1);
    m_clock.advance(1s);
    await(repair().maybeNudgeDevlist(peer));
    EXPECT_EQ(m_devlistsTo.size(), 2);
    EXPECT_EQ(count(u"device"_s, u"devlist_nudge"), 2u);
}

TEST_F(InboundRepairTest, a_rekey_request_starts_a_device_session_from_the_relays_keys_and_redrives)
{
    const test::RelayPeer bob = registerPeer();
    // The device must be published at the relay first, as the answer fetches its keys from there.
    setDevices(bob, { deviceEntry(bob, u"bob-phone"_s) });

    await(repair().answerRekey(bob.id, Json { { "op", "rekey" }, { "dev", "bob-phone" }, { "sdev", "dev-other" } }));
    EXPECT_TRUE(m_ciphertexts.empty()) << "a request meant for another of my devices";

    // "sdev" now names this device, so the request is answered. "dev" is the requester's device,
    // and the new session goes to it.
    await(repair().answerRekey(bob.id, Json { { "op", "rekey" }, { "dev", "bob-phone" }, { "sdev", "dev-me" } }));
    ASSERT_EQ(m_ciphertexts.size(), 1u);
    EXPECT_EQ(m_ciphertexts[0].device, u"bob-phone"_s);
    EXPECT_EQ(RatchetSession::typeOf(m_ciphertexts[0].ciphertext), u"pkm"_s);
    EXPECT_TRUE(storedRow(PeerSessions::deviceSessionName(bob.id, u"bob-phone"_s)).has_value());
    EXPECT_EQ(count(u"device"_s, u"rekey_reinit"), 1u);
    // After the new session, whatever was waiting for bob is driven again.
    EXPECT_EQ(m_redrives, QStringList { bob.id });

    m_clock.advance(10s);
    await(repair().answerRekey(bob.id, Json { { "op", "rekey" }, { "dev", "bob-phone" } }));
    EXPECT_EQ(m_ciphertexts.size(), 1u) << "15 s between two re-initialisations";
}

TEST_F(InboundRepairTest, a_device_list_entry_with_a_bad_signature_leaves_the_list_and_its_prekey)
{
    const test::RelayPeer bob = registerPeer();
    await(layer().devices.ensureBundles(bob.id)); // pins bob's signing key
    ASSERT_TRUE(layer().keys.signingKey(bob.id).has_value());
    // Fetching the bundles may already have recorded resets, so the list is emptied to count those
    // of the received list alone.
    m_redriveResets.clear();

    Json good = deviceEntry(bob, u"d1"_s);
    // The signature is well formed and comes from bob, but was made for another entry. A check of
    // its form alone would let d2 through.
    Json bad = deviceEntry(bob, u"d2"_s, qstr(deviceEntry(bob, u"d1"_s)["spk_sig"].get<std::string>()));
    // Entries at the relay call the field "device_id", while a list sent by a peer calls it "id".
    // The value is copied before the old name is erased.
    for (Json* entry : { &good, &bad }) {
        (*entry)["id"] = (*entry)["device_id"];
        entry->erase("device_id");
    }
    await(repair().applyDevlist(bob.id, Json { { "op", "devlist" }, { "devices", { good, bad } } }));

    const auto devices = layer().devices.devicesOf(bob.id);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].id, u"d1"_s);
    const auto spks = layer().devices.spksOf(bob.id);
    ASSERT_TRUE(spks.has_value());
    EXPECT_EQ(spks->size(), 1u);
    EXPECT_TRUE(spks->contains(u"d1"_s));
    // The saved list is checked as well, since a refused device left there would come back when it
    // is next read.
    const Json stored = Json::parse((await(m_settings->readPeerDevices())).value_or(u"{}"_s).toStdString());
    EXPECT_EQ(stored[bob.id.toStdString()].size(), 1u);
    // Both numbers count what was accepted: two entries came in, one device and one prekey stayed.
    EXPECT_EQ(logged(u"device"_s, u"devlist_recv").back(),
        R"({"from":")" + bob.id.left(6).toStdString() + R"(","n":1,"spks":1})");
    EXPECT_EQ(m_devlistsTo, QStringList { bob.id }) << "answered with the own list";
    EXPECT_EQ(m_redriveResets, QStringList { bob.id }) << "the set of devices changed";

    // The same list again within 60 s: the set is unchanged and no second answer.
    m_clock.advance(30s);
    // d2 is refused again, so the set is still d1 alone and no reset follows. At 30 s the answer
    // is held back by its 60 s gate.
    await(repair().applyDevlist(bob.id, Json { { "op", "devlist" }, { "devices", { good, bad } } }));
    EXPECT_EQ(m_devlistsTo.size(), 1);
    EXPECT_EQ(m_redriveResets.size(), 1);
}

TEST_F(InboundRepairTest, the_post_quantum_prekey_is_withdrawn_once_per_run)
{
    // The prekey has to be published at the start, or there would be nothing to withdraw.
    ASSERT_TRUE(await(api().fetchBundle(m_me.id)).contains("pq_signed_prekey"));
    await(repair().depublishPqPrekey());
    await(repair().depublishPqPrekey());
    // Counted at the relay, so the second call is shown to send no request at all, not merely to
    // log nothing.
    EXPECT_EQ(relayCalls("DELETE", "/api/keys/pq"), 1u);
    EXPECT_EQ(count(u"security"_s, u"pq_depublished"), 1u);
}

} // namespace
} // namespace velkani
