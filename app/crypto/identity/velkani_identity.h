#pragma once

// The account's identity: one 12-word BIP39 phrase from which every key of
// the account is derived on demand by a labelled HKDF. The object keeps the
// phrase and the public values; private keys are derived again on each call
// and wiped when the returned key pair is dropped.

#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/secret.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace velkani {

// The public key material sent to the relay when the account registers.
struct RegistrationBundle {
    QString identityKey;
    QString signingKey;
    int registrationId = 0;
    Json signedPrekey;
    Json oneTimePrekeys;
    std::optional<Json> pqSignedPrekey;
    std::optional<QString> pqSigningKey;

    Json toJson() const;
};

class VelkaniIdentity {
public:
    // Builds the identity of a phrase; the phrase is not checked (callers use
    // isValidMnemonic first). Surrounding white space is trimmed.
    static VelkaniIdentity fromMnemonic(const QString& phrase);
    // A new identity from a fresh 12-word phrase.
    static VelkaniIdentity generate();
    static bool isValidMnemonic(const QString& text);
    // Wipes and empties this thread's seed cache.
    static void forgetSeed();

    VelkaniIdentity(VelkaniIdentity&&) = default;
    VelkaniIdentity& operator=(VelkaniIdentity&&) = default;

    const QString& mnemonic() const noexcept { return m_mnemonic; }
    const PublicKey32& identityKey() const noexcept { return m_identityKey; }
    const PublicKey32& signingKey() const noexcept { return m_signingKey; }
    int registrationId() const noexcept { return m_registrationId; }
    const QString& fingerprint() const noexcept { return m_fingerprint; }
    const std::optional<Secret<32>>& deviceSeed() const noexcept { return m_deviceSeed; }
    void setDeviceSeed(Secret<32> seed) { m_deviceSeed = std::move(seed); }
    QStringList words() const;

    X25519KeyPair identityKeyPair() const;
    Ed25519KeyPair signingKeyPair() const;
    QByteArray sign(ByteView message) const;
    X25519KeyPair signedPreKeyPair() const;
    PublicKey32 signedPreKeyPub() const;
    // From the device seed; the account's signed prekey while none is set.
    X25519KeyPair deviceSignedPreKeyPair() const;
    PublicKey32 deviceSignedPreKeyPub() const;
    X25519KeyPair oneTimePreKeyPair(std::uint32_t keyId) const;
    Secret<64> pqPreKeySeed(std::uint32_t keyId) const;
    Secret<32> pqSigningSeed() const;
    X25519KeyPair knockKeyPair() const;
    Secret<32> echoKey() const;
    Secret<32> ballotKey() const;

    // Either payload may be none when post-quantum keys are unavailable.
    RegistrationBundle buildRegistrationBundle(
        const std::optional<Json>& pqAuth, const std::optional<Json>& pqPrekey) const;

    // Derivations from the stored phrase text.
    static QString deriveDbKey(const QString& phrase);
    static QString deriveBackupKey(const QString& phrase);
    // Fails with "backup share must be 32 bytes" (argument error) for a share
    // of another length, and a format error for text that is not base64.
    static QString deriveBackupKeyV2(const QString& phrase, const QString& shareB64);
    static Secret<32> deriveSyncKey(const QString& phrase);
    static Secret<32> deriveCloudSeed(const QString& phrase);
    // The Argon2id stretch runs on the worker pool.
    static QCoro::Task<QString> derivePinVerifier(QString phrase, QString pin);
    static QString deriveLostCode(const QString& phrase);

    static QString lostCanonical(const QString& code);
    static QString lostProof(const QString& code, const QString& accountId);
    static QString lostVerifier(const QString& code);

    static QString echoTag(const Secret<32>& echoKey, const QString& name);
    static QString echoTagFromPub(ByteView publicKey);
    static Ed25519KeyPair echoPseudonymPair(const Secret<32>& echoKey, const QString& echoId);
    static QString ballotToken(const Secret<32>& ballotKey, const QString& text);

    // The BIP39 seed of the trimmed phrase through this thread's one-slot cache.
    static Secret<64> seedOf(const QString& phrase);

private:
    VelkaniIdentity() = default;

    QString m_mnemonic;
    PublicKey32 m_identityKey {};
    PublicKey32 m_signingKey {};
    int m_registrationId = 0;
    QString m_fingerprint;
    std::optional<Secret<32>> m_deviceSeed;
};

} // namespace velkani
