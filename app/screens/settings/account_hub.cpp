/*
 * Turns the app state into the Account page's row texts and starts the flows behind the rows. The
 * texts are worked out in one place, which the constructor also uses, and a single signal covers
 * them all, sent when at least one differs. The actions start coroutines and return without
 * waiting; no result comes back here, so a new text shows after the next rebuild.
 */
#include "app/screens/settings/account_hub.h"

#include "app/data/account_slots.h"
#include "app/diag/event_log.h"
#include "app/screens/settings/account_exit_flows.h"
#include "app/screens/settings/settings_texts.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QCoro::Task<> refreshDevicesInBackground()
{
    // The caller drops this task, so nobody would receive an exception that left it; a failed
    // refresh is logged here instead.
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto refreshing = state->account().refreshDevices();
        co_await std::move(refreshing);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"refresh_devices", error);
    }
}

} // namespace

AccountHubController::AccountHubController(QObject* parent) : QObject(parent)
{
    rebuild();
}

QString AccountHubController::statusRowText(const std::optional<QString>& status)
{
    // A stored empty status is still a status: it gives an empty row text, not the hint.
    return status ? *status : u"A line your :Handles see \u2014 optional"_s;
}

void AccountHubController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &AccountHubController::rebuild);
    const bool hasPicture = state && state->settings().profile.selfAvatar.has_value();
    const QString picture = hasPicture ? u"Shared end-to-end encrypted, quantum-safe, with your :Handles"_s
                                       : u"Optional \u2014 add a photo others see"_s;
    const QString handle = state ? state->settings().account.handle.value_or(QString()) : QString();
    const QString status = statusRowText(state ? state->settings().profile.myStatus : std::nullopt);
    // An account that is not yet onboarded never counts as pending, even with a pending time
    // stored.
    const bool pending = state && state->onboarded() && state->settings().ui.phrasePendingSince.has_value();
    const int listed = state ? int(state->account().ownDevices().devices().size()) : 0;
    const QString devices = linkedDevicesSubtitle(listed, kDeviceLimit);
    // The slots are read apart from the state, so this subtitle is worked out even when there is
    // no state.
    const QString logOut = velkani::logOutSubtitle(int(AccountSlots::entries().size()));
    // A field added to this class must join both this comparison and the assignments below, or a
    // change to it alone would send no signal.
    if (picture == m_pictureSubtitle && handle == m_handle && status == m_statusSubtitle && pending == m_phrasePending
        && devices == m_devicesSubtitle && logOut == m_logOutSubtitle)
        return;
    m_pictureSubtitle = picture;
    m_handle = handle;
    m_statusSubtitle = status;
    m_phrasePending = pending;
    m_devicesSubtitle = devices;
    m_logOutSubtitle = logOut;
    Q_EMIT changed();
}

void AccountHubController::refreshDevices()
{
    refreshDevicesInBackground();
}

void AccountHubController::logOut(QQuickItem* from)
{
    // The raw pointer becomes a QPointer here, so the flow can notice that the item was destroyed
    // while it waited.
    confirmLogOut(from);
}

void AccountHubController::deleteIdentity(QQuickItem* from)
{
    confirmDeleteIdentity(from);
}

void AccountHubController::deleteEverywhere(QQuickItem* from)
{
    confirmDeleteEverywhere(from);
}

} // namespace velkani
