#pragma once

// The contacts family as the screens and the other families reach it
// (state.contacts()): contact labels, blocks and the screenshot protection
// of the user's messages, presence out and in with the rules per account,
// the open chat's presence and protection, the user's own invite link, the
// contacts file, and the official chat and the merge of duplicate chats the
// start repairs. Built by the state over its hooks. Main thread only.

#include "app/models/conversation.h"
#include "app/models/presence_info.h"
#include "app/state/common/life_token.h"
#include "app/state/contacts/block_rules.h"
#include "app/state/contacts/contacts_file.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/state/contacts/duplicate_merge.h"
#include "app/state/contacts/my_invite.h"
#include "app/state/contacts/official_chat.h"
#include "app/state/contacts/open_chat_presence.h"
#include "app/state/contacts/peer_presence.h"
#include "app/state/contacts/presence_out.h"
#include "app/state/contacts/presence_policy.h"
#include "app/state/contacts/presence_poll.h"

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

class ContactsFamily {
public:
    explicit ContactsFamily(ContactsHooks hooks);
    ContactsFamily(const ContactsFamily&) = delete;
    ContactsFamily& operator=(const ContactsFamily&) = delete;

    // ---- labels ----
    // "::" and the name for a group ("::Group" without one); ":" and the
    // chosen name of a renamed contact; else ":" and the peer's learned
    // handle; else ":" and the nickname; else the empty text.
    static QString displayLabel(
        const Contact& contact, const QSet<QString>& renamed, const std::map<QString, QString>& handles);
    QString contactDisplay(const Conversation& conversation) const;

    // ---- blocks and protection (block_rules.h) ----
    void setBlocked(const QString& accountId, bool on);
    void setBlockFlag(const QString& accountId, int bits, bool on);
    bool blocksEverything(const QString& accountId) const;
    bool blocksAudio(const QString& accountId) const;
    bool blocksVideo(const QString& accountId) const;
    void clearAllBlocks(const QString& accountId);
    void setProtectOutgoing(const Conversation& conversation, bool on);
    void setProtectByHand(const Conversation& conversation, bool on);
    bool isProtectedByMe(const std::optional<QString>& accountId) const;
    QCoro::Task<> setProtectAll(bool on);
    void _inheritProtectDefault(const Conversation& conversation);

    // ---- the open chat (open_chat_presence.h) ----
    // Tells the peer the user is online and asks for the peer's presence;
    // none does nothing.
    void refreshPresence(const std::optional<QString>& accountId);
    // Offline goes only while the app is not on screen, to a peer told online.
    void announcePresence(const std::optional<QString>& accountId, bool online);
    // The peer protects its messages to the user against screenshots.
    bool isProtectedByPeer(const std::optional<QString>& accountId) const;
    bool shouldSecure(const Conversation& conversation) const;

    // ---- presence out (presence_out.h) and the rules (presence_policy.h) ----
    // Tells one contact that this device is online or offline.
    void _announceRaw(const QString& account, bool online, bool force = false);
    // What the user shares with the contact, from the presence settings.
    bool sharesOnlineWith(const QString& account) const;
    bool sharesLastSeenWith(const QString& account) const;
    // The relay keeps the user's online state from its queries.
    bool presPrivate() const { return m_policy.presPrivate(); }
    PresenceOut& presenceOut() { return m_presenceOut; }
    PresencePolicy& presencePolicy() { return m_policy; }
    int _presBits(const QString& accountId) const { return m_policy.bitsFor(accountId); }
    // Hidden: bit 1. A change tells the contact, is logged, saved and sent
    // to the user's other devices.
    bool presenceHidden(const QString& accountId) const;
    void setPresenceHidden(const QString& accountId, bool on);
    // Either bit: hiding the online status hides the last seen too. The
    // change of bit 2 goes the same way as that of bit 1.
    bool lastSeenHidden(const QString& accountId) const;
    void setLastSeenHidden(const QString& accountId, bool on);
    void setPresencePolicy(const QString& accountId, int bits) { m_policy.setBits(accountId, bits); }
    // The account-wide switches.
    void setSharePresence(bool on) { m_policy.setSharePresence(on); }
    void setShareLastSeen(bool on) { m_policy.setShareLastSeen(on); }
    // "pres_sync" from another device of the user's own account.
    void _applyPresSync(const Json& data) { m_policy.applySync(data); }

    // ---- presence in (peer_presence.h) and the rounds (presence_poll.h) ----
    // None for none, for requests and while the user hides presence from
    // the contact; a stale online state reads as offline.
    std::optional<PresenceInfo> presenceFor(const std::optional<QString>& accountId) const;
    // Records that the contact's presence was on screen now.
    void presenceRowShown(const std::optional<QString>& accountId);
    PeerPresence& presence() { return m_peerPresence; }
    void refreshAllPresence() { m_poll.refreshAll(); }
    // A contact's "presq", and its "pres" with the relay's time of it.
    void _answerPresq(const QString& accountId) { m_openChat.answer(accountId); }
    void _onPresCtl(const QString& accountId, const Json& data, std::optional<qint64> relayAtMs);
    // A relay presence event.
    void _handlePresence(const Json& data) { m_peerPresence.applyRelay(data); }
    // The rules and remembered last-seen times from the store (the switches
    // come with the settings load). Never fails.
    QCoro::Task<> _loadPresenceState();
    void _flushPeerLastSeen() { m_peerPresence.flushRemembered(); }
    // Forgets every rule, contact and timer of presence (the identity is gone).
    void clearPresence();

    // ---- the user's own invite link (my_invite.h) ----
    // None without an account id.
    std::optional<QString> myInviteUri() const;
    // Turns the relay connection on and saves it.
    QCoro::Task<> setConnectedMode();

    // ---- the contacts file (contacts_file.h) ----
    // The file's path in the private temporary folder; none on failure.
    // Hand it on with the chats family's shareExport, which deletes it.
    QCoro::Task<std::optional<QString>> exportContactsToFile();
    // (added, skipped); none when the text is no contacts file.
    QCoro::Task<std::optional<std::pair<int, int>>> importContactsFromText(QString text);

    // ---- repairs after the database opens; none of them fails ----
    // One-to-one chats that share an account id folded into one (duplicate_merge.h).
    QCoro::Task<> _mergeDuplicateAccounts();
    // The official account's chat (official_chat.h).
    QCoro::Task<> _seedOfficialChat();

private:
    const ContactsHooks m_hooks;
    BlockRules m_blocks { m_hooks };
    const LifeToken m_life;
    PresenceOut m_presenceOut;
    PresencePolicy m_policy { m_hooks, m_presenceOut };
    PeerPresence m_peerPresence { m_hooks, m_policy };
    OpenChatPresence m_openChat { m_hooks, m_presenceOut, m_policy, m_peerPresence };
    PresencePoll m_poll { m_hooks, m_policy, m_peerPresence, m_openChat };
    MyInvite m_invite { m_hooks };
    ContactsFile m_file { m_hooks };
    DuplicateMerge m_merge { m_hooks };
    OfficialChat m_official { m_hooks };
};

} // namespace velkani
