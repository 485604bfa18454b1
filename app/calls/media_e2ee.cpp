/*
 * Attaches frame cryptors to a connection's senders and receivers and turns their state reports
 * into at most one failure call. start hands the key to the backend, and until it has finished
 * sync attaches nothing. Reports reach handleState, which runs one grace timer per cryptor;
 * failureGraceOver then tells the owner. Each coroutine that touches members after a wait first
 * checks a weak copy of m_life, since the object may have been destroyed meanwhile.
 */
#include "app/calls/media_e2ee.h"

#include "app/calls/media_e2ee_error.h"
#include "app/crypto/primitives/random.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace velkani {

MediaE2eeState mediaE2eeStateOf(FrameCryptorState state)
{
    switch (state) {
    case FrameCryptorState::ok:
        return MediaE2eeState::ok;
    // A missing key counts as a failure like the others, so it too gets the grace period before
    // the owner hears of it.
    case FrameCryptorState::encryptionFailed:
    case FrameCryptorState::decryptionFailed:
    case FrameCryptorState::missingKey:
    case FrameCryptorState::internalError:
        return MediaE2eeState::failed;
    case FrameCryptorState::created:
    case FrameCryptorState::keyRatcheted:
        return MediaE2eeState::other;
    }
    return MediaE2eeState::other;
}

MediaE2ee::MediaE2ee(QByteArray key, FrameCryptorFactory& factory) : m_key(std::move(key)), m_backend(factory)
{
}

QByteArray MediaE2ee::newKey()
{
    return randomBytes(kKeySize);
}

QString MediaE2ee::encodeKey(const QByteArray& key)
{
    return QString::fromLatin1(key.toBase64());
}

std::optional<QByteArray> MediaE2ee::decodeKey(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const auto text = QByteArray::fromStdString(value.get<std::string>());
    // Without the abort option Qt skips characters outside the alphabet, and damaged text could
    // still yield a key. A valid key of 32 bytes arrives as 44 characters.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != static_cast<qsizetype>(kKeySize))
        return std::nullopt;
    // A copy of its own, not a view of the received text.
    return QByteArray(decoded.decoded.constData(), decoded.decoded.size());
}

QCoro::Task<> MediaE2ee::start()
{
    if (m_started)
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    auto starting = m_backend.start(m_key);
    co_await std::move(starting);
    if (life.expired())
        throw MediaE2eeGone();
    // Set only after the wait, so a start that threw can be tried again.
    m_started = true;
}

QCoro::Task<int> MediaE2ee::sync(PeerConnectionPtr connection)
{
    const std::weak_ptr<const bool> life = m_life;
    auto turn = m_syncChain.acquire();
    // The guard is held until this coroutine ends, by return or by exception, which lets the next
    // sync begin.
    const auto guard = co_await std::move(turn);
    if (life.expired())
        throw MediaE2eeGone();
    auto running = runSync(std::move(connection));
    const int attached = co_await std::move(running);
    co_return attached;
}

QCoro::Task<int> MediaE2ee::runSync(PeerConnectionPtr connection)
{
    if (!m_started || m_off)
        co_return 0;
    const std::weak_ptr<const bool> life = m_life;
    int attached = 0;
    for (const SenderPtr& sender : connection->senders()) {
        // The prefix keeps a sender and a receiver with the same id apart ("s:1" and "r:1"), and
        // failureGraceOver reads the direction from it.
        const QString id = u"s:"_s + sender->id();
        if (m_attachedIds.contains(id))
            continue;
        auto attaching = m_backend.attachSender(
            sender, [this, id](FrameCryptorState state) { handleState(id, mediaE2eeStateOf(state)); });
        co_await std::move(attaching);
        if (life.expired())
            throw MediaE2eeGone();
        // Recorded only after the attach succeeded, so one that threw is tried again by the next
        // sync.
        m_attachedIds.insert(id);
        ++attached;
    }
    for (const ReceiverPtr& receiver : connection->receivers()) {
        const QString id = u"r:"_s + receiver->id();
        if (m_attachedIds.contains(id))
            continue;
        auto attaching = m_backend.attachReceiver(
            receiver, [this, id](FrameCryptorState state) { handleState(id, mediaE2eeStateOf(state)); });
        co_await std::move(attaching);
        if (life.expired())
            throw MediaE2eeGone();
        m_attachedIds.insert(id);
        ++attached;
    }
    co_return attached;
}

void MediaE2ee::handleState(const QString& attachedId, MediaE2eeState state)
{
    // The state other neither starts nor stops a timer.
    if (m_off || m_failed || state == MediaE2eeState::other)
        return;
    if (state == MediaE2eeState::ok) {
        m_failureTimers.erase(attachedId);
        return;
    }
    // Repeated failures do not extend the grace: reports at 0 ms and 2000 ms still end at 3000 ms.
    // An ok in between erases the timer, and the next failure starts a full one.
    if (m_failureTimers.count(attachedId))
        return;
    m_failureTimers[attachedId]
        = Clock::instance().schedule(kFailureGrace, [this, attachedId] { failureGraceOver(attachedId); });
}

void MediaE2ee::failureGraceOver(const QString& attachedId)
{
    // The handle belongs to the call running now: it is dropped once this
    // call has returned.
    if (auto spent = m_failureTimers.extract(attachedId)) {
        // attachedId refers into the scheduled lambda's own capture and is read again below, so
        // the handle must outlive this function.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle = spent.mapped().release()] { delete handle; }, Qt::QueuedConnection);
    }
    if (m_off || m_failed)
        return;
    // Set before the callback, so that the timers of other cryptors still pending end at the check
    // above.
    m_failed = true;
    if (onFailure)
        onFailure(attachedId.startsWith(u"s:"_s) ? u"encrypt"_s : u"decrypt"_s);
}

QCoro::Task<> MediaE2ee::turnOff()
{
    if (m_off)
        co_return;
    // Set before the wait, so state reports and syncs that begin during it already do nothing.
    m_off = true;
    cancelFailureTimers();
    auto disabling = m_backend.setEnabled(false);
    co_await std::move(disabling);
}

QCoro::Task<> MediaE2ee::dispose()
{
    m_off = true;
    cancelFailureTimers();
    auto disposing = m_backend.dispose();
    co_await std::move(disposing);
}

} // namespace velkani
