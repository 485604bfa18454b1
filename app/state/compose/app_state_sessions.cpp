// The state's session layer: built on first use over the state's identity,
// ids, settings, message store, conversations and relay connection.

#include "app/crypto/identity/velkani_identity.h"
#include "app/net/relay/board_api.h"
#include "app/net/relay/relay_api.h"
#include "app/net/transport/deployment.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/relay/relay_connection.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/envelope_stamp.h"

#include <QPointer>

namespace velkani {

namespace {

// The stamp keeps its stamper alive until it ends, though the session layer
// that holds the stamper may go first.
QCoro::Task<QByteArray> stampWith(std::shared_ptr<EnvelopeStamper> stamper, QByteArray payload, QString recipient)
{
    // The stamper is a by-value parameter, so the coroutine frame holds a share of it until
    // co_return. Taking it by reference would leave the running stamp without an owner of its own.
    auto stamping = stamper->stamp(std::move(payload), std::move(recipient));
    co_return co_await std::move(stamping);
}

} // namespace

// Returns the one session layer, building it if there is none yet. The peer context is filled
// first and moved into the constructor; the hooks on routing, devices, fanout and sessions are set
// on the finished object, so the constructor cannot make use of them.
SessionLayer& AppState::sessionLayer()
{
    if (m_sessionLayer)
        return *m_sessionLayer;
    PeerContext context;
    context.settings = m_store;
    // The pointer leads into m_identity, so it should be asked for at each use and not kept; it is
    // null while there is no identity.
    context.identity = [this]() -> const VelkaniIdentity* { return m_identity ? &*m_identity : nullptr; };
    context.ownAccountId = [this] { return m_values.accountId; };
    context.ownDeviceId = [this] { return account().ownDevices().deviceId(); };
    context.ownDeviceCount = [this] { return int(account().ownDevices().devices().size()); };
    context.fetchBundle = [this](QString account) { return RelayApi(m_relayBaseUrl).fetchBundle(std::move(account)); };
    // The two official values are read once, when the layer is built, unlike the lambdas around
    // them, which read at each call.
    context.officialId = Deployment::current().officialAccountId;
    context.officialIdentityKey = Deployment::current().officialIdentityKey;
    context.connectedNickname = [this](const QString& account) -> std::optional<QString> {
        if (!m_conversations)
            return std::nullopt;
        const auto chat = OwnDevices::findConnected(*m_conversations, account);
        return chat ? std::optional<QString>(chat->contact().nickname()) : std::nullopt;
    };
    context.notice = [this](const QString& account, const QString& text) {
        if (!m_conversations)
            return;
        // Only the first chat with this account gets the notice, and listeners are told once. With
        // no matching chat the notice is dropped. The loop takes references because the notice
        // must go into the stored conversation, not a copy.
        for (Conversation& chat : *m_conversations) {
            if (chat.contact().accountId() == account) {
                m_placement.insertSystemNotice(chat, text);
                notifyListeners();
                return;
            }
        }
    };
    // The getter gives whatever m_messages holds at the time, which is null until that object is
    // made; it does not create it.
    m_sessionLayer = std::make_unique<SessionLayer>(std::move(context), [this] { return m_messages.get(); });
    m_sessionLayer->routing.isBlocked = [this](const QString& account) { return isBlocked(account); };
    m_sessionLayer->devices.resetRedriveTries
        = [this](const QString& account) { return send().outbox().resetTries(account); };
    m_sessionLayer->devices.forgetStaleRefresh
        = [this](const QString& account) { send().outbox().forgetStaleRefresh(account); };
    m_sessionLayer->fanout.channel = [this]() -> RelayChannel* { return m_relay ? m_relay->channel() : nullptr; };
    // Shared by the layer and the two session hooks below, so the keys forgotten through
    // forgetStampKeys belong to the same stamper that makes the stamps.
    auto stamper = std::make_shared<EnvelopeStamper>(EnvelopeStamper::Sources {
        .ownAccountId = [this] { return m_values.accountId; },
        .identity = [this]() -> std::optional<X25519KeyPair> {
            if (!m_identity)
                return std::nullopt;
            return m_identity->identityKeyPair();
        },
        .fetchAbuseKey = [] { return BoardApi().abuseKey(); },
    });
    m_sessionLayer->stamper = stamper;
    // Each call passes its own share of the stamper to stampWith, so replacing this hook does not
    // end a stamp already under way.
    m_sessionLayer->sessions.stamp = [stamper](QByteArray payload, QString recipient) {
        return stampWith(stamper, std::move(payload), std::move(recipient));
    };
    m_sessionLayer->sessions.forgetStampKeys = [stamper] { stamper->forgetBindKeys(); };
    return *m_sessionLayer;
}

} // namespace velkani
