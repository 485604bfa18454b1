#include "app/state/calls/device_transfer.h"

#include "app/crypto/primitives/random.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr std::string_view kSidAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
// How much of a failure's text the signal log keeps.
constexpr int kFailureTextKept = 60;

void logBackup(QStringView action, Json data)
{
    EventLog::instance().log(u"backup", action, std::move(data));
}

} // namespace

void DeviceTransfer::Later::operator()(TransferEngine* engine) const
{
    // A coroutine of the engine may still be on its way out of a wait; the
    // state hears no more of it.
    QObject::disconnect(engine, nullptr, nullptr, nullptr);
    engine->dispose();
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
    m_engine.reset();
    TransferCallbacks callbacks;
    callbacks.iceServers = m_hooks.iceServers;
    callbacks.log = [](const QString& action, const Json& data) { logBackup(action, data); };
    callbacks.signal = [this](const Json& signal) { _sendXf(m_peer, signal); };
    m_engine.reset(new TransferEngine(std::move(callbacks), m_hooks.media));
    QObject::connect(m_engine.get(), &TransferEngine::changed, m_engine.get(), [this] { m_hooks.notify(); });
    return *m_engine;
}

void DeviceTransfer::_sendXf(QString device, Json map, std::optional<QString> sid, QString wake)
{
    const QString op = jsonread::textAt(map, "op").value_or(QString());
    map["sid"] = sid.value_or(m_sid).toStdString();
    const QByteArray bytes = QByteArray::fromStdString(Json { { "xf", std::move(map) } }.dump());
    auto sending = m_hooks.sendToDevice(std::move(device), bytes, std::move(wake));
    auto logging = [](QCoro::Task<std::optional<QString>> task, QString op) -> QCoro::Task<> {
        const std::optional<QString> failure = co_await std::move(task);
        if (failure)
            logBackup(u"xf_signal_fail", Json { { "op", op }, { "err", failure->left(kFailureTextKept) } });
    };
    auto logged = logging(std::move(sending), op);
    Q_UNUSED(logged);
}

void DeviceTransfer::_handleTransfer(const Json& map, const std::optional<QString>& from)
{
    const QString op = jsonread::textAt(map, "op").value_or(QString());
    const std::optional<QString> sid = jsonread::textAt(map, "sid");
    const bool mine = sid && !m_sid.isEmpty() && *sid == m_sid;
    logBackup(u"xf_in", Json { { "op", op }, { "mine", mine } });
    static const QStringList kEngineOps { u"offer"_s, u"answer"_s, u"ice"_s, u"cancel"_s };
    // The engine's signals come only from the device of the session.
    if (!mine || !m_engine || !kEngineOps.contains(op) || from != m_peer)
        return;
    auto applying = m_engine->onSignal(map);
    Q_UNUSED(applying);
}

std::optional<QString> DeviceTransfer::prepareSend(QString device, QString path)
{
    const QFileInfo file(path);
    if (busy() || !file.isFile() || !file.isReadable())
        return std::nullopt;
    m_peer = std::move(device);
    m_sid = _newSid();
    m_archive = std::move(path);
    TransferEngine& engine = _newTransfer();
    engine.setSending(true);
    engine.setTotalBytes(file.size());
    engine.setPhase(TransferPhase::waiting);
    return m_sid;
}

bool DeviceTransfer::prepareReceive(QString device, QString sid, qint64 bytes)
{
    if (busy() || !saneSid(sid))
        return false;
    m_peer = std::move(device);
    m_sid = std::move(sid);
    m_archive.clear();
    TransferEngine& engine = _newTransfer();
    engine.setSending(false);
    engine.setTotalBytes(std::max<qint64>(bytes, 0));
    engine.setPhase(TransferPhase::waiting);
    return true;
}

QCoro::Task<bool> DeviceTransfer::_xfBeginSend()
{
    if (!m_engine || !m_engine->sending() || m_archive.isEmpty())
        co_return false;
    const QString archive = std::exchange(m_archive, QString());
    auto sending = m_engine->startSend(archive);
    const bool sent = co_await std::move(sending);
    QFile::remove(archive);
    co_return sent;
}

QCoro::Task<std::optional<QString>> DeviceTransfer::_xfReceive()
{
    if (!m_engine || m_engine->sending() || !saneSid(m_sid))
        co_return std::nullopt;
    const std::optional<QString> folder = m_hooks.tempFolder();
    if (!folder) {
        logBackup(u"xf_no_room", Json::object());
        co_return std::nullopt;
    }
    const QString path = QDir(*folder).filePath(u"xf-"_s + m_sid + u".velkani"_s);
    auto receiving = m_engine->startReceive(path);
    const std::optional<QString> received = co_await std::move(receiving);
    co_return received;
}

} // namespace velkani
