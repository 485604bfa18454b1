/*
 * Gathers the facts behind the chat list's notice cards from the app state into one cached
 * snapshot. rebuild runs at construction and is handed to AppScope as the callback; it emits the
 * shared signal only when some value differs. Dismissing goes through the state and leaves the
 * cached flag alone, so the card goes when a later rebuild reads the new value.
 */
#include "app/screens/chats/chats_cards.h"

#include "app/diag/event_log.h"
#include "app/platform/delivery_health.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/relay/relay_family.h"

namespace velkani {

namespace {

QString verdictName(NetVerdict verdict)
{
    switch (verdict) {
    case NetVerdict::offline:
        return QStringLiteral("offline");
    case NetVerdict::unreachable:
        return QStringLiteral("unreachable");
    case NetVerdict::interfered:
        return QStringLiteral("interfered");
    // healthy leaves the switch for the final return, which also covers a value outside the list.
    case NetVerdict::healthy:
        break;
    }
    return QStringLiteral("healthy");
}

} // namespace

ChatsCardsController::ChatsCardsController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void ChatsCardsController::rebuild()
{
    // Without a state, each value below falls back to its member's default.
    const AppState* state = AppScope::maybeOf(this, &ChatsCardsController::rebuild);
    const bool newer = state && state->storeBacked().futureDbVersion.has_value();
    const QString verdict = state ? verdictName(state->relay().netVerdict()) : QStringLiteral("healthy");
    const bool off = state && state->chats().notifOff();
    const QString muted = state ? state->chats().mutedNotifChannel().value_or(QString()) : QString();
    const bool restore = state && state->chats().postRestoreNotice();
    const bool nudge = state && state->chats().showPhraseNudge();
    if (newer == m_newerHistory && verdict == m_netVerdict && off == m_notifOff && muted == m_mutedChannel
        && restore == m_restoreNotice && nudge == m_phraseNudge)
        return;
    m_newerHistory = newer;
    m_netVerdict = verdict;
    m_notifOff = off;
    m_mutedChannel = muted;
    m_restoreNotice = restore;
    m_phraseNudge = nudge;
    Q_EMIT changed();
}

void ChatsCardsController::dismissRestoreNotice()
{
    dismiss();
}

// Static, so the wait does not depend on the controller staying alive. The caller drops the task,
// so a failure has to be caught and logged here.
QCoro::Task<> ChatsCardsController::dismiss()
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto dismissing = state->chats().dismissPostRestoreNotice();
        co_await std::move(dismissing);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"dismiss_restore_notice", error);
    }
}

bool ChatsCardsController::openNotificationSettings(const QString& mutedChannel)
{
    return DeliveryHealth::openNotificationSettings(mutedChannel);
}

} // namespace velkani
