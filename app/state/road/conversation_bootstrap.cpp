/*
 * Finds or creates the conversation for an account and keeps the block flags, archive marks and
 * pre-authorisation tokens that go with it. A new inbound account is first judged by its token,
 * then quarantined if not admitted, and only then given a conversation. Creation is synchronous,
 * while the contact row and a name from an answered knock follow in detached tasks that look
 * things up again after each wait. Changes are made in memory first and saved without waiting.
 */
#include "app/state/road/conversation_bootstrap.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/receipts_in.h"
#include "app/state/peers/peers_family.h"
#include "app/state/social/knock_family.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

// The placement reads the bit the contacts family sets.
static_assert(ConversationBootstrap::kBlockMessages == BlockRules::kMessages);

namespace {

// What a conversation opened by an account shows before anything is known:
// the first six characters of the account id.
constexpr qsizetype kShownIdChars = 6;

} // namespace

ConversationBootstrap::ConversationBootstrap(AppState& state) : m_state(state)
{
}

// The pointer leads into the conversation list, so look it up again after anything that may change
// the list, above all after a co_await.
Conversation* ConversationBootstrap::find(const QString& account)
{
    return connectedConversation(&m_state.conversations(), account);
}

Conversation& ConversationBootstrap::connectedConversationFor(
    const QString& account, bool inbound, const std::optional<QString>& preAuth)
{
    // An account that already has a conversation is neither judged nor quarantined again, whatever
    // token it brings.
    if (Conversation* existing = find(account))
        return *existing;
    const bool admitted = inbound && preAuth && admits(account, preAuth);
    if (inbound && !admitted)
        quarantine(account);
    Conversation& created = create(account);
    // Someone the user knocked at may answer with the user's token: the
    // knock named the conversation to come.
    if (admitted) {
        // Left to run on its own, because the caller needs the reference now; until the name
        // arrives the conversation shows the shortened account id.
        auto naming = nameFromAnsweredKnock(account);
        Q_UNUSED(naming);
    }
    return created;
}

// Takes the account by value, since the task outlives the call that started it.
QCoro::Task<> ConversationBootstrap::nameFromAnsweredKnock(QString account)
{
    const QPointer<AppState> state(&m_state);
    auto asking = m_state.knocks()._knockAnswerName(account);
    const std::optional<QString> name = co_await std::move(asking);
    if (!state || !name)
        co_return;
    // The conversation may have gone or moved during the wait. A name the user gave the contact
    // meanwhile wins over the one from the knock.
    Conversation* chat = find(account);
    if (!chat || m_state.collections().renamedContacts.contains(chat->contact().id()))
        co_return;
    auto renaming = m_state.peers().contactBook().renameContact(*chat, *name);
    co_await std::move(renaming);
    if (state)
        m_state._log(u"discovery"_s, u"knock_answered"_s);
}

// Requires a token: preAuth is dereferenced unchecked, and the caller tests it first.
bool ConversationBootstrap::admits(const QString& account, const std::optional<QString>& preAuth)
{
    // Expired tokens must go before the lookup, which tests for presence and not for the expiry
    // time.
    sweepPreAuth();
    const bool issued = m_state.m_maps.preAuth.issued.contains(*preAuth);
    // The token stays issued after use: the invite may be shared with more people.
    m_state._log(u"trust"_s, issued ? u"preauth_ok"_s : u"preauth_unknown"_s, Json { { "from", account } });
    return issued;
}

void ConversationBootstrap::quarantine(const QString& account)
{
    MessagePlacement& placement = m_state.placement();
    // A repeated request changes nothing, so it is neither saved nor logged again.
    if (placement.pendingRequests.contains(account))
        return;
    placement.pendingRequests.insert(account);
    saveDetached(placement.saveRequests());
    m_state._log(u"trust"_s, u"request_quarantined"_s, Json { { "from", account } });
}

