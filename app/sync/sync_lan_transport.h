#pragma once

// A sync transport over one TCP connection on the local network. Every unit
// on the stream, the handshake included, is a frame: a 4-byte big-endian
// length L (29 to 4 MiB), then a 12-byte nonce (4 zero bytes and the frame's
// sequence number, 64-bit big-endian), then the AES-256-GCM ciphertext and
// tag of a kind byte (0 text, 1 bytes, 2 handshake) and the payload. Each
// direction has its own key and its own sequence from 0, so only a device of
// the same identity holding the same code can open what is sent, and nothing
// can be dropped, replayed or reordered without ending the connection.

#include "app/sync/sync_keys.h"
#include "app/sync/sync_transport.h"
#include "app/util/one_shot.h"

#include <QTcpSocket>

#include <array>
#include <memory>

namespace velkani {

// The keys of one local connection: the sync key with the code's key
// material as salt; the listener sends with the "listener->scanner" key.
SyncKeys lanSyncKeys(std::span<const std::uint8_t, 32> syncKey, const QByteArray& keyMaterial, bool listener);

class LanSyncTransport final : public SyncTransport {
public:
    // Takes a connected socket and starts reading it at once; frames that
    // arrive before anyone listens are held.
    LanSyncTransport(std::unique_ptr<QTcpSocket> socket, SyncKeys keys);
    ~LanSyncTransport() override;

    FrameStream& frames() override { return m_frames; }
    // Frames leave one at a time in call order, each flushed before the
    // next is sealed. A payload above one frame fails at once with
    // SyncFailure "a frame too large to send"; a send after the end fails
    // with "closed".
    QCoro::Task<> sendText(QString text) override;
    QCoro::Task<> sendBytes(QByteArray bytes) override;
    // Payload bytes handed to a send and not yet flushed.
    QCoro::Task<qint64> buffered() override;
    // Lets queued frames go out, then ends the connection.
    QCoro::Task<> close() override;

    // Sends this side's handshake frame and waits, at most 15 s, for the
    // other side's: SyncTimeout on silence, the identity reason when it does
    // not open, "closed" when the connection ends first.
    QCoro::Task<> handshake();

private:
    QCoro::Task<> send(char kind, QByteArray payload);
    QCoro::Task<> flushed();
    void onReadable();
    void onSocketError(QAbstractSocket::SocketError error);
    void drain();
    bool deliver(char kind, const QByteArray& payload);
    // Ends the connection. Unless it broke, what this side queued (its
    // handshake, when the other's did not open) still leaves, so that a
    // device of another identity learns why from it.
    void closeWith(std::exception_ptr failure, bool graceful = true);

    std::unique_ptr<QTcpSocket> m_socket;
    SyncKeys m_keys;
    FrameStream m_frames;
    OneShot<Settled> m_handshake;
    OneShot<Settled> m_sendTail;
    // Completed each time the socket has written everything it was given.
    OneShot<Settled> m_written;
    QByteArray m_received;
    quint64 m_sendSequence = 0;
    quint64 m_receiveSequence = 0;
    qint64 m_queued = 0;
    bool m_closed = false;
};

} // namespace velkani
