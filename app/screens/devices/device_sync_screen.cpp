/*
 * Puts the app's device sync run and its pending invite into words and numbers for the screen, and
 * passes the user's choices on to the run. The getters look the state up through AppScope at each
 * call and fall back to neutral values when there is none, so the controllers cache nothing that
 * could go out of date. Neither controller emits changed itself; the constructors hand that signal
 * to AppScope. lineOf() and progressOf() work from a given DeviceSyncState alone, and line() and
 * progress() apply them to the shown run.
 */
#include "device_sync_screen.h"

#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/sync/device_sync_family.h"
#include "app/util/quietly.h"
#include "backup_wording.h"
#include "transfer_screen.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A missing field reads as empty text, so callers need only one isEmpty() test to choose their
// fallback label.
QString syncText(const Json& record, const char* key)
{
    return jsonread::textAt(record, key).value_or(QString());
}

DeviceSync* syncRun()
{
    AppState* state = AppScope::instance().state();
    return state ? &state->deviceSync().run() : nullptr;
}

// The pointer leads into the optional held by the run, so use it within one call and do not keep
// it: clearing or replacing the run's state would leave it dangling.
const DeviceSyncState* shownSync()
{
    const DeviceSync* sync = syncRun();
    return sync && sync->syncState() ? &*sync->syncState() : nullptr;
}

// An error ends the run whatever stage it had reached, so the stage alone does not tell whether it
// is over.
bool syncFinished(const DeviceSyncState& state)
{
    return state.error || state.stage == SyncStage::done;
}

} // namespace

DeviceSyncController::DeviceSyncController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &DeviceSyncController::changed);
}

bool DeviceSyncController::following() const
{
    return shownSync() != nullptr;
}

// Adds "windows" to the labels the transfer screen already knows as laptops; the rest is decided
// there, so both screens agree.
QString DeviceSyncController::iconFor(const QString& label)
{
    return label.contains(u"windows"_s, Qt::CaseInsensitive) ? u"laptop"_s : TransferScreenController::iconFor(label);
}

QVariantList DeviceSyncController::siblings() const
{
    const DeviceSync* sync = syncRun();
    if (!sync)
        return {};
    QVariantList rows;
    for (const Json& record : sync->siblingDevices()) {
        // The raw label is kept because its emptiness drives three choices: the translated name to
        // show, the kSomeDevice name to pass along with an invite, and the icon, which becomes a
        // phone for an unnamed device.
        const QString label = syncText(record, "label");
        rows.append(QVariantMap { { u"deviceId"_s, syncText(record, "device_id") },
            { u"label"_s, label.isEmpty() ? tx(u"Device"_s) : label },
            { u"inviteLabel"_s, label.isEmpty() ? DeviceSync::kSomeDevice.toString() : label },
            { u"icon"_s, iconFor(label) } });
    }
    return rows;
}

QString DeviceSyncController::lineOf(const DeviceSyncState& state)
{
    // Checked before the stage, since a failed run may still carry the stage it failed in.
    // kStopped gets its own plain sentence instead of being appended as a reason.
    if (state.error)
        return *state.error == DeviceSync::kStopped ? tx(u"Stopped."_s) : tx(u"Stopped: "_s) + *state.error;
    switch (state.stage) {
    case SyncStage::waiting:
        // A code means the run waits for whichever device scans it; without one it waits for the
        // particular device named by the label.
        return state.code ? tx(u"Scan this code on your other device"_s)
                          : tx(u"Waiting for %1 to accept…"_s).arg(state.label);
    case SyncStage::connecting:
        return tx(u"Connecting the two devices…"_s);
    case SyncStage::exchanging:
        return tx(u"Comparing what each device holds…"_s);
    case SyncStage::preparing:
        return tx(u"Sealing what the other device is missing…"_s);
    case SyncStage::sending:
    case SyncStage::receiving: {
        // Each direction appears only if it has at least one byte to move, so a one-way sync shows
        // one half. With neither, the line falls back to the general wording.
        QStringList parts;
        if (state.bytesToSend >= 1)
            parts.append(tx(u"Sent %1"_s).arg(bytesLabel(state.bytesSent)));
        if (state.bytesToReceive >= 1)
            parts.append(tx(u"received %1"_s).arg(bytesLabel(state.bytesReceived)));
        return parts.isEmpty() ? tx(u"Exchanging…"_s) : parts.join(u" · "_s);
    }
    case SyncStage::importing:
        return tx(u"Bringing the new messages in…"_s);
    case SyncStage::done:
        if (state.takenHere == 0 && state.takenThere == 0)
            return tx(u"Done — both devices already had everything."_s);
        // The label goes in last on purpose: chained arg() calls fill the lowest marker left, so a
        // device name containing "%2" put in earlier would swallow a number.
        return tx(u"Done — %1 new messages here, %2 on %3."_s)
            .arg(state.takenHere)
            .arg(state.takenThere)
            .arg(state.label);
    }
    return QString();
}

