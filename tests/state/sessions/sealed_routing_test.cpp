// Sealed items on the wire of the local relay: what the relay logs of them,
// the one announcement a new peer gets (and a blocked one never), an item
// opened by the independent sealed-sender script under the recipient's keys,
// the preview wrap and bound previews, and sealed-only delivery.

#include "app/crypto/pq/pq_kem.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/crypto/session/preview_seal.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/diag/build_identity.h"
#include "app/state/common/stored_maps.h"
#include "tests/state/session_fixture.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QDir>

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// Sealed items travel on the first socket and classic ones on the second, so the tests tell the
// two kinds of delivery apart by where a frame was seen.
const QString kLane = u"/sealed/websocket"_s;
const QString kLive = u"/socket/websocket"_s;
// The wording is distinctive so that the relay's logs can be searched for it.
const QByteArray kSecret = R"({"t":"the secret payload text"})";

class SealedRoutingTest : public test::SessionLayerTest {
protected:
    // The relay's queued items for the account, oldest first.
    std::vector<Json> queued(const QString& account) const
    {
        std::vector<Json> out;
        for (const auto& item : m_queue->pending(account, std::nullopt))
            out.push_back(item.payload);
        return out;
    }
    // The recipient's post-quantum pair comes from its identity and key id 2, so a test can open
    // items for any registered peer without having kept the secret. The recipient's account id is
    // an input to the opening too.
    std::optional<SealedOpened> openAs(const test::RelayPeer& peer, const QString& text)
    {
        const auto pair = await(PqPrekey::keyPair(*peer.identity, 2));
        return await(SealedSender::open(peer.identity->identityKeyPair(), pair->secretKey(), peer.id, text));
    }
    static QString ciphertextOf(const Json& item) { return qstr(item["ciphertext"].get<std::string>()); }
};

