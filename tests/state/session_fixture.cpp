/*
 * Starts a relay on loopback in the constructor, opens the message store and registers this
 * account in SetUp, and builds the session layer when layer() is first called. Most of what the
 * layer asks for comes through lambdas over the fixture's members, so a test can change device
 * counts, nicknames or blocked accounts while it runs. connect() adds the live channel and the
 * sealed lane on top. editAccount and setDevices change records in the relay's database without
 * going through its routes.
 */
#include "tests/state/session_fixture.h"

#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/data/db/cipher_library.h"
#include "app/net/relay/sealed_lane.h"
#include "app/net/relay/velkani_http.h"
#include "relay/rest_routes.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Before the first use of the post-quantum library in this process.
const bool kRealPq = [] {
    // A path already set in the environment is kept, so a run can choose another build of the
    // library.
    if (!qEnvironmentVariableIsSet("VELKANI_PQ_LIBRARY"))
        qputenv("VELKANI_PQ_LIBRARY", velkani::test::pqLibrary());
    return true;
}();

// Written as an SQL blob literal: 64 hex digits, so 32 bytes.
const QString kStoreKey = u"x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'"_s;

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

// The routes are registered before the server listens, so the first request already finds them. A
// port of 0 is not checked until SetUp, because a fatal assertion cannot be used in a constructor.
SessionLayerTest::SessionLayerTest()
{
    m_db = std::make_unique<relay::RelayDb>(m_relayDir.path());
    m_queue = std::make_unique<relay::SqliteItemQueue>(*m_db);
    m_server.addStandardRoutes();
    relay::registerPowRoute(m_server, m_pow);
    relay::registerRestRoutes(m_server, *m_db, m_pow, relay::RestOptions {});
    m_routes = &relay::registerLiveRoutes(m_server, *m_queue, *m_db, m_pow);
    m_port = m_server.listen(QHostAddress::LocalHost);
}

SessionLayerTest::~SessionLayerTest()
{
    // Teardown runs from user to used: the channel holds the fan-out's hook, the layer reaches the
    // store by pointer and its stamp calls m_stamper. Closing the store first would leave the
    // layer with a closed one.
    if (m_channel)
        m_channel->dispose();
    m_channel.reset();
    m_layer.reset();
    m_store.close();
    // The HTTP settings are not part of this object, so what SetUp configured has to be undone by
    // hand.
    VelkaniHttp::configure({});
}

QString SessionLayerTest::base() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port);
}

void SessionLayerTest::SetUp()
{
    StateTest::SetUp();
    ASSERT_TRUE(kRealPq);
    ASSERT_NE(m_port, 0);
    // Emptying the built-in fallbacks keeps the requests of these tests on the local relay.
    RelayNetSettings net;
    net.builtinFallbacks = {};
    VelkaniHttp::configure(std::move(net));
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    ASSERT_TRUE(ensureCipherLibrary());
    await(m_store.open(kStoreKey));
    ASSERT_TRUE(m_store.isOpen());
    m_me = registerPeer();
}

