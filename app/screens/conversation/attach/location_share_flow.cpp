/*
 * Runs the sharing of a location from the composer: check services and access, let the user choose
 * a single pin or a live duration, fetch the position, then send. Each wait may outlast the screen
 * or the chat, so the flow checks itself and the contact id again before going on. Closing the
 * sheet ends the run silently, known refusals show their own notice, and other failures travel as
 * exceptions to the outer method, which logs them and shows the general one.
 */
#include "app/screens/conversation/attach/location_share_flow.h"

#include "app/diag/event_log.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/send/send_family.h"

#include <QVariantList>
#include <QVariantMap>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QCoro::Task<std::optional<int>> locationShareSheet(QQuickItem* over)
{
    QVariantList rows;
    for (const LocationShareFlow::Choice& choice : LocationShareFlow::choices())
        rows.append(QVariantMap { { u"title"_s, choice.title }, { u"subtitle"_s, choice.subtitle },
            { u"icon"_s, choice.icon }, { u"minutes"_s, choice.minutes } });
    return awaitNumberRoute(over, u"LocationShareSheet.qml"_s, { { u"choices"_s, rows } });
}

} // namespace

// The minutes value doubles as the kind of share: 0 means the single pin and anything else is a
// live duration, which run() tells apart when sending.
const QList<LocationShareFlow::Choice>& LocationShareFlow::choices()
{
    static const QList<Choice> all { { u"Current location"_s, u"One pin, sent once"_s, u"location_on"_s, 0 },
        { u"Live · 5 minutes"_s, {}, u"share_location"_s, 5 }, { u"Live · 15 minutes"_s, {}, u"share_location"_s, 15 },
        { u"Live · 30 minutes"_s, {}, u"share_location"_s, 30 }, { u"Live · 1 hour"_s, {}, u"share_location"_s, 60 } };
    return all;
}

LocationShareFlow::LocationShareFlow(QObject* parent) : ComposerFlow(parent)
{
}

QCoro::Task<> LocationShareFlow::attachLocation()
{
    const QPointer<LocationShareFlow> self = this;
    const QString id = contactId();
    try {
        auto running = run(id);
        co_await std::move(running);
    } catch (const std::exception& e) {
        EventLog::instance().logError(u"share_location", e);
        // `self` is tested first because alive() is a member call and the flow may be gone by now.
        if (self && alive(id))
            show(kFailed, u"error"_s, kFailureMs);
    }
}

QCoro::Task<> LocationShareFlow::run(QString id)
{
    const QPointer<LocationShareFlow> self = this;
    if (!alive(id))
        co_return;
    // The access lives with this run, not with the screen.
    const auto access = std::make_unique<LocationAccess>(positionSource);
    // Services and access are settled before the sheet opens, so no choice is offered that could
    // not be carried out.
    if (!access->servicesOn()) {
        showError(kServicesOff);
        co_return;
    }
    auto checking = access->permitted();
    const bool granted = co_await std::move(checking);
    if (!self || !alive(id))
        co_return;
    if (!granted) {
        showError(kRefused);
        co_return;
    }
    auto choosing = chooseShare ? chooseShare() : locationShareSheet(page());
    const std::optional<int> minutes = co_await std::move(choosing);
    if (!self || !minutes || !alive(id))
        co_return;
    // The position is requested only after the choice, so time spent on the sheet does not age it.
    auto locating = access->currentPosition();
    const LocationAccess::Answer answer = co_await std::move(locating);
    if (!self || !alive(id))
        co_return;
    if (answer.outcome == LocationAccess::Outcome::refused) {
        showError(kRefused);
        co_return;
    }
    // Thrown so that attachLocation handles a missing position like any failed send: logged, then
    // shown as kFailed.
    if (answer.outcome != LocationAccess::Outcome::position)
        throw std::runtime_error("no position");
    const Conversation chatNow = *conversation();
    AppState& s = *state();
    const GeoPosition at = answer.position;
    if (*minutes == 0) {
        // takeReply is called only here, once a position is in hand, so a dismissed sheet or a
        // failed lookup never reaches it. The live branch sends without a reply.
        auto sending = s.send().sendLocation(chatNow, chat()->takeReply(), at.latitude, at.longitude);
        co_await std::move(sending);
    } else {
        auto sending = s.send().sendLiveLocation(chatNow, *minutes, at.latitude, at.longitude);
        co_await std::move(sending);
    }
    if (self && alive(id))
        chat()->scrollToBottom();
}

} // namespace velkani
