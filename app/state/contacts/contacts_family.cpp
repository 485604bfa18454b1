/*
 * Gives screens and other families one entry point to the contact features: most methods pass the
 * call on to the part that owns the matter, while labels and the block, peer protection and
 * presence bit questions are answered here. The parts hold references to the shared hooks and to
 * each other, so a presence rule set here also governs what is sent and what is shown. Stored
 * presence state comes in through one asynchronous load and goes out through one clear. Methods
 * that return a task pass on the part's own task, except for that load, which runs here.
 */
#include "app/state/contacts/contacts_family.h"

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/common/state_log.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Member order matters: m_hooks is declared first because the parts bind references to it as they
// are built. m_presenceOut is built before m_policy, so the two sharing ports may run only once
// construction is over. They capture `this`, which would dangle if the family could be copied.
ContactsFamily::ContactsFamily(ContactsHooks hooks)
    : m_hooks(std::move(hooks)),
      m_presenceOut(PresenceOutPorts {
          .blocked = [this](const QString& account) { return m_hooks.isBlocked(account); },
          .hasChannel = [this] { return m_hooks.channel() != nullptr; },
          .connected = [this](const QString& account) { return m_hooks.connected(account); },
          .sharesOnlineWith = [this](const QString& account) { return m_policy.sharesOnlineWith(account); },
          .sharesLastSeenWith = [this](const QString& account) { return m_policy.sharesLastSeenWith(account); },
          .sendControl = [this](Conversation to, Json ctl,
                             bool ephemeral) { return m_hooks.sendControl(std::move(to), std::move(ctl), ephemeral); },
      })
{
}

// The leading colons tell the kinds apart: two for a group, one for a person. For nickname "Ann"
// and learned handle "ann7" the label is ":ann7", but ":Ann" once the contact's id is in
// `renamed`. The colon is never returned alone, so a caller can test for an empty label.
QString ContactsFamily::displayLabel(
    const Contact& contact, const QSet<QString>& renamed, const std::map<QString, QString>& handles)
{
    const QString& nickname = contact.nickname();
    if (contact.isGroup())
        return u"::"_s + (nickname.isEmpty() ? tx(u"Group"_s) : nickname);
    // A renamed contact whose nickname is empty falls through to the handle.
    if (renamed.contains(contact.id()) && !nickname.isEmpty())
        return u':' + nickname;
    if (const std::optional<QString>& account = contact.accountId()) {
        if (const auto it = handles.find(*account); it != handles.end() && !it->second.isEmpty())
            return u':' + it->second;
    }
    return nickname.isEmpty() ? QString() : u':' + nickname;
}

// The renamed set and the handles are read through the hooks at each call, so a newly learned
// handle shows the next time a label is asked for.
QString ContactsFamily::contactDisplay(const Conversation& conversation) const
{
    return displayLabel(conversation.contact(), m_hooks.renamedContacts(), m_hooks.peerHandles());
}

void ContactsFamily::setBlocked(const QString& accountId, bool on)
{
    m_blocks.setBlocked(accountId, on);
}

void ContactsFamily::setBlockFlag(const QString& accountId, int bits, bool on)
{
    m_blocks.setBlockFlag(accountId, bits, on);
}

// Both sources are asked because a full block may be an entry in the blocked set or all three
// partial bits together. Flags of 7 (1 | 2 | 4) count as everything, while 3 does not.
bool ContactsFamily::blocksEverything(const QString& accountId) const
{
    return m_hooks.isBlocked(accountId) || m_hooks.flagsFor(accountId) == BlockRules::kEverything;
}

// A full block covers audio without any bit being set. Flags of 3 block messages and audio offers,
// so this is true and blocksVideo is false.
bool ContactsFamily::blocksAudio(const QString& accountId) const
{
    return m_hooks.isBlocked(accountId) || (m_hooks.flagsFor(accountId) & BlockRules::kAudio) != 0;
}

bool ContactsFamily::blocksVideo(const QString& accountId) const
{
    return m_hooks.isBlocked(accountId) || (m_hooks.flagsFor(accountId) & BlockRules::kVideo) != 0;
}

void ContactsFamily::clearAllBlocks(const QString& accountId)
{
    m_blocks.clearAllBlocks(accountId);
}

void ContactsFamily::setProtectOutgoing(const Conversation& conversation, bool on)
{
    m_blocks.setProtectOutgoing(conversation, on);
}

void ContactsFamily::setProtectByHand(const Conversation& conversation, bool on)
{
    m_blocks.setProtectByHand(conversation, on);
}

bool ContactsFamily::isProtectedByMe(const std::optional<QString>& accountId) const
{
    return m_blocks.isProtectedByMe(accountId);
}

QCoro::Task<> ContactsFamily::setProtectAll(bool on)
{
    return m_blocks.setProtectAll(on);
}

void ContactsFamily::_inheritProtectDefault(const Conversation& conversation)
{
    m_blocks.inheritProtectDefault(conversation);
}

// None and an empty id both stop here, so the open chat part gets a plain, non-empty account id.
void ContactsFamily::refreshPresence(const std::optional<QString>& accountId)
{
    if (accountId && !accountId->isEmpty())
        m_openChat.refresh(*accountId);
}

