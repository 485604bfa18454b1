/*
 * Carries text, byte and handshake frames, each sealed, over one TCP socket. Outgoing payloads
 * line up behind m_sendTail; each is sealed under the next sequence number and flushed before its
 * successor starts. Incoming bytes collect in m_received, where drain cuts out whole frames, opens
 * them and has deliver hand them to the listener or settle the handshake. A local close, a socket
 * error, a disconnect and a bad frame all end in closeWith, which wakes the waiters and gives up
 * the socket.
 */
#include "app/sync/sync_lan_transport.h"

#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/sync/sealed_transport.h"
#include "app/sync/sync_failure.h"
#include "app/sync/sync_limits.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cstring>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr char kLanTextKind = 0;
constexpr char kLanBytesKind = 1;
constexpr char kLanHandshakeKind = 2;
constexpr qsizetype kLanLengthSize = 4;

std::exception_ptr lanFailure(const QString& reason)
{
    return std::make_exception_ptr(SyncFailure(reason));
}

// The socket may be in the middle of emitting a signal, so it goes later.
// A graceful end first hands the system what is still queued: the socket
// aborts whatever it holds when it is deleted.
void releaseSocket(std::unique_ptr<QTcpSocket>& socket, bool graceful)
{
    if (!socket)
        return;
    // Cuts the signal connections first: their handlers use the transport, which may be gone
    // before the deferred delete runs, and ending the socket below would otherwise call back into
    // it.
    socket->disconnect();
    if (graceful) {
        socket->flush();
        socket->disconnectFromHost();
    } else {
        socket->abort();
    }
    socket.release()->deleteLater();
}

} // namespace

// One end must pass true and the other false. With equal values both would send under the same
// key, and neither could open the other's frames.
SyncKeys lanSyncKeys(std::span<const std::uint8_t, 32> syncKey, const QByteArray& keyMaterial, bool listener)
{
    return SyncKeys::derive(syncKey, keyMaterial, u"velkani-lan-sync-v1"_s, listener);
}

LanSyncTransport::LanSyncTransport(std::unique_ptr<QTcpSocket> socket, SyncKeys keys)
    : m_socket(std::move(socket)), m_keys(std::move(keys))
{
    // The tail starts out complete, so that the first send has nothing to wait for.
    m_sendTail.complete(Settled {});
    QTcpSocket* raw = m_socket.get();
    QObject::connect(raw, &QTcpSocket::readyRead, raw, [this] { onReadable(); });
    QObject::connect(raw, &QTcpSocket::errorOccurred, raw, [this](auto error) { onSocketError(error); });
    QObject::connect(raw, &QTcpSocket::disconnected, raw, [this] {
        // Reads what is left before ending. If that read already closed the transport with a
        // failure, the closeWith after it does nothing and the failure stands.
        onReadable();
        closeWith(nullptr);
    });
    // The signal comes for each portion written, so only an empty write buffer counts as flushed.
    QObject::connect(raw, &QTcpSocket::bytesWritten, raw, [this] {
        if (m_socket && m_socket->bytesToWrite() == 0)
            m_written.complete(Settled {});
    });
    // Bytes that came before this transport existed raised no signal here.
    if (raw->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            raw, [this] { onReadable(); }, Qt::QueuedConnection);
}

LanSyncTransport::~LanSyncTransport()
{
    releaseSocket(m_socket, false);
}

QCoro::Task<> LanSyncTransport::sendText(QString text)
{
    auto sending = send(kLanTextKind, text.toUtf8());
    co_await std::move(sending);
}

QCoro::Task<> LanSyncTransport::sendBytes(QByteArray bytes)
{
    auto sending = send(kLanBytesKind, std::move(bytes));
    co_await std::move(sending);
}

QCoro::Task<qint64> LanSyncTransport::buffered()
{
    const qint64 queued = m_queued;
    co_return queued;
}

QCoro::Task<> LanSyncTransport::handshake()
{
    const OneShot<Settled> waiter = m_handshake;
    try {
        // The payload byte carries no meaning to the receiver, which looks only at the kind. What
        // proves the other side is that its frame opens under the shared keys.
        auto sending = send(kLanHandshakeKind, QByteArray(1, '\x01'));
        co_await std::move(sending);
    } catch (const SyncFailure&) {
        // The other side's handshake can end the connection while ours is
        // still flushing; the waiter then holds why, "closed" only when the
        // other side just left.
        if (!m_closed)
            throw;
    }
    auto waiting = waiter.wait(sync_limits::kLanHandshakeLimit);
    const std::optional<Settled> done = co_await waiting;
    if (!done)
        throw SyncTimeout();
}

