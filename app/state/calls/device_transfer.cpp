/*
 * Runs the session side of an archive transfer on top of a transfer engine. Signals of the engine
 * leave through one sender that adds the session id, and received maps are passed to device sync,
 * kept as an invite, applied to the current session or dropped. The engine's signal callback reads
 * the peer and the id at the moment it fires, so both are set before a new engine starts work. A
 * sender holds its archive until the accept arrives and then streams it; a receiver writes to a
 * file named after the session id.
 */
#include "app/state/calls/device_transfer.h"

#include "app/crypto/primitives/random.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/state/calls/device_transfer_log.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr std::string_view kSidAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

} // namespace

void DeviceTransfer::Later::operator()(TransferEngine* engine) const
{
    // A coroutine of the engine may still be on its way out of a wait; the
    // state hears no more of it.
    QObject::disconnect(engine, nullptr, nullptr, nullptr);
    engine->dispose();
    // The engine is destroyed later by the event loop, so a QPointer to it can stay non-null for a
    // while after it was replaced. Code that needs the current engine has to compare with m_engine
    // as well.
    engine->deleteLater();
}

DeviceTransfer::DeviceTransfer(DeviceTransferHooks hooks) : m_hooks(std::move(hooks))
{
}

DeviceTransfer::~DeviceTransfer() = default;

QString DeviceTransfer::_newSid()
{
    QString sid;
    for (int i = 0; i < kSidLength; ++i)
        sid.append(QChar::fromLatin1(kSidAlphabet[randomBelow(kSidAlphabet.size())]));
    return sid;
}

bool DeviceTransfer::saneSid(const QString& sid)
{
    if (sid.size() != kSidLength)
        return false;
    // The range check comes before the narrowing to char: U+0141 would otherwise be cut to 0x41
    // and pass as "A".
    return std::all_of(sid.begin(), sid.end(),
        [](QChar c) { return c.unicode() < 128 && kSidAlphabet.find(char(c.unicode())) != std::string_view::npos; });
}

bool DeviceTransfer::busy() const
{
    if (!m_engine)
        return false;
    const TransferPhase phase = m_engine->phase();
    return phase != TransferPhase::idle && phase != TransferPhase::done && phase != TransferPhase::failed;
}

TransferEngine& DeviceTransfer::_newTransfer()
{
    // The old engine is disposed before the new one is built, so two engines of this object are
    // never held at once.
    m_engine.reset();
    TransferCallbacks callbacks;
    callbacks.iceServers = m_hooks.iceServers;
    callbacks.log = [](const QString& action, const Json& data) { transfer_log::backup(action, data); };
    callbacks.signal = [this](const Json& signal) { _sendXf(m_peer, signal); };
    m_engine.reset(new TransferEngine(std::move(callbacks), m_hooks.media));
    QObject::connect(m_engine.get(), &TransferEngine::changed, m_engine.get(), [this] { m_hooks.notify(); });
    return *m_engine;
}

void DeviceTransfer::_sendXf(QString device, Json map, std::optional<QString> sid, QString wake)
{
    // Read before the map is moved into the envelope below, since the failure log still needs it.
    const QString op = jsonread::textAt(map, "op").value_or(QString());
    map["sid"] = sid.value_or(m_sid).toStdString();
    const QByteArray bytes = QByteArray::fromStdString(Json { { "xf", std::move(map) } }.dump());
    auto sending = m_hooks.sendToDevice(std::move(device), bytes, std::move(wake));
    // The lambda captures nothing and takes the task and the op as parameters, so both live in the
    // coroutine's frame and outlast this function. The task starts at once and runs on after its
    // handle is dropped.
    auto logging = [](QCoro::Task<std::optional<QString>> task, QString op) -> QCoro::Task<> {
        const std::optional<QString> failure = co_await std::move(task);
        if (failure)
            transfer_log::backup(
                u"xf_signal_fail", Json { { "op", op }, { "err", failure->left(transfer_log::kFailureTextKept) } });
    };
    auto logged = logging(std::move(sending), op);
    Q_UNUSED(logged);
}

