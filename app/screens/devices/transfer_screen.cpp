/*
 * Shows a phone-to-phone history transfer and answers the other phone's invite to one.
 * TransferScreenController serves both directions: m_sending, the one thing it stores, decides
 * which engine run followed() accepts and which call pick() makes. The line, outcome and progress
 * go through followed(), so a run in the other direction leaves the page on its device choice.
 * TransferInviteController reads the pending invite anew at each call and words it by its kind.
 */
#include "transfer_screen.h"

#include "app/calls/transfer_engine.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/calls/device_transfer.h"
#include "app/state/sync/device_sync_family.h"
#include "app/util/quietly.h"
#include "backup_wording.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A field that is missing or not a string reads as empty text, so a malformed record gives a
// fallback label instead of an exception.
QString textOf(const Json& record, const char* key)
{
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// Returns a copy, so callers can hold iterators into the invite without depending on the state
// keeping it.
std::optional<Json> pendingInvite()
{
    const AppState* state = AppScope::instance().state();
    return state ? state->values().pendingTransferInvite : std::nullopt;
}

} // namespace

TransferScreenController::TransferScreenController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &TransferScreenController::changed);
}

void TransferScreenController::setSending(bool sending)
{
    // Announces real changes only. A new direction can change which run is followed, and with it
    // the line, outcome, progress and choices together.
    if (m_sending == sending)
        return;
    m_sending = sending;
    Q_EMIT changed();
}

// An idle engine or one running the other way counts as none: during a send, the receiving page
// gets null and picking() stays true.
const TransferEngine* TransferScreenController::followed() const
{
    AppState* state = AppScope::instance().state();
    const TransferEngine* engine = state ? state->calls().transfer().engine() : nullptr;
    if (!engine || engine->phase() == TransferPhase::idle || engine->sending() != m_sending)
        return nullptr;
    return engine;
}

bool TransferScreenController::picking() const
{
    return followed() == nullptr;
}

QString TransferScreenController::iconFor(const QString& label)
{
    const QString lower = label.toLower();
    // Matches anywhere in the lower-cased label, so "MacBook" and "Work PC" are laptops. A label
    // with neither, an empty one included, is a phone.
    return lower.contains(u"mac"_s) || lower.contains(u"pc"_s) ? u"laptop"_s : u"smartphone"_s;
}

QVariantList TransferScreenController::siblings() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return {};
    QVariantList rows;
    // The device list comes from the sync run, the same source the sync screen uses, so both offer
    // the same devices.
    for (const Json& record : state->deviceSync().run().siblingDevices()) {
        const QString deviceId = textOf(record, "device_id");
        const QString label = textOf(record, "label");
        rows.append(QVariantMap { { u"deviceId"_s, deviceId },
            { u"label"_s, label.isEmpty() ? tx(u"Device"_s) : label }, { u"icon"_s, iconFor(label) } });
    }
    return rows;
}

QString TransferScreenController::lineOf(const TransferEngine& engine)
{
    switch (engine.phase()) {
    case TransferPhase::idle:
        return QString();
    case TransferPhase::preparing:
        return tx(u"Preparing the sealed archive…"_s);
    case TransferPhase::waiting:
        return tx(u"Waiting for your other phone to accept…"_s);
    case TransferPhase::connecting:
        return tx(u"Connecting the two phones…"_s);
    case TransferPhase::transferring:
        // The total is shown next to the bytes done, since this is the one phase in which the
        // engine's byte counts are put into words.
        return bytesLabel(engine.bytesDone()) + tx(u" of "_s) + bytesLabel(engine.totalBytes());
    case TransferPhase::verifying:
        return tx(u"Checking the archive…"_s);
    case TransferPhase::importing:
        return tx(u"Bringing your chats in…"_s);
    case TransferPhase::done:
        if (engine.sending())
            return tx(u"Done — your new phone has everything."_s);
        // An engine that reports no import count reads as 0 messages.
        return tx(u"Done — %1 messages are on this phone now."_s).arg(engine.imported().value_or(0));
    case TransferPhase::failed:
        // The reason comes from the engine; the general wording fills in when it gives none, so
        // the line does not end at the colon.
        return tx(u"Stopped: "_s) + engine.error().value_or(tx(u"something went wrong"_s));
    }
    return QString();
}

