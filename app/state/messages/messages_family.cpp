/*
 * Gives screens and other families one entry point and passes each call to the part that does the
 * work. The parts share the sources in m_hooks, and removal and pending delete also share the
 * reference keeper inside m_focus, so a removal by either reaches the same Focus references. The
 * methods that return a task are not coroutines themselves: they move their arguments into the
 * part's task and hand it back, so its result or exception goes straight to whoever awaits it.
 */
#include "app/state/messages/messages_family.h"

namespace velkani {

// The parts are built by their member initialisers, in declaration order. m_hooks must stay first,
// and m_focus must stay ahead of m_removal and m_pendingDelete, which take a reference to its
// refs.
MessagesFamily::MessagesFamily(MessagesHooks hooks) : m_hooks(std::move(hooks))
{
}

QCoro::Task<ForwardOutcome> MessagesFamily::forwardMessage(Conversation to, Message message)
{
    return m_forwarding.forward(std::move(to), std::move(message));
}

QCoro::Task<std::optional<Conversation>> MessagesFamily::createFocus(QString name)
{
    return m_focus.create(std::move(name));
}

QCoro::Task<bool> MessagesFamily::addToFocus(
    Message message, QString focusId, std::optional<QString> sourceAccount, QString sourceChat, QString sourceLabel)
{
    // The account, chat and label of the source travel as one FiledFrom. Chat and label are both
    // QString, so swapping them would still compile.
    return m_focus.add(std::move(message), std::move(focusId),
        FiledFrom { std::move(sourceAccount), std::move(sourceChat), std::move(sourceLabel) });
}

QCoro::Task<> MessagesFamily::hydrateFocus(Conversation focus)
{
    return m_focus.refs().hydrate(std::move(focus));
}

QCoro::Task<> MessagesFamily::_hydrateAllFocus()
{
    return m_focus.refs().hydrateAll();
}

void MessagesFamily::_focusSourceChanged(const QString& sourceChat, const Message& source)
{
    // editMessage already calls this on the same refs, so an edit made through this class needs no
    // second call.
    m_focus.refs().sourceChanged(sourceChat, source);
}

void MessagesFamily::_focusSourceGone(const QString& sourceChat, const std::optional<Message>& source)
{
    // Without a source the whole chat is meant. unsend reports each message it removes itself.
    m_focus.refs().sourceGone(sourceChat, source);
}

void MessagesFamily::deleteForMe(const Conversation& conversation, const Message& message)
{
    // Returns nothing to await, unlike unsend: the store delete happens later, and until then
    // undoDeleteForMe can bring the message back.
    m_pendingDelete.deleteForMe(conversation, message);
}

void MessagesFamily::commitPendingDelete()
{
    m_pendingDelete.commit();
}

bool MessagesFamily::undoDeleteForMe()
{
    return m_pendingDelete.undo();
}

QSet<QString> MessagesFamily::pendingDeleteIds() const
{
    return m_pendingDelete.ids();
}

QCoro::Task<> MessagesFamily::unsend(Conversation conversation, Message message)
{
    return m_removal.unsend(std::move(conversation), std::move(message));
}

QCoro::Task<> MessagesFamily::deleteForThem(Conversation conversation, Message message)
{
    return m_removal.deleteForThem(std::move(conversation), std::move(message));
}

QCoro::Task<> MessagesFamily::editMessage(Conversation conversation, Message message, QString newText)
{
    return m_removal.editMessage(std::move(conversation), std::move(message), std::move(newText));
}

std::optional<QString> MessagesFamily::keepsOriginalNote(const Conversation& conversation, const Message& message) const
{
    // A static helper that works from the sources alone, so asking for the note changes nothing
    // and may be repeated.
    return MessageRemoval::keepsOriginalNote(m_hooks.sources, conversation, message);
}

QList<Message> MessagesFamily::_albumSiblings(const Conversation& conversation, const Message& message) const
{
    // The same lookup that unsend and deleteForThem use, so a caller sees the very siblings they
    // would act on.
    return MessageRemoval::albumSiblings(m_hooks.sources, conversation, message);
}

void MessagesFamily::react(const Conversation& conversation, const Message& message, const QString& emoji)
{
    m_interactions.react(conversation, message, emoji);
}

QCoro::Task<> MessagesFamily::createGroupPoll(
    Conversation conversation, QString question, QStringList options, bool anonymous, QString name)
{
    // Polls are reached through m_interactions, which hands out the one PollActions object that
    // voting and ballot tokens use too.
    return m_interactions.polls().createGroupPoll(
        std::move(conversation), std::move(question), std::move(options), anonymous, std::move(name));
}

bool MessagesFamily::canCreatePoll(const Group& group) const
{
    // The account is read at each call, so the answer follows a change of identity.
    return PollActions::canCreatePoll(group, m_hooks.sources.ownAccountId());
}

QCoro::Task<> MessagesFamily::votePoll(Conversation conversation, Message message, int option)
{
    return m_interactions.polls().votePoll(std::move(conversation), std::move(message), option);
}

QCoro::Task<int> MessagesFamily::myPollVote(Message message)
{
    return m_interactions.polls().myPollVote(std::move(message));
}

QCoro::Task<std::optional<QString>> MessagesFamily::_ballotToken(QString pollWireId)
{
    return m_interactions.polls().ballotToken(std::move(pollWireId));
}

void MessagesFamily::markPaid(const Conversation& conversation, const Message& message)
{
    m_interactions.markPaid(conversation, message);
}

void MessagesFamily::burnViewOnce(const Conversation& conversation, const Message& message)
{
    m_interactions.burnViewOnce(conversation, message);
}

QCoro::Task<> MessagesFamily::setViewOnceRevealSec(qint64 seconds)
{
    return m_interactions.setViewOnceRevealSec(seconds);
}

QCoro::Task<QList<Message>> MessagesFamily::searchChat(
    Conversation conversation, QString query, std::optional<QString> label)
{
    // Only the id is passed on, and searchChat takes it by value, so the conversation may end with
    // this call while the search is still suspended.
    return m_search.searchChat(conversation.contact().id(), std::move(query), std::move(label));
}

QCoro::Task<QList<std::pair<QString, Message>>> MessagesFamily::searchAllChats(QString text)
{
    return m_search.searchAllChats(std::move(text));
}

QCoro::Task<bool> MessagesFamily::setMessageLabels(Conversation conversation, Message message, QStringList labels)
{
    // The task gives false on a refusal but throws when the store fails, so a caller has to handle
    // the two separately.
    return m_labels.setLabels(std::move(conversation), std::move(message), std::move(labels));
}

QCoro::Task<> MessagesFamily::_loadLabelVocab()
{
    // setLabels runs this reload itself when it adds no new label, so it needs no follow-up call
    // here.
    return m_labels.reloadVocabulary();
}

QCoro::Task<QList<std::pair<Message, Contact>>> MessagesFamily::loadLinkIndex()
{
    // A failed read looks the same as having no links: the list is empty and only the log tells
    // them apart.
    return m_search.loadLinkIndex();
}

QCoro::Task<QList<std::pair<Message, Contact>>> MessagesFamily::loadMediaIndex()
{
    // Unlike loadLinkIndex, a failed read throws here, so the awaiting caller must be ready for
    // it.
    return m_search.loadMediaIndex();
}

MentionCandidates::Known MessagesFamily::known() const
{
    // Gathered anew for each lookup and shared by both mention methods, so the candidates offered
    // and the handle map rest on the same sources.
    return { m_hooks.sources.peerHandles(), m_hooks.sources.ownAccountId(), m_hooks.sources.ownHandle() };
}

QList<MentionCandidate> MessagesFamily::mentionCandidates(const Conversation& conversation, const QString& prefix) const
{
    return MentionCandidates::candidates(conversation, prefix, known());
}

std::map<QString, QString> MessagesFamily::mentionHandleToAccount(const Conversation& conversation) const
{
    return MentionCandidates::handleToAccount(conversation, known());
}

} // namespace velkani
