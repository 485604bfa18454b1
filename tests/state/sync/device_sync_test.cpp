// The controls of a device sync between two devices of this account over
// the local relay: which received invites, accepts, refusals and stops
// reach the run, what this device sends and under which session, the
// invite's time limit on the manual clock, and how a run ends when it is
// stopped or has no data root, with the session on an in-memory transport.

#include "app/data/velkani_storage.h"
#include "app/state/calls/calls_family.h"
#include "app/state/sync/device_sync_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"
#include "tests/sync/support/memory_pair.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

const QString kOtherDevice = u"dev-second"_s;
const QString kStranger = u"dev-stranger"_s;

class DeviceSyncTest : public SendRoadTest {
protected:
    void SetUp() override
    {
        // A link's candidates on loopback only, no public STUN.
        qputenv("VELKANI_ICE_ADDRESSES", "127.0.0.1");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        SendRoadTest::SetUp();
        addOwnDevice();
    }
    DeviceSync& sync() { return state().deviceSync().run(); }
    const std::optional<Json>& pendingInvite() { return state().values().pendingSyncInvite; }
    // The sync controls sealed for this account's other device, in order.
    std::vector<Json> controlsSent()
    {
        std::vector<Json> out;
        for (const Sealed& sealed : m_sealed) {
            if (sealed.to == me() && sealed.payload.contains("xf") && sealed.payload["xf"].value("op", "") == "sync")
                out.push_back(sealed.payload["xf"]);
        }
        return out;
    }
    size_t sentKind(const char* kind)
    {
        const std::vector<Json> sent = controlsSent();
        return size_t(std::count_if(sent.begin(), sent.end(), [kind](const Json& c) { return c["k"] == kind; }));
    }
    static Json control(const char* kind, const QString& sid, Json more = Json::object())
    {
        // In the order this device writes them: the session id last.
        Json map { { "op", "sync" }, { "k", kind } };
        map.update(more);
        map["sid"] = sid.toStdString();
        return map;
    }
    // The control arrives as the transfer's routing hands it on.
    void receive(const Json& map, const std::optional<QString>& from = kOtherDevice)
    {
        state().calls().transfer()._handleTransfer(map, from);
    }
    // A linked run this device started, waiting for the other's answer.
    QString invited()
    {
        sync().startLinkedSync(kOtherDevice, u"Linux PC"_s);
        EXPECT_TRUE(waitUntil([&] { return sentKind("invite") >= 1; })) << "no invite went out";
        return sync().syncSessionId();
    }
    std::optional<QString> error() { return sync().syncState() ? sync().syncState()->error : std::nullopt; }
};

TEST_F(DeviceSyncTest, the_invite_goes_to_the_other_device_under_a_new_session_and_waits_90_seconds)
{
    const QString sid = invited();
    ASSERT_TRUE(DeviceTransfer::saneSid(sid)) << sid.toStdString();
    EXPECT_EQ(controlsSent().back(), control("invite", sid, Json { { "label", "Linux PC" } }));
    const auto wakes = [this] {
        std::vector<std::string> queued;
        for (const relay::QueuedItem& item : relay().queue->pending(me(), kOtherDevice))
            queued.push_back(item.payload.value("wake", std::string()));
        return queued;
    };
    VELKANI_WAIT_EQ(wakes(), std::vector<std::string> { "msg" });
    ASSERT_TRUE(sync().syncState());
    EXPECT_EQ(sync().syncState()->mode, u"linked"_s);
    EXPECT_EQ(sync().syncState()->stage, SyncStage::waiting);
    EXPECT_TRUE(sync().syncBusy());

    sync().startLinkedSync(kOtherDevice, u"Linux PC"_s);
    EXPECT_EQ(sync().syncSessionId(), sid) << "one run at a time";
    advance(89s);
    EXPECT_EQ(error(), std::nullopt);
    advance(1s);
    EXPECT_EQ(error(), u"Your other device did not answer. Open Velkani on it and try again."_s);
    EXPECT_FALSE(sync().syncBusy());
    sync().clearSyncResult();
    EXPECT_FALSE(sync().syncState().has_value());
}

TEST_F(DeviceSyncTest, only_an_accept_of_the_waiting_run_from_its_device_connects)
{
    const QString sid = invited();
    const struct {
        const char* name;
        Json map;
        std::optional<QString> from;
    } ignored[] = {
        { "another session", control("accept", u"Session-0002"_s), kOtherDevice },
        { "no session", Json { { "op", "sync" }, { "k", "accept" } }, kOtherDevice },
        { "a device the account lacks", control("accept", sid), kStranger },
        { "no device", control("accept", sid), std::nullopt },
        { "a kind it does not know", control("begin", sid), kOtherDevice },
    };
    for (const auto& row : ignored) {
        SCOPED_TRACE(row.name);
        receive(row.map, row.from);
        settle();
        EXPECT_EQ(sync().syncState()->stage, SyncStage::waiting);
        EXPECT_EQ(error(), std::nullopt);
    }

    receive(control("accept", sid));
    EXPECT_EQ(sync().syncState()->stage, SyncStage::connecting);
    // The inviting device offers the link through the relay.
    VELKANI_WAIT_TRUE(sentKind("sig") >= 1);
    const size_t offers = sentKind("sig");
    receive(control("accept", sid));
    settle();
    EXPECT_EQ(sync().syncState()->stage, SyncStage::connecting) << "an accept when not waiting does nothing";

    // Stopping while the link connects tells the other device; the run
    // ends with the link's own reason.
    sync().cancelSync();
    VELKANI_WAIT_TRUE(sentKind("cancel") == 1);
    EXPECT_EQ(controlsSent().back(), control("cancel", sid));
    VELKANI_WAIT_TRUE(error() == u"cancelled"_s);
    EXPECT_FALSE(sync().syncBusy());
    EXPECT_GE(sentKind("sig"), offers);
}