void DeviceTransfer::_handleTransfer(const Json& map, const std::optional<QString>& from)
{
    const QString op = jsonread::textAt(map, "op").value_or(QString());
    // Device sync reads its own controls.
    if (op == u"sync") {
        m_hooks.syncSignal(map, from);
        return;
    }
    const QString sid = jsonread::textAt(map, "sid").value_or(QString());
    // An empty session id matches nothing, so before the first session a map without an id is not
    // taken for one of ours.
    const bool mine = !m_sid.isEmpty() && sid == m_sid;
    transfer_log::backup(u"xf_in", Json { { "op", op }, { "mine", mine } });
    // An id of any other form never names a session or a file.
    if (!saneSid(sid))
        return;
    if (op == u"invite" || op == u"pull") {
        if (!from || from->isEmpty())
            return;
        // An invite skips the user's answer only while this device's pull is still open: the flag
        // is set, the engine receives and it is still waiting. Otherwise it becomes a pending
        // invite, as a pull from the other device does.
        const bool answersPull = op == u"invite" && m_awaitingInvite && m_engine && !m_engine->sending()
            && m_engine->phase() == TransferPhase::waiting;
        if (answersPull)
            answerPull(map, *from, sid);
        else
            takeInvite(map, *from, sid, op == u"invite" ? "send" : "pull");
        return;
    }
    // The rest belongs to the current session and comes only from its device.
    if (!mine || !m_engine || from != m_peer)
        return;
    if (op == u"accept") {
        if (m_engine->sending() && m_engine->phase() == TransferPhase::waiting) {
            auto sending = _xfBeginSend();
            Q_UNUSED(sending);
        }
        return;
    }
    if (op == u"reject") {
        m_engine->fail(kDeclined.toString());
        return;
    }
    // Only these ops reach the engine; an unknown one is dropped here.
    static const QStringList kEngineOps { u"offer"_s, u"answer"_s, u"ice"_s, u"cancel"_s };
    if (!kEngineOps.contains(op))
        return;
    auto applying = m_engine->onSignal(map);
    Q_UNUSED(applying);
}

TransferEngine& DeviceTransfer::sendSession(QString device, TransferPhase phase)
{
    m_peer = std::move(device);
    m_sid = _newSid();
    m_awaitingInvite = false;
    // The peer and the id above are already those of the new session when the engine is replaced,
    // so none of its signals can go out under the old ones.
    TransferEngine& engine = _newTransfer();
    engine.setSending(true);
    engine.setPhase(phase);
    return engine;
}

void DeviceTransfer::receiveSession(QString device, QString sid, qint64 bytes)
{
    m_peer = std::move(device);
    m_sid = std::move(sid);
    m_awaitingInvite = false;
    m_archive.clear();
    TransferEngine& engine = _newTransfer();
    engine.setSending(false);
    engine.setTotalBytes(std::max<qint64>(bytes, 0));
    engine.setPhase(TransferPhase::waiting);
}

void DeviceTransfer::adoptArchive(QString path)
{
    // The size is read before the path is moved away on the next line.
    m_engine->setTotalBytes(QFileInfo(path).size());
    m_archive = std::move(path);
    m_engine->setPhase(TransferPhase::waiting);
}

std::optional<QString> DeviceTransfer::prepareSend(QString device, QString path)
{
    const QFileInfo file(path);
    if (busy() || !file.isFile() || !file.isReadable())
        return std::nullopt;
    sendSession(std::move(device), TransferPhase::preparing);
    adoptArchive(std::move(path));
    return m_sid;
}

bool DeviceTransfer::prepareReceive(QString device, QString sid, qint64 bytes)
{
    if (busy() || !saneSid(sid))
        return false;
    receiveSession(std::move(device), std::move(sid), bytes);
    return true;
}

QCoro::Task<bool> DeviceTransfer::_xfBeginSend()
{
    if (!m_engine || !m_engine->sending() || m_archive.isEmpty())
        co_return false;
    // Taking the path out of the member makes this run its only owner: a second accept finds it
    // empty and returns false, and a cancel no longer deletes the file being streamed.
    const QString archive = std::exchange(m_archive, QString());
    auto sending = m_engine->startSend(archive);
    const bool sent = co_await std::move(sending);
    QFile::remove(archive);
    co_return sent;
}

QCoro::Task<std::optional<QString>> DeviceTransfer::receiveArchive()
{
    if (!m_engine || m_engine->sending() || !saneSid(m_sid))
        co_return std::nullopt;
    const std::optional<QString> folder = m_hooks.tempFolder();
    if (!folder) {
        m_engine->fail(kNoRoom.toString());
        co_return std::nullopt;
    }
    // The id may come from the other device and becomes part of a file name, which is why its form
    // is checked again above; it can hold no slash or dot.
    const QString path = QDir(*folder).filePath(u"xf-"_s + m_sid + u".velkani"_s);
    auto receiving = m_engine->startReceive(path);
    const std::optional<QString> received = co_await std::move(receiving);
    co_return received;
}

} // namespace velkani
