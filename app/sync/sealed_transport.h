#pragma once

// A sync transport sealed end to end over another one: every frame goes as
// one binary frame of AES-256-GCM under this direction's key, with the
// frame's counter as its nonce, so nothing can be read, altered, replayed,
// dropped or reordered on the way without ending the transport.
//
// A sealed frame is the 12-byte nonce (4 zero bytes, then the counter as a
// 64-bit big-endian integer), the ciphertext of a kind byte (0 text, 1
// binary) followed by the payload, and the 16-byte tag.

#include "app/sync/sync_keys.h"
#include "app/sync/sync_transport.h"
#include "app/util/one_shot.h"

#include <array>
#include <memory>

namespace velkani {

class SealedTransport final : public SyncTransport {
public:
    // Listens to `inner` at once; opened frames wait until someone listens.
    SealedTransport(std::shared_ptr<SyncTransport> inner, SyncKeys keys);
    ~SealedTransport() override;

    FrameStream& frames() override { return m_output; }
    // Sent one at a time in call order; after a failed send every later one
    // fails the same way, and after the end with SyncFailure "closed".
    QCoro::Task<> sendText(QString text) override;
    QCoro::Task<> sendBytes(QByteArray bytes) override;
    QCoro::Task<qint64> buffered() override;
    // Sends what is pending first, then ends the output and closes the inner
    // transport.
    QCoro::Task<> close() override;

    // The nonce of a sealed sync frame, on the peer link and the local
    // network alike: four zero bytes, then the frame's number big-endian.
    static std::array<std::uint8_t, 12> nonceOf(quint64 counter);

private:
    QCoro::Task<> send(char kind, QByteArray payload);
    void open(const SyncFrame& frame);
    void end(std::exception_ptr failure);

    std::shared_ptr<SyncTransport> m_inner;
    SyncKeys m_keys;
    FrameStream m_output;
    OneShot<Settled> m_sendTail;
    quint64 m_sendCounter = 0;
    quint64 m_receiveCounter = 0;
    bool m_ended = false;
};

} // namespace velkani
