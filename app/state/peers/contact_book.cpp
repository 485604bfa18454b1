/*
 * Adds, links, renames, blocks and deletes contacts, keeping the loaded conversations and the
 * message store in step. An account to be added is checked first, then offered to a chat known by
 * name only, and gets a new chat only if none takes it; an invite asks the relay beforehand and
 * learns the handle afterwards. Adding and linking change memory first and take that back when the
 * store does not confirm the row. The list can change during any await, so conversations are
 * looked up again by id. A returned sentence is a refusal to show; none means there was nothing to
 * refuse.
 */
#include "app/state/peers/contact_book.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/common/relay_url.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/common/stored_collections.h"
#include "app/state/common/stored_maps.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/peers/peers_hooks.h"
#include "app/state/prefs/settings_values.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// How much of an account id a new contact shows as its name and handle.
constexpr qsizetype kShortIdChars = 6;

QString unsavedSentence()
{
    return tx(u"Could not save this contact yet \u2014 please try again in a moment."_s);
}

QString duplicateSentence()
{
    return tx(u"You already have a chat with this contact."_s);
}

// Written to a label-only contact and never sent: still sending, without a
// wire id, media or a deletion, with words in it.
bool stranded(const Message& message)
{
    return message.mine() && !message.deleted() && !message.wireId() && message.status() == MessageStatus::sending
        && message.mediaKind() == MediaKind::none && !message.mediaPath() && !message.blobId()
        && !message.text().trimmed().isEmpty();
}

// A person's chat known by name only. The notes chat and Focus collections
// have no account either, and must never be linked to one.
bool labelOnlyPerson(const Conversation& conversation)
{
    const Contact& contact = conversation.contact();
    return !conversation.group() && !contact.isGroup() && !contact.isFocus() && !contact.isSaved()
        && !contact.accountId() && !contact.demo();
}

// The loaded conversations; none before the database opens.
QList<Conversation>* loadedList(const PeersHooks& hooks)
{
    // The pointer leads into the state's own list and goes stale when that list is replaced, so it
    // must not be used across an await.
    std::optional<QList<Conversation>>& conversations = hooks.conversations();
    return conversations ? &*conversations : nullptr;
}

} // namespace

ContactBook::ContactBook(const PeersHooks& hooks) : m_hooks(hooks)
{
}

// Null when the list is not loaded or holds no such contact. The pointer is good only until the
// list next changes, which is why callers ask again after an await.
Conversation* ContactBook::loaded(const QString& contactId) const
{
    std::optional<QList<Conversation>>& conversations = m_hooks.conversations();
    if (!conversations)
        return nullptr;
    const auto it = std::find_if(conversations->begin(), conversations->end(),
        [&](const Conversation& c) { return c.contact().id() == contactId; });
    return it == conversations->end() ? nullptr : &*it;
}

bool ContactBook::hasContact(const QString& account) const
{
    // Before the list is loaded the answer is false. The duplicate check then lets the account
    // pass, and addContact stops a little later because it has no list to add to.
    const std::optional<QList<Conversation>>& conversations = m_hooks.conversations();
    return conversations && OwnDevices::findConnected(*conversations, account).has_value();
}

QString ContactBook::freshContactId()
{
    // Contact ids are not among what reseeds the counter, so one made on an
    // earlier run may come round again: its row must not be overwritten.
    QString id;
    do {
        id = m_hooks.nextLocalId(u"c");
    } while (loaded(id));
    return id;
}

// Records that the contact's name was set by the user. The whole set is written each time, so
// marking an id twice does no harm.
QCoro::Task<> ContactBook::markRenamed(QString contactId)
{
    QSet<QString>& renamed = m_hooks.collections().renamedContacts;
    renamed.insert(contactId);
    auto saving = saveQuietly(m_hooks.settings->saveRenamedContacts(idListText(renamed)));
    co_await std::move(saving);
}

// Introduces this device to a newly linked account: the profile goes out only if the user has a
// picture, the device list in either case, and a blocked account gets neither. Both sends are left
// running, so the add does not wait for them.
void ContactBook::greet(const QString& account)
{
    if (m_hooks.isBlocked(account))
        return;
    if (m_hooks.userSettings().profile.selfAvatar) {
        auto sending = m_hooks.account().profileDistribution().sendAvatarTo(account);
        Q_UNUSED(sending);
    }
    auto listing = m_hooks.account()._broadcastDeviceList(account);
    Q_UNUSED(listing);
}

