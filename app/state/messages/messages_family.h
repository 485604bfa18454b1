#pragma once

// The messages family as the screens and the other families reach it
// (state.messages()): what users do to messages beyond sending. Forwarding
// a message or its album, Focus collections with their references and
// copies, delete for me with its undo, delete for both and for the peer,
// edits, reactions, polls, payment marks and view-once items, the searches
// and labels over the message database with the Data tab's indexes, and the
// mention candidates of a chat. Every refusal is silent.
// Built by the state over its hooks. Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/state/messages/focus_collections.h"
#include "app/state/messages/forward_outcome.h"
#include "app/state/messages/forwarding.h"
#include "app/state/messages/mention_candidates.h"
#include "app/state/messages/message_interactions.h"
#include "app/state/messages/message_labels.h"
#include "app/state/messages/message_removal.h"
#include "app/state/messages/message_search.h"
#include "app/state/messages/messages_hooks.h"
#include "app/state/messages/pending_delete.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

class MessagesFamily {
public:
    explicit MessagesFamily(MessagesHooks hooks);
    MessagesFamily(const MessagesFamily&) = delete;
    MessagesFamily& operator=(const MessagesFamily&) = delete;

    // ---- forwarding (forwarding.h, forward_outcome.h) ----
    // A copy of the message (or of its whole album) to `to` as a new message
    // of the user's own, one hop further, under a new blob and key. Tells
    // what went and what stayed behind; shows nothing itself.
    QCoro::Task<ForwardOutcome> forwardMessage(Conversation to, Message message);
    // False when the sender refused forwarding (permission bit 2).
    static bool canForward(const Message& message) { return Forwarding::canForward(message); }

    // ---- Focus collections (focus_collections.h) ----
    // A new Focus named `name` ("Focus" when blank); none for a reserved name.
    QCoro::Task<std::optional<Conversation>> createFocus(QString name);
    // The conversations whose contact id begins "f:", in list order.
    QList<Conversation> focusConversations() const { return m_focus.refs().focusConversations(); }
    Conversation* focusConvoFor(const QString& contactId) const { return m_hooks.sources.conversation(contactId); }
    // Files the message (or its album) into the Focus as a reference, else a copy.
    QCoro::Task<bool> addToFocus(Message message, QString focusId, std::optional<QString> sourceAccount,
        QString sourceChat, QString sourceLabel);
    // Mirrors each reference's source into it; drops references whose source went.
    QCoro::Task<> hydrateFocus(Conversation focus);
    QCoro::Task<> _hydrateAllFocus();
    // The references to `source` follow its change (memory only).
    void _focusSourceChanged(const QString& sourceChat, const Message& source);
    // The references to `source`, or to every message of the chat without
    // one, leave their Focus and the store.
    void _focusSourceGone(const QString& sourceChat, const std::optional<Message>& source = std::nullopt);
    // A message's wire id, or "local:" and its local id.
    static QString focusRefKey(const Message& message) { return FocusRefs::refKey(message); }

    // ---- removal and edits (pending_delete.h, message_removal.h) ----
    // Delete for me: the message (and its album) leaves the list at once and
    // the store after 6 s, unless undone.
    void deleteForMe(const Conversation& conversation, const Message& message);
    void commitPendingDelete();
    // Puts the pending messages back; false when nothing was pending.
    bool undoDeleteForMe();
    // Local ids of the pending delete's message and album members.
    QSet<QString> pendingDeleteIds() const;
    // Delete to both: mine goes here and "unsend" goes to the chat.
    QCoro::Task<> unsend(Conversation conversation, Message message);
    // Delete to the peer: "unsend" goes, my copy stays.
    QCoro::Task<> deleteForThem(Conversation conversation, Message message);
    QCoro::Task<> editMessage(Conversation conversation, Message message, QString newText);
    // The delete confirmation's note naming peers that keep originals.
    std::optional<QString> keepsOriginalNote(const Conversation& conversation, const Message& message) const;
    // The loaded album members of the message but itself; none in
    // single-item mode or for a message that is no album tile.
    QList<Message> _albumSiblings(const Conversation& conversation, const Message& message) const;