TEST_F(SealedRoutingTest, first_item_to_a_new_peer_goes_sealed_with_exactly_one_announcement)
{
    connect();
    const test::RelayPeer bob = registerPeer();
    const FanOutResult sent = await(layer().fanout.sealFanOut(bob.id, kSecret, u"msg"_s));
    ASSERT_TRUE(sent.handedOver);
    EXPECT_EQ(await(sent.relayAnswer()), SendOutcome::ok);
    // Two items for one send: the message and the announcement that goes with the first item to a
    // new peer.
    ASSERT_TRUE(test::waitUntil([&] { return queued(bob.id).size() == 2; }));
    const FanOutResult again = await(layer().fanout.sealFanOut(bob.id, kSecret, u"msg"_s));
    ASSERT_TRUE(test::waitUntil([&] { return queued(bob.id).size() == 3; }));
    // The wait ends as soon as the third item is there. Pending events run before the count is
    // taken again, so that a late fourth item would be seen.
    test::drainEvents();
    EXPECT_EQ(queued(bob.id).size(), 3u) << "the second item brings no announcement";

    size_t laneItems = 0;
    for (const Json& frame : framesIn(kLane)) {
        // Index 3 of a frame is its event and index 4 its payload. A single send carries the item
        // as the payload and a batch carries a list under items; both are brought to one list, so
        // the checks do not depend on how the items were grouped.
        if (frame[3] != "sealed:send" && frame[3] != "sealed:send_batch")
            continue;
        const Json items = frame[3] == "sealed:send" ? Json::array({ frame[4] }) : frame[4]["items"];
        for (const Json& item : items) {
            std::vector<std::string> keys;
            for (auto it = item.begin(); it != item.end(); ++it)
                keys.push_back(it.key());
            // The exact list shows that the relay gets no field naming the sender. It is not in
            // alphabetical order, so the order in which the keys are written is compared as well.
            EXPECT_EQ(keys, (std::vector<std::string> { "to", "ciphertext", "type", "wake" }));
            ++laneItems;
        }
    }
    EXPECT_EQ(laneItems, 3u);
    for (const Json& frame : framesIn(kLive))
        EXPECT_NE(frame[3], "message:send") << "nothing went classic";
    // Both the socket frames and the http requests are searched, since the text could show up in
    // either.
    for (const char* kind : { "ws_frame", "http" }) {
        for (const Json& line : m_server.logOf(QString::fromLatin1(kind)))
            EXPECT_EQ(line.dump().find("secret payload"), std::string::npos) << kind;
    }

    // The items open for Bob: the message and one announcement with the caps.
    std::optional<RatchetSession> bobSession;
    int announcements = 0;
    int messages = 0;
    for (const Json& item : queued(bob.id)) {
        const auto opened = openAs(bob, ciphertextOf(item));
        ASSERT_TRUE(opened.has_value());
        // The sender is learned from inside the seal, as the frame does not carry it.
        EXPECT_EQ(opened->from, m_me.id);
        QByteArray plain;
        // The first item sets up Bob's side of the session and the later ones continue it, so the
        // items have to be opened in the order they were queued.
        if (!bobSession) {
            auto responded = await(RatchetSession::respond(*bob.identity, opened->inner));
            plain = responded.plaintext;
            bobSession.emplace(std::move(responded.session));
        } else {
            plain = await(bobSession->decrypt(opened->inner));
        }
        const Json payload = Json::parse(plain.toStdString());
        // Only the announcement carries ctl; the messages carry the text under t. One and two make
        // up the three items counted on the wire.
        if (payload.contains("ctl")) {
            ++announcements;
            EXPECT_EQ(payload["ctl"]["op"], "sealed");
            EXPECT_EQ(payload["ctl"]["caps"], Json::array({ "sealed", "pv3", "sb2" }));
            EXPECT_EQ(payload["ctl"]["dev"], "dev-me");
        } else {
            ++messages;
            EXPECT_EQ(payload["t"], "the secret payload text");
        }
    }
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(messages, 2);
    // The stored record keeps the build number beside the list of accounts already announced to.
    const Json stored = Json::parse(await(m_settings->readSealAnnounced())->toStdString());
    EXPECT_EQ(stored["b"], kVelkaniBuildNumber);
    EXPECT_EQ(stored["to"], Json::array({ bob.id.toStdString() }));
}

TEST_F(SealedRoutingTest, my_seal_keys_stay_whole_when_asked_again)
{
    connect();
    const std::optional<OwnSealKeys> first = await(layer().routing.ownSealKeys());
    const std::optional<OwnSealKeys> again = await(layer().routing.ownSealKeys());
    // If the first call moved the keys out of the cache, the second would get empty ones. Both
    // results are therefore held and compared byte for byte; 1568 bytes is the size of an
    // ML-KEM-1024 public key.
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->ek.size(), 1568);
    EXPECT_EQ(first->ik.size(), 32);
    EXPECT_EQ(again->ek, first->ek) << "the cached keys were handed out, not copied";
    EXPECT_EQ(again->ik, first->ik);
}

TEST_F(SealedRoutingTest, blocked_account_is_never_announced_to)
{
    connect();
    const test::RelayPeer carol = registerPeer();
    // Blocked before the first send, because the announcement goes out with the first item.
    m_blocked.insert(carol.id);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(await(layer().fanout.sealFanOut(carol.id, kSecret, u"msg"_s)).handedOver);
    // Two sends give two items. The block does not stop the messages themselves, and an
    // announcement would have made it three.
    ASSERT_TRUE(test::waitUntil([&] { return queued(carol.id).size() == 2; }));
    test::drainEvents();
    EXPECT_EQ(queued(carol.id).size(), 2u);
    EXPECT_FALSE(layer().routing.announced(carol.id));
    // No record is written at all, not even one with an empty list.
    EXPECT_FALSE(await(m_settings->readSealAnnounced()).has_value());
}

