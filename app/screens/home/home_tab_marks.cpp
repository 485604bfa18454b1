/*
 * Works out the tab marks on demand from the app state and the update service. No mark is stored:
 * a change calls refresh(), whose one signal makes QML read all the getters again.
 */
#include "app/screens/home/home_tab_marks.h"

#include "app/net/update/update_service.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/social/public_echo_family.h"

namespace velkani {

HomeTabMarks::HomeTabMarks(QObject* parent) : QObject(parent)
{
    setUpdates(&UpdateService::instance());
}

void HomeTabMarks::setUpdates(UpdateService* updates)
{
    // Drops the old service's connection, or its changes would keep firing refresh() after the
    // swap.
    if (m_updates)
        disconnect(m_updates, nullptr, this, nullptr);
    m_updates = updates;
    if (m_updates)
        connect(m_updates, &UpdateService::changed, this, &HomeTabMarks::refresh);
    refresh();
}

bool HomeTabMarks::callsDot() const
{
    auto* self = const_cast<HomeTabMarks*>(this);
    const AppState* s = AppScope::maybeOf(self, &HomeTabMarks::refresh);
    return s && s->chats().hasUnseenMissedCall();
}

bool HomeTabMarks::settingsDot() const
{
    auto* self = const_cast<HomeTabMarks*>(this);
    const AppState* s = AppScope::maybeOf(self, &HomeTabMarks::refresh);
    // A missing state only rules out the phrase; a pending build can still light the dot.
    const bool phraseWaits = s && s->onboarded() && s->settings().ui.phrasePendingSince.has_value();
    return phraseWaits || (m_updates && m_updates->pendingBuild().has_value());
}

QString HomeTabMarks::echoPill() const
{
    auto* self = const_cast<HomeTabMarks*>(this);
    const AppState* s = AppScope::maybeOf(self, &HomeTabMarks::refresh);
    // The pill adds both sources, so 3 from chats and 4 public ones show "7".
    return s ? echoPillText(s->chats().echoActivity() + int(s->publicEchoes().publicActivity())) : QString();
}

QString HomeTabMarks::echoPillText(int activity)
{
    if (activity <= 0)
        return {};
    return activity > 99 ? QStringLiteral("99+") : QString::number(activity);
}

} // namespace velkani
