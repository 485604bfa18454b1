#pragma once

// The ratchet sessions with peers and the two encryptions every sender uses:
// for a peer's account session and for one device of a peer. A session is
// named by the account id, or by account id, "|" and device id; the name
// keys the session queue, the cache and the sessions-table row ("#prev"
// appended for the one archived session). A step is used only once stored:
// each encryption runs on a copy, stores it and only then takes it, so with
// no message store open, or a failed write, the answer is none and the
// session is as it was. Main thread only.

#include "app/crypto/session/ratchet_session.h"
#include "app/state/common/life_token.h"
#include "app/state/sessions/peer_context.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <vector>

namespace velkani {

class MessageStore;
class PeerDevices;
class PeerKeys;
class SessionQueue;

class PeerSessions {
public:
    PeerSessions(const PeerContext& context, PeerKeys& keys, PeerDevices& devices, SessionQueue& queue,
        std::function<MessageStore*()> store);

    // The franking stamp for a recipient; unset leaves the payload as it is.
    std::function<QCoro::Task<QByteArray>(QByteArray payload, QString recipient)> stamp;
    // Forgets the keys the stamp derived from the identity; called by forget().
    std::function<void()> forgetStampKeys;

    static QString deviceSessionName(const QString& account, const QString& device);

    // The envelope text, or none when nothing was encrypted; a ratchet error
    // fails the task.
    QCoro::Task<std::optional<QString>> ratchetEncrypt(QString account, QByteArray payload);
    QCoro::Task<std::optional<QString>> ratchetEncryptToDevice(
        QString account, QString device, PublicKey32 identityKey, PublicKey32 signedPrekey, QByteArray payload);

    // The cached or stored session, or none.
    QCoro::Task<std::shared_ptr<RatchetSession>> session(QString name);
    // Stores the session's state; false without an open store or on a failed write.
    QCoro::Task<bool> persistSession(QString name, const RatchetSession& session);
    QCoro::Task<> archiveSession(QString name, std::shared_ptr<RatchetSession> session);
    // Makes a stored session the current one in memory.
    void keep(const QString& name, RatchetSession session);
    // Drops the current session from memory and its row.
    QCoro::Task<> drop(QString name);
    // The archived session, from memory or its "#prev" row; none when
    // absent or unreadable.
    QCoro::Task<std::shared_ptr<RatchetSession>> previous(QString name);
    // Stores the archived session's new state; false as persistSession.
    QCoro::Task<bool> keepPrevious(QString name, RatchetSession session);
    // Drops the archived session from memory and its row, when there is one.
    QCoro::Task<> dropPrevious(QString name);
    // Drops it from memory and deletes its row unread, also one that cannot be opened.
    QCoro::Task<> forgetPrevious(QString name);
    // The sessions of this run whose name is the account or begins with it and "|".
    std::vector<std::shared_ptr<const RatchetSession>> loadedOf(const QString& account) const;

    std::optional<qint64> startedAt(const QString& name) const;
    void markStarted(const QString& name);
    // Session teardown and identity deletion: the sessions in memory and
    // the stamp's identity-derived keys.
    void forget();

private:
    QCoro::Task<std::optional<QString>> encryptLocked(QString account, QByteArray payload);
    QCoro::Task<std::optional<QString>> encryptToDeviceLocked(
        QString account, QString device, PublicKey32 identityKey, PublicKey32 signedPrekey, QByteArray payload);
    // Advances a copy of `session`, stores it and caches it; none when the
    // store cannot take it.
    QCoro::Task<std::optional<QString>> encryptAndKeep(
        QString name, RatchetSession working, QByteArray stamped, std::optional<QString> sdev);
    QCoro::Task<QByteArray> stamped(QByteArray payload, QString recipient);
    bool storeOpen() const;
    QCoro::Task<std::shared_ptr<RatchetSession>> loadRow(QString row);
    // Deletes the row; a failed delete is logged only.
    QCoro::Task<> deleteRow(QString row);

    const PeerContext& m_context;
    PeerKeys& m_keys;
    PeerDevices& m_devices;
    SessionQueue& m_queue;
    std::function<MessageStore*()> m_store;
    std::map<QString, std::shared_ptr<RatchetSession>> m_cache;
    std::map<QString, std::shared_ptr<RatchetSession>> m_archived;
    std::map<QString, qint64> m_startedAt;
    // The layer may go (a wipe) while a session waits on the relay or the
    // store: nothing of it is touched then.
    LifeToken m_life;
};

} // namespace velkani