TEST_F(SealedRoutingTest, an_item_from_the_relay_opens_with_the_independent_script_to_a_stamped_payload)
{
    const QString nodeModules = test::sourceDir() + u"/tests/libs/pq/oracle/node_modules"_s;
    if (!QDir(nodeModules + u"/@noble/post-quantum"_s).exists())
        VELKANI_SKIP_OR_FAIL("@noble/post-quantum is not installed under tests/libs/pq/oracle");
    connect();
    const test::RelayPeer bob = registerPeer();
    ASSERT_TRUE(await(layer().fanout.sealFanOut(bob.id, kSecret, u"msg"_s)).handedOver);
    ASSERT_TRUE(test::waitUntil([&] { return queued(bob.id).size() == 2; }));
    // The message is queued ahead of its announcement, so the oldest of the two items is the one
    // with the text.
    const Json item = queued(bob.id).front();
    const auto pair = await(PqPrekey::keyPair(*bob.identity, 2));
    const QByteArray ikPriv = toByteArray(bob.identity->identityKeyPair().privateKey().bytes());
    const Json request { { "node_modules", nodeModules.toStdString() },
        { "sealed_open",
            Json::array({ Json { { "text", item["ciphertext"] }, { "ik_priv", ikPriv.toBase64().toStdString() },
                { "dk", pair->secretKey().toBase64().toStdString() }, { "recipient", bob.id.toStdString() } } }) } };
    const test::OracleRun run = test::runPythonOracle(u"tests/crypto/session/oracle/session_oracle.py"_s, request);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const Json opened = run.output["sealed_open"][0];
    EXPECT_EQ(opened["from"], m_me.id.toStdString());
    // The script opens only the outer seal. The inner envelope it returns is then read by this
    // program's own session code as Bob.
    const auto responded = await(RatchetSession::respond(*bob.identity, qstr(opened["inner"].get<std::string>())));
    const Json payload = Json::parse(responded.plaintext.toStdString());
    EXPECT_EQ(payload["t"], "the secret payload text");
    // Neither v nor fr is in the payload handed to the send, so both were added before it was
    // encrypted.
    EXPECT_EQ(payload["v"], 1);
    EXPECT_TRUE(payload["fr"].contains("k") && payload["fr"].contains("t")) << "the franking stamp";
}

TEST_F(SealedRoutingTest, preview_wrap_is_the_compact_form_and_nothing_else_reads_as_one)
{
    EXPECT_EQ(DeviceFanout::wrapPv(u"ENV"_s, u"BOX"_s), u"{\"v\":2,\"r\":\"ENV\",\"pv\":\"BOX\"}"_s);
    // The pair comes back with the preview box first and the envelope second, the reverse of the
    // order in which wrapPv takes them.
    EXPECT_EQ(DeviceFanout::pvOf(u"{\"v\":2,\"r\":\"ENV\",\"pv\":\"BOX\"}"_s),
        std::make_optional(std::make_pair(u"BOX"_s, u"ENV"_s)));
    // The first two hold the same values as the accepted text and differ only in key order or one
    // space, so the exact form counts and not just the content. The others have a version that is
    // not 2, no preview, a number for the envelope, a missing closing brace, or are not JSON.
    const QString refused[] = {
        u"{\"pv\":\"BOX\",\"r\":\"ENV\",\"v\":2}"_s,
        u"{\"v\": 2,\"r\":\"ENV\",\"pv\":\"BOX\"}"_s,
        u"{\"v\":2.5,\"r\":\"ENV\",\"pv\":\"BOX\"}"_s,
        u"{\"v\":2,\"r\":\"ENV\"}"_s,
        u"{\"v\":2,\"r\":7,\"pv\":\"BOX\"}"_s,
        u"{\"v\":2,\"r\":\"ENV\",\"pv\":\"BOX\""_s,
        u"ss2.abc"_s,
    };
    for (const QString& text : refused) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(DeviceFanout::pvOf(text).has_value());
    }
}

