// Peer device bundles over the local relay: each device's signed prekey is
// judged against the account's signing key, a device the bundle no longer
// lists is dropped and the peer's undelivered messages are tried again, the
// fetch is paced, a gone account is noted, and only one side of a pair
// starts a post-quantum upgrade.

#include "app/crypto/primitives/bytes.h"
#include "tests/state/session_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

class PeerDevicesTest : public test::SessionLayerTest {
protected:
    QStringList knownIds(const QString& account)
    {
        QStringList ids;
        for (const PeerDevice& device : layer().devices.devicesOf(account))
            ids.append(device.id);
        return ids;
    }
    // Steps the test clock past the 15 s spacing so that the call really fetches. The result tells
    // whether the device list changed, not whether a request was made.
    bool refresh(const QString& account)
    {
        m_clock.advance(16s);
        return await(layer().devices.ensureBundles(account));
    }
};

TEST_F(PeerDevicesTest, device_prekeys_are_refused_without_a_valid_signature)
{
    struct Row {
        const char* name;
        // Three cases share this field: no value lets the fixture sign properly, an empty string
        // is a signature that was removed, and other text is a signature that does not verify.
        std::optional<QString> signature; // none: signed by the account
        const char* why;
    };
    const Row rows[] = {
        { "signature stripped", u""_s, "stripped" },
        { "signature of another key", u"AAAA"_s, "bad_sig" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row moves the mark, since the log keeps the refusal of the row before and the count
        // of exactly one would fail in the second row.
        m_mark = test::logMark();
        const test::RelayPeer bob = registerPeer();
        setDevices(bob, { deviceEntry(bob, u"good"_s), deviceEntry(bob, u"odd"_s, row.signature) });
        EXPECT_TRUE(await(layer().devices.ensureBundles(bob.id)));
        // Refusal is per device: the well-signed device in the same bundle is still taken.
        EXPECT_EQ(knownIds(bob.id), QStringList { u"good"_s });
        // The refused device's prekey must be absent as well as its id, because the two are read
        // through separate calls.
        EXPECT_FALSE(layer().devices.spksOf(bob.id)->contains(u"odd"_s));
        const auto refused = logged(u"security"_s, u"device_spk_refused");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(Json::parse(refused[0])["why"], row.why);
    }
}

TEST_F(PeerDevicesTest, legacy_prekey_is_taken_only_until_a_signing_key_is_seen)
{
    const test::RelayPeer bob = registerPeer({ .pq = false });
    const QString realKey = QString::fromLatin1(toByteArray(ByteView(bob.identity->signingKey())).toBase64());
    // With the account's signing key blanked there is nothing to judge a device signature by,
    // which is the one case where the device is taken as legacy.
    editAccount(bob.id, [](Json& doc) { doc["bundle"]["signing_key"] = ""; });
    setDevices(bob, { deviceEntry(bob, u"old"_s, u"bm90IGEgc2lnbmF0dXJl"_s) });
    EXPECT_TRUE(await(layer().devices.ensureBundles(bob.id)));
    EXPECT_EQ(knownIds(bob.id), QStringList { u"old"_s });
    EXPECT_EQ(logged(u"security"_s, u"device_spk_legacy").size(), 1u);

    // Once the key is back, the device accepted earlier gets no credit for having been known: the
    // same entry is judged again and goes, while the properly signed one is added.
    editAccount(bob.id, [&](Json& doc) { doc["bundle"]["signing_key"] = realKey; });
    setDevices(bob, { deviceEntry(bob, u"old"_s, u"bm90IGEgc2lnbmF0dXJl"_s), deviceEntry(bob, u"new"_s) });
    EXPECT_TRUE(refresh(bob.id));
    EXPECT_EQ(knownIds(bob.id), QStringList { u"new"_s }) << "the legacy device is refused now";
    // Still the single entry from the first fetch, so the second fetch took nothing as legacy.
    EXPECT_EQ(logged(u"security"_s, u"device_spk_legacy").size(), 1u);
}

TEST_F(PeerDevicesTest, device_missing_from_the_bundle_is_dropped_and_the_redrive_tries_again)
{
    const test::RelayPeer bob = registerPeer();
    setDevices(bob, { deviceEntry(bob, u"d1"_s), deviceEntry(bob, u"d2"_s) });
    EXPECT_TRUE(await(layer().devices.ensureBundles(bob.id)));
    // The first fetch filled an empty list, so its resets and log entries are set aside before the
    // change under test.
    m_redriveResets.clear();
    m_mark = test::logMark();

    // From d1 and d2 to d2 alone: one dropped, none added, and one reset for this peer.
    setDevices(bob, { deviceEntry(bob, u"d2"_s) });
    EXPECT_TRUE(refresh(bob.id));
    EXPECT_EQ(knownIds(bob.id), QStringList { u"d2"_s });
    EXPECT_FALSE(layer().devices.spksOf(bob.id)->contains(u"d1"_s));
    const auto reconciled = logged(u"device"_s, u"peer_devlist_reconciled");
    ASSERT_EQ(reconciled.size(), 1u);
    EXPECT_EQ(Json::parse(reconciled[0])["dropped"], 1);
    EXPECT_EQ(Json::parse(reconciled[0])["added"], 0);
    EXPECT_EQ(m_redriveResets, QStringList { bob.id });
    // The shorter list has to reach the settings too, or the stored copy would still name d1.
    const Json stored = Json::parse(await(m_settings->readPeerDevices())->toStdString());
    EXPECT_EQ(stored[bob.id.toStdString()].size(), 1u);

    m_redriveResets.clear();
    EXPECT_FALSE(refresh(bob.id)) << "the same list again changes nothing";
    EXPECT_TRUE(m_redriveResets.isEmpty());
    // Both refreshes since the mark fetched a bundle, so the false above means an unchanged list
    // and not a fetch held back by the spacing.
    EXPECT_EQ(logged(u"device"_s, u"peer_bundles_fetched").size(), 2u);
}

TEST_F(PeerDevicesTest, refreshes_within_15_seconds_fetch_once_and_a_gone_account_is_noted)
{
    const test::RelayPeer bob = registerPeer();
    setDevices(bob, { deviceEntry(bob, u"d1"_s) });
    EXPECT_TRUE(await(layer().devices.ensureBundles(bob.id)));
    // 14 s is still inside the 15 s spacing, so the call returns false without a request and the
    // relay's count stays at 1.
    m_clock.advance(14s);
    EXPECT_FALSE(await(layer().devices.ensureBundles(bob.id)));
    EXPECT_EQ(bundleGets(bob.id), 1u);

    const QString ghost = u"0f0f0f0f-0000-4000-8000-000000000000"_s;
    EXPECT_FALSE(await(layer().devices.ensureBundles(ghost)));
    EXPECT_TRUE(layer().devices.isGone(ghost));
    EXPECT_EQ(logged(u"device"_s, u"peer_gone").size(), 1u);
    // The clock moves past the spacing first, so that only the gone mark can explain why no second
    // request follows.
    m_clock.advance(16s);
    EXPECT_FALSE(await(layer().devices.ensureBundles(ghost)));
    EXPECT_EQ(bundleGets(ghost), 1u) << "a gone peer is not asked again";
}

TEST_F(PeerDevicesTest, only_the_side_whose_id_sorts_first_sees_an_upgrade_due_once_per_name)
{
    const test::RelayPeer bob = registerPeer();
    await(layer().devices.ensureBundles(bob.id));
    // The pin is checked first, so that a false below cannot come from a peer not yet known to be
    // post-quantum.
    ASSERT_TRUE(layer().keys.isPqPinned(bob.id));
    // The test does not choose the two account ids, so the expected side is worked out from them
    // instead of being written down.
    const bool iSortFirst = m_me.id < bob.id;
    EXPECT_EQ(await(layer().devices.pqUpgradeDue(bob.id, bob.id, false)), iSortFirst);
    EXPECT_FALSE(await(layer().devices.pqUpgradeDue(bob.id, bob.id, false))) << "once per name and run";
    // A name not used before, so the once-per-name rule cannot be what makes this false.
    EXPECT_FALSE(await(layer().devices.pqUpgradeDue(u"other"_s, bob.id, true))) << "already post-quantum";

    // Between two own devices the device ids decide.
    editAccount(m_me.id, [](Json&) {});
    // The own account's bundle is fetched and pinned in the same way as a peer's.
    await(layer().devices.ensureBundles(m_me.id));
    ASSERT_TRUE(layer().keys.isPqPinned(m_me.id));
    m_ownDevice = u"dev-b"_s;
    // The account id is the same on both sides here, so it cannot decide. Against dev-b, dev-a
    // sorts earlier and this device leaves the upgrade to it; dev-c sorts later, so this device
    // starts it. Without a device id to compare, no upgrade is due.
    EXPECT_FALSE(await(layer().devices.pqUpgradeDue(u"self|dev-a"_s, m_me.id, false, u"dev-a"_s)));
    EXPECT_TRUE(await(layer().devices.pqUpgradeDue(u"self|dev-c"_s, m_me.id, false, u"dev-c"_s)));
    EXPECT_FALSE(await(layer().devices.pqUpgradeDue(u"self|dev-x"_s, m_me.id, false, std::nullopt)));
}

} // namespace
} // namespace velkani
