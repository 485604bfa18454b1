// Device sync on the local network as the application state runs it, in a
// network namespace of this test's own whose addresses each case sets: the
// devices a linked run may invite, the code shown while listening and what
// ends the wait (a stop, the 300 s limit on the manual clock, a device
// joining), a join of a code, and starts made while a run is busy.

#include "app/crypto/identity/velkani_identity.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/sync/device_sync_family.h"
#include "app/sync/sync_failure.h"
#include "app/sync/sync_lan_connect.h"
#include "app/sync/sync_lan_offer.h"
#include "app/sync/sync_lan_server.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QProcess>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Cases drive the DeviceSync run over a virtual network link and read the outcome from the state
// it shows. The link starts without addresses, so a case that listens calls setAddresses first. To
// play the second device, a case connects with lanConnect or opens its own LanSyncServer, using
// the key derived from the fixture's m_phrase, so both ends hold the same key. Some effects of a
// call show at once and others come later through the event loop, so the checks either read
// shown() directly or wait on it.
const QString kLink = u"lanv0"_s;

// Runs `ip args...`; the case fails when it does not succeed.
void ip(const QStringList& args)
{
    QProcess process;
    process.start(u"ip"_s, args);
    // An ASSERT returns from this function alone, so it has to be void, and the caller goes on
    // with its next command after a failure. waitForFinished also gives false when the program
    // could not be started.
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << "ip " << args.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString()
                                     << " (run under tests/calls/support/private_network.sh)";
}

class LanDeviceSyncTest : public SendRoadTest {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A veth link is made as a pair, and adding a name that is already taken fails. This class
        // does not remove the link, so SetUp needs a namespace without lanv0.
        ip({ u"link"_s, u"add"_s, kLink, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"lanv1"_s });
        ip({ u"link"_s, u"set"_s, kLink, u"up"_s });
    }
    // This device's addresses besides loopback's 127.0.0.1.
    static void setAddresses(const QStringList& addresses)
    {
        for (const QString& address : addresses)
            ip({ u"addr"_s, u"add"_s, address + u"/24"_s, u"dev"_s, kLink });
    }
    DeviceSync& sync() { return state().deviceSync().run(); }
    const DeviceSyncState& shown()
    {
        EXPECT_TRUE(sync().syncState().has_value());
        // The fallback is static because a reference to it leaves the function. With no state the
        // EXPECT above records the failure, and the case goes on without reading an empty
        // optional.
        static const DeviceSyncState none;
        return sync().syncState() ? *sync().syncState() : none;
    }
    // The future ends when the code is ready, not when a device joins, so the run is still waiting
    // after this returns a code. It gives nullopt when no code is shown.
    std::optional<QString> listen() { return await(sync().startLanSyncListen()); }
    // The account's device list on the relay gets `device`.
    void addDevice(Json device)
    {
        // The whole account document is read, extended and saved again. The application learns of
        // the new device at its next refreshDevices.
        std::optional<Json> doc = relay().db->account(me());
        ASSERT_TRUE(doc.has_value());
        (*doc)["devices"].push_back(std::move(device));
        relay().db->saveAccount(me(), qstr((*doc)["identity_key"].get<std::string>()), *doc);
    }
};

TEST_F(LanDeviceSyncTest, only_the_other_devices_with_published_keys_can_be_invited)
{
    // Of these five entries the second lacks "spk", the third has a number as its id and the
    // fourth has no id, so two remain, in the order of the list.
    addDevice(Json { { "device_id", "dev-second" }, { "spk", "c3Br" }, { "label", "Work PC" } });
    addDevice(Json { { "device_id", "dev-keyless" }, { "label", "Old phone" } });
    addDevice(Json { { "device_id", 42 }, { "spk", "c3Br" } });
    addDevice(Json { { "spk", "c3Br" }, { "label", "No id" } });
    addDevice(Json { { "device_id", "dev-third" }, { "spk", "c3Br" }, { "label", "Tablet" } });
    await(state().account().refreshDevices());
    const std::optional<QString> own = state().account().ownDevices().deviceId();
    ASSERT_TRUE(own.has_value());
    ASSERT_TRUE(
        std::any_of(state().account().ownDevices().devices().begin(), state().account().ownDevices().devices().end(),
            [&](const Json& device) { return device.value("device_id", std::string()) == own->toStdString(); }))
        << "this device is on the list it leaves out";

    std::vector<std::string> ids;
    for (const Json& device : sync().siblingDevices())
        ids.push_back(device["device_id"].get<std::string>());
    EXPECT_EQ(ids, (std::vector<std::string> { "dev-second", "dev-third" }));
}

