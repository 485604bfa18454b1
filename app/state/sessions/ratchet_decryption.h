#pragma once

// Turns a peer's session envelope into plaintext with the session of its
// lock key (the account, or account "|" device when the envelope names the
// sender's device), inside that key's turn of the session queue (as an
// answer for a prekey message, else as a receive): answers prekey messages
// (keeping the replaced session as the one "#prev" fallback), decrypts with
// the current session or else the previous one. The advanced session is
// stored only after the caller's step for the plaintext ran, still inside
// the turn; a session that cannot be stored is not used and the envelope
// counts as not decrypted. A step that could not keep what it had to keep
// leaves the session unadvanced, so the envelope opens again when it is
// delivered again. Never fails, but for the layer's end: a decryption that
// resumes after the layer went stops there with StateGone. Main thread only.

#include "app/state/common/life_token.h"
#include "app/state/sessions/peer_context.h"

#include <QByteArray>

namespace velkani {

class PeerKeys;
class PeerSessions;
class SessionQueue;
class SessionRepair;

struct Decrypted {
    std::optional<QByteArray> plaintext;
    // The sender's device named by the envelope.
    std::optional<QString> sdev;
    // A prekey message under another identity key than the one known for
    // the sender: refused for good, so it is acknowledged and dropped.
    bool poison = false;
    // A message whose key is gone: most often one opened before and
    // delivered again because its acknowledgement was lost, else one whose
    // kept key was evicted. Nothing opens it, so it is acknowledged and
    // dropped, with no repair of a session that is not broken.
    bool keyGone = false;
    // The envelope opened but the caller's step could not keep its result:
    // no plaintext, the session unchanged, and no decryption failure.
    bool takeFailed = false;
};

class RatchetDecryption {
public:
    // The caller's step for the plaintext (the inbound road stores its row),
    // run inside the session's turn: it must not wait for a send to the same
    // peer. False when it could not keep its result.
    using Take = std::function<QCoro::Task<bool>(QByteArray plaintext)>;

    RatchetDecryption(
        const PeerContext& context, PeerKeys& keys, PeerSessions& sessions, SessionQueue& queue, SessionRepair& repair);

    QCoro::Task<Decrypted> decrypt(QString from, QString ciphertext, Take take = {});

private:
    QCoro::Task<Decrypted> decryptLocked(
        QString from, QString envelope, std::optional<QString> sdev, QString lockKey, Take take);
    QCoro::Task<std::optional<QByteArray>> answerPrekey(
        QString from, QString envelope, std::optional<QString> sdev, QString lockKey, Take take, Decrypted& out);
    QCoro::Task<std::optional<QByteArray>> decryptMessage(
        QString from, QString envelope, std::optional<QString> sdev, QString lockKey, Take take, Decrypted& out);
    QCoro::Task<> classifyFailure(QString from, QString envelope, QString error);
    void refuseIdentity(const QString& from);

    const PeerContext& m_context;
    PeerKeys& m_keys;
    PeerSessions& m_sessions;
    SessionQueue& m_queue;
    SessionRepair& m_repair;
    LifeToken m_life;
};

} // namespace velkani
