// The state's group sending facade: texts and signed metadata to a group's
// members, the work of the group sender (group_send.h).

#include "app/state/app_state.h"
#include "app/state/send/send_families.h"

namespace velkani {

std::optional<QString> AppState::_sendGroupText(const Conversation& conversation, const QString& text,
    const SendOptions& options, const std::optional<QString>& echoParent)
{
    return sendFamilies().group.sendText(conversation, text, options, echoParent);
}

QCoro::Task<> AppState::_broadcastGroupMeta(Group group, QString op, QStringList alsoTo)
{
    return sendFamilies().group.broadcastMeta(std::move(group), std::move(op), std::move(alsoTo));
}

} // namespace velkani