Conversation& ConversationBootstrap::create(const QString& account)
{
    const QString shown = account.left(kShownIdChars);
    // For the account "abcdef1234" the contact id is "cabcdef1234", the shown name "abcdef" and
    // the address text "velkani:abcdef".
    const Contact contact(u"c"_s + account, shown, u"velkani:"_s + shown, false, account);
    QList<Conversation>& conversations = m_state.conversations();
    conversations.prepend(Conversation(contact, {}, 0, true, std::nullopt, Clock::instance().nowMs()));
    auto reconciling = reconcileContactRow(conversations.front());
    Q_UNUSED(reconciling);
    m_state._log(u"msg"_s, u"convo_auto"_s, Json { { "from", account } });
    m_state.contacts()._inheritProtectDefault(conversations.front());
    // Found by account and not by position, since the calls above may have changed the list.
    return *find(account);
}

// Works on its own copy of the conversation, because the list may change while the row is written.
QCoro::Task<> ConversationBootstrap::reconcileContactRow(Conversation conversation)
{
    const QPointer<AppState> state(&m_state);
    MessageStore& store = m_state.messageStore();
    const Contact contact = conversation.contact();
    auto writing = store.upsertContactId(contact, Clock::instance().nowMs(), 0);
    const std::optional<QString> rowId = co_await std::move(writing);
    if (!state || !rowId || *rowId == contact.id())
        co_return;
    // A row for this account already existed under another id: the store's
    // list is the one to show.
    const bool byReceived = state->placement().order == MessageOrder::received;
    auto loading = state->messageStore().loadConversations(byReceived);
    QList<Conversation> reloaded = co_await std::move(loading);
    AppState& s = alive(state);
    // Replaces the whole list, so a reference taken before this point must not be used after it.
    s.setConversations(std::move(reloaded));
    s._log(u"contact"_s, u"row_reconciled"_s, Json { { "acct", contact.accountId().value_or(QString()) } });
    s.notifyListeners();
}

bool ConversationBootstrap::alreadyHaveWire(const Conversation& conversation, const std::optional<QString>& wireId)
{
    if (!wireId)
        return false;
    for (const Message& message : conversation.messages()) {
        // The user's own messages are skipped: a match with one of them does not make an incoming
        // message a duplicate.
        if (!message.mine() && message.wireId() == wireId)
            return true;
    }
    return conversation.pastWires().contains(*wireId);
}

int ConversationBootstrap::flagsFor(const QString& account) const
{
    const auto& flags = m_state.m_maps.blockFlags;
    const auto it = flags.find(account);
    return it == flags.end() ? 0 : static_cast<int>(it->second);
}

bool ConversationBootstrap::blocksMessages(const QString& account) const
{
    // A full block implies the partial one. Otherwise the bit decides: flags of 3 give 3 & 1 = 1
    // and block, flags of 2 give 0 and do not.
    return m_state.isBlocked(account) || (flagsFor(account) & kBlockMessages) != 0;
}

void ConversationBootstrap::maybeUnarchive(const QString& account)
{
    QSet<QString>& archived = m_state.m_collections.archived;
    // remove() is true just when the account was archived, which spares a write for every ordinary
    // message.
    if (archived.remove(account))
        saveDetached(m_state.m_store->saveArchived(idListText(archived)));
}

void ConversationBootstrap::clearPreAuthOut(const QString& account)
{
    if (m_state.m_maps.preAuth.out.erase(account) > 0)
        saveDetached(m_state._savePreAuth());
}

void ConversationBootstrap::sweepPreAuth()
{
    m_state.m_maps.preAuth.sweep(Clock::instance().nowMs());
}

std::optional<QString> ConversationBootstrap::preAuthOutFor(const QString& account) const
{
    const auto& out = m_state.m_maps.preAuth.out;
    const auto it = out.find(account);
    return it == out.end() ? std::nullopt : std::optional<QString>(it->second);
}

void ConversationBootstrap::issuePreAuth(const QString& token, qint64 expiresMs)
{
    // Issuing a token again replaces its expiry time.
    m_state.m_maps.preAuth.issued[token] = expiresMs;
    saveDetached(m_state._savePreAuth());
}

} // namespace velkani
