/*
 * Adds the franking stamp to an outgoing payload and manages the keys it needs. stamp commits to
 * the payload bytes and, when the abuse key is in and the recipient qualifies, adds a tag made
 * with a binding key that is derived once per key id. Without the abuse key it starts a paced
 * background fetch and goes on unbound; ensureAbuseKey lets a caller wait for that fetch to end.
 */
#include "app/state/wire/envelope_stamp.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/franking.h"
#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/state/wire/wire_json.h"
#include "app/util/clock.h"

#include <qcoro/qcorosignal.h>

namespace velkani {

EnvelopeStamper::EnvelopeStamper(Sources sources, QObject* parent) : QObject(parent), m_sources(std::move(sources))
{
}

bool EnvelopeStamper::bindsTo(const std::optional<QString>& ownAccountId, const QString& recipient) const
{
    return ownAccountId && recipient != *ownAccountId && !OfficialAccount::isOfficial(recipient);
}

QCoro::Task<QByteArray> EnvelopeStamper::stamp(QByteArray payload, QString recipient)
{
    try {
        std::optional<Json> parsed = decodeWire(payload);
        if (!parsed || !parsed->is_object() || parsed->contains("v"))
            co_return payload;
        Json stamped = std::move(*parsed);
        const Secret<32> frankKey = randomSecret<32>();
        // The tag covers the bytes as passed in, while the receiver checks it over its own
        // re-encoding without "v" and "fr". The payload must therefore already be in the form
        // encodeWire gives, or the tags differ.
        const auto commitment = hmacSha256(frankKey.bytes(), bytesOf(payload));
        stamped["v"] = 1;
        Json fr { { "k", base64(frankKey.bytes()) }, { "t", base64(ByteView(commitment)) } };

        const std::optional<QString> own = m_sources.ownAccountId();
        if (bindsTo(own, recipient)) {
            if (m_abuseKey) {
                const AbuseKey key = *m_abuseKey;
                auto derive = bindKey(key);
                std::optional<Secret<32>> bind = co_await std::move(derive);
                // Without a binding key the stamp still goes out with "k" and "t" alone.
                if (bind) {
                    auto tagCall
                        = Frank::bindTag(std::move(*bind), key.kid, *own, recipient, toByteArray(ByteView(commitment)));
                    const QByteArray tag = co_await std::move(tagCall);
                    fr["b"] = key.kid;
                    fr["s"] = base64(bytesOf(tag));
                }
            } else {
                // This payload goes unbound; later ones bind once the key is in.
                startAbuseKeyFetch();
            }
        }
        stamped["fr"] = std::move(fr);
        co_return encodeWire(stamped);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"frank_stamp_failed", error);
    }
    co_return payload;
}

void EnvelopeStamper::startAbuseKeyFetch()
{
    if (m_abuseKey || m_fetching)
        return;
    const qint64 now = Clock::instance().nowMs();
    // The initial 0 lets the first attempt through. After that, a fetch that starts at minute 0
    // and fails at minute 2 blocks the next one until minute 10, not 12.
    if (now - m_lastAttemptMs < kAbuseKeyRetry.count())
        return;
    // The attempt counts from its start, so a slow failure still paces the next one.
    m_lastAttemptMs = now;
    // Set before the call, because the task runs at once and may already have cleared the flag
    // when fetch returns.
    m_fetching = true;
    fetch(QPointer<EnvelopeStamper>(this));
}

QCoro::Task<> EnvelopeStamper::ensureAbuseKey()
{
    startAbuseKeyFetch();
    // A fetcher that answered at once has already ended.
    if (m_fetching)
        co_await qCoro(this, &EnvelopeStamper::abuseKeyFetchEnded);
}

QCoro::Task<> EnvelopeStamper::fetch(QPointer<EnvelopeStamper> self)
{
    std::optional<AbuseKey> key;
    try {
        // The frame keeps its own copy of the fetcher, which may outlive the stamper.
        const auto fetchKey = self->m_sources.fetchAbuseKey;
        auto call = fetchKey();
        key = co_await std::move(call);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"abuse_key_fetch_failed", error);
    }
    // The stamper may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self)
        co_return;
    if (key) {
        self->m_abuseKey = std::move(key);
        self->m_lastAttemptMs = 0;
    }
    // The flag is cleared before the signal, so whoever resumes on it sees the fetch as ended.
    // Failure emits too; otherwise waiters in ensureAbuseKey would hang.
    self->m_fetching = false;
    Q_EMIT self->abuseKeyFetchEnded();
}

QCoro::Task<std::optional<Secret<32>>> EnvelopeStamper::bindKey(AbuseKey key)
{
    // The cache keeps its own secret and hands out clones, since stamp moves the one it gets into
    // the tag call. A failed derivation is not stored, so the next stamp tries again.
    if (const auto known = m_bindKeys.find(key.kid); known != m_bindKeys.end())
        co_return known->second.clone();
    std::optional<X25519KeyPair> identity = m_sources.identity();
    if (!identity)
        co_return std::nullopt;
    std::optional<Secret<32>> derived;
    try {
        auto call = Frank::bindKey(*identity, key.pub, key.kid);
        derived.emplace(co_await std::move(call));
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"frank_bind_key_failed", error);
    }
    if (derived)
        m_bindKeys.emplace(key.kid, derived->clone());
    co_return derived;
}

} // namespace velkani