QCoro::Task<std::optional<QString>> ContactBook::addContact(
    QString nickname, QString handle, std::optional<QString> accountId)
{
    const LifeToken::Watch life = m_life.watch();
    const QString name = nickname.trimmed();
    const QString account = accountId ? accountId->trimmed() : QString();
    // Checked before anything is changed. Only the official account itself may carry a reserved
    // name.
    if (OfficialAccount::isReservedName(name) && !OfficialAccount::isOfficial(account)) {
        logState(u"security"_s, u"confusable_rename_refused"_s, Json { { "where", "add" } });
        co_return tx(u"That name is reserved for official Velkani channels"_s);
    }
    // An id that was passed in but is blank still goes through these checks. Only a missing id
    // leads to a chat known by name only.
    if (accountId) {
        if (std::optional<QString> refusal = refuseAccount(account))
            co_return refusal;
        // A chat the user made earlier under the same name takes over the account, which avoids a
        // second chat for the same person.
        auto adopting = adoptLabelOnly(account, name);
        if (co_await std::move(adopting))
            co_return std::nullopt;
    }

    life.check();
    // Fetched only after the adoption was awaited, as the list may have been replaced in the
    // meantime.
    QList<Conversation>* conversations = loadedList(m_hooks);
    if (!conversations) {
        logState(u"error"_s, u"contact_add_unsaved"_s, Json { { "acct", account } });
        co_return unsavedSentence();
    }
    const std::optional<QString> linked = accountId ? std::optional<QString>(account) : std::nullopt;
    const QString shortId = account.left(kShortIdChars);
    // The typed name wins, then the start of the account id, then a general name. Without a name,
    // account ABCDEF1234 shows as ABCDEF with the handle velkani:ABCDEF; without an account
    // either, the chat is called "New contact".
    const QString shownName = !name.isEmpty() ? name : !shortId.isEmpty() ? shortId : tx(u"New contact"_s);
    const QString givenHandle = handle.trimmed();
    const QString shownHandle = !givenHandle.isEmpty() ? givenHandle
        : linked                                       ? u"velkani:"_s + shortId
                                                       : u"new\u2026id"_s;
    const QString id = freshContactId();
    const Contact contact(id, shownName, shownHandle, false, linked, false);
    const qint64 now = Clock::instance().nowMs();
    // The chat goes to the top of the list before its row exists; the id that the store returns
    // decides whether it stays.
    conversations->prepend(Conversation(contact, {}, 0, true, std::nullopt, now));
    auto writing = m_hooks.messageStore().upsertContactId(contact, now, 0);
    const std::optional<QString> rowId = co_await std::move(writing);

    life.check();
    // No row id means the write failed. A different id means the store already has a row for this
    // account. In both cases the chat just prepended must go, and it is found by id because its
    // position may have changed.
    if (!rowId || *rowId != id) {
        if (QList<Conversation>* list = loadedList(m_hooks))
            list->removeIf([&id](const Conversation& c) { return c.contact().id() == id; });
        if (!rowId) {
            logState(u"error"_s, u"contact_add_unsaved"_s, Json { { "acct", account } });
            m_hooks.notify();
            co_return unsavedSentence();
        }
        // The store holds this account under another contact: its list is
        // the one to show.
        const bool byReceived = m_hooks.listByReceived();
        auto loading = m_hooks.messageStore().loadConversations(byReceived);
        QList<Conversation> reloaded = co_await std::move(loading);
        life.check();
        // Replaces the whole list, so no pointer or reference into the earlier one may be used
        // from here on.
        m_hooks.conversations() = std::move(reloaded);
        logState(u"contact"_s, u"add_reconciled"_s, Json { { "acct", account } });
        m_hooks.notify();
        co_return duplicateSentence();
    }
    if (linked) {
        logState(u"contact"_s, u"added"_s, Json { { "acct", account } });
        // Looked up again because the chat may have been removed while the row was being written.
        if (const Conversation* added = loaded(id))
            m_hooks.contacts()._inheritProtectDefault(*added);
    }
    // Only a name the user typed counts as chosen. A short id or the general name standing in for
    // it is not marked.
    if (!name.isEmpty()) {
        auto marking = markRenamed(id);
        co_await std::move(marking);
    }
    life.check();
    m_hooks.notify();
    // Comes last, so nothing is sent to the account until the contact is in the store.
    if (linked)
        greet(account);
    co_return std::nullopt;
}

