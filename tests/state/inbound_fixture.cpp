/*
 * Lets tests play other accounts that write to the account under test, with real key exchange and
 * encryption. A peer side is registered at the relay, its first envelope starts a session from the
 * key bundle the relay serves, and later envelopes continue that session. An envelope can go
 * straight to decrypt or first travel through the relay. The inbound layer is built on first use,
 * and its repair ports record what it asks to send instead of sending it.
 */
#include "tests/state/inbound_fixture.h"

#include "app/crypto/session/pq_prekeys.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/sessions/peer_context.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

InboundTest::~InboundTest()
{
    for (auto& [id, channel] : m_peerChannels)
        channel->dispose();
}

InboundLayer& InboundTest::inbound()
{
    // Built once and then reused, so session state and recorded requests carry over between calls
    // in one test.
    if (m_inbound)
        return *m_inbound;
    m_inbound = std::make_unique<InboundLayer>(layer(), m_handles, m_statuses);
    RepairPorts& ports = m_inbound->repair.ports;
    // Read on each call, so a test can change readiness after the layer is built.
    ports.channelReady = [this] { return m_channelReady; };
    ports.sendControl = [this](QString account, Json ctl) -> QCoro::Task<> {
        m_controls.emplace_back(account, ctl);
        co_return;
    };
    ports.sendCiphertext = [this](QString account, QString ciphertext, std::optional<QString> device) {
        m_ciphertexts.push_back({ account, ciphertext, device });
    };
    ports.sendDeviceList = [this](QString peer) -> QCoro::Task<> {
        m_devlistsTo.append(peer);
        co_return;
    };
    ports.resendProfile = [this](QString peer) -> QCoro::Task<> {
        m_profilesTo.append(peer);
        co_return;
    };
    ports.redriveUndelivered = [this](QString peer) -> QCoro::Task<> {
        m_redrives.append(peer);
        co_return;
    };
    ports.relayToken = [this]() -> QCoro::Task<std::optional<QString>> { co_return m_me.token; };
    ports.relayUrl = [this] { return base(); };
    return *m_inbound;
}

PeerSide InboundTest::peerSide(std::optional<QString> device, PeerShape shape)
{
    // Each call registers a new account. The side starts without a session; nextEnvelope creates
    // it.
    return PeerSide { std::make_shared<RelayPeer>(registerPeer(shape)), std::move(device), shape.pq, std::nullopt };
}

QString InboundTest::envelopeFrom(PeerSide& side, const QByteArray& plaintext, bool restart)
{
    return nextEnvelope(api(), m_me.id, *m_me.identity, side, plaintext, restart);
}

QString nextEnvelope(const RelayApi& api, const QString& account, const VelkaniIdentity& recipient, PeerSide& side,
    const QByteArray& plaintext, bool restart)
{
    // An existing session is continued, so the side must be kept between calls. With restart a new
    // session replaces it, as when a peer starts over.
    if (!side.session || restart) {
        const Json bundle = await(api.fetchBundle(account));
        std::optional<PeerPq> pq;
        if (side.pq) {
            const auto text = [&bundle](const char* key) { return relay_call::textOf(bundle, key); };
            pq = await(PqPrekey::peerEk([](const QString&, const Json&) {}, base64Bytes(text("pq_signing_key")),
                base64Bytes(text("signing_key")), bundle.value("pq_signed_prekey", Json())));
            EXPECT_TRUE(pq.has_value()) << "the relay serves this account's post-quantum prekey";
        }
        RatchetSession::InitiateOptions options;
        // This option and the prekey chosen below depend on the same condition and must stay
        // together: a side with a device uses the recipient's device prekey, any other the
        // account's.
        options.deviceSpk = side.device.has_value();
        const PublicKey32 spk = side.device ? recipient.deviceSignedPreKeyPub() : recipient.signedPreKeyPub();
        const auto ik = key32(base64Bytes(relay_call::textOf(bundle, "identity_key")));
        side.session.emplace(await(RatchetSession::initiate(*side.peer->identity, *ik, pq, spk, options)));
    }
    return await(side.session->encrypt(plaintext, side.device));
}

QString InboundTest::throughRelay(const RelayPeer& from, const QString& ciphertext)
{
    // The receiving account has to be connected before the peer sends.
    if (!m_channel)
        connect();
    // A reference into the map, so the channel created below stays there and the peer's next
    // message reuses it.
    std::unique_ptr<RelayChannel>& sender = m_peerChannels[from.id];
    if (!sender) {
        sender = std::make_unique<RelayChannel>(QUrl(base()), from.id, from.token);
        sender->connect();
        EXPECT_TRUE(waitUntil([&sender] { return sender->joined(); }));
    }
    std::optional<QString> received;
    // Listening starts before the send, so the message cannot arrive unnoticed. The handler keeps
    // the ciphertext of any message event without checking its sender.
    auto listening = m_channel->events().listen([&received](const RelayEvent& event) {
        if (event.type == RelayEventType::message && event.data.contains("ciphertext"))
            received = qstr(event.data["ciphertext"].get<std::string>());
    });
    sender->sendMessage(m_me.id, ciphertext, u"msg"_s);
    EXPECT_TRUE(waitUntil([&received] { return received.has_value(); }));
    // If nothing arrives, the expectation above fails and the caller gets an empty string.
    return received.value_or(QString());
}

std::optional<QByteArray> InboundTest::decrypt(const PeerSide& side, const QString& envelope)
{
    return await(inbound().decryption.decrypt(side.peer->id, envelope)).plaintext;
}

} // namespace velkani::test
