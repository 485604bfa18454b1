/*
 * Syncs two devices of one account: control messages agree on a session, a link opens between
 * them, its transport is sealed, and a SyncSession exchanges the data. The inviting side goes from
 * startLinkedSync to onAccept, the invited side from _handleSyncSignal to acceptSyncInvite, and
 * both meet in connectAndRun and _runSync. They share m_state, m_sid, m_device and m_link. m_run
 * numbers the attempts, so that a late result of an older one is not written into the record of a
 * newer one.
 */
#include "app/state/sync/device_sync.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/state/calls/device_transfer.h"
#include "app/state/sync/sync_delta.h"
#include "app/state/sync/sync_run_log.h"
#include "app/sync/sealed_transport.h"
#include "app/sync/sync_failure.h"
#include "app/sync/sync_keys.h"
#include "app/sync/sync_session.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr QStringView kLinkLabel = u"velkani-rtc-sync-v1";

} // namespace

using sync_run::start;

DeviceSync::DeviceSync(DeviceSyncHooks hooks) : m_hooks(std::move(hooks))
{
}

DeviceSync::~DeviceSync()
{
    // A destructor cannot await, so the closing of the link is handed to start().
    if (m_link)
        start(m_link->dispose());
}

bool DeviceSync::syncBusy() const
{
    // A record that failed or is done stays as a result to show, but does not block the next sync.
    return m_state && !m_state->error && m_state->stage != SyncStage::done;
}

void DeviceSync::_syncSet(const std::function<void(DeviceSyncState&)>& update)
{
    if (!m_state)
        return;
    update(*m_state);
    m_hooks.notify();
}

void DeviceSync::setErrorOf(int run, QString error)
{
    // If run 3 fails when m_run is already 4, its error is dropped, since m_state now describes
    // run 4.
    if (run == m_run)
        _syncSet([&](DeviceSyncState& state) { state.error = std::move(error); });
}

// Raising m_run disowns whatever the earlier run still reports, and dropping the timer cancels its
// wait for an answer. Listeners are not told here; the callers notify once the record is in place.
void DeviceSync::beginRecord(QString mode, QString label, SyncStage stage)
{
    ++m_run;
    m_inviteTimer.reset();
    m_state = DeviceSyncState { .mode = std::move(mode), .label = std::move(label), .stage = stage };
}

bool DeviceSync::claimSid(const QString& sid, const char* kind)
{
    // The sid goes into the key derivation in _sealLinked, so a second sync under the same sid
    // would derive its keys from the same input. Each sid is therefore spent at its first claim,
    // and an empty one is refused.
    if (sid.isEmpty() || m_usedSids.contains(sid)) {
        sync_run::log(u"sid_reused", Json { { "k", kind } });
        return false;
    }
    m_usedSids.insert(sid);
    return true;
}

// The message goes out under whatever m_sid holds at this moment; a caller that means another
// session has to swap it first, as rejectSyncInvite does.
void DeviceSync::_sendSync(const QString& device, Json members, QString wake)
{
    Json control { { "op", "sync" } };
    for (auto& [key, value] : members.items())
        control[key] = std::move(value);
    m_hooks.sendXf(
        device, std::move(control), m_sid.isEmpty() ? std::nullopt : std::optional<QString>(m_sid), std::move(wake));
}

