/*
 * Finds the Echoes in a list, derives an Echo's share key and sends that key to the members of an
 * ordinary group. The cascade looks up both conversations again by group id in the state's own
 * list, so its checks use current data and not the caller's copies. Only when they pass does it
 * send the control, add the notice and log.
 */
#include "app/state/groups/echo_cascade.h"

#include "app/state/common/state_log.h"
#include "app/state/groups/group_change_sources.h"
#include "app/state/groups/group_metadata.h"

using namespace Qt::StringLiterals;

namespace velkani {

QList<Conversation> echoConversations(const QList<Conversation>& conversations)
{
    QList<Conversation> echoes;
    for (const Conversation& conversation : conversations) {
        if (conversation.group() && conversation.group()->echo())
            echoes.append(conversation);
    }
    return echoes;
}

std::optional<EchoKey> echoShareKey(const Group& echo)
{
    if (!echo.echo() || echo.ended())
        return std::nullopt;
    // Admin order decides: admins [b, c] with creator a give b, while an empty admin list gives a.
    const QString conductor = echo.admins().isEmpty() ? echo.createdBy() : echo.admins().front();
    if (conductor.isEmpty())
        return std::nullopt;
    return EchoKey { echo.id(), conductor, echo.echo()->key(), echo.echo()->handle(), echo.name() };
}

CascadeOutcome cascadeGroupIntoEcho(
    const GroupChangeSources& sources, const Conversation& group, const Conversation& echo)
{
    const QString me = sources.ownAccountId().value_or(QString());
    QList<Conversation>* all = sources.conversations();
    Conversation* chat = all && group.group() ? GroupMetadata::groupConvo(*all, group.group()->id()) : nullptr;
    // These refusals are silent: the outcome has sent false and an empty sentence.
    if (me.isEmpty() || !chat || !chat->group() || chat->group()->echo() || chat->group()->ended())
        return {};
    if (!chat->group()->isAdmin(me))
        return { .refusal = u"Only a group admin can attune the group to an Echo."_s };
    // The list cannot be null here, because the group's chat was just found in it.
    const Conversation* echoChat = echo.group() ? GroupMetadata::groupConvo(*all, echo.group()->id()) : nullptr;
    const std::optional<EchoKey> key = echoChat && echoChat->group() ? echoShareKey(*echoChat->group()) : std::nullopt;
    if (!key)
        return { .refusal = u"That Echo has no shareable key."_s };

    const Json ctl { { "op", "echo_cascade" }, { "g", key->groupId }, { "c", key->conductorId }, { "k", key->key },
        { "hd", key->handle }, { "n", key->name } };
    // Started and not awaited, so a true result means the control was handed over, not that it has
    // arrived.
    auto sending = sources.sendGroupControl(*chat, ctl);
    Q_UNUSED(sending);
    auto noting = sources.insertSystemNotice(
        *chat, u"You attuned this group to :::"_s + key->handle + u" · every member can fade from it with one tap."_s);
    Q_UNUSED(noting);
    logState(u"echo", u"cascade_sent", Json { { "members", chat->group()->members().size() } });
    return { .sent = true };
}

} // namespace velkani
