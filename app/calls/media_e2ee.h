#pragma once

// End-to-end encryption of one call's or one group leg's media: the media
// key, the frame cryptors attached to the connection's senders and
// receivers, and the fall-back when a cryptor keeps failing. The owning
// engine constructs it, starts it, syncs it whenever senders or receivers
// may have been added, sets the failure callback, and in the end turns it
// off or disposes it. Main thread only.

#include "app/calls/frame_cryptor_backend.h"
#include "app/calls/media/peer_connection.h"
#include "app/crypto/session/serial_lock.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QSet>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velkani {

enum class MediaE2eeState { ok, failed, other };

MediaE2eeState mediaE2eeStateOf(FrameCryptorState state);

class MediaE2ee {
public:
    static constexpr std::size_t kKeySize = 32;
    // How long a cryptor may report failure before encryption falls back.
    static constexpr std::chrono::milliseconds kFailureGrace { 3000 };

    MediaE2ee(QByteArray key, FrameCryptorFactory& factory);
    MediaE2ee(const MediaE2ee&) = delete;
    MediaE2ee& operator=(const MediaE2ee&) = delete;

    // A fresh key from the secure random source.
    static QByteArray newKey();
    // The wire form under "mk": standard base64 with padding.
    static QString encodeKey(const QByteArray& key);
    // The key of a received "mk", or none for anything but a text decoding
    // as base64 to exactly 32 bytes.
    static std::optional<QByteArray> decodeKey(const Json& value);

    const QByteArray& key() const { return m_key; }
    bool started() const { return m_started; }
    bool off() const { return m_off; }
    bool failed() const { return m_failed; }
    const FrameCryptorBackend& backend() const { return m_backend; }

    // Creates the key provider once; a second call does nothing.
    QCoro::Task<> start();
    // Attaches a cryptor to every sender and receiver that has none yet and
    // answers how many it attached. Syncs run one after the other, in the
    // order they were asked for; a failed one never blocks the next.
    QCoro::Task<int> sync(PeerConnectionPtr connection);
    // Disables every cryptor for good; frames then pass without this layer.
    QCoro::Task<> turnOff();
    // Releases every cryptor and the key provider.
    QCoro::Task<> dispose();

    // Set by the owner: called once with "encrypt" or "decrypt" when a
    // cryptor stayed failed for the grace period.
    std::function<void(const QString&)> onFailure;

private:
    QCoro::Task<int> runSync(PeerConnectionPtr connection);
    void handleState(const QString& attachedId, MediaE2eeState state);
    void failureGraceOver(const QString& attachedId);
    void cancelFailureTimers() { m_failureTimers.clear(); }

    QByteArray m_key;
    FrameCryptorBackend m_backend;
    bool m_started = false;
    bool m_off = false;
    bool m_failed = false;
    QSet<QString> m_attachedIds;
    std::map<QString, std::unique_ptr<ScheduledCall>> m_failureTimers;
    SerialLock m_syncChain;
    // Expires with the controller; coroutines check it after each wait.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
