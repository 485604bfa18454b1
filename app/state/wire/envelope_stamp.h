#pragma once

// The franking stamp added to every JSON payload just before it is
// ratchet-encrypted: "v": 1 and "fr" {"k", "t"} after the payload's own
// members, where t commits to the exact payload bytes under the fresh key k.
// When the support board's abuse key is known and the recipient is another
// person, "b" and "s" bind t to sender and recipient. Stamping never fails a
// send: whatever cannot be stamped goes out unchanged.
//
// Holds for the run: the abuse key once fetched, the one fetch in flight,
// the time of the last attempt and the binding key derived per key id.
// Main thread only.

#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/secret.h"
#include "app/net/relay/board_api.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace velkani {

class EnvelopeStamper : public QObject {
    Q_OBJECT
public:
    // What the stamp needs of the account; each is asked at the moment it is used.
    struct Sources {
        std::function<std::optional<QString>()> ownAccountId;
        std::function<std::optional<X25519KeyPair>()> identity;
        // One abuse-key fetch, with a board client of its own.
        std::function<QCoro::Task<std::optional<AbuseKey>>()> fetchAbuseKey;
    };

    // Failed abuse-key fetches are spaced by this much, so an unreachable
    // board costs one request per ten minutes and never a send.
    static constexpr std::chrono::milliseconds kAbuseKeyRetry = std::chrono::minutes(10);

    explicit EnvelopeStamper(Sources sources, QObject* parent = nullptr);

    // The stamped bytes, or `payload` unchanged when it is no JSON object,
    // already carries "v", or anything fails.
    QCoro::Task<QByteArray> stamp(QByteArray payload, QString recipient);
    // Completes at once when the key is known or a fetch would come too soon
    // after the last attempt; otherwise when the fetch (started now or
    // already running) ends.
    QCoro::Task<> ensureAbuseKey();
    // The binding key for the abuse key's id; none without the identity or
    // when the derivation fails.
    QCoro::Task<std::optional<Secret<32>>> bindKey(AbuseKey key);
    // Forgets the binding keys (identity deleted, session torn down).
    void forgetBindKeys() { m_bindKeys.clear(); }

    const std::optional<AbuseKey>& abuseKey() const { return m_abuseKey; }

Q_SIGNALS:
    void abuseKeyFetchEnded();

private:
    // Starts a fetch unless the key is known, one runs, or the last attempt
    // is less than kAbuseKeyRetry ago.
    void startAbuseKeyFetch();
    static QCoro::Task<> fetch(QPointer<EnvelopeStamper> self);
    bool bindsTo(const std::optional<QString>& ownAccountId, const QString& recipient) const;

    Sources m_sources;
    std::optional<AbuseKey> m_abuseKey;
    bool m_fetching = false;
    qint64 m_lastAttemptMs = 0;
    std::map<QString, Secret<32>> m_bindKeys;
};

} // namespace velkani
