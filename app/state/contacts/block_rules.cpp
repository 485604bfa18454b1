/*
 * Keeps who is blocked, wholly or by flags, and whose chats the user protects, in sets and maps
 * reached through the hooks. Each change goes to memory first, then to the settings store without
 * waiting, then to the log and the listeners. A full block and partial flags exclude each other:
 * setting one removes the other. Protection has a default for all chats, and accounts set by hand
 * are exempt from it.
 */
#include "app/state/contacts/block_rules.h"

#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_hooks.h"

namespace velkani {

BlockRules::BlockRules(const ContactsHooks& hooks) : m_hooks(hooks)
{
}

void BlockRules::saveBlocked()
{
    // The set is shared before its save is started, so those who receive it need not wait for the
    // store.
    m_hooks.shareBlocked(m_hooks.blocked());
    saveDetached(m_hooks.settings->saveBlocked(idListText(m_hooks.blocked())));
}

void BlockRules::saveFlags()
{
    // Starting from an object makes an empty map save as {} and not as null.
    Json object = Json::object();
    for (const auto& [account, bits] : m_hooks.maps().blockFlags)
        object[account.toStdString()] = bits;
    saveDetached(m_hooks.settings->saveBlockFlags(QString::fromStdString(object.dump())));
}

void BlockRules::setBlocked(const QString& accountId, bool on)
{
    QSet<QString>& blocked = m_hooks.blocked();
    if (on) {
        blocked.insert(accountId);
        // The full block covers what the flags did, so they are dropped. Unblocking later
        // therefore does not bring the old flags back.
        m_hooks.maps().blockFlags.erase(accountId);
        saveFlags();
    } else {
        blocked.remove(accountId);
    }
    saveBlocked();
    logState(u"trust", on ? u"blocked" : u"unblocked", Json { { "acct", accountId } });
    m_hooks.notify();
}

void BlockRules::setBlockFlag(const QString& accountId, int bits, bool on)
{
    const int old = m_hooks.flagsFor(accountId);
    // Only the given bits change: with old 1 and bits 2, switching on gives 3, and switching bits
    // 1 off after that gives 2.
    const int value = on ? (old | bits) : (old & ~bits);
    if (value != 0) {
        m_hooks.maps().blockFlags[accountId] = value;
        // A remaining flag turns a full block into a partial one. If the value is 0, only the flag
        // entry goes and a full block stays in force; clearAllBlocks lifts both.
        m_hooks.blocked().remove(accountId);
        saveBlocked();
    } else {
        m_hooks.maps().blockFlags.erase(accountId);
    }
    saveFlags();
    logState(u"trust", u"block_flags", Json { { "acct", accountId }, { "f", value } });
    m_hooks.notify();
}

void BlockRules::clearAllBlocks(const QString& accountId)
{
    m_hooks.blocked().remove(accountId);
    m_hooks.maps().blockFlags.erase(accountId);
    saveBlocked();
    saveFlags();
    logState(u"trust", u"unblocked", Json { { "acct", accountId } });
    m_hooks.notify();
}

void BlockRules::setProtectOutgoing(const Conversation& conversation, bool on)
{
    if (!applyProtect(conversation, on))
        return;
    saveProtected();
    m_hooks.notify();
}

// Changes the set and tells the peer, but neither saves nor notifies; the caller does both, so
// that setProtectAll can do them once after many chats. False means the contact has no account id
// and nothing was changed.
bool BlockRules::applyProtect(const Conversation& conversation, bool on)
{
    const std::optional<QString>& account = conversation.contact().accountId();
    if (!account)
        return false;
    QSet<QString>& protectedByMe = m_hooks.protectedByMe();
    if (on)
        protectedByMe.insert(*account);
    else
        protectedByMe.remove(*account);
    logState(u"trust", on ? u"protect_on" : u"protect_off", Json { { "acct", *account } });
    if (m_hooks.channel()) {
        // Not awaited: the caller may hold the peer's session turn.
        auto telling = m_hooks.sendControl(conversation, Json { { "op", "protect" }, { "on", on } }, false);
        Q_UNUSED(telling);
    }
    return true;
}

bool BlockRules::isProtectedByMe(const std::optional<QString>& accountId) const
{
    return accountId && m_hooks.protectedByMe().contains(*accountId);
}

void BlockRules::saveProtected()
{
    saveDetached(m_hooks.settings->saveProtectedByMe(idListText(m_hooks.protectedByMe())));
}

void BlockRules::setProtectByHand(const Conversation& conversation, bool on)
{
    const std::optional<QString>& account = conversation.contact().accountId();
    if (!account)
        return;
    QSet<QString>& byHand = m_hooks.protectOverridden();
    // The mark is set whether protection is turned on or off, since either is the user's choice,
    // and it is saved only the first time.
    if (!byHand.contains(*account)) {
        byHand.insert(*account);
        saveDetached(m_hooks.settings->saveProtectOverridden(idListText(byHand)));
    }
    setProtectOutgoing(conversation, on);
}

QCoro::Task<> BlockRules::setProtectAll(bool on)
{
    const LifeToken::Watch life = m_life.watch();
    // The default changes before the wait, so a chat that inherits it during the save already gets
    // the new value.
    m_hooks.setProtectDefault(on);
    auto saving = saveQuietly(m_hooks.settings->saveProtectDefault(on));
    co_await std::move(saving);
    // Other code may have run during the wait, so the life check comes before any member is used
    // again.
    life.check();
    const std::optional<QList<Conversation>>& loaded = m_hooks.conversations();
    // The loop runs over a copy, so a change to the loaded list while controls are being sent
    // cannot disturb it.
    const QList<Conversation> snapshot = loaded ? *loaded : QList<Conversation>();
    const QSet<QString>& byHand = m_hooks.protectOverridden();
    for (const Conversation& conversation : snapshot) {
        const std::optional<QString>& account = conversation.contact().accountId();
        if (conversation.group() || conversation.contact().isGroup() || !account || byHand.contains(*account))
            continue;
        // Chats already in the wanted state are skipped, which spares their peers a needless
        // control message.
        if (isProtectedByMe(account) != on)
            applyProtect(conversation, on);
    }
    saveProtected();
    // The logged n is the size of the whole list, skipped chats included: 5 chats of which 2 are
    // groups log 5.
    logState(
        u"trust", on ? u"protect_all_on" : u"protect_all_off", Json { { "n", static_cast<qint64>(snapshot.size()) } });
    m_hooks.notify();
}

void BlockRules::inheritProtectDefault(const Conversation& conversation)
{
    const std::optional<QString>& account = conversation.contact().accountId();
    if (!account || conversation.contact().isGroup() || OfficialAccount::isOfficial(*account))
        return;
    if (m_hooks.protectOverridden().contains(*account) || !m_hooks.protectDefault() || isProtectedByMe(account))
        return;
    // Why the chat is protected: the user did not choose it for this peer.
    logState(u"trust", u"protect_default", Json { { "peer", *account } });
    // Goes through setProtectOutgoing and not setProtectByHand, so the account is not marked and
    // still follows a later setProtectAll.
    setProtectOutgoing(conversation, true);
}

} // namespace velkani
