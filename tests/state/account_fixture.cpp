/*
 * Runs a relay inside the test process and lets account tests act as the account's first device,
 * as another device, or directly on the relay's database. SetUp prepares the store and the shared
 * clock, and a test may then change the options before startRelay builds the server from them.
 * signUp needs the running relay and leaves the account id and token that addOtherDevice and the
 * document edits depend on. Requests reaching the server are recorded by a hook, which requests
 * and bodiesOf read back.
 */
#include "tests/state/account_fixture.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/desktop/push_service.h"
#include "app/state/account/own_devices.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

void AccountTest::SetUp()
{
    StateTest::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
    // directory for the relay's database.
    ASSERT_TRUE(m_relayDir.isValid());
    PushService::useBackend(m_notifications);
    m_store = std::make_shared<SecureStore>();
    // The relay's options and its proof of work read the same manual clock, so moving it moves
    // time for both at once.
    m_options.nowMs = [this] { return m_clock.nowMs(); };
    m_pow.setNow([this] { return m_clock.nowMs(); });
}

void AccountTest::TearDown()
{
    // The backend is set on the class, not on an object, so without this the next test would still
    // reach this test's recorder.
    PushService::useBackend(nullptr);
}

void AccountTest::startRelay()
{
    m_db = std::make_unique<relay::RelayDb>(m_relayDir.path());
    m_server = std::make_unique<relay::RelayServer>();
    m_queue = std::make_unique<relay::MemoryItemQueue>();
    relay::registerPowRoute(*m_server, m_pow);
    // Set before the REST routes receive the options. The live routes are registered later, so the
    // sink is attached to them only once they exist.
    m_options.onNotice = m_liveNotices.sink();
    relay::registerRestRoutes(*m_server, *m_db, m_pow, m_options);
    m_live = &relay::registerLiveRoutes(*m_server, *m_queue, *m_db, m_pow);
    m_liveNotices.attach(*m_live);
    // Keeps a copy of the request and returns nothing, which leaves the request to the routes.
    m_server->addHook([this](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        m_requests.push_back(request);
        return std::nullopt;
    });
    // The port is chosen at run time, so relayUrl() is of use only after this line. A port of 0
    // means that listening failed.
    m_port = m_server->listen(QHostAddress::LocalHost);
    ASSERT_NE(m_port, 0);
}

QString AccountTest::relayUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port);
}

RelayApi AccountTest::api() const
{
    return RelayApi(relayUrl(), [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; });
}

AccountHooks AccountTest::hooks()
{
    // The closures read the fixture's members when they are called, so a test can change the
    // account id or the decoy flag after handing the hooks out. They hold a pointer to the fixture
    // and must not outlive it.
    return AccountHooks {
        [this] { return relayUrl(); },
        [this] { return &m_identity; },
        [this] { return static_cast<const VelkaniIdentity*>(&m_identity); },
        [this] { return m_accountId; },
        [this]() -> AccountSettings& { return m_settings; },
        [this] { return m_decoy; },
        [this] { ++m_notified; },
    };
}

Credentials AccountTest::signUp()
{
    const RegistrationResult registered
        = await(api().registerAccount(m_identity.buildRegistrationBundle(std::nullopt, std::nullopt).toJson()));
    // The phrase, id and token go into the store as well as the fixture, because later helpers
    // read the token from there.
    await(m_store->saveIdentity(m_identity.mnemonic()));
    await(m_store->saveAccount(registered.accountId, registered.token));
    m_accountId = registered.accountId;
    return Credentials { registered.accountId, registered.token };
}