void DeviceSync::_handleSyncSignal(const Json& control, const std::optional<QString>& from)
{
    const QString kind = jsonread::textAt(control, "k").value_or(QString());
    const std::optional<QString> sid = jsonread::textAt(control, "sid");
    // Only the account's other devices steer a sync of this one.
    const std::vector<Json> siblings = siblingDevices();
    const bool known = from && std::any_of(siblings.begin(), siblings.end(), [&](const Json& device) {
        return jsonread::textAt(device, "device_id") == *from;
    });
    if (!known) {
        sync_run::log(u"ctl_drop", Json { { "k", kind }, { "why", "device" } });
        return;
    }
    if (kind == u"invite") {
        // The sid is only looked up here and not claimed, because the user may still refuse. Until
        // the answer, a further invite simply replaces the pending one.
        if (syncBusy() || !sid || m_usedSids.contains(*sid)) {
            sync_run::log(u"ctl_drop", Json { { "k", kind }, { "why", syncBusy() ? "busy" : "sid" } });
            return;
        }
        const QString label = jsonread::textAt(control, "label").value_or(kSomeDevice.toString());
        m_hooks.pendingInvite() = Json { { "sid", *sid }, { "dev", *from }, { "label", label } };
        sync_run::log(u"invite_in");
        m_hooks.notify();
        return;
    }
    // The remaining kinds steer only the current session. A message without a sid compares unequal
    // and is dropped as well.
    if (m_sid.isEmpty() || sid != m_sid)
        return;
    if (kind == u"accept") {
        onAccept(*from);
    } else if (kind == u"reject") {
        _syncSet([](DeviceSyncState& state) { state.error = kSaidNo.toString(); });
    } else if (kind == u"sig") {
        const Json* signal = jsonread::member(control, "sig");
        if (signal && signal->is_object() && m_link) {
            auto applying = m_link->onSignal(*signal);
            Q_UNUSED(applying);
        }
    } else if (kind == u"cancel") {
        // The other device has already cancelled, so telling it would only answer a cancel with a
        // cancel.
        cancelSync(false);
    }
}

void DeviceSync::onAccept(const QString& from)
{
    // claimSid comes last because it spends the sid: an accept from the wrong device or at the
    // wrong stage must not use it up. A repeated accept fails here too, so one invite starts one
    // connection.
    if (from != m_device || !m_state || m_state->stage != SyncStage::waiting || !claimSid(m_sid, "accept"))
        return;
    m_inviteTimer.reset();
    _syncSet([](DeviceSyncState& state) { state.stage = SyncStage::connecting; });
    start(connectAndRun(_newSyncLink(from), true));
}

QCoro::Task<> DeviceSync::acceptSyncInvite()
{
    // Taking the invite out at once means a second tap finds nothing to accept. If the checks
    // below refuse it, it is gone all the same, and the notification lets the listeners see that.
    std::optional<Json> invite = std::exchange(m_hooks.pendingInvite(), std::nullopt);
    const QString device = invite ? jsonread::textAt(*invite, "dev").value_or(QString()) : QString();
    const QString sid = invite ? jsonread::textAt(*invite, "sid").value_or(QString()) : QString();
    if (device.isEmpty() || syncBusy() || !claimSid(sid, "invite")) {
        m_hooks.notify();
        co_return;
    }
    m_cancelled = false;
    m_device = device;
    m_sid = sid;
    // A non-empty device proves that the invite is present, so it can be dereferenced here.
    beginRecord(
        u"linked"_s, jsonread::textAt(*invite, "label").value_or(kSomeDevice.toString()), SyncStage::connecting);
    m_hooks.notify();
    auto running = connectAndRun(_newSyncLink(device), false);
    co_await std::move(running);
}

void DeviceSync::rejectSyncInvite()
{
    const std::optional<Json> invite = std::exchange(m_hooks.pendingInvite(), std::nullopt);
    const std::optional<QString> device = invite ? jsonread::textAt(*invite, "dev") : std::nullopt;
    if (device && !device->isEmpty()) {
        // The refusal goes under the invite's session; the current one stays.
        const QString current = std::exchange(m_sid, jsonread::textAt(*invite, "sid").value_or(QString()));
        _sendSync(*device, Json { { "k", "reject" } });
        m_sid = current;
    }
    m_hooks.notify();
}

void DeviceSync::cancelSync(bool tell)
{
    // Set before the link is disposed of, because the session may fail as a result, and _runSync
    // then reports the stop and not the session's own reason.
    m_cancelled = true;
    if (tell && !m_device.isEmpty() && m_state && m_state->mode == u"linked")
        _sendSync(m_device, Json { { "k", "cancel" } });
    start(disposeLink());
    closeLan();
    // A sync that already finished or failed keeps its result; only a running one is marked as
    // stopped.
    if (syncBusy())
        _syncSet([](DeviceSyncState& state) { state.error = kStopped.toString(); });
}

