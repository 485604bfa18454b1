// The state's sending facade: texts, controls and the own-device copies,
// each the work of its family (send_families.h), built on first use.

#include "app/state/app_state.h"
#include "app/state/send/send_families.h"
#include "app/state/wire/send_wire.h"

namespace velkani {

// Builds the families on the first send and returns the same object afterwards. The forwards below
// that go through here can therefore be the call that creates them.
SendFamilies& AppState::sendFamilies()
{
    if (!m_send)
        m_send = std::make_unique<SendFamilies>(*this);
    return *m_send;
}

std::optional<QString> AppState::sendMessage(const Conversation& conversation, QString text, SendOptions options)
{
    return sendFamilies().text.sendMessage(conversation, std::move(text), std::move(options));
}

QCoro::Task<> AppState::_sendReal(Conversation conversation, QString text, SendOptions options)
{
    // Not a coroutine itself: the arguments are moved on and the family's task is returned, so the
    // caller awaits that task directly.
    return sendFamilies().text.sendReal(std::move(conversation), std::move(text), std::move(options));
}

QCoro::Task<> AppState::_sendControl(Conversation to, Json ctl, ControlSendOptions options)
{
    return sendFamilies().control.sendControl(std::move(to), std::move(ctl), std::move(options));
}

QCoro::Task<> AppState::_sendGroupControl(Conversation to, Json ctl, ControlSendOptions options)
{
    // Takes the options whole, including the recipients and ring flags that sendControl drops for
    // a group.
    return sendFamilies().control.sendGroupControl(std::move(to), std::move(ctl), std::move(options));
}

QCoro::Task<> AppState::_selfSyncSent(QString peer, Json map)
{
    return sendFamilies().selfSync.send(std::move(peer), std::move(map));
}

Json AppState::permsToWire(const Message& message)
{
    // This and the next three conversions go straight to send_wire, so they work without building
    // the send families.
    return send_wire::permsToWire(message);
}

Json AppState::_stsWire(const Message& message)
{
    return send_wire::stsWire(message);
}

Json AppState::_msgWire(const Message& message)
{
    return send_wire::msgWire(message);
}

qint64 AppState::_expiryFrom(qint64 seconds)
{
    return send_wire::expiryFrom(seconds);
}

void AppState::armNoSave()
{
    // Only sets the flag on the state; nothing is sent and no family is built.
    setArmNoSave(true);
}

QString AppState::_newWireId()
{
    return sendFamilies().text.newWireId();
}

qint64 AppState::_consumeSendPerms()
{
    return sendFamilies().text.consumeSendPerms();
}

Json AppState::_preAuthWire(const QString& accountId)
{
    return sendFamilies().text.preAuthWire(accountId);
}

} // namespace velkani
