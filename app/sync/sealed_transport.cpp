/*
 * Wraps another transport so that its frames travel sealed with AES-256-GCM. Sends queue up on
 * m_sendTail and leave one by one; received frames go from the inner transport's listener through
 * open() to m_output. Each direction has its own key and counter, and the counter is the nonce at
 * the front of the frame, so a lost, repeated or swapped frame ends the stream. Once end() has
 * run, no further frame is sealed or handed on.
 */
#include "app/sync/sealed_transport.h"

#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/sync/sync_failure.h"
#include "app/sync/sync_limits.h"
#include "app/util/quietly.h"

#include <QtEndian>

#include <cstring>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The kind is the first byte of the plaintext, so it is sealed together with the payload, and
// texts can travel as binary frames too.
constexpr char kTextKind = 0;
constexpr char kBinaryKind = 1;

} // namespace

std::array<std::uint8_t, 12> SealedTransport::nonceOf(quint64 counter)
{
    std::array<std::uint8_t, 12> nonce {};
    // The first four bytes stay zero and the counter fills the other eight: 258 gives ten zero
    // bytes, then 1 and 2.
    qToBigEndian<quint64>(counter, nonce.data() + 4);
    return nonce;
}

SealedTransport::SealedTransport(std::shared_ptr<SyncTransport> inner, SyncKeys keys)
    : m_inner(std::move(inner)), m_keys(std::move(keys))
{
    m_sendTail.complete(Settled {});
    m_inner->frames().listen(FrameListener { [this](SyncFrame frame) { open(frame); },
        [this](std::exception_ptr error) {
            // A SyncFailure passes unchanged and any other error is replaced by one, so readers of
            // the output meet only that type.
            try {
                std::rethrow_exception(error);
            } catch (const SyncFailure&) {
                end(error);
            } catch (...) {
                end(std::make_exception_ptr(SyncFailure(u"the connection broke"_s)));
            }
        },
        [this] { end(nullptr); } });
}

SealedTransport::~SealedTransport()
{
    // The listener's callbacks use `this`, so they must be gone before the object is.
    m_inner->frames().cancel();
}

QCoro::Task<> SealedTransport::sendText(QString text)
{
    auto sending = send(kTextKind, text.toUtf8());
    co_await std::move(sending);
}

QCoro::Task<> SealedTransport::sendBytes(QByteArray bytes)
{
    auto sending = send(kBinaryKind, std::move(bytes));
    co_await std::move(sending);
}

QCoro::Task<> SealedTransport::send(char kind, QByteArray payload)
{
    const OneShot<Settled> previous = m_sendTail;
    OneShot<Settled> mine;
    m_sendTail = mine;
    std::exception_ptr error;
    try {
        // Throws when the earlier send failed, so one failure also fails the sends queued behind
        // it.
        auto waiting = previous.wait();
        co_await waiting;
        // Tested after the wait, since the stream may have ended while this send was queued.
        if (m_ended)
            throw SyncFailure(u"closed"_s);
        QByteArray plaintext;
        plaintext.reserve(payload.size() + 1);
        plaintext.append(kind);
        plaintext.append(payload);
        // Taken only when this send's turn has come, so the numbers leave in order. It moves on
        // even if the inner send then fails, because GCM must never use a nonce twice with one
        // key.
        const auto nonce = nonceOf(m_sendCounter++);
        QByteArray frame = toByteArray(nonce);
        frame.append(aes256GcmSeal(m_keys.send.bytes(), nonce, bytesOf(plaintext)));
        auto sending = m_inner->sendBytes(std::move(frame));
        co_await std::move(sending);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // The next send waits on `mine`, so it has to be settled on failure too.
        mine.fail(error);
        std::rethrow_exception(error);
    }
    mine.complete(Settled {});
}

QCoro::Task<qint64> SealedTransport::buffered()
{
    auto polling = m_inner->buffered();
    const qint64 queued = co_await std::move(polling);
    co_return queued;
}

QCoro::Task<> SealedTransport::close()
{
    const OneShot<Settled> pending = m_sendTail;
    // Queued sends finish before end() runs, which would make them fail as closed. An error is
    // ignored here because the send's own caller gets it.
    try {
        auto draining = pending.wait();
        co_await draining;
    } catch (...) {
    }
    end(nullptr);
    m_inner->frames().cancel();
    auto closing = quietly(m_inner->close());
    co_await std::move(closing);
}

void SealedTransport::open(const SyncFrame& frame)
{
    if (m_ended)
        return;
    const auto* sealed = std::get_if<QByteArray>(&frame);
    if (!sealed || sealed->size() < sync_limits::kSealedOverhead) {
        end(std::make_exception_ptr(SyncFailure(u"a bad frame"_s)));
        return;
    }
    // With 7 expected, a frame numbered 6 or 8 is refused before any decryption.
    const auto expected = nonceOf(m_receiveCounter);
    if (std::memcmp(sealed->constData(), expected.data(), expected.size()) != 0) {
        end(std::make_exception_ptr(SyncFailure(u"a frame out of order"_s)));
        return;
    }
    const ByteView body = bytesOf(*sealed).subspan(expected.size());
    const std::optional<QByteArray> plaintext = aes256GcmOpen(m_keys.receive.bytes(), expected, body);
    if (!plaintext) {
        end(std::make_exception_ptr(SyncFailure(u"the other device is not this identity, or the code was wrong"_s)));
        return;
    }
    ++m_receiveCounter;
    const QByteArray payload = plaintext->sliced(1);
    if (plaintext->at(0) == kTextKind)
        m_output.add(QString::fromUtf8(payload));
    else
        m_output.add(payload);
}

void SealedTransport::end(std::exception_ptr failure)
{
    if (m_ended)
        return;
    // Set before the output is told, so whatever runs in response finds the transport ended. Only
    // the first call counts: a later plain end does not replace a failure.
    m_ended = true;
    if (failure)
        m_output.fail(failure);
    else
        m_output.end();
}

} // namespace velkani
