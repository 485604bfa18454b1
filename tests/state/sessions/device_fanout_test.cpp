// The device fan-out over the local relay: which devices get their own copy
// and why not, the account-session fallback, batching for many recipients,
// and the order of collected items.

#include "app/crypto/primitives/bytes.h"
#include "tests/state/session_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// The tests check the items around this payload and do not look at its content again.
const QByteArray kPayload = R"({"t":"fan"})";

class DeviceFanoutTest : public test::SessionLayerTest {
protected:
    // Gives the same text that deviceEntry() publishes, so seeded prekeys agree with those at the
    // relay.
    QString spkOf(const test::RelayPeer& peer) const
    {
        const PublicKey32 spk = peer.identity->deviceSignedPreKeyPub();
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(spk.data()), 32).toBase64());
    }
    // Seeds the stored device list and prekeys, as an earlier run left them.
    void seedDevices(const test::RelayPeer& peer, const QStringList& devices, const QStringList& withSpk)
    {
        // Every device goes into the list, but only those named in withSpk into the prekey map.
        // That is how a device can be known while its prekey counts as missing.
        Json list = Json::array();
        Json spks = Json::object();
        for (const QString& id : devices) {
            list.push_back(Json { { "id", id }, { "spk", spkOf(peer) } });
            if (withSpk.contains(id))
                spks[id.toStdString()] = spkOf(peer);
        }
        await(m_settings->savePeerDevices(qstr(Json { { peer.id.toStdString(), list } }.dump())));
        await(m_settings->savePeerDeviceSpk(qstr(Json { { peer.id.toStdString(), spks } }.dump())));
        // The layer may already exist by now, as connect() builds it, so it has to load again
        // after both documents are saved.
        await(layer().devices.load());
    }
    // Runs one fan-out whose items land in a local vector instead of being sent. The vector
    // outlives the call because the fan-out is awaited to its end.
    std::vector<Json> collected(const QString& peer, FanOutResult* result = nullptr)
    {
        std::vector<Json> items;
        FanOutOptions options;
        options.collect = &items;
        const FanOutResult r = await(layer().fanout.sealFanOut(peer, kPayload, u"msg"_s, options));
        // Only this flag is passed on; the tickets in the caller's result stay as they were.
        if (result)
            result->handedOver = r.handedOver;
        return items;
    }
};

