#pragma once

// The end-to-end session of this device with one peer (an account or one
// device of it). It starts with an X3DH key agreement, strengthened by an
// ML-KEM encapsulation to the peer's post-quantum prekey when one is known
// and the self-test passed, then carries every message through its double
// ratchet inside a session envelope. The first envelope after initiate() is
// a prekey envelope ("pkm"); later ones are "msg" envelopes.
//
// encrypt() changes the pending prekey beside the ratchet, so every call on
// one session must come from one queue (the session layer's per-peer
// queue). A session must outlive the tasks of its own calls.

#include "app/crypto/session/double_ratchet.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class VelkaniIdentity;

// The initiator's X3DH data, sent once in the first envelope.
struct PendingPrekey {
    PublicKey32 ik {};
    PublicKey32 ek {};
    long long spk = 1;
    std::optional<long long> otk;
    bool dspk = false;
    std::optional<QByteArray> pqct;

    Json toJson() const;
    static PendingPrekey fromJson(const Json& json);
};

// The named arguments of RatchetSession::initiate.
struct RatchetInitiateOptions {
    bool deviceSpk = false;
    // Used only when both are given.
    std::optional<long long> theirOneTimePreKeyId;
    std::optional<PublicKey32> theirOneTimePreKeyPub;
};

struct RatchetResponded;

class RatchetSession {
public:
    using InitiateOptions = RatchetInitiateOptions;
    using Responded = RatchetResponded;

    // A new initiator session holding its pending prekey. The identity is
    // read before the call returns.
    static QCoro::Task<RatchetSession> initiate(const VelkaniIdentity& identity, PublicKey32 theirIdentityKey,
        std::optional<PeerPq> theirPq, PublicKey32 theirSignedPreKey, InitiateOptions options = InitiateOptions());
    // Answers a "pkm" envelope: the first message and the new responder
    // session. Fails with "not a prekey message", "pq_ct_size: <n>",
    // "pq_unavailable: peer used PQ, this device cannot" or a ratchet
    // failure; a failure creates nothing.
    static QCoro::Task<Responded> respond(const VelkaniIdentity& identity, QString envelope);

    // The envelope text; "pkm" for the first call after initiate().
    QCoro::Task<QString> encrypt(QByteArray plaintext, std::optional<QString> sdev = std::nullopt);
    // A failed decryption leaves the session exactly as it was.
    QCoro::Task<QByteArray> decrypt(QString envelope);

    Json toJson() const;
    static RatchetSession fromJson(const Json& json);

    bool postQuantum() const noexcept { return m_ratchet.postQuantum(); }
    bool hasPendingPrekey() const noexcept { return m_pending.has_value(); }
    const std::optional<QString>& originEk() const noexcept { return m_originEk; }
    // Whether anything of the peer's has been opened under this session:
    // false only for a start of this side the peer has not answered yet.
    bool heardFromPeer() const noexcept { return m_ratchet.hasReceivingChain(); }

    // Peeks at an envelope before deciding what to do with it. All but
    // prekeyHasPq fail on text that is not an envelope.
    static QString typeOf(const QString& envelope);
    static std::optional<QString> sdevOf(const QString& envelope);
    static std::optional<QString> prekeyIk(const QString& envelope);
    static std::optional<QString> prekeyEk(const QString& envelope);
    static bool prekeyHasPq(const QString& envelope) noexcept;

private:
    explicit RatchetSession(DoubleRatchet ratchet) : m_ratchet(std::move(ratchet)) { }

    DoubleRatchet m_ratchet;
    std::optional<PendingPrekey> m_pending;
    std::optional<QString> m_originEk;

    friend struct RatchetSessionBuilder;
};

// What respond() gives: the first message and the new responder session.
struct RatchetResponded {
    QByteArray plaintext;
    RatchetSession session;
};

} // namespace velkani
