/*
 * Answers two questions about a contact from the loaded sessions and the known keys. The
 * post-quantum answer reads only memory, while the safety number may wait on the relay for the
 * peer's identity key and on a key derivation. After each such wait the life token is checked
 * before members are used, and a layer that went ends the call with StateGone.
 */
#include "app/state/sessions/session_status.h"

#include "app/crypto/identity/safety_number.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/primitives/bytes.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/peer_sessions.h"

namespace velkani {

SessionStatus::SessionStatus(const PeerContext& context, PeerKeys& keys, PeerSessions& sessions)
    : m_context(context), m_keys(keys), m_sessions(sessions)
{
}

std::optional<bool> SessionStatus::postQuantumWith(const std::optional<QString>& account) const
{
    if (!account)
        return std::nullopt;
    const auto sessions = m_sessions.loadedOf(*account);
    // The check below is true for an empty list, so without this an account with no loaded session
    // would count as protected.
    if (sessions.empty())
        return std::nullopt;
    return std::all_of(sessions.begin(), sessions.end(), [](const auto& session) { return session->postQuantum(); });
}

QCoro::Task<std::optional<QString>> SessionStatus::peerIdentityKey(QString account)
{
    if (const auto known = m_keys.idKey(account))
        co_return known;
    if (!relayConnected || !relayConnected())
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    try {
        auto fetching = m_context.fetchBundle(account);
        const Json bundle = co_await std::move(fetching);
        life.check();
        const auto key = relay_call::textOf(bundle, "identity_key");
        if (!key)
            co_return std::nullopt;
        auto learning = m_keys.learnIdKey(account, *key);
        co_await std::move(learning);
        life.check();
        // The official account keeps its built-in key whatever the relay says.
        co_return m_keys.idKey(account);
    } catch (const StateGone&) {
        // Passed on so that the layer's end is not mistaken for a key the relay could not give.
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> SessionStatus::computeSafetyNumber(QString account)
{
    if (!m_context.identity() || account.isEmpty())
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    auto finding = peerIdentityKey(account);
    const std::optional<QByteArray> peerKey = base64Bytes(co_await std::move(finding));
    life.check();
    // Read again after the wait, since the identity seen at the start may be gone by now; the same
    // holds after the derivation below.
    const VelkaniIdentity* identity = m_context.identity();
    if (!peerKey || !identity)
        co_return std::nullopt;
    const std::optional<QByteArray> peerPq = base64Bytes(m_keys.pqSigningKey(account));
    std::optional<QByteArray> ownPq;
    // Derived only when the peer has a post-quantum signing key, so otherwise both such inputs
    // stay empty.
    if (peerPq) {
        auto deriving = PqAuth::keyPair(*identity);
        if (const auto pair = co_await std::move(deriving))
            ownPq = pair->publicKey();
        life.check();
        identity = m_context.identity();
        if (!identity)
            co_return std::nullopt;
    }
    // Without an account id, the identity's own fingerprint stands for this side.
    const QString own = m_context.ownAccountId().value_or(identity->fingerprint());
    const PublicKey32& ownKey = identity->identityKey();
    co_return SafetyNumber::compute(own, ByteView(ownKey), ownPq, account, bytesOf(*peerKey), peerPq);
}

} // namespace velkani