QString TransferScreenController::line() const
{
    const TransferEngine* engine = followed();
    return engine ? lineOf(*engine) : QString();
}

QString TransferScreenController::outcome() const
{
    const TransferEngine* engine = followed();
    if (engine && engine->phase() == TransferPhase::done)
        return u"done"_s;
    if (engine && engine->phase() == TransferPhase::failed)
        return u"failed"_s;
    // Covers the running phases and also no followed run at all, so check picking() before
    // treating this as activity.
    return u"working"_s;
}

double TransferScreenController::progress() const
{
    const TransferEngine* engine = followed();
    if (!engine)
        return -1;
    // A failed transfer fills the bar as well, leaving outcome() to tell the two endings apart.
    if (engine->phase() == TransferPhase::done || engine->phase() == TransferPhase::failed)
        return 1;
    if (engine->phase() == TransferPhase::transferring)
        return engine->progress();
    // The phases without a byte count, from preparing to importing, give -1, as does having no
    // run, instead of a fraction that would stand still.
    return -1;
}

void TransferScreenController::pick(const QString& deviceId)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // The page's direction picks the call. Sending is a task that needs quietly() to run it
    // unattended; asking to receive is a plain call.
    if (m_sending)
        quietly(state->calls().transfer().startHistorySend(deviceId));
    else
        state->calls().transfer().startHistoryReceive(deviceId);
}

void TransferScreenController::refreshDevices()
{
    if (AppState* state = AppScope::instance().state())
        quietly(state->account().refreshDevices());
}

void TransferScreenController::cancel()
{
    if (AppState* state = AppScope::instance().state())
        quietly(state->calls().transfer().cancelTransfer());
}

void TransferScreenController::finish()
{
    // Takes the engine directly rather than through followed(), so the reset happens whatever its
    // phase or direction. The choices return once the engine is idle, which followed() treats as
    // no run.
    AppState* state = AppScope::instance().state();
    if (TransferEngine* engine = state ? state->calls().transfer().engine() : nullptr)
        engine->reset();
}

TransferInviteController::TransferInviteController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &TransferInviteController::changed);
}

bool TransferInviteController::pull() const
{
    const std::optional<Json> invite = pendingInvite();
    // Only the exact kind "pull" asks this phone to send. A missing or different kind, and no
    // invite at all, count as the other phone offering its chats.
    return invite && textOf(*invite, "kind") == u"pull"_s;
}

QString TransferInviteController::title() const
{
    return pull() ? tx(u"Send my chats?"_s) : tx(u"Get my chats?"_s);
}

QString TransferInviteController::sentence() const
{
    const std::optional<Json> invite = pendingInvite();
    if (!invite)
        return QString();
    const QString label = textOf(*invite, "label");
    const auto size = invite->find("bytes");
    // The size is optional: a missing or non-integer value becomes 0, which selects the wording
    // without a size below.
    const qint64 bytes = size != invite->end() && size->is_number_integer() ? size->get<qint64>() : 0;
    // A pull request never mentions a size, even if the invite carries one, so this comes before
    // the byte check.
    if (pull())
        return tx(u"Your %1 asks this phone to send it all your chats and media. They travel phone to phone, sealed "
                  u"with your recovery phrase."_s)
            .arg(label);
    if (bytes < 1)
        return tx(u"Your %1 wants to send its chats and media to this phone. They travel phone to phone, sealed "
                  u"with your recovery phrase."_s)
            .arg(label);
    // Both values go in through one arg() call, which replaces the markers in a single pass.
    // Chained calls would let a "%2" inside the device's label take the size.
    return tx(u"Your %1 wants to send its chats and media (%2) to this phone. They travel phone to phone, sealed "
              u"with your recovery phrase."_s)
        .arg(label, bytesLabel(bytes));
}

void TransferInviteController::accept()
{
    if (AppState* state = AppScope::instance().state())
        quietly(state->calls().transfer().acceptTransferInvite());
}

// Rejecting goes to AppState itself, while accepting goes through the transfer family, so a change
// to how invites are answered touches both paths.
void TransferInviteController::reject()
{
    if (AppState* state = AppScope::instance().state())
        state->rejectTransferInvite();
}

} // namespace velkani