QCoro::Task<> LanSyncTransport::send(char kind, QByteArray payload)
{
    // The other side refuses such a frame as bad, so it never leaves.
    if (payload.size() > sync_limits::kLanPayloadMax)
        throw SyncFailure(u"a frame too large to send"_s);
    const qint64 size = payload.size();
    m_queued += size;
    // Each send takes the current tail to wait on and leaves its own in its place. No suspension
    // comes before this, so the order of calls is the order of frames. An oversized payload was
    // refused earlier and leaves the chain untouched.
    const OneShot<Settled> previous = m_sendTail;
    OneShot<Settled> mine;
    m_sendTail = mine;
    std::exception_ptr error;
    try {
        // Throws when the send before failed, so one failure passes down to the sends queued
        // behind it.
        auto waiting = previous.wait();
        co_await waiting;
        if (m_closed)
            throw SyncFailure(u"closed"_s);
        QByteArray plaintext;
        plaintext.reserve(payload.size() + 1);
        plaintext.append(kind);
        plaintext.append(payload);
        // The number is taken only after the wait, so numbers follow the order of writing. A
        // number must not be used twice under one key, as AES-GCM breaks down when a nonce
        // repeats.
        const auto nonce = SealedTransport::nonceOf(m_sendSequence++);
        const QByteArray sealed = aes256GcmSeal(m_keys.send.bytes(), nonce, bytesOf(plaintext));
        QByteArray frame(kLanLengthSize, '\0');
        // The length leaves out its own 4 bytes. A 5-byte payload gives 6 bytes with its kind, 22
        // with the tag and 34 with the nonce, so 38 bytes go to the socket.
        qToBigEndian<quint32>(quint32(nonce.size() + sealed.size()), frame.data());
        frame.append(toByteArray(nonce));
        frame.append(sealed);
        m_socket->write(frame);
        auto flushing = flushed();
        co_await std::move(flushing);
    } catch (...) {
        error = std::current_exception();
    }
    // Taken off on success and failure alike, or buffered would go on counting a frame that will
    // not leave.
    m_queued -= size;
    if (error) {
        mine.fail(error);
        std::rethrow_exception(error);
    }
    mine.complete(Settled {});
}

QCoro::Task<> LanSyncTransport::flushed()
{
    while (!m_closed && m_socket->bytesToWrite() > 0) {
        // A settled one-shot would return from its wait at once, so a fresh one is needed for the
        // next write.
        if (m_written.settled())
            m_written = OneShot<Settled>();
        const OneShot<Settled> written = m_written;
        auto waiting = written.wait();
        co_await waiting;
    }
    if (m_closed)
        throw SyncFailure(u"closed"_s);
}

QCoro::Task<> LanSyncTransport::close()
{
    // Only sends made before this point are waited for. Their errors are dropped, since the
    // connection ends either way.
    const OneShot<Settled> pending = m_sendTail;
    try {
        auto draining = pending.wait();
        co_await draining;
    } catch (...) {
    }
    if (m_socket)
        m_socket->flush();
    closeWith(nullptr);
}

void LanSyncTransport::onReadable()
{
    if (m_closed || !m_socket)
        return;
    m_received.append(m_socket->readAll());
    drain();
}

void LanSyncTransport::onSocketError(QAbstractSocket::SocketError error)
{
    onReadable();
    // The other side closing its end is the end of the stream, not a fault.
    if (error == QAbstractSocket::RemoteHostClosedError)
        closeWith(nullptr);
    else
        closeWith(lanFailure(u"the connection broke"_s), false);
}

void LanSyncTransport::drain()
{
    qsizetype from = 0;
    while (!m_closed) {
        const qsizetype available = m_received.size() - from;
        if (available < kLanLengthSize)
            break;
        // Checked as soon as the 4 bytes are there, before waiting for the body. The minimum of 29
        // also guarantees that the nonce comparison and the kind byte read below stay within the
        // frame.
        const quint32 length = qFromBigEndian<quint32>(m_received.constData() + from);
        if (length < sync_limits::kLanFrameMin || length > sync_limits::kLanFrameMax) {
            closeWith(lanFailure(u"a bad frame"_s));
            return;
        }
        if (available < kLanLengthSize + qsizetype(length))
            break;
        const ByteView frame = bytesOf(m_received).subspan(from + kLanLengthSize, length);
        from += kLanLengthSize + length;
        const auto expected = SealedTransport::nonceOf(m_receiveSequence);
        // Compared before opening, so a repeated or skipped frame is told apart from one sealed
        // with another key.
        if (std::memcmp(frame.data(), expected.data(), expected.size()) != 0) {
            closeWith(lanFailure(u"a frame out of order"_s));
            return;
        }
        const std::optional<QByteArray> plaintext
            = aes256GcmOpen(m_keys.receive.bytes(), expected, frame.subspan(expected.size()));
        if (!plaintext) {
            closeWith(lanFailure(u"the other device is not this identity, or the code was wrong"_s));
            return;
        }
        ++m_receiveSequence;
        if (!deliver(plaintext->at(0), plaintext->sliced(1)))
            return;
    }
    // Drops the consumed frames in one go and keeps a partial one for the next read. After a close
    // the buffer is already empty and the offset no longer fits it.
    if (!m_closed)
        m_received.remove(0, from);
}

bool LanSyncTransport::deliver(char kind, const QByteArray& payload)
{
    switch (kind) {
    case kLanTextKind: {
        // Only a faulty device of the same identity sends broken text; the
        // connection ends rather than guess what it meant.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(payload);
        if (decoder.hasError()) {
            closeWith(lanFailure(u"a bad frame"_s));
            return false;
        }
        m_frames.add(text);
        break;
    }
    case kLanBytesKind:
        m_frames.add(payload);
        break;
    case kLanHandshakeKind:
        m_handshake.complete(Settled {});
        break;
    default:
        // Kinds this version does not know still use up their sequence.
        break;
    }
    return !m_closed;
}

void LanSyncTransport::closeWith(std::exception_ptr failure, bool graceful)
{
    if (m_closed)
        return;
    // Set before anything is woken, so that a nested call returns at once and the first reason is
    // the one kept.
    m_closed = true;
    m_handshake.fail(failure ? failure : lanFailure(u"closed"_s));
    m_written.fail(lanFailure(u"closed"_s));
    if (failure)
        m_frames.fail(failure);
    else
        m_frames.end();
    m_received.clear();
    releaseSocket(m_socket, graceful);
}

} // namespace velkani