double DeviceSyncController::progressOf(const DeviceSyncState& state)
{
    // A failed run fills the bar too; outcome() is what tells failure from success.
    if (syncFinished(state))
        return 1;
    const qint64 total = state.bytesToSend + state.bytesToReceive;
    const bool transferring = state.stage == SyncStage::sending || state.stage == SyncStage::receiving;
    // Both directions share one bar: 150 of 300 bytes sent and 50 of 100 received give 200 / 400 =
    // 0.5. The check on total also prevents a division by zero.
    if (transferring && total > 0)
        return double(state.bytesSent + state.bytesReceived) / double(total);
    return -1;
}

QString DeviceSyncController::line() const
{
    const DeviceSyncState* state = shownSync();
    return state ? lineOf(*state) : QString();
}

// Having no run also reads as "working", so pair this with following() before showing it.
QString DeviceSyncController::outcome() const
{
    const DeviceSyncState* state = shownSync();
    if (state && state->error)
        return u"failed"_s;
    if (state && state->stage == SyncStage::done)
        return u"done"_s;
    return u"working"_s;
}

double DeviceSyncController::progress() const
{
    const DeviceSyncState* state = shownSync();
    return state ? progressOf(*state) : -1;
}

QString DeviceSyncController::code() const
{
    const DeviceSyncState* state = shownSync();
    // The state may still hold its code after the run has ended; the finished check keeps a spent
    // code off the screen and, through copyCode(), off the clipboard.
    return state && state->code && !syncFinished(*state) ? *state->code : QString();
}

void DeviceSyncController::syncWith(const QString& deviceId, const QString& label)
{
    if (DeviceSync* sync = syncRun())
        sync->startLinkedSync(deviceId, label);
}

void DeviceSyncController::showCode()
{
    // The run is passed as a parameter, not captured: a coroutine copies its parameters into its
    // frame, while captures live in the lambda object, which is gone after this statement although
    // the listening may go on.
    if (DeviceSync* sync = syncRun())
        quietly([](DeviceSync* listening) -> QCoro::Task<> { co_await listening->startLanSyncListen(); }(sync));
}

void DeviceSyncController::join(const QString& text)
{
    const QString code = text.trimmed();
    DeviceSync* sync = syncRun();
    if (sync && !code.isEmpty())
        quietly(sync->startLanSyncScan(code));
}

void DeviceSyncController::copyCode()
{
    // Goes through code() and skips empty text, so a tap without a shown code does not wipe what
    // the user had on the clipboard.
    if (const QString shownCode = code(); !shownCode.isEmpty())
        QGuiApplication::clipboard()->setText(shownCode);
}

void DeviceSyncController::refreshDevices()
{
    if (AppState* state = AppScope::instance().state())
        quietly(state->account().refreshDevices());
}

void DeviceSyncController::cancel()
{
    if (DeviceSync* sync = syncRun())
        sync->cancelSync();
}

void DeviceSyncController::finish()
{
    // The result is cleared on the run itself because following() is read from there; there is no
    // flag here to reset.
    if (DeviceSync* sync = syncRun())
        sync->clearSyncResult();
}

SyncInviteController::SyncInviteController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &SyncInviteController::changed);
}

namespace {

QString inviteLabel()
{
    const AppState* state = AppScope::instance().state();
    // The conditional yields a temporary copy of the invite, and binding it to a const reference
    // keeps that copy alive until the function returns.
    const std::optional<Json>& invite = state ? state->values().pendingSyncInvite : std::nullopt;
    const QString label = invite ? syncText(*invite, "label") : QString();
    return label.isEmpty() ? DeviceSync::kSomeDevice.toString() : label;
}

} // namespace

QString SyncInviteController::title() const
{
    return tx(u"Sync with your %1?"_s).arg(inviteLabel());
}

// Without a pending invite this still returns a full sentence, using the kSomeDevice name, so it
// cannot serve as a test for whether an invite exists.
QString SyncInviteController::sentence() const
{
    return tx(u"Your %1 asks to sync. Each device sends the other only what it is missing, device to device, sealed "
              u"with your recovery phrase."_s)
        .arg(inviteLabel());
}

void SyncInviteController::accept()
{
    if (DeviceSync* sync = syncRun())
        quietly(sync->acceptSyncInvite());
}

void SyncInviteController::reject()
{
    if (DeviceSync* sync = syncRun())
        sync->rejectSyncInvite();
}

} // namespace velkani
