#pragma once

// What the changes the user makes to groups (creation, administration, the
// cascade into an Echo) read and ask of the rest of the state.

#include "app/models/conversation.h"
#include "app/models/group.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;
class SecureStore;

struct GroupChangeSources {
    std::shared_ptr<SecureStore> settings;
    std::function<std::optional<QString>()> ownAccountId;
    // The state's conversations; none before the database loaded them.
    std::function<QList<Conversation>*()> conversations;
    // The open message database.
    std::function<MessageStore&()> messageStore;
    // Places a system line in the chat now; the task stores it.
    std::function<QCoro::Task<bool>(Conversation& chat, const QString& text)> insertSystemNotice;
    // How a member is named in the group's lines.
    std::function<QString(const std::optional<QString>& accountId)> senderLabel;
    std::function<bool(const std::optional<QString>& accountId)> isBlocked;
    // The group's signed metadata after `op` to the members and the `alsoTo`
    // accounts, and to the user's devices (group_send.h).
    std::function<QCoro::Task<>(Group group, QString op, QStringList alsoTo)> broadcastMeta;
    // One control map to the group's members.
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendGroupControl;
    // Whether media of `size` bytes may go; a refusal sets its own notice.
    std::function<bool(qint64 size, const QString& subject)> guardMediaSize;
    // A relay channel exists.
    std::function<bool()> channelUp;
    std::function<QString()> relayBaseUrl;
    // Seals a picture into the profile folder under a fresh key; the path,
    // none when nothing was written. Throws when sealing or writing fails.
    std::function<QCoro::Task<std::optional<QString>>(QString name, QByteArray bytes)> sealPicture;
    std::function<void()> notify;
};

} // namespace velkani
