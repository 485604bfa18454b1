/*
 * Describes the relay connection as text and tone, and runs the relay test and the address prompt.
 * The status wording is a static function of three inputs, which rebuild reads from the state
 * along with the other fields before it signals a change. The test and the edit are coroutines
 * that take the state themselves, check again after a wait what they still need, and log their own
 * exceptions because their callers drop the tasks.
 */
#include "app/screens/settings/connection_card.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/net/transport/deployment.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/relay/relay_status.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

ConnectionCardController::ConnectionCardController(QObject* parent) : QObject(parent)
{
    rebuild();
}

ConnectionCardController::StatusLine ConnectionCardController::statusLine(
    RelayStatus status, bool connectedMode, bool hasAccountId)
{
    // The first three statuses decide the line alone. Offline is too vague to show, so it leaves
    // the switch and is told apart by the two flags.
    switch (status) {
    case RelayStatus::error:
        return { u"Couldn't register \u2014 tap Test"_s, u"danger"_s };
    case RelayStatus::registered:
        return { u"Registered"_s, u"success"_s };
    case RelayStatus::registering:
        return { u"Registering\u2026"_s, u"accent"_s };
    case RelayStatus::offline:
        break;
    }
    // The mode is checked before the account, so with the mode off the line reads "Off" even when
    // no account id exists. Offline with the mode on and an id present falls through to
    // "Connecting…".
    if (!connectedMode)
        return { u"Off"_s, u"muted"_s };
    if (!hasAccountId)
        return { u"Not set up yet"_s, u"muted"_s };
    return { u"Connecting\u2026"_s, u"accent"_s };
}

void ConnectionCardController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &ConnectionCardController::rebuild);
    const RelayStatus status = state ? state->relayStatus() : RelayStatus::offline;
    // A missing id and an empty one become the same empty string, and both count as not set up.
    const QString accountId = state ? state->values().accountId.value_or(QString()) : QString();
    const StatusLine line = statusLine(status, state && state->connectedMode(), !accountId.isEmpty());
    const QString subtitle = status == RelayStatus::registered
        ? u"This identity is registered with your Velkani Relay \u2014 always on"_s
        : u"The relay connection is always on; this identity registers as soon as it reaches the relay"_s;
    // The relay's error text is taken only while the status is error, so an old message disappears
    // as soon as the status moves on.
    const QString error
        = state && status == RelayStatus::error ? state->relay().relayError().value_or(QString()) : QString();
    const bool tools = state && state->chats().testingTools();
    const QString url = state ? state->relayBaseUrl() : QString();
    // The raw status is not compared: what it affects on the card is already covered by the
    // subtitle, text, tone and error.
    if (subtitle == m_subtitle && line.text == m_statusText && line.tone == m_statusTone && accountId == m_accountId
        && error == m_errorText && tools == m_testingTools && url == m_relayUrl)
        return;
    m_subtitle = subtitle;
    m_statusText = line.text;
    m_statusTone = line.tone;
    m_accountId = accountId;
    m_errorText = error;
    m_testingTools = tools;
    m_relayUrl = url;
    Q_EMIT changed();
}

void ConnectionCardController::test(QQuickItem* from)
{
    runTest(from);
}

void ConnectionCardController::editRelayUrl(QQuickItem* from)
{
    runEdit(from);
}

QCoro::Task<> ConnectionCardController::runTest(QPointer<QQuickItem> from)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        // Copied before the wait, so the failure message names the address in force when the test
        // began, even if it is edited meanwhile.
        const QString url = state->relayBaseUrl();
        auto testing = state->prefs().testRelay();
        const bool reachable = co_await std::move(testing);
        // The page may be gone once the test ends, and then there is nothing to show the result
        // over. The state is not used after this wait, so it needs no second check.
        if (!from)
            co_return;
        if (reachable)
            showVelkaniSnack(
                from, NoticeArgs { u"Relay server reachable \u2713 (independent of your connection)"_s, u"success"_s });
        else
            showVelkaniSnack(from, NoticeArgs { tx(u"Couldn\u2019t reach the relay server at "_s) + url, u"error"_s });
    } catch (const std::exception& error) {
        // An exception ends in the log without a notice on screen; an unreachable relay reported
        // as false gets the notice above.
        EventLog::instance().logError(u"relay_test", error);
    }
}

QCoro::Task<> ConnectionCardController::runEdit(QPointer<QQuickItem> from)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state || !from)
            co_return;
        PromptArgs args;
        args.title = tx(u"Relay URL"_s);
        // The hint is the deployment's own address, while the field starts with the one in use, so
        // the user can see both.
        args.hint = Deployment::current().relayBaseUrl;
        args.initial = state->relayBaseUrl();
        auto asking = velkaniPrompt(from, std::move(args));
        const std::optional<QString> url = co_await std::move(asking);
        // The state may have been replaced or closed while the prompt was open, so the earlier
        // pointer is dropped and the save goes to the current one.
        state = AppScope::instance().state();
        // No value means nothing is saved. An empty text is still a value and goes on to the
        // setter.
        if (!url || !state)
            co_return;
        auto saving = state->prefs().setRelayUrl(*url);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"relay_url", error);
    }
}

} // namespace velkani
