#pragma once

// Device sync between two devices of the account, as the application state
// runs it: the progress record the sync screen reads, the invite that starts
// a linked run and its answers, the sealed peer-connection link between the
// two, the session over a connected transport and the user's stop.
//
// Controls travel as own-device signals {"op": "sync", "k", "sid", ...}
// through the relay; manifests and deltas only over the sealed link. A
// session id carries at most one sealed connection on this device: its keys
// come from the id and the frame counters start again with every
// connection, so an invite or accept under an id already used (a
// redelivery, a replay) is ignored. Controls are taken only from the
// account's other devices. Main thread only.

#include "app/state/common/life_token.h"
#include "app/sync/rtc_sync_link.h"
#include "app/sync/sync_stage.h"
#include "app/sync/sync_transport.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class LanSyncServer;
class MediaEngine;

// The progress record of the current or last sync run.
struct DeviceSyncState {
    // "linked" (a peer connection between linked devices) or "lan".
    QString mode;
    // The other device's name as shown.
    QString label;
    SyncStage stage = SyncStage::waiting;
    // Why the run failed or that it was stopped, shown to the user.
    std::optional<QString> error;
    // The local-network code to show while listening.
    std::optional<QString> code;
    qint64 bytesSent = 0;
    qint64 bytesToSend = 0;
    qint64 bytesReceived = 0;
    qint64 bytesToReceive = 0;
    // Items this device took in, and items the other device took in.
    qint64 takenHere = 0;
    qint64 takenThere = 0;
};

struct DeviceSyncHooks {
    // Sends {"xf": map + "sid"} to one other device of the account with the
    // wake class; without a sid the history transfer's current one.
    // Failures are logged there.
    std::function<void(QString device, Json map, std::optional<QString> sid, QString wake)> sendXf;
    // The account's device list and this device's own id in it.
    std::function<std::vector<Json>()> devices;
    std::function<std::optional<QString>()> deviceId;
    std::function<QCoro::Task<Json>()> iceServers;
    std::function<MediaEngine&()> media;
    // The stored recovery phrase; none without one.
    std::function<QCoro::Task<std::optional<QString>>()> phrase;
    // This device's manifest, the delta for the other's, and the import of
    // a received delta as a sync-mode backup file (the items taken in).
    std::function<QCoro::Task<Json>()> manifest;
    std::function<QCoro::Task<std::optional<QString>>(Json otherManifest)> delta;
    std::function<QCoro::Task<std::optional<qint64>>(QString path)> importDelta;
    // The private temporary folder; none without a data root.
    std::function<std::optional<QString>()> tempFolder;
    // The invite waiting for the user's answer, which the invite sheet shows.
    std::function<std::optional<Json>&()> pendingInvite;
    std::function<void()> notify;
};

class DeviceSync {
public:
    // How long the inviting device waits for its other device to answer.
    static constexpr std::chrono::seconds kInviteWait { 90 };
    static constexpr QStringView kSaidNo = u"Your other device said no.";
    static constexpr QStringView kNoAnswer = u"Your other device did not answer. Open Velkani on it and try again.";
    static constexpr QStringView kNoConnection = u"could not connect to your other device";
    static constexpr QStringView kStopped = u"Stopped.";
    static constexpr QStringView kNoRoom = u"no room on this device";
    static constexpr QStringView kNoIdentity = u"This device has no identity yet.";
    static constexpr QStringView kSomeDevice = u"your other device";
    static constexpr QStringView kNotACode = u"That is not a Velkani sync code.";
    static constexpr QStringView kNoLan = u"This device is not on a Wi-Fi or local network.";
    static constexpr QStringView kNobodyCame = u"No device connected. Show the code again to try once more.";
    static constexpr QStringView kCouldNotJoin = u"The other device could not connect.";

    explicit DeviceSync(DeviceSyncHooks hooks);
    ~DeviceSync();

