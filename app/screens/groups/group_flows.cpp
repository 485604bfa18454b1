/*
 * Holds group actions that are shared between screens: which entries a member's sheet offers, how
 * a refusal is shown, and the dialogs for leaving a group and attuning it to an Echo. The two
 * dialogs are coroutines that take guarded pointers and own copies of the conversations, so their
 * arguments outlast the caller. Each asks first, checks after the wait that what it needs still
 * exists, then calls the groups state and reports the outcome. GroupInfoController builds on all
 * of these functions.
 */
#include "app/screens/groups/group_flows.h"

#include "app/data/official_account.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/state/app_state.h"
#include "app/state/groups/groups_family.h"

#include <QQuickItem>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

QList<MemberEntry> groupMemberEntries(const Group& group, const QString& me, const QString& member)
{
    QList<MemberEntry> entries;
    // The user's own entry offers nothing, nor does a missing id.
    if (member.isEmpty() || member == me)
        return entries;
    // Only an admin gets the role and removal entries, and promote and demote exclude each other.
    if (group.isAdmin(me)) {
        if (group.isAdmin(member))
            entries.append({ u"demote"_s, u"Remove as admin"_s });
        else
            entries.append({ u"promote"_s, u"Make admin"_s });
        entries.append({ u"remove"_s, u"Remove from group"_s, true });
    }
    // An official account cannot be reported. For a user who is not an admin that leaves its sheet
    // empty, while an admin still gets the role entry and "remove".
    if (!OfficialAccount::isOfficial(member))
        entries.append({ u"report"_s, u"Report"_s, true });
    return entries;
}

void showGroupRefusal(QQuickItem* context, const AppState& state, const QString& fallback)
{
    // The state's own sentence is more specific, so the fallback is used only when that one is
    // empty.
    const QString& refusal = state.groups().groupOpError();
    const QString sentence = refusal.isEmpty() ? fallback : refusal;
    if (context && !sentence.isEmpty())
        showVelkaniSnack(context, NoticeArgs { .text = sentence, .kind = u"error"_s });
}

QCoro::Task<bool> confirmLeaveGroup(QPointer<QQuickItem> context, QPointer<AppState> state, Conversation conversation)
{
    // A conversation without a group returns false at once, which is why the group is dereferenced
    // below without a check.
    if (!context || !state || !conversation.group())
        co_return false;
    const QString groupName = conversation.group()->name();
    const QString name = groupName.isEmpty() ? u"this group"_s : groupName;
    auto asking = velkaniConfirm(context,
        { .title = u"Leave ::"_s + name + u'?',
            .body = u"You will stop receiving messages from this group. The chat stays on this device as history "
                    u"until you delete it."_s,
            .confirmLabel = u"Leave"_s,
            .icon = u"logout"_s,
            .danger = true });
    const bool yes = co_await std::move(asking);
    // Once the user has said yes, only the state is needed. The leave goes ahead even if the page
    // has closed, and just the notice is dropped.
    if (!yes || !state)
        co_return false;
    auto leaving = state->groups().groupLeave(conversation);
    const bool left = co_await std::move(leaving);
    if (context) {
        showVelkaniSnack(context,
            left ? NoticeArgs { .text = u"You left ::"_s + name }
                 : NoticeArgs { .text = u"Could not leave"_s, .kind = u"error"_s });
    }
    // False covers a declined dialog as well as a failed leave, so a caller cannot tell the two
    // apart by the result.
    co_return left;
}

QCoro::Task<> pickEchoForGroup(QPointer<QQuickItem> context, QPointer<AppState> state, Conversation group)
{
    if (!context || !state)
        co_return;
    // Without an account id no Echo passes the filter, and the user sees the hint below.
    const QString me = state->values().accountId.value_or(QString());
    QList<Conversation> echoes;
    for (const Conversation& echo : state->groups().echoConvos()) {
        // Dereferences group() unchecked, so it relies on echoConvos() returning only
        // conversations that have one.
        if (!me.isEmpty() && echo.group()->isMember(me) && !echo.group()->ended())
            echoes.append(echo);
    }
    if (echoes.isEmpty()) {
        showVelkaniSnack(context,
            NoticeArgs { .text = u"Attune to an Echo first (Echoes tab) — then you can bring this group along."_s });
        co_return;
    }
    // Cancel carries the boolean false while each Echo carries its contact id as a string. The
    // type check after the wait depends on that difference.
    QVariantList actions { QVariantMap {
        { u"label"_s, u"Cancel"_s }, { u"value"_s, false }, { u"key"_s, u"dialog-cancel"_s } } };
    for (const Conversation& echo : echoes)
        actions.append(QVariantMap { { u"label"_s, u":::"_s + echo.group()->echo()->handle() },
            { u"value"_s, echo.contact().id() }, { u"key"_s, u"echo-pick-"_s + echo.group()->id() } });
    QObject* route = openKitRoute(context, u"DialogRoute.qml"_s,
        { { u"title"_s, u"Attune this group to…"_s }, { u"icon"_s, u"forum"_s },
            { u"bodyText"_s,
                u"Every member's device attunes on its next sync, labelled via this group. Each member can fade "
                u"with one tap, and that choice is remembered."_s },
            { u"actions"_s, actions } });
    auto picking = routeClosed(route);
    const QVariant picked = co_await std::move(picking);
    // Anything but a string means no Echo was chosen, be it Cancel or a dialog closed without a
    // value.
    if (picked.typeId() != QMetaType::QString || !context || !state)
        co_return;
    // The id is resolved against the list gathered before the dialog opened, the same one its
    // buttons were made from.
    const auto chosen = std::ranges::find_if(
        echoes, [&](const Conversation& echo) { return echo.contact().id() == picked.toString(); });
    if (chosen == echoes.end())
        co_return;
    const Conversation echo = *chosen;
    auto attuning = state->groups().cascadeEcho(group, echo);
    const bool attuned = co_await std::move(attuning);
    // Both outcomes only show a notice, so there is nothing left to do once the page or the state
    // is gone.
    if (!context || !state)
        co_return;
    if (attuned)
        showVelkaniSnack(context,
            NoticeArgs { .text = u"Group attuned to :::"_s + echo.group()->echo()->handle(), .kind = u"success"_s });
    else
        showGroupRefusal(context, *state, u"Could not attune the group."_s);
}

} // namespace velkani