void DeviceSync::startLinkedSync(QString device, QString label)
{
    if (syncBusy())
        return;
    m_cancelled = false;
    m_device = std::move(device);
    m_sid = DeviceTransfer::_newSid();
    beginRecord(u"linked"_s, std::move(label), SyncStage::waiting);
    m_hooks.notify();
    _sendSync(m_device, Json { { "k", "invite" }, { "label", SyncDelta::myDeviceLabel() } }, u"msg"_s);
    sync_run::log(u"invite_out");
    const int run = m_run;
    // The captured number ties the timeout to this invite: if another sync has begun, or this one
    // was accepted or has failed, the call changes nothing.
    m_inviteTimer = Clock::instance().schedule(kInviteWait, [this, run] {
        if (run == m_run && m_state && m_state->mode == u"linked" && m_state->stage == SyncStage::waiting
            && !m_state->error)
            setErrorOf(run, kNoAnswer.toString());
    });
}

void DeviceSync::clearSyncResult()
{
    if (syncBusy())
        return;
    m_state.reset();
    m_hooks.notify();
}

std::shared_ptr<RtcSyncLink> DeviceSync::_newSyncLink(QString device)
{
    // The old link is let go before the new one is stored, so that m_link holds one link at a
    // time.
    if (m_link)
        start(disposeLink());
    const LifeToken::Watch life = m_life.watch();
    m_link = RtcSyncLink::create(m_hooks.media(),
        RtcSyncLinkHooks {
            .iceServers = m_hooks.iceServers,
            .log = [](QString action, Json data) { sync_run::log(action, std::move(data)); },
            .sendSignal =
                [this, life, device](Json signal) {
                    if (!life.gone())
                        _sendSync(device, Json { { "k", "sig" }, { "sig", std::move(signal) } });
                },
        });
    return m_link;
}

QCoro::Task<> DeviceSync::disposeLink()
{
    // The link leaves m_link before the first suspension. A new link can therefore be stored while
    // the old one is still closing, and a second call finds null and does nothing.
    std::shared_ptr<RtcSyncLink> link = std::move(m_link);
    if (link) {
        auto disposing = link->dispose();
        co_await std::move(disposing);
    }
}

QCoro::Task<std::shared_ptr<SyncTransport>> DeviceSync::_sealLinked(
    std::shared_ptr<SyncTransport> transport, bool listener)
{
    const LifeToken::Watch life = m_life.watch();
    // Copied before the phrase is read, since a newer sync may change m_sid during that wait and
    // the keys must belong to this session.
    const QString sid = m_sid;
    auto reading = m_hooks.phrase();
    const std::optional<QString> phrase = co_await std::move(reading);
    life.check();
    // The transport was handed over to this function, so it closes it before failing; the caller
    // has nothing left to close.
    if (!phrase || phrase->trimmed().isEmpty() || sid.isEmpty()) {
        auto closing = transport->close();
        co_await std::move(closing);
        throw SyncFailure(kNoIdentity.toString());
    }
    const Secret<32> syncKey = VelkaniIdentity::deriveSyncKey(*phrase);
    // Both ends feed in the same sid and label, and the last argument tells them apart: the
    // initiator passes true and the answerer false.
    std::shared_ptr<SyncTransport> sealed = std::make_shared<SealedTransport>(
        std::move(transport), SyncKeys::derive(syncKey.bytes(), sid.toUtf8(), kLinkLabel.toString(), listener));
    co_return sealed;
}