    const std::optional<DeviceSyncState>& syncState() const { return m_state; }
    // A record exists without an error and short of done.
    bool syncBusy() const;
    const QString& syncDevice() const { return m_device; }
    const QString& syncSessionId() const { return m_sid; }

    // One received control and the device that sent it.
    void _handleSyncSignal(const Json& control, const std::optional<QString>& from);
    // The invite sheet's answers.
    QCoro::Task<> acceptSyncInvite();
    void rejectSyncInvite();
    // Stops the current run; `tell`: the other device of a linked run hears "cancel".
    void cancelSync(bool tell = true);
    // Invites the other device `device` to a linked run, waiting kInviteWait
    // for its answer; nothing while a run is busy.
    void startLinkedSync(QString device, QString label);
    // The account's other devices that published their keys, in the
    // account's order: the devices a linked run can invite.
    std::vector<Json> siblingDevices() const;
    // Joins the device that shows `code` (already trimmed) on the local
    // network; the outcome is in the record. Nothing while a run is busy.
    QCoro::Task<> startLanSyncScan(QString code);
    // Listens on this device's private addresses and answers the code to
    // show, then waits up to 300 s for the other device in the background;
    // none while a run is busy or another listen is starting, or without
    // an identity or a local network.
    QCoro::Task<std::optional<QString>> startLanSyncListen();
    // Forgets the record of a finished run; nothing while one is busy.
    void clearSyncResult();

    // Runs one session over a connected transport; the outcome is in the record.
    QCoro::Task<> _runSync(std::shared_ptr<SyncTransport> transport);
    // The link transport sealed under the session's keys; SyncFailure
    // kNoIdentity (the transport closed) without a phrase or a session id.
    QCoro::Task<std::shared_ptr<SyncTransport>> _sealLinked(std::shared_ptr<SyncTransport> transport, bool listener);
    // The link of a linked run with `device`, kept as the current one.
    std::shared_ptr<RtcSyncLink> _newSyncLink(QString device);
    // Sends {"op": "sync"} + `members` to `device` under the current session id.
    void _sendSync(const QString& device, Json members, QString wake = QStringLiteral("none"));
    // Applies `update` to the record when there is one, and notifies.
    void _syncSet(const std::function<void(DeviceSyncState&)>& update);

private:
    // A new record of `mode` and `label` at `stage`; the run it starts.
    void beginRecord(QString mode, QString label, SyncStage stage);
    // False, logged, when a sealed connection already ran under `sid`.
    bool claimSid(const QString& sid, const char* kind);
    void onAccept(const QString& from);
    // Opens the link, seals it and runs the session; a failure on the way
    // becomes the record's error when the run is still the current one.
    QCoro::Task<> connectAndRun(std::shared_ptr<RtcSyncLink> link, bool initiator);
    QCoro::Task<> disposeLink();
    // Waits for the device the code admits and runs the session with it.
    QCoro::Task<> awaitLanDevice(std::shared_ptr<LanSyncServer> server);
    // Runs the session over a LAN transport, which a stop closes.
    QCoro::Task<> runLan(std::shared_ptr<SyncTransport> transport);
    // Stops listening and closes the LAN transport of the current run.
    void closeLan();
    void setErrorOf(int run, QString error);

    DeviceSyncHooks m_hooks;
    std::optional<DeviceSyncState> m_state;
    QString m_device;
    QString m_sid;
    std::shared_ptr<RtcSyncLink> m_link;
    std::shared_ptr<LanSyncServer> m_lanServer;
    std::shared_ptr<SyncTransport> m_lanTransport;
    bool m_lanStarting = false;
    bool m_cancelled = false;
    // Counts the records, so that a run's late outcome never lands in a newer one.
    int m_run = 0;
    QSet<QString> m_usedSids;
    std::unique_ptr<ScheduledCall> m_inviteTimer;
    LifeToken m_life;
};

} // namespace velkani
