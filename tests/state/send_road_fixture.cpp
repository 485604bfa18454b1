/*
 * Boots one account against the in-process relay, fills the state with seven chats and lets tests
 * look at a send from two sides: the payloads given to the stamp and the items left in the relay's
 * queue. SetUp puts a recording wrapper around the session layer's stamp, and the query methods
 * filter the recorded list without changing its order. relayItems and previewsFor read the relay's
 * queue instead. The device helpers edit account records in the relay's database directly;
 * addOwnDevice then has the app read its list again, while addPeerDevice leaves that to the test.
 */
#include "tests/state/send_road_fixture.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/crypto/session/preview_seal.h"
#include "app/data/db/cipher_library.h"
#include "app/data/message_store.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "tests/state/fresh_log.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Reads exactly 32 bytes; standard base64 turns them into 44 characters, the last one padding.
QString base64Of(const PublicKey32& key)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key.data()), 32).toBase64());
}

} // namespace

SendRoadTest::~SendRoadTest()
{
    // Before m_sealed goes: sends still in flight at shutdown reach the stamp.
    stopState();
    // Both switches live on the relay and not in this object, so they are set back for whoever
    // uses it next. This comes after stopState(), so sends still in flight meet the behaviour the
    // test chose.
    relay().live->refuseLaneSends.reset();
    relay().live->answerLaneSends = true;
}

void SendRoadTest::SetUp()
{
    RelayStateTest::SetUp();
    startWithFreshLog(m_clock, m_mark);
    // The path has to be in the environment before the library is asked for. If loading fails,
    // SetUp ends here, before connectLive().
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    ASSERT_TRUE(ensureCipherLibrary());
    // Registers this account, then boots it again from what it stored.
    connectLive();
    const RelayApi api(relay().mainUrl());
    // Without sealed-sender keys the peer's items go classic, their preview wrap in view.
    m_peer = registerPeerAt(api, PeerShape { .pq = true, .sealedCaps = false });
    m_other = registerPeerAt(api);
    restart();
    // These values are written after the restart and before loadSettings(), so that the load finds
    // them as settings already stored.
    put(u"velkani.onboarded"_s, u"1"_s);
    put(u"velkani.handle"_s, kHandle);
    // Only the first peer gets an outgoing token. Nothing is issued, and the second peer has no
    // entry at all.
    put(u"velkani.preauth"_s,
        qstr(Json { { "issued", Json::object() }, { "out", { { m_peer.id, kPreAuth } } } }.dump()));
    put(u"velkani.disappearing"_s, qstr(Json { { kTimedChat, kTimerSec } }.dump()));
    // The task itself is not awaited: SetUp goes on once the data is ready and the channel is
    // live, the two states the rest depends on.
    auto loading = state().loadSettings();
    VELKANI_WAIT_TRUE(state().values().dataReady);
    VELKANI_WAIT_TRUE(state().channelLive());
    ASSERT_TRUE(state().messageStore().isOpen());

    // The member list includes this account. The group's own id "g1" is the chat id "g:g1" without
    // its prefix.
    const Group group(u"g1"_s, u"Team"_s, { me(), m_peer.id, m_other.id }, { me() }, 3, me());
    // Pat and Kim carry the account ids of the two registered peers. The other contacts have none;
    // Demo passes nullopt just to reach the flag after it.
    state().setConversations({
        Conversation(Contact(kPeerChat, u"Pat"_s, u"pat"_s, false, m_peer.id), {}),
        Conversation(Contact(kTimedChat, u"Kim"_s, u"kim"_s, false, m_other.id), {}),
        Conversation(Contact(Contact::kSavedSelfId, u"Notes"_s, QString()), {}),
        Conversation(Contact(kFocusChat, u"Reading"_s, QString()), {}),
        Conversation(Contact(kDemoChat, u"Demo"_s, u"demo"_s, false, std::nullopt, true), {}),
        Conversation(Contact(kUnlinkedChat, u"Lee"_s, QString()), {}),
        Conversation(Contact(kGroupChat, u"Team"_s, QString()), {}, 0, true, group),
    });
    // The app's own stamp still runs; the payload is recorded on its way in.
    auto stamp = state().sessionLayer().sessions.stamp;
    // The earlier stamp is captured by value because the member is being replaced: calling through
    // the member would enter this wrapper again without end. The payload is parsed before it is
    // moved on. Each stamp call adds one entry.
    state().sessionLayer().sessions.stamp = [this, stamp](QByteArray payload, QString recipient) {
        m_sealed.push_back({ recipient, Json::parse(payload.toStdString()) });
        return stamp(std::move(payload), std::move(recipient));
    };
}

std::vector<Json> SendRoadTest::textsFor(const QString& to) const
{
    std::vector<Json> out;
    for (const Sealed& sealed : m_sealed) {
        if (sealed.to == to && sealed.payload.contains("mid"))
            out.push_back(sealed.payload);
    }
    return out;
}

std::vector<Json> SendRoadTest::controlsFor(const QString& to, const char* op) const
{
    std::vector<Json> out;
    for (const Sealed& sealed : m_sealed) {
        const Json& payload = sealed.payload;
        // The payload is const, and operator[] on a const Json must not meet a missing key, so
        // contains() comes first. A control without "op" reads as empty text and does not match a
        // real op.
        if (sealed.to == to && payload.contains("ctl") && payload["ctl"].value("op", std::string()) == op)
            out.push_back(payload);
    }
    return out;
}