// Checks that need no network, in order: the form of the id, the user's own id, an account that
// already has a chat. None means the account may be added.
std::optional<QString> ContactBook::refuseAccount(const QString& account)
{
    if (!RelayUrl::isValidAccountId(account)) {
        logState(u"contact"_s, u"bad_id_blocked"_s);
        return tx(u"That Account ID looks incomplete. Copy the full ID from the other device "
                  u"(Settings \u2192 Account \u2192 tap Your Account ID to copy)."_s);
    }
    if (account == m_hooks.accountId()) {
        logState(u"contact"_s, u"self_blocked"_s);
        return tx(u"That\u2019s your own Account ID \u2014 paste the other device\u2019s ID."_s);
    }
    if (hasContact(account)) {
        logState(u"contact"_s, u"dup_blocked"_s, Json { { "acct", account } });
        return duplicateSentence();
    }
    return std::nullopt;
}

// Asks for the account's key bundle only to learn whether the relay has one; the bundle itself is
// dropped. An account reported gone and a failed request give different sentences, but both
// refuse, so an unanswered question never counts as a known account.
QCoro::Task<std::optional<QString>> ContactBook::refuseUnknownToRelay(QString account)
{
    const LifeToken::Watch life = m_life.watch();
    const RelayApi relay(m_hooks.relayBaseUrl());
    try {
        auto fetching = relay.fetchBundle(account);
        co_await std::move(fetching);
        co_return std::nullopt;
    } catch (const AccountGoneException&) {
        if (!life.gone())
            logState(u"contact"_s, u"unknown_blocked"_s, Json { { "acct", account } });
        co_return tx(u"No Velkani account has that ID. Check it with the other person and try again."_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"contact_check", error);
        co_return tx(u"Could not reach the relay to check this account. Try again when you are online."_s);
    }
}

QCoro::Task<std::optional<QString>> ContactBook::addContactFromInvite(VelkaniInvite invite, QString nickname)
{
    const LifeToken::Watch life = m_life.watch();
    const QString account = invite.accountId.trimmed();
    // Stored before the checks below, so an invite from someone who is already a contact still
    // renews the entry for that account, although the add is then refused as a duplicate.
    if (invite.preAuth && !invite.preAuth->isEmpty()) {
        m_hooks.maps().preAuth.out[account] = *invite.preAuth;
        auto saving = saveQuietly(m_hooks.savePreAuth());
        co_await std::move(saving);
    }
    // Only an account the relay knows becomes a contact: one it has no keys
    // for could never be written to.
    life.check();
    // The local checks run first, so a malformed, own or already known id causes no request to the
    // relay.
    if (std::optional<QString> refusal = refuseAccount(account))
        co_return refusal;
    auto checking = refuseUnknownToRelay(account);
    if (std::optional<QString> unknown = co_await std::move(checking))
        co_return unknown;
    life.check();
    // Runs the local checks a second time, which catches a chat with this account that appeared
    // while the relay was being asked.
    auto adding = addContact(std::move(nickname), QString(), account);
    const std::optional<QString> refusal = co_await std::move(adding);
    // The handle is learnt only once the add has succeeded, so a refused invite teaches none.
    if (!refusal && invite.handle) {
        life.check();
        auto learning = m_hooks.inbound().inboundLayer().learning.learnHandle(account, *invite.handle);
        co_await std::move(learning);
    }
    co_return refusal;
}

QCoro::Task<bool> ContactBook::adoptLabelOnly(QString accountId, QString label)
{
    const LifeToken::Watch life = m_life.watch();
    // Names are compared trimmed and in lower case, so "Anna " finds a chat called "anna". An
    // empty label matches nothing, and with several matches the first in the list is taken.
    const QString key = label.trimmed().toLower();
    QList<Conversation>* conversations = loadedList(m_hooks);
    if (key.isEmpty() || !conversations)
        co_return false;
    const auto it = std::find_if(conversations->begin(), conversations->end(), [&key](const Conversation& c) {
        return labelOnlyPerson(c) && c.contact().nickname().trimmed().toLower() == key;
    });
    if (it == conversations->end())
        co_return false;
    const Contact old = it->contact();
    // The contact keeps its id, name and online state; only the handle and the account change. The
    // id has to stay, since the stored messages are addressed by it.
    const Contact linked(
        old.id(), old.nickname(), u"velkani:"_s + accountId.left(kShortIdChars), old.online(), accountId, false);
    it->setContact(linked);
    auto writing = m_hooks.messageStore().upsertContactId(linked, Clock::instance().nowMs(), it->unread());
    const std::optional<QString> rowId = co_await std::move(writing);

    life.check();
    // A row of another contact holding the account is no adoption either:
    // the add goes on and meets that row.
    if (!rowId || *rowId != old.id()) {
        // Puts the earlier contact back, so memory does not show a link the store did not accept.
        // The iterator from before the write may be stale, hence the new lookup.
        if (Conversation* chat = loaded(old.id()))
            chat->setContact(old);
        logState(u"error"_s, u"adopt_unsaved"_s, Json { { "acct", accountId } });
        co_return false;
    }
    if (const Conversation* chat = loaded(old.id()))
        m_hooks.contacts()._inheritProtectDefault(*chat);
    auto marking = markRenamed(old.id());
    co_await std::move(marking);
    life.check();
    logState(u"contact"_s, u"adopted_label_only"_s, Json { { "acct", accountId } });
    // Only now is there an account to send to, so the texts written while the chat had none can go
    // out.
    auto resending = resendStranded(old.id());
    co_await std::move(resending);
    if (life.gone())
        co_return false;
    greet(accountId);
    co_return true;
}

