// The history transfer over the device transfer: "Send my chats", "Get my
// chats", the pending invite and its answers, and the receiver's import.

#include "app/state/calls/device_transfer.h"

#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/state/calls/device_transfer_log.h"
#include "app/util/platform_constants.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

qint64 bytesOf(const Json& map)
{
    // A missing or negative size counts as 0, so -5 gives 0.
    return std::max<qint64>(jsonread::number(jsonread::member(map, "bytes")).value_or(0), 0);
}

} // namespace

QCoro::Task<> DeviceTransfer::startHistorySend(QString device)
{
    if (busy())
        co_return;
    // Taken before the first wait, because afterwards this object may be gone and only the watch
    // can tell.
    const LifeToken::Watch life = m_life.watch();
    TransferEngine& engine = sendSession(std::move(device), TransferPhase::preparing);
    const QPointer<TransferEngine> current(&engine);
    m_hooks.notify();
    transfer_log::backup(u"xf_prepare");
    auto writing = m_hooks.writeArchive();
    const std::optional<QString> archive = co_await std::move(writing);
    // The state, or a later transfer, took the place of this one while the
    // archive was written.
    if (life.gone() || !current || current != m_engine.get()) {
        // No session took this archive over, so it is deleted here or it would stay in the
        // temporary folder.
        if (archive)
            QFile::remove(*archive);
        co_return;
    }
    if (!archive) {
        m_engine->fail(kNoArchive.toString());
        co_return;
    }
    adoptArchive(*archive);
    m_hooks.notify();
    const qint64 total = m_engine->totalBytes();
    // The size tells the receiver its total before any data flows. The archive was adopted first,
    // so an accept finds the sender waiting with a file to stream.
    _sendXf(m_peer, Json { { "op", "invite" }, { "bytes", total }, { "label", platform::kDeviceLabel.toString() } },
        std::nullopt, u"msg"_s);
    transfer_log::backup(u"xf_invite", Json { { "bytes", total } });
}

void DeviceTransfer::startHistoryReceive(QString device)
{
    if (busy())
        return;
    // The size is not known yet, so 0 stands in until the invite brings it. The flag is set
    // afterwards because starting a session clears it.
    receiveSession(std::move(device), _newSid(), 0);
    m_awaitingInvite = true;
    m_hooks.notify();
    _sendXf(m_peer, Json { { "op", "pull" }, { "label", platform::kDeviceLabel.toString() } }, std::nullopt, u"msg"_s);
    transfer_log::backup(u"xf_pull");
}

void DeviceTransfer::takeInvite(const Json& map, const QString& from, const QString& sid, const char* kind)
{
    const bool send = std::string_view(kind) == "send";
    // One slot holds the invite, so a newer one replaces an unanswered one. For a pull the size is
    // 0, as this device would be the one sending.
    m_hooks.pendingInvite() = Json { { "sid", sid }, { "dev", from }, { "bytes", send ? bytesOf(map) : 0 },
        { "label", jsonread::textAt(map, "label").value_or(u"your other device"_s) }, { "kind", kind } };
    m_hooks.notify();
}

void DeviceTransfer::answerPull(const Json& map, const QString& from, const QString& sid)
{
    // The other device answered this device's pull: its session replaces the pull's.
    m_peer = from;
    m_sid = sid;
    m_awaitingInvite = false;
    m_engine->setTotalBytes(bytesOf(map));
    // The receive starts before the accept is sent: the task runs up to its first wait right here,
    // so the engine is asked to receive before the other device learns it may send.
    auto receiving = _xfReceive();
    Q_UNUSED(receiving);
    _sendXf(from, Json { { "op", "accept" } }, sid);
    m_hooks.notify();
}

QCoro::Task<> DeviceTransfer::acceptTransferInvite()
{
    // Emptied before any wait, so a second tap finds no invite and does nothing.
    std::optional<Json> invite = std::exchange(m_hooks.pendingInvite(), std::nullopt);
    if (!invite)
        co_return;
    const QString device = jsonread::textAt(*invite, "dev").value_or(QString());
    const QString sid = jsonread::textAt(*invite, "sid").value_or(QString());
    if (device.isEmpty()) {
        m_hooks.notify();
        co_return;
    }
    // Accepting a pull makes this device the sender under a new id of its own; the id of the pull
    // is not used. If a transfer is already running, nothing is started.
    if (jsonread::textAt(*invite, "kind").value_or(QString()) == u"pull"_s) {
        m_hooks.notify();
        auto sending = startHistorySend(device);
        co_await std::move(sending);
        co_return;
    }
    // The user chose this archive: a running transfer gives way.
    receiveSession(device, sid, bytesOf(*invite));
    auto receiving = _xfReceive();
    Q_UNUSED(receiving);
    _sendXf(device, Json { { "op", "accept" } });
    m_hooks.notify();
}

void DeviceTransfer::rejectTransferInvite()
{
    const std::optional<Json> invite = std::exchange(m_hooks.pendingInvite(), std::nullopt);
    if (invite) {
        const QString device = jsonread::textAt(*invite, "dev").value_or(QString());
        // The refusal carries the invite's own id, because the default would name the current
        // session, which may be another one.
        if (!device.isEmpty())
            _sendXf(device, Json { { "op", "reject" } }, jsonread::textAt(*invite, "sid").value_or(QString()));
    }
    m_hooks.notify();
}

QCoro::Task<> DeviceTransfer::cancelTransfer()
{
    if (m_engine) {
        auto cancelling = m_engine->cancel();
        co_await std::move(cancelling);
    }
    // Only an archive not yet streaming is still in the member; one being sent is deleted by the
    // send itself.
    if (!m_archive.isEmpty())
        QFile::remove(std::exchange(m_archive, QString()));
    m_hooks.notify();
}

QCoro::Task<> DeviceTransfer::_xfReceive()
{
    const LifeToken::Watch life = m_life.watch();
    const QPointer<TransferEngine> engine(m_engine.get());
    auto receiving = receiveArchive();
    const std::optional<QString> path = co_await std::move(receiving);
    if (!path || life.gone())
        co_return;
    // Stays empty when the import throws or reports a failure, and both then end the engine the
    // same way below.
    std::optional<qint64> count;
    try {
        auto importing = m_hooks.importArchive(*path);
        count = co_await std::move(importing);
    } catch (const std::exception& error) {
        transfer_log::backup(
            u"xf_import_err", Json { { "err", EventLog::ownErrText(error).left(transfer_log::kFailureTextKept) } });
    }
    // The file goes whatever the import gave, and before the check on this object, since the path
    // is a local and the archive must not stay behind.
    QFile::remove(*path);
    transfer_log::backup(u"xf_import", Json { { "msgs", count ? Json(*count) : Json() } });
    if (life.gone() || !engine)
        co_return;
    engine->finishImport(count ? std::optional<int>(int(*count)) : std::nullopt);
    m_hooks.notify();
}

} // namespace velkani
