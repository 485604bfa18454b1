// The copies of what this device sent, for the account's other devices:
// which devices of the list get one, what the count logs, which copies carry
// a lifetime, that a one-to-one send that reached nobody is not copied, and
// which group call signals are.

#include "app/state/account/account_family.h"
#include "app/state/calls/calls_family.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Each test sends through the fixture's state and then reads the result in three places: the
// copies sealed for the account itself, the relay's queue for one device, and the log. Tests that
// expect copies first add devices to the account, since copies go to the devices of its list.
// Sending runs on after the call returns, so a test waits for a visible effect and settles before
// it claims that something did not happen.
class SelfSyncOutTest : public SendRoadTest {
protected:
    // The other devices of the account beside "dev-second": one without a
    // signed prekey.
    void addDeviceWithoutPrekey()
    {
        // The list is changed where it comes from: the account document at the relay is edited,
        // saved under its unchanged identity key and then fetched again by the refresh.
        std::optional<Json> doc = relay().db->account(me());
        ASSERT_TRUE(doc.has_value());
        (*doc)["devices"].push_back(Json { { "device_id", "dev-no-spk" },
            { "device_pub", QByteArray(32, '\x07').toBase64().toStdString() }, { "label", "Linux PC" } });
        relay().db->saveAccount(me(), qstr((*doc)["identity_key"].get<std::string>()), *doc);
        await(state().account().refreshDevices());
    }
    size_t queuedFor(const char* device) const
    {
        return LocalRelay::get().queue->pending(*m_state->values().accountId, QString::fromLatin1(device)).size();
    }
};

TEST_F(SelfSyncOutTest, only_other_devices_with_a_prekey_get_copies_and_their_count_is_logged)
{
    // This device alone: nothing is sent or logged.
    state().send().sendMessage(chat(kPeerChat), u"alone"_s);
    // Waiting for the logged send first keeps the empty check below from passing just because the
    // send had not run yet.
    VELKANI_WAIT_TRUE(count(u"msg"_s, u"send") == 1);
    settle();
    EXPECT_TRUE(ownCopies().empty());
    EXPECT_EQ(count(u"msg"_s, u"selfsync_sent"), 0u);

    addOwnDevice();
    addDeviceWithoutPrekey();
    // Without this the zero expected for "dev-no-spk" would also hold if the device had not made
    // it into the list.
    ASSERT_EQ(state().account().ownDevices().devices().size(), 3u) << "this device and two others";
    state().send().sendMessage(chat(kPeerChat), u"copied"_s);
    VELKANI_WAIT_EQ(ownCopies().size(), 1u);
    VELKANI_WAIT_TRUE(queuedFor("dev-second") == 1);
    EXPECT_EQ(queuedFor("dev-no-spk"), 0u);
    EXPECT_EQ(queuedFor(state().account().ownDevices().deviceId()->toLatin1().constData()), 0u);
    // The count is of devices copied to, not of devices listed: three listed, less this one and
    // the one without a prekey, gives 1.
    EXPECT_EQ(logged(u"msg"_s, u"selfsync_sent"), std::vector<std::string> { R"({"n":1})" });
}

TEST_F(SelfSyncOutTest, a_disappearing_one_to_one_copy_carries_its_lifetime_and_a_group_copy_none)
{
    addOwnDevice();
    state().send().sendMessage(chat(kTimedChat), u"timed"_s);
    VELKANI_WAIT_EQ(ownCopies().size(), 1u);
    EXPECT_EQ(ownCopies()[0]["ss"]["ttl"], kTimerSec);
    state().send()._sendGroupText(chat(kGroupChat), u"to the team"_s);
    VELKANI_WAIT_EQ(ownCopies().size(), 2u);
    EXPECT_EQ(ownCopies()[1]["ss"]["text"], "to the team");
    EXPECT_FALSE(ownCopies()[1]["ss"].contains("ttl"));
}

TEST_F(SelfSyncOutTest, a_one_to_one_send_that_reached_no_device_is_not_copied)
{
    // With a second device present a copy would have somewhere to go, so its absence comes from
    // the failed send.
    addOwnDevice();
    // An account the relay does not know: no device to seal for.
    const QString stranger = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Conversation& nobody = state()._connectedConversationFor(stranger);
    state().send().sendMessage(nobody, u"into the void"_s);
    // Either failure may be the one logged, so the two counts are added.
    VELKANI_WAIT_TRUE(count(u"error"_s, u"send_no_session") + count(u"error"_s, u"send_seal_fail") >= 1);
    settle();
    EXPECT_TRUE(ownCopies().empty());
}

TEST_F(SelfSyncOutTest, of_the_group_call_signals_only_invite_join_and_leave_are_copied)
{
    addOwnDevice();
    const std::string peer = m_peer.id.toStdString();
    const std::vector<Json> signals {
        Json { { "kind", "invite" }, { "cid", "call-1" } },
        Json { { "kind", "offer" }, { "cid", "call-1" }, { "to", peer }, { "sdp", "v=0" } },
        Json { { "kind", "answer" }, { "cid", "call-1" }, { "to", peer }, { "sdp", "v=0" } },
        Json { { "kind", "ice" }, { "cid", "call-1" }, { "to", peer }, { "c", { { "candidate", "" } } } },
        Json { { "kind", "join" }, { "cid", "call-1" } },
        Json { { "kind", "leave" }, { "cid", "call-1" }, { "end", true }, { "ringing", true } },
    };
    for (const Json& signal : signals)
        await(state().calls()._sendGroupCallCtl(u"g1"_s, signal, std::nullopt));
    // All six signals reach the peer, which shows that the three missing copies were held back on
    // purpose and not lost with a failed send.
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "gcall").size(), signals.size());
    settle();
    std::vector<std::string> copied;
    for (const Json& copy : ownCopies()) {
        EXPECT_EQ(copy["ss"]["grp"]["id"], "g1");
        EXPECT_EQ(copy["ss"]["ctl"]["op"], "gcall");
        copied.push_back(copy["ss"]["ctl"].value("kind", ""));
    }
    // Each signal was awaited before the next, so the copies can be compared in sending order.
    EXPECT_EQ(copied, (std::vector<std::string> { "invite", "join", "leave" }));
}

} // namespace
} // namespace velkani::test