TEST_F(LanDeviceSyncTest, listening_without_a_private_address_says_so_and_answers_no_code)
{
    setAddresses({ u"169.254.7.7"_s, u"203.0.113.5"_s, u"172.32.0.1"_s });
    EXPECT_EQ(listen(), std::nullopt);
    EXPECT_EQ(shown().mode, u"lan"_s);
    // A run that ends keeps the stage it had reached. It is the error that marks it as over, so
    // syncBusy is false although the stage still says waiting.
    EXPECT_EQ(shown().stage, SyncStage::waiting);
    EXPECT_EQ(shown().error, u"This device is not on a Wi-Fi or local network."_s);
    EXPECT_EQ(shown().code, std::nullopt);
    EXPECT_FALSE(sync().syncBusy());
}

TEST_F(LanDeviceSyncTest, while_a_code_is_shown_every_other_start_changes_nothing)
{
    setAddresses({ u"192.168.40.2"_s });
    // A second listen made while the first is starting opens nothing.
    auto first = sync().startLanSyncListen();
    // The second call is awaited before the first, so a refused start has to finish by itself and
    // leave the first one to deliver its code.
    EXPECT_EQ(listen(), std::nullopt);
    const std::optional<QString> code = await(std::move(first));
    ASSERT_TRUE(code.has_value());
    const std::optional<LanSyncOffer> offer = LanSyncOffer::parse(*code);
    ASSERT_TRUE(offer.has_value()) << code->toStdString();
    EXPECT_EQ(offer->addresses, QStringList { u"192.168.40.2"_s });
    EXPECT_EQ(shown().code, code);
    EXPECT_EQ(shown().label, u"your other device"_s);
    EXPECT_TRUE(sync().syncBusy());

    EXPECT_EQ(listen(), std::nullopt);
    await(sync().startLanSyncScan(*code));
    sync().startLinkedSync(u"dev-second"_s, u"Work PC"_s);
    // clearSyncResult removes a run that has ended, but here the run is live and its state has to
    // stay.
    sync().clearSyncResult();
    EXPECT_EQ(shown().mode, u"lan"_s);
    EXPECT_EQ(shown().stage, SyncStage::waiting);
    EXPECT_EQ(shown().code, code);
    EXPECT_EQ(shown().error, std::nullopt);
    EXPECT_TRUE(sync().syncSessionId().isEmpty()) << "no invite went out";
}

TEST_F(LanDeviceSyncTest, a_stop_during_the_wait_shows_stopped_and_the_time_limit_keeps_it)
{
    setAddresses({ u"10.44.0.2"_s });
    const std::optional<QString> code = listen();
    ASSERT_TRUE(code.has_value());
    sync().cancelSync();
    VELKANI_WAIT_EQ(shown().error, u"Stopped."_s);
    // This passes the 300 s limit. A limit still acting on the stopped run would put its own text
    // over "Stopped."
    advance(301s);
    settle();
    EXPECT_EQ(shown().error, u"Stopped."_s);

    // The stopped code admits nobody: its sockets are closed.
    const std::optional<LanSyncOffer> offer = LanSyncOffer::parse(*code);
    ASSERT_TRUE(offer.has_value());
    // The key is the right one for this code, so the failure comes from the connection and not
    // from a mismatch of keys.
    EXPECT_THROW(await(lanConnect(*offer, VelkaniIdentity::deriveSyncKey(m_phrase))), SyncFailure);
}

