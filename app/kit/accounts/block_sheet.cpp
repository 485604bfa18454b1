/*
 * Mirrors the block settings of one account for a sheet of switches. The inputs and the app state
 * feed rebuild, which works out the account and a snapshot of its flags and signals when either
 * differs. The setters write only to the state; the snapshot follows when rebuild runs again.
 */
#include "app/kit/accounts/block_sheet.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/block_rules.h"
#include "app/state/contacts/contacts_family.h"

namespace velkani {

BlockSheetController::BlockSheetController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void BlockSheetController::setContactId(const QString& id)
{
    if (m_contactId == id)
        return;
    m_contactId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void BlockSheetController::setAccountId(const QString& id)
{
    if (m_accountId == id)
        return;
    m_accountId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void BlockSheetController::rebuild()
{
    // Handing over rebuild is what brings state changes back here; without it the switches would
    // keep their old positions after a write.
    const AppState* state = AppScope::maybeOf(this, &BlockSheetController::rebuild);
    QString account = m_accountId;
    // The chat is consulted only when no account id is set. If its conversation is not loaded or
    // has no account, the account stays empty.
    if (account.isEmpty() && state && !m_contactId.isEmpty()) {
        if (const Conversation* conversation = state->loadedConversation(m_contactId))
            account = conversation->contact().accountId().value_or(QString());
    }
    // Starts with every flag off, which is what the sheet shows without a state or an account.
    Shown shown;
    if (state && !account.isEmpty()) {
        shown.presenceHidden = state->contacts().presenceHidden(account);
        shown.everything = state->contacts().blocksEverything(account);
        shown.messages = state->blocksMessages(account);
        shown.audio = state->contacts().blocksAudio(account);
        shown.video = state->contacts().blocksVideo(account);
    }
    // State notifications may concern other accounts, so an unchanged result sends no signal. The
    // account is compared too, since two accounts can have equal flags.
    if (account == m_account && shown == m_shown)
        return;
    m_account = account;
    m_shown = shown;
    Q_EMIT changed();
}

void BlockSheetController::setPresenceHidden(bool on)
{
    AppState* state = AppScope::instance().state();
    if (state && !m_account.isEmpty())
        state->contacts().setPresenceHidden(m_account, on);
}

void BlockSheetController::setEverything(bool on)
{
    AppState* state = AppScope::instance().state();
    if (!state || m_account.isEmpty())
        return;
    // The two directions are not mirror images: switching on sets the full block, while switching
    // off also clears single blocks made earlier.
    if (on)
        state->contacts().setBlocked(m_account, true);
    else
        state->contacts().clearAllBlocks(m_account);
}

void BlockSheetController::setMessages(bool on)
{
    setFlag(BlockRules::kMessages, on);
}

void BlockSheetController::setAudio(bool on)
{
    setFlag(BlockRules::kAudio, on);
}

void BlockSheetController::setVideo(bool on)
{
    setFlag(BlockRules::kVideo, on);
}

// The three partial switches share this path and differ only in the bits they pass. The account
// used is the one last worked out by rebuild.
void BlockSheetController::setFlag(int bits, bool on)
{
    AppState* state = AppScope::instance().state();
    if (state && !m_account.isEmpty())
        state->contacts().setBlockFlag(m_account, bits, on);
}

} // namespace velkani