TEST_F(SealedRoutingTest, a_bound_preview_device_gets_the_inner_envelope_sealed_and_the_preview_after_a_tilde)
{
    const test::RelayPeer bob = registerPeer();
    const QString previewKey = PreviewCrypto::newNpkB64();
    layer().fanout.previewKey = [previewKey] { return std::optional<QString>(previewKey); };
    // Only pv3-dev is listed as a device that takes bound previews; the other device asked for
    // below is left out on purpose.
    PeerKeyMaps maps;
    maps.pv3Devices[bob.id] = { u"pv3-dev"_s };
    layer().routing.restore(maps);
    // The box is sealed under the key derived from the preview key for this one peer, so the test
    // can later tell whether that key alone still opens what is sent.
    const QString pairwise = *await(PreviewCrypto::pairwiseNpk(previewKey, bob.id));
    const QString box = *await(PreviewCrypto::seal(u"Hello there"_s, pairwise));
    const QString wrap = DeviceFanout::wrapPv(u"ENVELOPE"_s, box);

    // The wrap is taken apart here: the envelope is sealed on its own and the preview is sealed
    // anew behind the tilde.
    const auto bound = await(layer().fanout.sealFor(bob.id, wrap, u"pv3-dev"_s));
    ASSERT_TRUE(bound.has_value());
    const qsizetype tilde = bound->indexOf(u'~');
    ASSERT_GT(tilde, 0);
    EXPECT_EQ(openAs(bob, bound->left(tilde))->inner, u"ENVELOPE"_s);
    EXPECT_NE(bound->mid(tilde + 1), box);
    // The pairwise key by itself opened nothing, so the text after the tilde is neither the old
    // box nor another plain one under the same key.
    EXPECT_FALSE(await(PreviewCrypto::open(bound->mid(tilde + 1), pairwise)).has_value())
        << "the preview is bound to the sealed envelope, not a plain box";

    // For a device not in the list the wrap is sealed as one piece, and opening it gives back the
    // same text with the preview still inside.
    const auto whole = await(layer().fanout.sealFor(bob.id, wrap, u"other-dev"_s));
    ASSERT_TRUE(whole.has_value());
    EXPECT_FALSE(whole->contains(u'~'));
    EXPECT_EQ(openAs(bob, *whole)->inner, wrap);
}

TEST_F(SealedRoutingTest, sealed_only_relay_holds_items_for_peers_that_cannot_open_them_but_not_the_official_account)
{
    // The official account cannot open sealed items either, so by the general rule its items would
    // be held as well.
    const test::RelayPeer official = registerPeer({ .pq = false, .sealedCaps = false });
    m_officialId = official.id;
    m_officialKey = QString::fromLatin1(toByteArray(ByteView(official.identity->identityKey())).toBase64());
    // Set before connecting, because the channel learns of sealed-only delivery from the answer to
    // its join.
    m_routes->joinResponse = Json { { "sealed_only", true } };
    connect();
    ASSERT_TRUE(m_channel->sealedOnly());
    // The same shape as the official account, so the different outcome below comes from which
    // account it is and not from its keys.
    const test::RelayPeer plain = registerPeer({ .pq = false, .sealedCaps = false });

    // Holding an item shows as not handed over, with one log entry that gives the reason.
    EXPECT_FALSE(await(layer().fanout.sealFanOut(plain.id, kSecret, u"msg"_s)).handedOver);
    const auto held = logged(u"crypto"_s, u"sealed_only_held");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(Json::parse(held[0])["why"], "peer_cannot_open");

    const FanOutResult toOfficial = await(layer().fanout.sealFanOut(official.id, kSecret, u"msg"_s));
    EXPECT_TRUE(toOfficial.handedOver);
    EXPECT_EQ(await(toOfficial.relayAnswer()), SendOutcome::ok);
    // Being handed over does not tell which way the item went, so the frames of the live socket
    // are searched for a classic send addressed to the official account.
    bool classic = false;
    for (const Json& frame : framesIn(kLive))
        classic = classic || (frame[3] == "message:send" && frame[4]["to"] == official.id.toStdString());
    EXPECT_TRUE(classic);
}

} // namespace
} // namespace velkani
