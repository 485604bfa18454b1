/*
 * Opens sender-anonymous envelopes with key pairs derived from the account's identity, and strips
 * the preview wrapper from session text. open asks for the identity, the self-test and ownPairs in
 * turn and gives no value at the first that is missing; a thrown error ends the same way. ownPairs
 * tags its cache with the identity key it was derived from, so a changed identity is noticed at
 * the next use even without forget.
 */
#include "app/state/sessions/sealed_opening.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {

SealedOpening::SealedOpening(const PeerContext& context) : m_context(context)
{
}

void SealedOpening::forget()
{
    m_pairs.reset();
}

QCoro::Task<std::shared_ptr<const SealedOpening::OwnPairs>> SealedOpening::ownPairs()
{
    const VelkaniIdentity* identity = m_context.identity();
    if (!identity)
        co_return std::shared_ptr<const OwnPairs>();
    // Copied before the wait, because the identity behind the pointer may be replaced during it.
    const PublicKey32 of = identity->identityKey();
    if (m_pairs && m_pairs->of != of)
        m_pairs.reset();
    if (!m_pairs) {
        X25519KeyPair pair = identity->identityKeyPair();
        auto deriving = PqPrekey::keyPair(*identity);
        std::optional<PqKeyPair> prekey = co_await std::move(deriving);
        // The identity may have changed during the derivation.
        const VelkaniIdentity* now = m_context.identity();
        // Nothing is cached on this way out, so the next call derives again.
        if (!prekey || !now || now->identityKey() != of)
            co_return std::shared_ptr<const OwnPairs>();
        m_pairs = std::make_shared<const OwnPairs>(OwnPairs { of, std::move(pair), std::move(*prekey) });
    }
    std::shared_ptr<const OwnPairs> pairs = m_pairs; // named: `co_return m_pairs;` would move out of the cache
    co_return pairs;
}

QCoro::Task<std::optional<SealedOpened>> SealedOpening::open(QString envelope)
{
    try {
        const std::optional<QString> own = m_context.ownAccountId();
        if (!m_context.identity() || !own)
            co_return std::nullopt;
        if (!(co_await PqKat::run()).passed)
            co_return std::nullopt;
        const std::shared_ptr<const OwnPairs> pairs = co_await ownPairs();
        if (!pairs)
            co_return std::nullopt;
        auto opening = SealedSender::open(pairs->identity, pairs->prekey.secretKey(), *own, std::move(envelope));
        co_return co_await std::move(opening);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QString SealedOpening::unwrapPv(const QString& text)
{
    // Only text with exactly these leading characters is parsed; {"r":"x","v":2} comes back
    // unchanged. {"v":20,"r":"x"} passes here and is turned back by the version comparison below.
    if (!text.startsWith(uR"({"v":2)"_s))
        return text;
    const Json wrapper = parseJson(text);
    if (!wrapper.is_object())
        return text;
    const auto version = wrapper.find("v");
    const auto inner = wrapper.find("r");
    if (version == wrapper.end() || *version != 2 || inner == wrapper.end() || !inner->is_string())
        return text;
    return qstr(inner->get<std::string>());
}

} // namespace velkani