    // ---- reactions, polls, payment marks, view-once (message_interactions.h, poll_actions.h) ----
    // The message bubble's small operations; every refusal is silent.
    // Sets the reaction (mine in a group), the same emoji again removing it,
    // and tells the peer or the group when the message has a wire id.
    void react(const Conversation& conversation, const Message& message, const QString& emoji);
    // A poll in the group of the first 10 non-blank options, stored sending
    // and turned sent once the relay answered for the members' items.
    QCoro::Task<> createGroupPoll(
        Conversation conversation, QString question, QStringList options, bool anonymous, QString name);
    // Whether the user may start a poll in the group: bit 0 of its flags
    // keeps that to admins.
    bool canCreatePoll(const Group& group) const;
    // Votes for the option; voting the current option again withdraws.
    QCoro::Task<> votePoll(Conversation conversation, Message message, int option);
    // My option in the poll, -1 when none.
    QCoro::Task<int> myPollVote(Message message);
    // My anonymous ballot token for the poll; none without an identity.
    QCoro::Task<std::optional<QString>> _ballotToken(QString pollWireId);
    // Forgets the ballot key derived from the identity (lock, identity deletion).
    void forgetBallotKey() { m_interactions.polls().forgetBallotKey(); }
    // Marks a payment request paid, once, and tells the requester.
    void markPaid(const Conversation& conversation, const Message& message);
    // Empties a seen view-once item and deletes its file; nothing is sent.
    void burnViewOnce(const Conversation& conversation, const Message& message);
    static bool canCopy(const Message& message) { return MessageInteractions::canCopy(message); }
    // How long a revealed view-once item stays visible, 0..3600 s (0: no limit).
    QCoro::Task<> setViewOnceRevealSec(qint64 seconds);

    // ---- search, labels, indexes (message_search.h, message_labels.h) ----
    // The chat's messages holding the trimmed query, or carrying `label`
    // (narrowed by a non-empty query), newest first.
    QCoro::Task<QList<Message>> searchChat(
        Conversation conversation, QString query, std::optional<QString> label = std::nullopt);
    // (conversation id, message) pairs newest first, at most 400.
    QCoro::Task<QList<std::pair<QString, Message>>> searchAllChats(QString text);
    // Sets the message's normalised labels; false for a view-once or deleted message.
    QCoro::Task<bool> setMessageLabels(Conversation conversation, Message message, QStringList labels);
    static QString normalizeLabel(const QString& text) { return MessageLabels::normalize(text); }
    QStringList labelVocabSorted() const { return MessageLabels::sorted(m_hooks.sources.labelVocabulary()); }
    // Refills the vocabulary with the labels the database's messages carry.
    QCoro::Task<> _loadLabelVocab();
    // The Data tab's link and media messages with their chats' contacts, newest first.
    QCoro::Task<QList<std::pair<Message, Contact>>> loadLinkIndex();
    QCoro::Task<QList<std::pair<Message, Contact>>> loadMediaIndex();

    // ---- mentions (mention_candidates.h) ----
    // The chat's accounts but mine whose handle starts with the prefix, and
    // the composer's lower-case handle to account map.
    QList<MentionCandidate> mentionCandidates(const Conversation& conversation, const QString& prefix) const;
    std::map<QString, QString> mentionHandleToAccount(const Conversation& conversation) const;

private:
    MentionCandidates::Known known() const;

    const MessagesHooks m_hooks;
    // Declared after the hooks, which they hold by reference.
    Forwarding m_forwarding { m_hooks.sources, m_hooks.roads };
    FocusCollections m_focus { m_hooks.sources };
    MessageRemoval m_removal { m_hooks.sources, m_focus.refs() };
    PendingDelete m_pendingDelete { m_hooks.sources, m_focus.refs() };
    MessageInteractions m_interactions { m_hooks.sources, m_hooks.interactions };
    MessageSearch m_search { m_hooks.sources };
    MessageLabels m_labels { m_hooks.sources };
};

} // namespace velkani
