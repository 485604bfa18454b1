// Search, mentions, labels and the Data tab's indexes: the facade over
// message_search.h, mention_candidates.h and message_labels.h.
#include "app/state/app_state.h"

#include "app/state/messages/mention_candidates.h"
#include "app/state/messages/search_families.h"

namespace velkani {

// Builds the helper object on the first call and keeps it in m_searchFamilies, so later calls
// share that one object. The const methods below cannot call this, since it may assign the member;
// they use the static helpers and pass in the state these need.
SearchFamilies& AppState::searchFamilies()
{
    if (!m_searchFamilies)
        m_searchFamilies = std::make_unique<SearchFamilies>(*this);
    return *m_searchFamilies;
}

QCoro::Task<QList<Message>> AppState::searchChat(Conversation conversation, QString query, std::optional<QString> label)
{
    // Hands on the contact's id rather than the conversation, so the search does not depend on
    // this copy of its message list.
    return searchFamilies().search.searchChat(conversation.contact().id(), std::move(query), std::move(label));
}

QCoro::Task<QList<std::pair<QString, Message>>> AppState::searchAllChats(QString text)
{
    return searchFamilies().search.searchAllChats(std::move(text));
}

QList<MentionCandidate> AppState::mentionCandidates(const Conversation& conversation, const QString& prefix) const
{
    // The same three inputs go to handleToAccount below. Change both together, or a handle offered
    // as a candidate may not map back to an account.
    return MentionCandidates::candidates(
        conversation, prefix, { m_collections.peerHandles, m_values.accountId, m_settings.account.handle });
}

std::map<QString, QString> AppState::mentionHandleToAccount(const Conversation& conversation) const
{
    return MentionCandidates::handleToAccount(
        conversation, { m_collections.peerHandles, m_values.accountId, m_settings.account.handle });
}

QCoro::Task<bool> AppState::setMessageLabels(Conversation conversation, Message message, QStringList labels)
{
    return searchFamilies().labels.setLabels(std::move(conversation), std::move(message), std::move(labels));
}

QString AppState::normalizeLabel(const QString& text)
{
    return MessageLabels::normalize(text);
}

QStringList AppState::labelVocabSorted() const
{
    return MessageLabels::sorted(m_backed.labelVocabulary);
}

QCoro::Task<> AppState::_loadLabelVocab()
{
    // Returns the task without awaiting it, so completion and errors belong to whoever awaits it.
    return searchFamilies().labels.reloadVocabulary();
}

QCoro::Task<QList<std::pair<Message, Contact>>> AppState::loadLinkIndex()
{
    return searchFamilies().search.loadLinkIndex();
}

QCoro::Task<QList<std::pair<Message, Contact>>> AppState::loadMediaIndex()
{
    return searchFamilies().search.loadMediaIndex();
}

} // namespace velkani
