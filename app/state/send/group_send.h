#pragma once

// The group senders: a user's text in a group or an Echo channel, sealed
// separately for every other member's devices, and the group's signed
// metadata after an admin change, sent to the members (and to those who
// must learn they left) and copied to the user's own devices. Main thread
// only.

#include "app/models/conversation.h"
#include "app/models/group.h"
#include "app/state/common/life_token.h"
#include "app/state/send/send_hooks.h"
#include "app/state/send/text_send.h"
#include "app/state/wire/message_payload.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SelfSyncOut;

class GroupSend {
public:
    // The notices a text gets instead of being sent.
    static inline const QString kEndedNotice = QStringLiteral("This group has ended.");
    static inline const QString kNotMemberNotice = QStringLiteral("You are no longer a member of this group.");

    GroupSend(const SendHooks& hooks, TextSend& text, SelfSyncOut& selfSync)
        : m_hooks(hooks), m_text(text), m_selfSync(selfSync)
    {
    }

    // Places and stores the text as sending, then fans it out to the other
    // members and copies it to the user's devices; it turns sent once the
    // relay took every item. Returns the wire id of the placed message, none
    // when nothing was stored. `echoParent` is the post a reply in an Echo
    // thread answers.
    std::optional<QString> sendText(const Conversation& conversation, const QString& text, const SendOptions& options,
        const std::optional<QString>& echoParent);
    // The group's metadata after `op`, signed when the identity can; `alsoTo`
    // are accounts outside the members that must learn of the change.
    // Completes once the fan-out and the own-device copy went out.
    QCoro::Task<> broadcastMeta(Group group, QString op, QStringList alsoTo);

private:
    struct GroupText {
        QString conversationId;
        Group group;
        // Every member but the user.
        QStringList members;
        Message message;
        qint64 ttl = 0;
    };
    QCoro::Task<> deliver(GroupText text);
    // The payload in its wire order; `forPeers` adds the own handle and the
    // lifetime, which the copy for the user's own devices leaves out.
    MessagePayload textPayload(const GroupText& text, bool forPeers) const;
    void notice(const QString& conversationId, const QString& text);
    // The user's pseudonymous tag in this Echo; empty without an identity.
    QString echoTag(const QString& groupId) const;
    // Account id -> handle for the members whose handle is known.
    std::map<QString, QString> memberHandles(const Group& group, const QString& me) const;
    // Every member but `me`, then each `alsoTo` account outside the group, once.
    static QStringList recipients(const Group& group, const QString& me, const QStringList& alsoTo);

    const SendHooks& m_hooks;
    TextSend& m_text;
    SelfSyncOut& m_selfSync;
    const LifeToken m_life;
};

} // namespace velkani