std::pair<QString, QString> AccountTest::addOtherDevice(const QString& label, QByteArray seed)
{
    // A given seed must have at least 32 bytes, since the span below reads exactly that many. The
    // same seed gives the same key pair and so the same device id.
    const QByteArray seedBytes = seed.isEmpty() ? randomBytes(32) : seed;
    const Ed25519KeyPair pair = Ed25519KeyPair::fromSeed(Secret<32>(
        std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(seedBytes.constData()), 32)));
    const QString pub = base64(pair.publicKey());
    const QString id = OwnDevices::deviceIdOf(pair.publicKey());
    // Whole seconds from the millisecond clock. The record and the proof below carry the same
    // value.
    const qint64 ts = m_clock.nowMs() / 1000;
    DeviceRegistration device;
    device.deviceId = id;
    device.devicePub = pub;
    device.deviceTs = ts;
    device.isPrimary = false;
    device.label = label;
    // Two signatures go along: the account identity signs the device's id, key and label, and the
    // device's own key signs the account id, device id and time. The field order and separators
    // are part of the signed text.
    device.signature = base64(
        bytesOf(m_identity.sign(bytesOf((u"velkani.device.v1|"_s + id + u'|' + pub + u'|' + label).toUtf8()))));
    device.deviceProof = base64(pair.sign(bytesOf(
        (u"velkani.device-auth.v1|"_s + m_accountId->toLower() + u'|' + id + u'|' + QString::number(ts)).toUtf8())));
    const Json answer = await(api().registerDevice(*await(m_store->readToken()), device));
    return { id, qstr(answer.value("device_token", std::string())) };
}

QString AccountTest::verifierOf(const QString& pin) const
{
    return await(VelkaniIdentity::derivePinVerifier(m_identity.mnemonic(), pin));
}

void AccountTest::setRelayPin(const QString& pin)
{
    // The verifier is written straight into the account document, so setting a PIN adds nothing to
    // the recorded requests.
    const QString verifier = verifierOf(pin);
    editAccount([&](Json& doc) { doc["pin"] = verifier; });
}

// The identity is taken by reference and used after a suspension, so the caller must keep it alive
// until the task is done.
QCoro::Task<Credentials> AccountTest::loginExisting(RelayApi api, const VelkaniIdentity& identity, LoginOptions options)
{
    const QString identityKey = base64(identity.identityKey());
    auto challengeCall = api.loginChallenge(identityKey);
    const LoginChallenge challenge = co_await std::move(challengeCall);
    // The signature covers the decoded bytes of the nonce, not its base64 text.
    const QString signature
        = base64(bytesOf(identity.sign(bytesOf(QByteArray::fromBase64(challenge.nonce.toLatin1())))));
    std::optional<QString> verifier = options.pinVerifier;
    // Falls back to the stored verifier, except when a reset is being started, where the login
    // goes without one unless the caller gave it.
    if (!verifier && options.reset != u"start")
        verifier = co_await m_store->readPinVerifier();
    LoginVerifyOptions verify;
    // With a recovery the verifier is sent as the new PIN instead of as proof of the current one,
    // and the reset option is not sent.
    if (options.recovery) {
        verify.recovery = options.recovery;
        verify.newPin = verifier;
    } else {
        verify.pin = verifier;
        verify.reset = options.reset;
    }
    auto verifyCall = api.loginVerify(challenge.challenge, signature, verify);
    const LoginResult result = co_await std::move(verifyCall);
    co_return Credentials { result.accountId, result.token };
}

void AccountTest::editAccount(const std::function<void(Json&)>& edit)
{
    // Works on a copy and saves the whole document back, so the account must already exist and the
    // edit has to leave identity_key in place.
    Json doc = m_db->account(*m_accountId).value();
    edit(doc);
    m_db->saveAccount(*m_accountId, qstr(doc.value("identity_key", std::string())), doc);
}

size_t AccountTest::requests(const char* method, const QString& path) const
{
    return size_t(std::count_if(m_requests.begin(), m_requests.end(),
        [&](const relay::RelayRequest& r) { return r.method == method && r.path == path; }));
}

std::vector<Json> AccountTest::bodiesOf(const char* method, const QString& path) const
{
    std::vector<Json> out;
    for (const relay::RelayRequest& r : m_requests) {
        // Parsing is told not to throw. A body that is not JSON gives a discarded value, so the
        // list keeps one entry per matching request.
        if (r.method == method && r.path == path)
            out.push_back(Json::parse(r.body.toStdString(), nullptr, false));
    }
    return out;
}

std::optional<QString> AccountTest::stored(const QString& name) const
{
    // The cast is there because entries() is not const. The map is only read here.
    const auto& entries = const_cast<MemorySecureBackend&>(m_backend).entries();
    const auto it = entries.find(SecureStore::_k(name));
    return it == entries.end() ? std::nullopt : std::optional<QString>(it->second);
}

void AccountTest::put(const QString& name, const QString& value)
{
    m_backend.entries()[SecureStore::_k(name)] = value;
}

} // namespace velkani::test