SessionLayer& SessionLayerTest::layer()
{
    if (m_layer)
        return *m_layer;
    PeerContext context;
    // These three are copied once. Setting the official id or key after the first layer() or
    // connect() does not reach the context, whereas the lambdas below read their members at each
    // call.
    context.officialId = m_officialId;
    context.officialIdentityKey = m_officialKey;
    context.settings = m_settings;
    // The pointer leads into m_me, so it holds only until that identity is replaced.
    context.identity = [this]() -> const VelkaniIdentity* { return m_me.identity ? &*m_me.identity : nullptr; };
    context.ownAccountId = [this]() -> std::optional<QString> { return m_me.id; };
    context.ownDeviceId = [this] { return m_ownDevice; };
    context.ownDeviceCount = [this] { return m_ownDevices; };
    context.fetchBundle = [this](QString account) { return api().fetchBundle(std::move(account)); };
    context.connectedNickname = [this](const QString& account) -> std::optional<QString> {
        const auto it = m_nicknames.find(account);
        return it == m_nicknames.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    context.notice = [this](const QString& account, const QString& text) { m_notices.emplace_back(account, text); };
    // Clearing m_storeAvailable makes the layer see no store, even though m_store stays open.
    m_layer = std::make_unique<SessionLayer>(
        std::move(context), [this]() -> MessageStore* { return m_storeAvailable ? &m_store : nullptr; });
    m_layer->routing.isBlocked = [this](const QString& account) { return m_blocked.contains(account); };
    m_layer->fanout.channel = [this]() -> RelayChannel* { return m_channel.get(); };
    // Notes which account asked for the reset and answers 0 each time.
    m_layer->devices.resetRedriveTries = [this](const QString& account) {
        m_redriveResets.append(account);
        return 0;
    };
    // The key source dereferences m_me.identity unchecked, so nothing may be stamped before SetUp
    // has registered this account. The last source yields no abuse key.
    m_stamper = std::make_unique<EnvelopeStamper>(
        EnvelopeStamper::Sources { [this]() -> std::optional<QString> { return m_me.id; },
            [this]() -> std::optional<X25519KeyPair> { return m_me.identity->identityKeyPair(); },
            []() -> QCoro::Task<std::optional<AbuseKey>> { co_return std::nullopt; } });
    m_layer->sessions.stamp = [this](QByteArray payload, QString recipient) {
        return m_stamper->stamp(std::move(payload), std::move(recipient));
    };
    return *m_layer;
}

RelayPeer SessionLayerTest::registerPeer(PeerShape shape)
{
    return registerPeerAt(api(), shape);
}

// Without shape.pq both optionals stay empty and the bundle is built from the classic keys alone.
// Publishing the caps needs the token, so it can only follow registration.
RelayPeer registerPeerAt(const RelayApi& api, PeerShape shape)
{
    RelayPeer peer;
    peer.identity.emplace(VelkaniIdentity::generate());
    const VelkaniIdentity& identity = *peer.identity;
    std::optional<Json> pqAuth;
    std::optional<Json> pqPrekey;
    if (shape.pq) {
        const PublicKey32 spk = identity.signedPreKeyPub();
        pqAuth = await(PqAuth::payload(identity, QByteArray(reinterpret_cast<const char*>(spk.data()), 32)));
        pqPrekey = await(PqPrekey::publishPayload(identity));
    }
    const RegistrationResult creds
        = await(api.registerAccount(identity.buildRegistrationBundle(pqAuth, pqPrekey).toJson()));
    peer.id = creds.accountId;
    peer.token = creds.token;
    if (shape.sealedCaps)
        await(api.putCaps(peer.token));
    return peer;
}

void SessionLayerTest::editAccount(const QString& id, const std::function<void(Json& doc)>& edit)
{
    std::optional<Json> doc = m_db->account(id);
    // A failed assertion leaves only this method: the edit does not run, the failure is recorded
    // and the caller carries on.
    ASSERT_TRUE(doc.has_value());
    edit(*doc);
    // The identity key is read after the edit, so a changed key is also the one passed along.
    m_db->saveAccount(id, qstr((*doc)["identity_key"].get<std::string>()), *doc);
}

// The signature has three cases. Left out, the entry is signed properly with the account's
// identity; an empty string gives an entry without "spk_sig"; other text goes in as it stands, for
// instance a wrong signature.
Json SessionLayerTest::deviceEntry(const RelayPeer& peer, const QString& device, std::optional<QString> signature)
{
    const PublicKey32 spk = peer.identity->deviceSignedPreKeyPub();
    const QString spkText = b64(QByteArray(reinterpret_cast<const char*>(spk.data()), 32));
    Json entry { { "device_id", device }, { "spk", spkText } };
    if (!signature) {
        const QByteArray message = DeviceSpk::message(device, spkText);
        signature = b64(peer.identity->sign(bytesOf(message)));
    }
    if (!signature->isEmpty())
        entry["spk_sig"] = *signature;
    return entry;
}

// Replaces the whole list instead of adding to it; an empty vector leaves the account with an
// empty array.
void SessionLayerTest::setDevices(const RelayPeer& peer, std::vector<Json> devices)
{
    editAccount(peer.id, [&devices](Json& doc) {
        Json list = Json::array();
        for (Json& device : devices)
            list.push_back(std::move(device));
        doc["devices"] = std::move(list);
    });
}

size_t SessionLayerTest::bundleGets(const QString& account) const
{
    size_t n = 0;
    // The path must match in full, so requests below an account's path do not count. The count
    // covers the server's whole log, so compare it before and after a step.
    for (const Json& line : m_server.logOf(u"http"_s))
        n += line.value("path", std::string()) == "/api/keys/" + account.toStdString() ? 1 : 0;
    return n;
}

RelayChannel& SessionLayerTest::connect()
{
    m_channel = std::make_unique<RelayChannel>(QUrl(base()), m_me.id, m_me.token);
    m_channel->deviceId = m_ownDevice;
    if (!m_officialId.isEmpty())
        m_channel->setOfficialId(m_officialId);
    m_channel->setLane(std::make_unique<SealedLane>(QUrl(base())));
    // Lane and hook are in place before anything connects, so the first traffic already passes
    // through them. This also builds the layer if no test has done so.
    layer().fanout.installOn(*m_channel);
    m_channel->connect();
    m_channel->lane()->connect();
    // Returns only after both sides have joined. On a timeout the failure is recorded and the
    // channel is returned all the same.
    EXPECT_TRUE(waitUntil([this] { return m_channel->joined() && m_channel->lane()->joined(); }));
    return *m_channel;
}

std::optional<QString> SessionLayerTest::storedRow(const QString& name)
{
    return await(m_store.loadSession(name));
}

std::vector<Json> SessionLayerTest::framesIn(const QString& path) const
{
    std::vector<Json> out;
    for (const Json& line : m_server.logOf(u"ws_frame"_s)) {
        // The direction is the relay's, so "in" is what a client sent. The log keeps the frame as
        // text, which is why it is parsed again.
        if (line["dir"] == "in" && line["path"] == path.toStdString() && line["type"] == "text")
            out.push_back(Json::parse(line["text"].get<std::string>()));
    }
    return out;
}

} // namespace velkani::test