void ContactsFamily::announcePresence(const std::optional<QString>& accountId, bool online)
{
    if (accountId && !accountId->isEmpty())
        m_openChat.announce(*accountId, online);
}

bool ContactsFamily::isProtectedByPeer(const std::optional<QString>& accountId) const
{
    return accountId && m_hooks.protectedByPeer().contains(*accountId);
}

bool ContactsFamily::shouldSecure(const Conversation& conversation) const
{
    return isProtectedByPeer(conversation.contact().accountId());
}

// Goes straight to the sending part, without the empty id test of announcePresence and without
// passing through the open chat part.
void ContactsFamily::_announceRaw(const QString& account, bool online, bool force)
{
    m_presenceOut.announce(account, online, force);
}

bool ContactsFamily::sharesOnlineWith(const QString& account) const
{
    return m_policy.sharesOnlineWith(account);
}

bool ContactsFamily::sharesLastSeenWith(const QString& account) const
{
    return m_policy.sharesLastSeenWith(account);
}

bool ContactsFamily::presenceHidden(const QString& accountId) const
{
    return PresenceRules::onlineHidden(m_policy.bitsFor(accountId));
}

// The policy stores both bits as one value, so the current value is read first and only the online
// bit is changed. Writing the bit alone would drop a separate choice to hide the last seen.
void ContactsFamily::setPresenceHidden(const QString& accountId, bool on)
{
    const int bits = m_policy.bitsFor(accountId);
    m_policy.setBits(accountId, on ? (bits | PresencePolicy::kHideOnline) : (bits & ~PresencePolicy::kHideOnline));
}

bool ContactsFamily::lastSeenHidden(const QString& accountId) const
{
    return (m_policy.bitsFor(accountId) & PresenceRules::kBits) != 0;
}

// Changes only the last seen bit. With the online bit still set, switching this off leaves
// lastSeenHidden true, since that answer looks at either bit.
void ContactsFamily::setLastSeenHidden(const QString& accountId, bool on)
{
    const int bits = m_policy.bitsFor(accountId);
    m_policy.setBits(accountId, on ? (bits | PresencePolicy::kHideLastSeen) : (bits & ~PresencePolicy::kHideLastSeen));
}

std::optional<PresenceInfo> ContactsFamily::presenceFor(const std::optional<QString>& accountId) const
{
    return m_peerPresence.presenceFor(accountId);
}

void ContactsFamily::presenceRowShown(const std::optional<QString>& accountId)
{
    m_peerPresence.rowShown(accountId);
}

void ContactsFamily::_onPresCtl(const QString& accountId, const Json& data, std::optional<qint64> relayAtMs)
{
    m_peerPresence.applyPres(accountId, data, relayAtMs);
}

// Both stored texts are read before either part is filled, so a read that throws leaves the rules
// and the remembered times as they were.
QCoro::Task<> ContactsFamily::_loadPresenceState()
{
    // The watch is taken before the first suspension, while the family certainly exists. The local
    // shared pointer keeps the store alive through the reads even if the family goes away.
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.settings;
    if (!store)
        co_return;
    try {
        const std::optional<QString> policy = co_await store->readPresPolicy();
        std::optional<QString> hidden;
        // The hidden list is read only when no policy is stored; otherwise restore gets none for
        // it.
        if (!policy)
            hidden = co_await store->readPresHidden();
        const std::optional<QString> remembered = co_await store->readPeerLastSeen();
        // The family may have been destroyed during the reads, so no member may be touched before
        // this test.
        if (life.gone())
            co_return;
        m_policy.restore(policy, hidden);
        m_peerPresence.loadRemembered(remembered);
    } catch (const std::exception& e) {
        // Unreadable presence settings leave the rules empty and nothing remembered.
        logState(u"error", u"pres_load_fail", Json { { "err", EventLog::ownErrText(e) } });
    }
}

// Each of the five parts keeps its own state and has to be cleared separately; a new part with
// presence state needs a line here. Blocks and screenshot protection are left alone.
void ContactsFamily::clearPresence()
{
    m_policy.clear();
    m_peerPresence.clear();
    m_openChat.clear();
    m_poll.clear();
    m_presenceOut.clear();
}

std::optional<QString> ContactsFamily::myInviteUri() const
{
    return m_invite.inviteUri();
}

QCoro::Task<> ContactsFamily::setConnectedMode()
{
    return m_invite.setConnectedMode();
}

QCoro::Task<std::optional<QString>> ContactsFamily::exportContactsToFile()
{
    return m_file.exportToFile();
}

// The text is moved into the coroutine's by-value parameter, so it stays valid while the import is
// suspended, whatever the caller does with its own copy.
QCoro::Task<std::optional<std::pair<int, int>>> ContactsFamily::importContactsFromText(QString text)
{
    return m_file.importFromText(std::move(text));
}

QCoro::Task<> ContactsFamily::_mergeDuplicateAccounts()
{
    return m_merge.run();
}

QCoro::Task<> ContactsFamily::_seedOfficialChat()
{
    return m_official.run();
}

} // namespace velkani
