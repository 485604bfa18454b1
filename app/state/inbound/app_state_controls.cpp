// The control families of the state: the effects controls have on stored
// messages, the typing timers and the group control dispatcher, with what
// they need of the state.
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/inbound/control_families.h"
#include "app/state/messages/messages_family.h"

namespace velkani {

// Builds the control families on first use and returns the same object afterwards. The callbacks
// capture the state and read its members when called, so they follow later changes such as a store
// that opens or conversations that load.
ControlFamilies& AppState::controlFamilies()
{
    if (m_controls)
        return *m_controls;
    // The store and the conversations are handed out as pointers that are null until there is
    // something to use, so users of the context must test them on each call.
    const ControlContext context {
        .store = [this]() -> MessageStore* { return m_messages && m_messages->isOpen() ? m_messages.get() : nullptr; },
        .ownAccountId = [this] { return m_values.accountId; },
        .conversations = [this]() -> QList<Conversation>* { return m_conversations ? &*m_conversations : nullptr; },
        .keepOriginals = [this]() -> const QSet<QString>& { return m_collections.keepOriginals; },
        .notify = [this] { notifyListeners(); },
    };
    GroupControlSeams seams {
        .senderLabel = [this](const QString& account) { return groupSenderLabel(std::optional<QString>(account)); },
        .insertNotice = [this](QString conversationId, QString text) -> QCoro::Task<> {
            // Looked up by id at the time of the call, and a conversation that is gone gets no
            // notice. The lookup goes through m_controls, which is set only at the end of this
            // function, so these callbacks must not run while ControlFamilies is being
            // constructed.
            Conversation* c = findConversation(m_controls->effects.context(), conversationId);
            if (!c)
                co_return;
            auto placing = m_placement.insertSystemNotice(*c, text);
            co_await std::move(placing);
        },
        .disappearing = [this]() -> std::map<QString, qint64>& { return m_backed.disappearing; },
        .saveDisappearing = [this] { return _saveDisappearingMap(); },
    };
    ControlSeams effectSeams {
        .retractMessageNotification =
            [this](const QString& conversationId, const QString& wire) {
                if (Conversation* c = findConversation(m_controls->effects.context(), conversationId))
                    _retractMsgNotif(*c, wire);
            },
        .receiptOutBatch = [this](const QString& peer, const QStringList& wires,
                               const QString& kind) { _receiptOutBatch(peer, wires, kind); },
        .focusSourceGone = [this](const QString& conversationId,
                               const Message& message) { messages()._focusSourceGone(conversationId, message); },
        .focusSourceChanged = [this](const QString& conversationId,
                                  const Message& message) { messages()._focusSourceChanged(conversationId, message); },
        .notifyMessage =
            [this](const QString& conversationId, const QString& preview, const QString& wire, bool edit) {
                if (Conversation* c = findConversation(m_controls->effects.context(), conversationId))
                    _maybeNotifyMessage(*c, preview, edit, wire);
            },
    };
    m_controls = std::make_unique<ControlFamilies>(context, std::move(effectSeams), std::move(seams));
    return *m_controls;
}

StoredControlEffects& AppState::controlEffects()
{
    return controlFamilies().effects;
}

TypingTimers& AppState::typingTimers()
{
    return controlFamilies().typing;
}

GroupControls& AppState::groupControls()
{
    return controlFamilies().group;
}

// Writes the whole map as one JSON object from chat id to number, so a chat removed from the map
// is gone from the stored text too.
QCoro::Task<> AppState::_saveDisappearingMap()
{
    Json map = Json::object();
    for (const auto& [chat, seconds] : m_backed.disappearing)
        map[chat.toStdString()] = seconds;
    const auto store = m_store;
    try {
        auto saving = store->saveDisappearing(qstr(map.dump()));
        co_await std::move(saving);
    } catch (const std::exception& e) {
        // A failed save is logged and goes no further: the caller's wait ends normally, and the
        // map in memory keeps the new values.
        logState(u"error", u"disappearing_save_fail", { { "err", e.what() } });
    }
}

} // namespace velkani
