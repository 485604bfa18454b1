/*
 * Supplies the tour's handle text, asks for the notification permission and ends the tour.
 * allowNotifications() goes through runAllow() to done(), which can also be called directly.
 */
#include "tour_screen.h"

#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/chats/home_requests.h"
#include "app/state/prefs/prefs_family.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

TourController::TourController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &TourController::changed);
}

// A missing and an empty handle both get the hint where to pick one. Otherwise the ":" is put in
// front here, so "mira" reads ":mira".
QString TourController::handleText(const std::optional<QString>& handle)
{
    if (!handle || handle->isEmpty())
        return tx(
            u"Pick the :Handle people see in Settings \u2192 Account \u2192 Your :Handle. Velkani never learns it."_s);
    return tx(u"Your :Handle is :"_s) + *handle
        + tx(u" \u2014 the name people see, and Velkani never learns it. Change it any time in Settings \u2192 Account "
             u"\u2192 Your :Handle."_s);
}

QString TourController::handleText() const
{
    const AppState* state = AppScope::instance().state();
    return handleText(state ? state->settings().account.handle : std::nullopt);
}

// Busy is set before the request starts, so a second press while it waits does nothing.
void TourController::allowNotifications()
{
    if (m_busy)
        return;
    m_busy = true;
    Q_EMIT changed();
    runAllow();
}

QCoro::Task<> TourController::runAllow()
{
    QPointer<TourController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto asking = state->prefs().askNotificationPermission();
    co_await std::move(asking);
    // The answer to the request is not looked at: the tour ends whether or not the permission was
    // given.
    if (self)
        done();
}

// Fetches the state anew instead of relying on the one runAllow() held before its wait.
void TourController::done()
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // The discovery request is left for the home before the tour is marked as seen, so it is
    // already set when that mark changes.
    if (!state->chats().discoveryAsked())
        state->chats().requests().setDiscoveryAfterTour(true);
    state->prefs().markTourSeen();
}

} // namespace velkani
