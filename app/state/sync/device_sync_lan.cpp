// Device sync on the local network: the device list a linked run can
// invite, and the two LAN starts, one showing a code and waiting for the
// other device, one joining the device that shows it.

#include "app/crypto/identity/velkani_identity.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/state/sync/device_sync.h"
#include "app/state/sync/sync_run_log.h"
#include "app/sync/sync_failure.h"
#include "app/sync/sync_lan_connect.h"
#include "app/sync/sync_lan_server.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Entries without a textual device_id or an "spk" member are left out, and the account's order is
// kept because the list is only filtered.
std::vector<Json> DeviceSync::siblingDevices() const
{
    const std::optional<QString> own = m_hooks.deviceId();
    std::vector<Json> out;
    for (const Json& device : m_hooks.devices()) {
        const std::optional<QString> id = jsonread::textAt(device, "device_id");
        if (id && id != own && device.contains("spk"))
            out.push_back(device);
    }
    return out;
}

// The record is opened before the code is judged, so a bad code, a missing phrase and a failed
// connection all have a record in which their error can be shown.
QCoro::Task<> DeviceSync::startLanSyncScan(QString code)
{
    if (syncBusy())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    const std::optional<LanSyncOffer> offer = LanSyncOffer::parse(code);
    beginRecord(u"lan"_s, kSomeDevice.toString(), SyncStage::connecting);
    m_cancelled = false;
    m_hooks.notify();
    // Taken after beginRecord, so it numbers this join's own record; an error that comes late is
    // then matched against it.
    const int run = m_run;
    if (!offer) {
        setErrorOf(run, kNotACode.toString());
        co_return;
    }
    auto reading = m_hooks.phrase();
    const std::optional<QString> phrase = co_await std::move(reading);
    life.check();
    if (!phrase || phrase->trimmed().isEmpty()) {
        setErrorOf(run, kNoIdentity.toString());
        co_return;
    }
    std::shared_ptr<SyncTransport> transport;
    try {
        auto connecting = lanConnect(*offer, VelkaniIdentity::deriveSyncKey(*phrase));
        transport = co_await std::move(connecting);
    } catch (const SyncFailure& failure) {
        life.check();
        setErrorOf(run, failure.reason());
        co_return;
    }
    life.check();
    // A join stopped (or replaced) while it was connecting runs nothing.
    if (m_cancelled || run != m_run) {
        // Until runLan stores it, this transport is held only here and closeLan cannot reach it,
        // so this path has to close it itself.
        auto closing = transport->close();
        co_await std::move(closing);
        co_return;
    }
    auto running = runLan(std::move(transport));
    co_await std::move(running);
}

// Answers the code as soon as the server listens; awaitLanDevice goes on in the background. Every
// early exit answers none, but only a failed start of the server leaves a record.
QCoro::Task<std::optional<QString>> DeviceSync::startLanSyncListen()
{
    // Only one listen starts at a time: the state keeps one server.
    if (syncBusy() || m_lanStarting)
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    // No record exists while the phrase is being read, so syncBusy() alone would let a second call
    // through during that wait.
    m_lanStarting = true;
    auto reading = m_hooks.phrase();
    const std::optional<QString> phrase = co_await std::move(reading);
    life.check();
    m_lanStarting = false;
    // Another run may have begun during the wait, so busy is asked again. From here to the end
    // nothing is awaited, so no other main-thread call can slip in before the record is opened.
    if (!phrase || phrase->trimmed().isEmpty() || syncBusy())
        co_return std::nullopt;
    std::shared_ptr<LanSyncServer> server;
    try {
        server = LanSyncServer::start(VelkaniIdentity::deriveSyncKey(*phrase));
    } catch (const std::exception& error) {
        sync_run::log(u"lan_listen_fail", Json { { "err", EventLog::errorType(error) } });
    }
    if (!server) {
        // Reached both when the start threw and when it gave no server. A record with an error
        // does not count as busy, so the user can try again at once.
        beginRecord(u"lan"_s, kSomeDevice.toString(), SyncStage::waiting);
        m_state->error = kNoLan.toString();
        m_hooks.notify();
        co_return std::nullopt;
    }
    m_cancelled = false;
    // Must come before the new server is stored, or it would close that one instead of the
    // previous one.
    closeLan();
    m_lanServer = server;
    const QString code = server->offer().encode();
    beginRecord(u"lan"_s, kSomeDevice.toString(), SyncStage::waiting);
    m_state->code = code;
    m_hooks.notify();
    sync_run::log(u"lan_listen", Json { { "hosts", server->offer().addresses.size() } });
    // Started only after beginRecord, because awaitLanDevice reads m_run at its start and takes it
    // for its own run.
    sync_run::start(awaitLanDevice(std::move(server)));
    co_return code;
}

QCoro::Task<> DeviceSync::awaitLanDevice(std::shared_ptr<LanSyncServer> server)
{
    const LifeToken::Watch life = m_life.watch();
    const int run = m_run;
    std::optional<QString> failure;
    try {
        auto accepting = server->accept();
        std::shared_ptr<SyncTransport> transport = co_await std::move(accepting);
        life.check();
        // A later listen may have put its own server here, so only this run's server is forgotten.
        if (m_lanServer == server)
            m_lanServer.reset();
        if (run != m_run) {
            auto closing = transport->close();
            co_await std::move(closing);
            co_return;
        }
        _syncSet([](DeviceSyncState& state) {
            state.code.reset();
            state.stage = SyncStage::exchanging;
        });
        auto running = runLan(std::move(transport));
        co_await std::move(running);
    } catch (const StateGone&) {
        co_return;
    } catch (const SyncTimeout&) {
        failure = kNobodyCame.toString();
    } catch (const SyncFailure& error) {
        failure = error.reason();
    } catch (const std::exception&) {
        failure = kCouldNotJoin.toString();
    }
    // An exception from the wait skips the life check in the try block, so members are touched
    // only after this one.
    if (life.gone())
        co_return;
    if (m_lanServer == server)
        m_lanServer.reset();
    // After a stop the record keeps what the stop made of it.
    if (failure && !m_cancelled)
        setErrorOf(run, *failure);
}

QCoro::Task<> DeviceSync::runLan(std::shared_ptr<SyncTransport> transport)
{
    // The transport is kept in m_lanTransport for the length of the session so that closeLan can
    // end it; afterwards it is dropped only if no other has taken its place.
    const LifeToken::Watch life = m_life.watch();
    m_lanTransport = transport;
    auto running = _runSync(transport);
    co_await std::move(running);
    if (!life.gone() && m_lanTransport == transport)
        m_lanTransport.reset();
}

void DeviceSync::closeLan()
{
    // Moving the pointer out empties the member before close runs, so a repeated call finds
    // nothing to close.
    if (std::shared_ptr<LanSyncServer> server = std::move(m_lanServer))
        server->close();
    if (std::shared_ptr<SyncTransport> transport = std::move(m_lanTransport))
        sync_run::start(transport->close());
}

} // namespace velkani
