// The discovery families built over the state: the identity and account,
// the relay's base URL, the settings store, the findable numbers the
// settings load read, the conversations and blocks knocks and links are
// checked against, and the road that opens a knock's message request
// (discovery_hooks.h).

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/common/state_saves.h"
#include "app/state/inbound/receipts_in.h"
#include "app/state/peers/peers_family.h"
#include "app/state/social/discovery_families.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Lists the accounts of the one-to-one chats in the order of the conversations. Groups are
// skipped, and so are contacts without an account id, which also makes the dereference below
// valid. A list of chat A, a group, a contact with no id and chat B gives A, B. Repeated accounts
// are not removed.
QStringList chatAccountsOf(const QList<Conversation>& conversations)
{
    QStringList accounts;
    for (const Conversation& conversation : conversations) {
        const Contact& contact = conversation.contact();
        if (!contact.isGroup() && contact.accountId())
            accounts.push_back(*contact.accountId());
    }
    return accounts;
}

// Writes the greeting and then the unread count. The caller drops the task, so the strings and the
// message are taken by value and live in the coroutine; the store is held by reference and must
// outlive it.
QCoro::Task<> storeGreeting(MessageStore& store, QString contactId, Message message, int unread)
{
    auto inserting = store.insertMessage(contactId, std::move(message));
    co_await std::move(inserting);
    // The count is written once the insert has finished, so an insert that throws leaves the
    // stored count as it was.
    auto counting = store.setUnread(contactId, unread);
    co_await std::move(counting);
}

} // namespace

// Builds the findable numbers, knocks and address book together at the first call, so the three
// accessors below share one set of hooks and one lifetime.
DiscoveryFamilies& AppState::discoveryFamilies() const
{
    if (!m_discovery) {
        auto* state = const_cast<AppState*>(this);
        // The identity hook returns a pointer into the state's optional, so it must be used at
        // once and not kept, as resetting the identity would leave it dangling. bookName comes
        // back through addressBook() to this very method and so must not run while m_discovery is
        // still being built.
        m_discovery = std::make_unique<DiscoveryFamilies>(DiscoveryHooks {
            .identity
            = [state]() -> const VelkaniIdentity* { return state->m_identity ? &*state->m_identity : nullptr; },
            .accountId = [state] { return state->m_values.accountId; },
            .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
            .settings = m_store,
            .numbers = [state]() -> DiscoveryHooks::Slots& { return state->m_settings.discovery.numbers; },
            .markAsked = [state] { state->chats().markDiscoveryAsked(); },
            .duressActive = [state] { return state->m_values.duressActive; },
            .notify = [state] { state->notifyListeners(); },
            .isBlocked = [state](const QString& account) { return state->isBlocked(account); },
            .knownContact
            = [state](const QString& account) { return state->hasContact(account) && !state->isRequest(account); },
            .acceptKnock =
                [state](const QString& account, const QString& greeting, const QString& name,
                    const std::optional<QString>& preAuth) {
                    state->_placeKnockGreeting(account, greeting, name, preAuth);
                },
            .bookName = [state](const QString& number) { return state->addressBook().nameOf(number); },
            .connectedMode = [state] { return state->connectedMode(); },
            .locked = [state] { return state->locked(); },
            .chatAccounts = [state] { return chatAccountsOf(state->conversations()); },
            .publishableAccounts =
                [state] {
                    QStringList accounts = chatAccountsOf(state->conversations());
                    // Publishing takes a narrower list than chatAccounts: with chats A, B and C
                    // where B is blocked and C is still a request, chatAccounts gives A, B, C and
                    // this gives A, if A is not official.
                    accounts.removeIf([state](const QString& account) {
                        return OfficialAccount::isOfficial(account) || state->isBlocked(account)
                            || state->isRequest(account);
                    });
                    return accounts;
                },
            .openChat =
                [state](const QString& account) {
                    for (const Conversation& conversation : state->conversations()) {
                        // A group is passed over even if its contact carries a matching account
                        // id. The loop stops at the first match, so it does not go on reading the
                        // list after the opening call, which may have changed it.
                        if (conversation.contact().accountId() == account && !conversation.contact().isGroup()) {
                            state->_openConvoFromNotification(conversation.contact().id());
                            break;
                        }
                    }
                    // This is set whether or not a chat was found, so an account without a chat
                    // still leads to the chat list.
                    state->m_navToChats = true;
                },
            .showChats = [state] { state->m_navToChats = true; },
            .startCall
            = [state](const QString& account,
                  bool video) { state->calls()._abStartCall(account, video, state->groupCallEngine().active()); },
        });
    }
    return *m_discovery;
}

FindableNumbers& AppState::discovery() const
{
    return discoveryFamilies().numbers;
}

KnockFamily& AppState::knocks() const
{
    return discoveryFamilies().knocks;
}

AddressBookLinking& AppState::addressBook() const
{
    return discoveryFamilies().addressBook;
}

// Turns an accepted knock into a chat with one unread message. Memory is changed first and
// listeners are told without waiting for the disk; the rename, the saving of preAuth and the
// storing of the message run on as detached work.
void AppState::_placeKnockGreeting(
    const QString& account, const QString& greeting, const QString& name, const std::optional<QString>& preAuth)
{
    Conversation& chat = bootstrap().connectedConversationFor(account, true);
    const QString contactId = chat.contact().id();
    // A contact listed in renamedContacts keeps its present name, so the name that came with the
    // knock does not replace it.
    if (!m_collections.renamedContacts.contains(contactId)) {
        auto renaming = peers().contactBook().renameContact(chat, name);
        Q_UNUSED(renaming);
    }
    // The value is filed under the account and not the contact id, and replaces an earlier one for
    // that account.
    if (preAuth) {
        m_maps.preAuth.out[account] = *preAuth;
        saveDetached(_savePreAuth());
    }
    // The chat is looked up afresh because the reference above was taken before the rename began,
    // and references into a QList do not survive every change to it. If nothing is found, the
    // rename and preAuth stand but no message is placed.
    Conversation* placed = connectedConversation(&conversations(), account);
    if (!placed)
        return;
    // The time is this device's clock at acceptance, not the moment the knock was sent.
    Message message(ids().nextInboundId(), false, greeting, Clock::instance().nowMs());
    placement().placeMessage(*placed, message);
    // The count is raised before it is passed to storeGreeting, so memory and store get the same
    // number: 2 becomes 3 in both.
    placed->setUnread(placed->unread() + 1);
    auto storing = storeGreeting(messageStore(), contactId, std::move(message), placed->unread());
    Q_UNUSED(storing);
    notifyListeners();
    _maybeNotifyMessage(*placed, greeting);
}

} // namespace velkani
