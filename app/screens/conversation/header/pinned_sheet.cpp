#include "app/screens/conversation/header/pinned_sheet.h"

#include "app/kit/labels/time_labels.h"
#include "app/models/conversation.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/peers/peers_family.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

PinnedSheetModel::PinnedSheetModel(QObject* parent) : QObject(parent)
{
}

void PinnedSheetModel::setContactId(const QString& id)
{
    if (m_contactId == id)
        return;
    m_contactId = id;
    rebuild();
}

void PinnedSheetModel::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &PinnedSheetModel::rebuild);
    const Conversation* chat = state ? state->loadedConversation(m_contactId) : nullptr;
    QVariantList cards;
    if (chat) {
        const bool group = chat->contact().isGroup();
        const QList<Message> pinned = state->chats().pinnedIn(*chat);
        // The pins follow the chat's order; the sheet shows the newest first.
        for (auto it = pinned.rbegin(); it != pinned.rend(); ++it) {
            const QString who = it->mine() ? u"You"_s
                : group                    ? state->peers().groupSenderLabel(it->senderId())
                                           : state->contacts().contactDisplay(*chat);
            cards.append(QVariantMap { { u"id"_s, it->id() }, { u"preview"_s, it->preview() },
                { u"byline"_s, who + u" · "_s + formatTime(state->chats().orderTime(*it)) } });
        }
    }
    if (cards == m_cards)
        return;
    m_cards = std::move(cards);
    Q_EMIT changed();
}

void PinnedSheetModel::unpin(const QString& messageId)
{
    AppState* state = AppScope::instance().state();
    const Conversation* chat = state ? state->loadedConversation(m_contactId) : nullptr;
    const Message* message = chat ? state->loadedMessage(m_contactId, messageId) : nullptr;
    if (!message)
        return;
    // Copies: the pin's notification rebuilds the list they live in.
    const Conversation conversation = *chat;
    const Message target = *message;
    state->chats().togglePin(conversation, target);
    rebuild();
}

} // namespace velkani
