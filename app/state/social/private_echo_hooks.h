#pragma once

// What the private-Echo family reads and asks of the rest of the
// application state. The state fills these when it builds the family.

#include "app/models/conversation.h"
#include "app/models/group.h"
#include "app/models/message.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;
class VelkaniIdentity;
struct GroupEchoLinks;

struct PrivateEchoHooks {
    // The settings store: the Echo opt-outs.
    std::shared_ptr<SecureStore> settings;
    std::function<std::optional<QString>()> ownAccountId;
    // The user's handle, empty when there is none.
    std::function<QString()> ownHandle;
    // Null before there is an identity.
    std::function<const VelkaniIdentity*()> identity;
    // The user agreed to how Echoes work.
    std::function<bool()> consented;
    // The state's conversations; none before the database loaded them.
    std::function<QList<Conversation>*()> conversations;
    // The attune requests waiting for their group and the Echoes faded
    // from in this run, which group handling reads too.
    std::function<GroupEchoLinks&()> links;
    std::function<bool()> channelUp;
    // Seals `payload` for every device of `peer` and the user's other
    // devices; true when it was handed to the relay.
    std::function<QCoro::Task<bool>(QString peer, QByteArray payload)> sealToAccount;
    // Stores the group; its failures are logged where they happen.
    std::function<void(Group group)> storeGroup;
    // Places a system line in the chat now and stores it.
    std::function<void(Conversation& chat, const QString& text)> insertSystemNotice;
    std::function<QString(const std::optional<QString>& accountId)> senderLabel;
    // The group's signed metadata after `op` to its members.
    std::function<QCoro::Task<>(Group group, QString op)> broadcastMeta;
    std::function<QCoro::Task<bool>(Conversation conversation)> groupLeave;
    std::function<QCoro::Task<>(Conversation conversation)> deleteConversation;
    // A group text; `parent` is the wire id of the post it answers.
    std::function<void(const Conversation& to, QString text, std::optional<QString> parent)> sendGroupText;
    std::function<void(const Conversation& chat, const Message& message, QString emoji)> react;
    // The group error notice the screens show.
    std::function<void(QString sentence)> setGroupError;
    std::function<void()> notify;
};

} // namespace velkani