// Each row gets a fresh peer and a fresh log mark, so the expected counts hold per row although
// the channel and the layer are shared.
TEST_F(DeviceFanoutTest, devices_get_their_own_copies_only_when_every_condition_holds)
{
    struct Row {
        const char* name;
        int ownDevices;
        // A function and not a ready peer, because the registration and edits must happen after
        // the row's log mark and device count are set.
        std::function<test::RelayPeer()> peer;
        size_t items;
        bool perDevice;
        const char* log; // "fanout_legacy" why, or "fanout_e2e" devs
    };
    connect();
    const Row rows[] = {
        { "one peer device and one own device", 1,
            [this] {
                // With one device on each side there is nothing to tell apart: one item goes out,
                // without "dev".
                test::RelayPeer p = registerPeer();
                setDevices(p, { deviceEntry(p, u"d1"_s) });
                return p;
            },
            1, false, "single_or_unknown" },
        { "three devices, one without a prekey after the refresh", 1,
            [this] {
                // The prekeys of d1 and d2 are held and d3 has none, neither seeded nor at the
                // relay. One of three missing, logged as 1/3, is enough to send the whole fan-out
                // back to a single item without "dev".
                test::RelayPeer p = registerPeer();
                seedDevices(p, { u"d1"_s, u"d2"_s, u"d3"_s }, { u"d1"_s, u"d2"_s });
                Json bare { { "device_id", "d3" } };
                setDevices(p, { deviceEntry(p, u"d1"_s), deviceEntry(p, u"d2"_s), bare });
                return p;
            },
            1, false, "spk_missing:1/3" },
        { "two devices, one whose session cannot be made", 1,
            [this] {
                // The signed entry for d2 is accepted, yet no session comes from its prekey. So
                // one item is collected, for d1, while the log still says 2: it counts the devices
                // addressed and not the items made.
                test::RelayPeer p = registerPeer();
                setDevices(p, { deviceEntry(p, u"d1"_s), Json { { "device_id", "d2" }, { "spk", "c2hvcnQ=" } } });
                // The short prekey is taken unsigned only while no key is pinned: sign i
                editAccount(p.id, [&](Json& doc) {
                    const QByteArray message = DeviceSpk::message(u"d2"_s, u"c2hvcnQ="_s);
                    // Index 1 is d2, the second entry set above. The signature covers the same
                    // prekey text that the entry carries.
                    doc["devices"][1]["spk_sig"]
                        = QString::fromLatin1(p.identity->sign(bytesOf(message)).toBase64()).toStdString();
                });
                await(layer().devices.ensureBundles(p.id));
                return p;
            },
            1, true, "2" },
        { "two own devices and a peer with two devices", 2,
            [this] {
                // Two devices with usable prekeys give two items, each with "dev". Both are
                // addressed to the peer; the sender's own second device gets nothing from this
                // call.
                test::RelayPeer p = registerPeer();
                setDevices(p, { deviceEntry(p, u"d1"_s), deviceEntry(p, u"d2"_s) });
                return p;
            },
            2, true, "2" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set before the peer is made, so the check for no bundle fetch covers the row's
        // preparation as well.
        m_mark = test::logMark();
        m_ownDevices = row.ownDevices;
        const test::RelayPeer peer = row.peer();
        FanOutResult result;
        const std::vector<Json> items = collected(peer.id, &result);
        EXPECT_TRUE(result.handedOver);
        // A wrong count ends the whole test, so the rows after it do not run.
        ASSERT_EQ(items.size(), row.items);
        for (const Json& item : items) {
            EXPECT_EQ(item.contains("dev"), row.perDevice);
            EXPECT_EQ(item["to"], peer.id.toStdString());
        }
        if (row.perDevice) {
            const auto e2e = logged(u"msg"_s, u"fanout_e2e");
            ASSERT_EQ(e2e.size(), 1u);
            // "devs" is a number: dump() turns 2 into the text "2", which can be compared with the
            // row's string. "why" is text already and is compared directly.
            EXPECT_EQ(Json::parse(e2e[0])["devs"].dump(), row.log);
        } else {
            const auto legacy = logged(u"msg"_s, u"fanout_legacy");
            ASSERT_EQ(legacy.size(), 1u);
            EXPECT_EQ(Json::parse(legacy[0])["why"], row.log);
        }
        if (std::string(row.log) == "single_or_unknown") {
            EXPECT_EQ(count(u"device"_s, u"peer_bundles_fetched"), 0u) << "no refresh for a single device";
        }
    }
}

TEST_F(DeviceFanoutTest, collected_items_come_in_recipient_then_device_order_and_nothing_is_sent)
{
    connect();
    m_ownDevices = 2;
    const test::RelayPeer ann = registerPeer();
    const test::RelayPeer bob = registerPeer();
    setDevices(ann, { deviceEntry(ann, u"a1"_s), deviceEntry(ann, u"a2"_s) });
    setDevices(bob, { deviceEntry(bob, u"b1"_s), deviceEntry(bob, u"b2"_s) });
    std::vector<Json> items;
    FanOutOptions options;
    // Both calls share this vector, so the four items also show that collecting appends and does
    // not clear what an earlier recipient left.
    options.collect = &items;
    for (const test::RelayPeer* peer : { &ann, &bob })
        EXPECT_TRUE(await(layer().fanout.sealFanOut(peer->id, kPayload, u"msg"_s, options)).handedOver);
    ASSERT_EQ(items.size(), 4u);
    const std::pair<QString, const char*> order[]
        = { { ann.id, "a1" }, { ann.id, "a2" }, { bob.id, "b1" }, { bob.id, "b2" } };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]["to"], order[i].first.toStdString());
        EXPECT_EQ(items[i]["dev"], order[i].second);
    }
    // Lets work that is still pending run first, so that an item sent late would be in the queue
    // when it is checked.
    test::drainEvents();
    EXPECT_TRUE(m_queue->pending(ann.id, std::nullopt).empty());
    EXPECT_TRUE(m_queue->pending(bob.id, std::nullopt).empty());
}

// Tests both sides of the limit with the same peers: seven recipients leave no batch entry, eight
// leave exactly one.
TEST_F(DeviceFanoutTest, fanout_batch_is_logged_from_eight_recipients)
{
    connect();
    QStringList peers;
    for (int i = 0; i < 8; ++i)
        peers.append(registerPeer().id);
    const FanOutResult seven = await(layer().fanout.fanOutMany(peers.mid(0, 7), kPayload, u"msg"_s));
    EXPECT_TRUE(seven.handedOver);
    // One ticket for each recipient, as each peer here takes a single envelope.
    EXPECT_EQ(seven.tickets.size(), 7u);
    EXPECT_EQ(count(u"group"_s, u"fanout_batch"), 0u);
    const FanOutResult eight = await(layer().fanout.fanOutMany(peers, kPayload, u"msg"_s));
    const auto batch = logged(u"group"_s, u"fanout_batch");
    // No entry existed after the first call, so this one comes from the second.
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(Json::parse(batch[0])["members"], 8);
    EXPECT_EQ(Json::parse(batch[0])["envelopes"], 8);
    // Handing over is not the end of it: this waits for the relay's answer to the eight sends.
    EXPECT_EQ(await(eight.relayAnswer()), SendOutcome::ok);
}

} // namespace
} // namespace velkani