QCoro::Task<> DeviceSync::connectAndRun(std::shared_ptr<RtcSyncLink> link, bool initiator)
{
    const LifeToken::Watch life = m_life.watch();
    const int run = m_run;
    std::shared_ptr<SyncTransport> sealed;
    std::optional<QString> failure;
    try {
        // The answerer listens before it tells the inviting device to offer.
        auto opening = link->open(initiator);
        if (!initiator)
            _sendSync(m_device, Json { { "k", "accept" } });
        std::shared_ptr<SyncTransport> transport = co_await std::move(opening);
        life.check();
        auto sealing = _sealLinked(std::move(transport), initiator);
        sealed = co_await std::move(sealing);
    } catch (const StateGone&) {
        // The object is gone, so the coroutine ends without touching a member.
        co_return;
    } catch (const SyncTimeout&) {
        failure = kNoConnection.toString();
    } catch (const SyncFailure& error) {
        failure = error.reason();
    } catch (const std::exception&) {
        failure = kNoConnection.toString();
    }
    if (life.gone())
        co_return;
    // A run can also be overtaken without failing. It then shows no error, but its link and sealed
    // transport still have to be closed, because no session will take them over.
    if (failure || run != m_run) {
        if (failure)
            setErrorOf(run, *failure);
        // The local pointer is used and not disposeLink(), since m_link may by now hold the link
        // of a newer run.
        auto disposing = link->dispose();
        co_await std::move(disposing);
        if (sealed) {
            auto closing = sealed->close();
            co_await std::move(closing);
        }
        co_return;
    }
    auto running = _runSync(std::move(sealed));
    co_await std::move(running);
}

QCoro::Task<> DeviceSync::_runSync(std::shared_ptr<SyncTransport> transport)
{
    const LifeToken::Watch life = m_life.watch();
    const int run = m_run;
    const std::optional<QString> folder = m_hooks.tempFolder();
    if (!folder) {
        setErrorOf(run, kNoRoom.toString());
        // No session is created on this path, so the transport is closed here.
        auto closing = transport->close();
        co_await std::move(closing);
        co_return;
    }
    // The life watch is asked first, so that m_run is not read from a destroyed object.
    const auto current = [this, life, run] { return !life.gone() && run == m_run; };
    SyncSessionHooks hooks {
        .manifest = m_hooks.manifest,
        .delta = m_hooks.delta,
        .importDelta = m_hooks.importDelta,
        .log = [](QString action, Json data) { sync_run::log(action, std::move(data)); },
        .progress =
            [this, current](qint64 sent, qint64 toSend, qint64 received, qint64 toReceive) {
                if (!current())
                    return;
                _syncSet([&](DeviceSyncState& state) {
                    state.bytesSent = sent;
                    state.bytesToSend = toSend;
                    state.bytesReceived = received;
                    state.bytesToReceive = toReceive;
                });
            },
        // "Done" shows with the run's counts, set below once the channel
        // has closed, so it never reads as nothing taken.
        .stage =
            [this, current](SyncStage stage) {
                if (current() && stage != SyncStage::done)
                    _syncSet([&](DeviceSyncState& state) { state.stage = stage; });
            },
    };
    std::shared_ptr<SyncSession> session = SyncSession::create(std::move(transport), std::move(hooks), *folder);
    std::exception_ptr other;
    try {
        auto running = session->run();
        const SyncResult result = co_await std::move(running);
        if (current()) {
            // The counts and the final stage go into one update, so listeners are notified once
            // and see them together.
            _syncSet([&](DeviceSyncState& state) {
                state.takenHere = result.received;
                state.takenThere = result.sent;
                state.stage = SyncStage::done;
            });
        }
    } catch (const SyncFailure& failure) {
        sync_run::log(u"fail", Json { { "why", EventLog::scrub(failure.reason()) } });
        if (current())
            setErrorOf(run, m_cancelled ? kStopped.toString() : failure.reason());
    } catch (...) {
        // A handler cannot contain co_await, so the exception is kept, the link is closed below,
        // and only then is it thrown on to the caller.
        other = std::current_exception();
    }
    // Asked again after the session, because m_link belongs to the newest run and an older one
    // must not close it.
    if (current()) {
        auto disposing = disposeLink();
        co_await std::move(disposing);
    }
    if (other)
        std::rethrow_exception(other);
}

} // namespace velkani
