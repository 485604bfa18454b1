/*
 * Puts one front on the sending work and holds little logic itself. Texts, group texts, controls,
 * own-device copies and scheduled sends each go to the member that does them, while the wire
 * conversions go to the send_wire functions. The coroutine methods return the member's task
 * unchanged, so its result and its exceptions reach the caller directly. State outside the family
 * is reached through m_hooks.
 */
#include "app/state/send/family/send_family.h"

#include "app/state/wire/send_wire.h"

namespace velkani {

SendFamily::SendFamily(SendHooks hooks) : m_hooks(std::move(hooks))
{
}

std::optional<QString> SendFamily::sendMessage(const Conversation& conversation, QString text, SendOptions options)
{
    return m_text.sendMessage(conversation, std::move(text), std::move(options));
}

QCoro::Task<> SendFamily::_sendReal(Conversation conversation, QString text, SendOptions options)
{
    // Arguments are moved through, so the returned task does not depend on the caller's variables.
    return m_text.sendReal(std::move(conversation), std::move(text), std::move(options));
}

std::optional<QString> SendFamily::_sendGroupText(const Conversation& conversation, const QString& text,
    const SendOptions& options, const std::optional<QString>& echoParent)
{
    return m_group.sendText(conversation, text, options, echoParent);
}

QCoro::Task<> SendFamily::_broadcastGroupMeta(Group group, QString op, QStringList alsoTo)
{
    return m_group.broadcastMeta(std::move(group), std::move(op), std::move(alsoTo));
}

QCoro::Task<> SendFamily::_sendControl(Conversation to, Json ctl, ControlSendOptions options)
{
    return m_control.sendControl(std::move(to), std::move(ctl), std::move(options));
}

QCoro::Task<> SendFamily::_sendGroupControl(Conversation to, Json ctl, ControlSendOptions options)
{
    // Called directly, this keeps the recipients, ring flags and call id; the same options given
    // to _sendControl for a group would lose them.
    return m_control.sendGroupControl(std::move(to), std::move(ctl), std::move(options));
}

QCoro::Task<> SendFamily::_selfSyncSent(QString peer, Json map)
{
    return m_selfSync.send(std::move(peer), std::move(map));
}

Json SendFamily::permsToWire(const Message& message)
{
    // Like the three conversions after it, this uses no member of the family and depends on the
    // argument alone.
    return send_wire::permsToWire(message);
}

Json SendFamily::_stsWire(const Message& message)
{
    return send_wire::stsWire(message);
}

Json SendFamily::_msgWire(const Message& message)
{
    return send_wire::msgWire(message);
}

qint64 SendFamily::_expiryFrom(qint64 seconds)
{
    return send_wire::expiryFrom(seconds);
}

void SendFamily::armNoSave()
{
    // The flag belongs to the account side, so it is set through the hook and not kept here.
    m_hooks.account.setArmNoSave(true);
}

QString SendFamily::_newWireId()
{
    return m_text.newWireId();
}

qint64 SendFamily::_consumeSendPerms()
{
    return m_text.consumeSendPerms();
}

Json SendFamily::_preAuthWire(const QString& accountId)
{
    return m_text.preAuthWire(accountId);
}

QCoro::Task<bool> SendFamily::scheduleSend(Conversation conversation, QString text, qint64 atMs,
    std::optional<QString> replyText, std::optional<QString> replyWire)
{
    // The texts are moved into the task, which may outlast this call.
    return m_scheduled.schedule(
        std::move(conversation), std::move(text), atMs, std::move(replyText), std::move(replyWire));
}

QCoro::Task<> SendFamily::cancelScheduled(QString id)
{
    return m_scheduled.cancel(std::move(id));
}

QList<ScheduledSend> SendFamily::scheduledFor(const QString& contactId) const
{
    // Reads the list held by the chats hook and filters it with a static function. m_scheduled is
    // not asked, which lets the method stay const.
    return ScheduledSends::entriesFor(m_hooks.chats.scheduledSends(), contactId);
}

QCoro::Task<> SendFamily::_persistScheduled()
{
    return m_scheduled.persist();
}

QCoro::Task<> SendFamily::_sweepScheduledSends()
{
    return m_scheduled.sweep();
}

} // namespace velkani