// Two things mark such a copy: it is sealed to this account and it has an "ss" key.
std::vector<Json> SendRoadTest::ownCopies()
{
    std::vector<Json> out;
    for (const Sealed& sealed : m_sealed) {
        if (sealed.to == me() && sealed.payload.contains("ss"))
            out.push_back(sealed.payload);
    }
    return out;
}

// Returns a reference into the state's own list, so do not keep it across a change of that list.
// An unknown id throws, as a reference has no empty form.
Conversation& SendRoadTest::chat(const QString& id)
{
    for (Conversation& conversation : state().conversations()) {
        if (conversation.contact().id() == id)
            return conversation;
    }
    throw std::logic_error("no such chat");
}

// The message comes back by value: a test waiting for a new status has to call this again.
Message SendRoadTest::last(const QString& id)
{
    const auto message = chat(id).last();
    if (!message)
        throw std::logic_error("empty chat");
    return *message;
}

Message SendRoadTest::placeMine(const QString& id, const QString& text, const std::function<void(Message&)>& shape)
{
    // Moving the clock first puts messages placed in a row at least 1000 ms apart, so their order
    // by time is clear.
    m_clock.advance(std::chrono::seconds(1));
    Message message(state().ids().nextLocalId(u"m"), true, text, m_clock.nowMs());
    message.setWireId(state().send()._newWireId());
    message.setStatus(MessageStatus::sent);
    // The shape runs after the defaults and before placing, so it can override wire id and status,
    // and memory and database get the same message.
    if (shape)
        shape(message);
    state().placement().placeMessage(chat(id), message);
    EXPECT_TRUE(await(state().messageStore().insertMessage(id, message)));
    return message;
}

QList<Message> SendRoadTest::storedIn(const QString& id)
{
    return await(state().messageStore().loadAllMessages(id));
}

std::vector<Json> SendRoadTest::relayItems(const QString& account) const
{
    std::vector<Json> out;
    for (const relay::QueuedItem& item : LocalRelay::get().queue->pending(account, std::nullopt))
        out.push_back(item.payload);
    return out;
}

QStringList SendRoadTest::previewsFor(const QString& peer)
{
    const QString ownKey = state().settings().privacy.previewSeed.value_or(QString());
    const std::optional<QString> pairwise = await(PreviewCrypto::pairwiseNpk(ownKey, peer));
    QStringList out;
    for (const Json& item : relayItems(peer)) {
        const auto wrap = DeviceFanout::pvOf(qstr(item.value("ciphertext", std::string())));
        // Items without a wrap, and below those that do not open, are left out, so the list can be
        // shorter than the queue. Without a pairwise key it is empty.
        if (!wrap || !pairwise)
            continue;
        if (const auto preview = await(PreviewCrypto::open(wrap->first, *pairwise)))
            out.append(*preview);
    }
    return out;
}

// Works once per test, from an account with one device, since the final check wants exactly two.
// The private halves of the generated keys are dropped at once, so nothing here can open what is
// sealed to this device.
void SendRoadTest::addOwnDevice()
{
    std::optional<Json> doc = relay().db->account(me());
    ASSERT_TRUE(doc.has_value());
    (*doc)["devices"].push_back(Json { { "device_id", "dev-second" },
        { "device_pub", base64Of(X25519KeyPair::generate().publicKey()) },
        { "spk", base64Of(X25519KeyPair::generate().publicKey()) }, { "label", "Linux PC" }, { "is_primary", false } });
    relay().db->saveAccount(me(), qstr((*doc)["identity_key"].get<std::string>()), *doc);
    await(state().account().refreshDevices());
    ASSERT_EQ(state().account().ownDevices().devices().size(), 2u);
}

void SendRoadTest::addPeerDevice(const RelayPeer& peer, const QString& device)
{
    const PublicKey32 spk = peer.identity->deviceSignedPreKeyPub();
    // The signature covers the device id and the base64 text of the prekey, so the entry below
    // must carry that same text. Devices added for one peer all share its single device prekey.
    const QByteArray signature = peer.identity->sign(bytesOf(DeviceSpk::message(device, base64Of(spk))));
    std::optional<Json> doc = relay().db->account(peer.id);
    ASSERT_TRUE(doc.has_value());
    (*doc)["devices"].push_back(Json {
        { "device_id", device }, { "spk", base64Of(spk) }, { "spk_sig", QString::fromLatin1(signature.toBase64()) } });
    relay().db->saveAccount(peer.id, qstr((*doc)["identity_key"].get<std::string>()), *doc);
}

// A payload without "mid" reads as empty text here, so pass a wire id that is not empty.
std::vector<Json> SendRoadTest::sealedWith(const QString& wire) const
{
    std::vector<Json> out;
    for (const Sealed& sealed : m_sealed) {
        const Json& payload = sealed.payload;
        if (payload.value("mid", std::string()) == wire.toStdString())
            out.push_back(payload);
    }
    return out;
}

std::vector<Json> SendRoadTest::mediaFor(const QString& to) const
{
    std::vector<Json> out;
    for (const Sealed& sealed : m_sealed) {
        if (sealed.to == to && sealed.payload.contains("media"))
            out.push_back(sealed.payload["media"]);
    }
    return out;
}

} // namespace velkani::test
