/*
 * Resolves the chat to an account id and caches the switch values and subtitles for it. Changes of
 * the chat, the switches and state notifications all end in rebuild, which replaces both and then
 * emits changed().
 */
#include "app/screens/contact/presence_sheet.h"

#include "app/models/conversation.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

namespace velkani {

PresenceSheetController::PresenceSheetController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void PresenceSheetController::setContactId(const QString& contactId)
{
    if (contactId == m_contactId)
        return;
    m_contactId = contactId;
    rebuild();
}

void PresenceSheetController::setOnlineShown(bool shown)
{
    AppState* state = AppScope::maybeOf(this, &PresenceSheetController::rebuild);
    if (state && known() && m_choice.onlineEnabled)
        state->contacts().setPresenceHidden(m_account, !shown);
    // Runs even when nothing was written, so the view reads the stored value again.
    rebuild();
}

void PresenceSheetController::setLastSeenShown(bool shown)
{
    AppState* state = AppScope::maybeOf(this, &PresenceSheetController::rebuild);
    if (state && known() && m_choice.lastSeenEnabled)
        state->contacts().setLastSeenHidden(m_account, !shown);
    rebuild();
}

void PresenceSheetController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &PresenceSheetController::rebuild);
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    const bool person = conversation && !conversation->contact().isGroup();
    // Empty for a group, a chat that is not loaded or a person without an account. It must be set
    // first: known() tests it, and the next line dereferences state only when known() holds.
    m_account = person ? conversation->contact().accountId().value_or(QString()) : QString();
    m_choice = known() ? presenceChoice(*state, m_account) : PresenceChoice {};
    Q_EMIT changed();
}

} // namespace velkani
