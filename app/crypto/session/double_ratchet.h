#pragma once

// The double ratchet of one session: an X25519 Diffie-Hellman ratchet with a
// sending and a receiving chain, an optional ML-KEM-768 ratchet mixed into
// every Diffie-Hellman step, and a bounded store of keys for messages that
// arrive out of order. encrypt() and decrypt() run one after another in call
// order; a decryption works on a copy and replaces the state only when it
// succeeds, so a bad or replayed message leaves the ratchet as it was. The
// ratchet never touches storage or the network.

#include "app/crypto/pq/pq_kem.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/secret.h"
#include "app/crypto/session/serial_lock.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace velkani {

// Sent in clear beside each message and authenticated as associated data.
struct RatchetHeader {
    PublicKey32 dh {};
    long long pn = 0;
    long long n = 0;
    std::optional<QByteArray> pqk;
    std::optional<QByteArray> pqct;

    // base64(dh) "|" pn "|" n, then "|" base64(pqk) and "|" base64(pqct)
    // when present, as UTF-8.
    QByteArray aad() const;
    Json toJson() const;
    // Fails with a format error on a missing or mistyped member.
    static RatchetHeader fromJson(const Json& json);
};

struct RatchetMessage {
    RatchetHeader h;
    QByteArray n; // 12-byte nonce
    QByteArray ct; // as long as the plaintext
    QByteArray mac; // 16-byte tag

    Json toJson() const;
    static RatchetMessage fromJson(const Json& json);
};

// Maps a stored parameter-set number to the KEM that serves it, or null.
using KemLookup = std::function<const PqKem*(long long parameterSet)>;

class DoubleRatchet {
public:
    // The initiator: a sending chain at once, towards the peer's signed prekey.
    static QCoro::Task<DoubleRatchet> initSender(
        Secret<32> sessionSecret, PublicKey32 peerSignedPreKey, const PqKem* kem);
    // The responder: no chain until its first decryption.
    static DoubleRatchet initReceiver(Secret<32> sessionSecret, X25519KeyPair ownSignedPreKey, const PqKem* kem);

    DoubleRatchet(DoubleRatchet&&) noexcept = default;
    DoubleRatchet& operator=(DoubleRatchet&&) noexcept = default;

    // Fails only without a sending chain ("no sending chain").
    QCoro::Task<RatchetMessage> encrypt(QByteArray plaintext);
    // Fails with the texts of SessionError or an authentication failure;
    // the state is unchanged after any failure.
    QCoro::Task<QByteArray> decrypt(RatchetMessage message);

    Json toJson() const;
    // Fails with "pq_unavailable: stored session needs ML-KEM-<n>" when the
    // lookup has no KEM for the stored number, with "stored ratchet key pair
    // does not match" when the stored public key is not the private key's,
    // a format error otherwise.
    static DoubleRatchet fromJson(const Json& json, const KemLookup& kems);

    bool postQuantum() const noexcept { return m_kem != nullptr; }
    std::size_t skippedCount() const noexcept { return m_skipped.size(); }
    // Whether a receiving chain exists: false only for an initiator's
    // ratchet that has opened nothing from the peer yet.
    bool hasReceivingChain() const noexcept { return m_ckr.has_value(); }

private:
    class SkippedKeys {
    public:
        SkippedKeys() = default;
        SkippedKeys(SkippedKeys&&) noexcept = default;
        SkippedKeys& operator=(SkippedKeys&&) noexcept = default;
        SkippedKeys clone() const;

        const Secret<32>* find(const QString& key) const;
        // A key already present keeps its place and takes the new value.
        void put(const QString& key, Secret<32> messageKey);
        void remove(const QString& key);
        // Drops the oldest entries until at most `limit` remain.
        void pruneTo(std::size_t limit);
        std::size_t size() const noexcept { return m_entries.size(); }
        const std::list<std::pair<QString, Secret<32>>>& entries() const noexcept { return m_entries; }

    private:
        std::list<std::pair<QString, Secret<32>>> m_entries;
        QHash<QString, std::list<std::pair<QString, Secret<32>>>::iterator> m_index;
    };

    DoubleRatchet() = default;

    DoubleRatchet clone() const;
    void adopt(DoubleRatchet&& copy);
    RatchetMessage encryptNow(const QByteArray& plaintext);
    QByteArray decryptInto(const RatchetMessage& message);
    void skipMessageKeys(long long until);
    void dhRatchet(const RatchetHeader& header);
    std::shared_ptr<const PqKeyPair> generatePq() const;

    std::shared_ptr<const X25519KeyPair> m_own;
    std::optional<PublicKey32> m_dhr;
    Secret<32> m_rk;
    std::optional<Secret<32>> m_cks;
    std::optional<Secret<32>> m_ckr;
    long long m_ns = 0;
    long long m_nr = 0;
    long long m_pn = 0;
    SkippedKeys m_skipped;
    const PqKem* m_kem = nullptr;
    std::shared_ptr<const PqKeyPair> m_ownPq;
    std::optional<QByteArray> m_pqr;
    std::optional<QByteArray> m_pqct;
    std::shared_ptr<SerialLock> m_lock = std::make_shared<SerialLock>();
};

} // namespace velkani