TEST_F(LanDeviceSyncTest, nobody_joining_within_300_seconds_asks_to_show_the_code_again)
{
    setAddresses({ u"10.44.0.2"_s });
    ASSERT_TRUE(listen().has_value());
    // 299 s and then 1 s make exactly 300 s, so the limit is checked on both sides.
    advance(299s);
    settle();
    EXPECT_EQ(shown().error, std::nullopt);
    EXPECT_TRUE(shown().code.has_value());
    advance(1s);
    VELKANI_WAIT_EQ(shown().error, u"No device connected. Show the code again to try once more."_s);
    EXPECT_FALSE(sync().syncBusy());

    // A finished wait is replaced by the next start.
    ASSERT_TRUE(listen().has_value());
    EXPECT_EQ(shown().error, std::nullopt);
    sync().cancelSync();
}

TEST_F(LanDeviceSyncTest, a_device_of_this_identity_joining_drops_the_code_and_starts_the_exchange)
{
    setAddresses({ u"10.44.0.2"_s });
    const std::optional<QString> code = listen();
    ASSERT_TRUE(code.has_value());
    const std::shared_ptr<SyncTransport> there
        = await(lanConnect(*LanSyncOffer::parse(*code), VelkaniIdentity::deriveSyncKey(m_phrase)));
    ASSERT_NE(there, nullptr);
    // Both conditions are needed: the code has to disappear and the stage has to move on from
    // waiting.
    VELKANI_WAIT_TRUE(!shown().code && shown().stage != SyncStage::waiting);
    EXPECT_TRUE(sync().syncBusy());

    // The other side going away ends the run with the session's reason.
    await(there->close());
    VELKANI_WAIT_TRUE(shown().error.has_value());
    EXPECT_NE(shown().error, u"Stopped."_s);
    EXPECT_NE(shown().error, u"No device connected. Show the code again to try once more."_s);
}

TEST_F(LanDeviceSyncTest, a_join_stopped_while_connecting_closes_its_connection_and_runs_nothing)
{
    setAddresses({ u"10.44.0.2"_s });
    const std::unique_ptr<LanSyncServer> other
        = LanSyncServer::startOn(VelkaniIdentity::deriveSyncKey(m_phrase), { u"10.44.0.2"_s });
    ASSERT_NE(other, nullptr);
    auto joining = sync().startLanSyncScan(other->offer().encode());
    EXPECT_EQ(shown().stage, SyncStage::connecting);
    // The join has not been awaited yet, so the stop reaches the run while it is still connecting.
    sync().cancelSync();
    EXPECT_EQ(shown().error, u"Stopped."_s);

    // The connection still comes about after the stop, so the server does get a transport. The
    // joining side then has to close it, which the listener below sees.
    const std::shared_ptr<SyncTransport> there = await(other->accept());
    await(std::move(joining));
    int frames = 0;
    bool over = false;
    there->frames().listen(FrameListener {
        .frame = [&](SyncFrame) { ++frames; },
        .error = [&](std::exception_ptr) { over = true; },
        .end = [&] { over = true; },
    });
    VELKANI_WAIT_TRUE(over);
    EXPECT_EQ(frames, 0) << "no session ran over the joined connection";
    EXPECT_EQ(shown().error, u"Stopped."_s);
    EXPECT_EQ(shown().stage, SyncStage::connecting);
}

TEST_F(LanDeviceSyncTest, joining_a_code_shows_why_it_could_not)
{
    const struct {
        const char* name;
        QString code;
        QString error;
    } rows[] = {
        { "not a code", u"hello there"_s, u"That is not a Velkani sync code."_s },
        { "nobody listens", LanSyncOffer { { u"127.0.0.1"_s }, 9, QByteArray(16, 'k') }.encode(),
            u"could not reach the other device on this network"_s },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        await(sync().startLanSyncScan(row.code));
        EXPECT_EQ(shown().mode, u"lan"_s);
        EXPECT_EQ(shown().stage, SyncStage::connecting);
        EXPECT_EQ(shown().error, row.error);
        EXPECT_FALSE(sync().syncBusy());
    }
}

} // namespace
} // namespace velkani::test