TEST_F(DeviceSyncTest, invites_are_taken_only_from_the_accounts_devices_when_idle_and_under_a_new_session)
{
    receive(control("invite", u"Session-0001"_s, Json { { "label", "Work laptop" } }), kStranger);
    EXPECT_EQ(pendingInvite(), std::nullopt) << "a device the account lacks";

    receive(control("invite", u"Session-0001"_s));
    EXPECT_EQ(pendingInvite(),
        Json({ { "sid", "Session-0001" }, { "dev", kOtherDevice.toStdString() }, { "label", "your other device" } }));
    receive(control("invite", u"Session-0002"_s, Json { { "label", "Work laptop" } }));
    EXPECT_EQ(pendingInvite(),
        Json({ { "sid", "Session-0002" }, { "dev", kOtherDevice.toStdString() }, { "label", "Work laptop" } }))
        << "a later invite replaces the earlier";

    // Accepting connects under the invite's session and sends "accept".
    auto accepting = sync().acceptSyncInvite();
    EXPECT_EQ(pendingInvite(), std::nullopt);
    ASSERT_TRUE(sync().syncState());
    EXPECT_EQ(sync().syncState()->label, u"Work laptop"_s);
    EXPECT_EQ(sync().syncState()->stage, SyncStage::connecting);
    EXPECT_EQ(sync().syncSessionId(), u"Session-0002"_s);
    VELKANI_WAIT_TRUE(sentKind("accept") == 1);
    EXPECT_EQ(controlsSent().back(), control("accept", u"Session-0002"_s));

    receive(control("invite", u"Session-0003"_s));
    EXPECT_EQ(pendingInvite(), std::nullopt) << "while a run is busy";

    // The other device stops: this one stops too and sends nothing back.
    receive(control("cancel", u"Session-0002"_s));
    VELKANI_WAIT_TRUE(accepting.isReady());
    EXPECT_FALSE(sync().syncBusy());
    EXPECT_EQ(sentKind("cancel"), 0u);

    receive(control("invite", u"Session-0002"_s));
    EXPECT_EQ(pendingInvite(), std::nullopt) << "a session that already had its connection";
    receive(control("invite", u"Session-0004"_s));
    EXPECT_TRUE(pendingInvite().has_value());
}

TEST_F(DeviceSyncTest, a_refusal_goes_under_the_invites_session_and_the_current_one_stays)
{
    const QString current = invited();
    sync().cancelSync();
    receive(control("invite", u"Session-0009"_s));
    ASSERT_TRUE(pendingInvite().has_value());

    sync().rejectSyncInvite();
    EXPECT_EQ(pendingInvite(), std::nullopt);
    VELKANI_WAIT_TRUE(sentKind("reject") == 1);
    EXPECT_EQ(controlsSent().back(), control("reject", u"Session-0009"_s));
    EXPECT_EQ(sync().syncSessionId(), current);

    // Accepting with nothing pending starts nothing.
    sync().clearSyncResult();
    await(sync().acceptSyncInvite());
    EXPECT_FALSE(sync().syncState().has_value());
    EXPECT_EQ(sentKind("accept"), 0u);
}

TEST_F(DeviceSyncTest, the_other_devices_refusal_ends_the_waiting_run)
{
    const QString sid = invited();
    receive(control("reject", u"Session-0002"_s));
    EXPECT_EQ(error(), std::nullopt) << "another session's refusal";
    receive(control("reject", sid));
    EXPECT_EQ(error(), u"Your other device said no."_s);
    EXPECT_FALSE(sync().syncBusy());
}

TEST_F(DeviceSyncTest, a_session_that_fails_after_a_stop_shows_the_stop)
{
    const struct {
        const char* name;
        bool stopFirst;
    } rows[] = { { "stopped, then broken", true }, { "broken", false } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sync().clearSyncResult();
        invited();
        auto [here, there] = memoryPair();
        auto running = sync()._runSync(here);
        if (row.stopFirst)
            sync().cancelSync();
        // The other end goes away without a word.
        there->frames().cancel();
        await(there->close());
        VELKANI_WAIT_TRUE(running.isReady());
        ASSERT_TRUE(error().has_value());
        if (row.stopFirst)
            EXPECT_EQ(*error(), u"Stopped."_s);
        else
            EXPECT_NE(*error(), u"Stopped."_s);
    }
}

TEST_F(DeviceSyncTest, without_a_data_root_the_run_ends_at_once)
{
    invited();
    VelkaniStorage::instance().reset();
    auto [here, there] = memoryPair();
    await(sync()._runSync(here));
    EXPECT_EQ(error(), u"no room on this device"_s);
    EXPECT_TRUE(here->closed());
    EXPECT_TRUE(here->sent().empty());
}

} // namespace
} // namespace velkani::test