QCoro::Task<> ContactBook::resendStranded(QString contactId)
{
    const LifeToken::Watch life = m_life.watch();
    Conversation* chat = loaded(contactId);
    if (!chat)
        co_return;
    QList<Message> texts;
    // Copies are taken first because the originals are removed from memory and store below; only
    // the text of each is sent again.
    std::copy_if(chat->messages().begin(), chat->messages().end(), std::back_inserter(texts), stranded);
    if (texts.isEmpty())
        co_return;
    // The same test as for the copies, with no await in between, so exactly the copied messages
    // are removed.
    chat->messages().removeIf(stranded);
    for (const Message& message : std::as_const(texts)) {
        life.check();
        auto deleting = m_hooks.messageStore().deleteMessage(contactId, message.id());
        co_await std::move(deleting);
    }
    life.check();
    m_hooks.notify();
    // Sending starts after all the deletions are through and keeps the order of the chat. The
    // conversation is looked up for each text, since a send may change the list.
    for (const Message& message : std::as_const(texts)) {
        if (const Conversation* current = loaded(contactId))
            m_hooks.send().sendMessage(*current, message.text());
    }
    logState(u"msg"_s, u"stranded_resent"_s, Json { { "n", static_cast<qint64>(texts.size()) } });
}

QCoro::Task<std::optional<QString>> ContactBook::renameContact(Conversation conversation, QString name)
{
    const LifeToken::Watch life = m_life.watch();
    const QString trimmed = name.trimmed();
    // A blank name changes nothing and returns none, which the caller cannot tell from success.
    if (trimmed.isEmpty())
        co_return std::nullopt;
    const Contact& contact = conversation.contact();
    const bool official = contact.accountId() && OfficialAccount::isOfficial(*contact.accountId());
    if (OfficialAccount::isReservedName(trimmed) && !official) {
        logState(u"security"_s, u"confusable_rename_refused"_s);
        const QString what = contact.isFocus() ? u"Focus name"_s : u"contact name"_s;
        co_return tx(OfficialAccount::reservedMessage(what));
    }
    const QString id = contact.id();
    // The conversation passed in is a copy, so the loaded one is changed too. The new name is put
    // on the loaded contact, which keeps whatever else changed there since the copy was made.
    if (Conversation* chat = loaded(id))
        chat->setContact(chat->contact().withNickname(trimmed));
    auto storing = m_hooks.messageStore().renameContact(id, trimmed);
    co_await std::move(storing);
    life.check();
    auto marking = markRenamed(id);
    co_await std::move(marking);
    life.check();
    logState(u"contact"_s, u"renamed"_s);
    m_hooks.notify();
    co_return std::nullopt;
}

QCoro::Task<> ContactBook::blockRequest(Conversation conversation)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> account = conversation.contact().accountId();
    if (!account)
        co_return;
    // The request is taken out and saved before the block is set. The conversation itself is not
    // deleted here, unlike in deleteRequest.
    m_hooks.pendingRequests().remove(*account);
    auto saving = m_hooks.saveRequests();
    co_await std::move(saving);
    life.check();
    // An account that is already blocked is left as it is.
    if (!m_hooks.isBlocked(account))
        m_hooks.contacts().setBlocked(*account, true);
    logState(u"trust"_s, u"request_blocked"_s, Json { { "from", *account } });
    m_hooks.notify();
}

QCoro::Task<> ContactBook::deleteRequest(Conversation conversation)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> account = conversation.contact().accountId();
    // Without an account there is no request entry to remove, and only the conversation is
    // deleted. Otherwise the saving of the requests is awaited first, so the entry is dealt with
    // before its chat disappears.
    if (account) {
        m_hooks.pendingRequests().remove(*account);
        auto saving = m_hooks.saveRequests();
        co_await std::move(saving);
        life.check();
        logState(u"trust"_s, u"request_deleted"_s, Json { { "from", *account } });
    }
    life.check();
    auto deleting = m_hooks.deleteConversation(std::move(conversation));
    co_await std::move(deleting);
}

} // namespace velkani
