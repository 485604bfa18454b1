#pragma once

// Keeps the references of the Focus collections in step with their sources:
// a changed source shows in its references at once, a deleted one takes
// them away, and a hydration mirrors every reference's source and drops the
// references whose source went. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/messages/messages_hooks.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace velkani {

class FocusRefs {
public:
    explicit FocusRefs(const MessageSources& sources);

    // A message's wire id, or "local:" and its local id.
    static QString refKey(const Message& message);

    // The conversations whose contact id begins "f:", in list order.
    QList<Conversation> focusConversations() const;

    // Every loaded Focus entry referring to chat `sourceChat` (and, when
    // given, to the source of that reference key), Focus by Focus in list
    // order. The pointers hold until the conversations change.
    using Found = std::pair<Conversation*, Message*>;
    std::vector<Found> refsTo(const QString& sourceChat, const std::optional<QString>& key = std::nullopt);

    // In memory only: the store keeps references without their content.
    void sourceChanged(const QString& sourceChat, const Message& source);
    // Removes the references from their Focus lists and the store; the store
    // deletions finish on their own.
    void sourceGone(const QString& sourceChat, const std::optional<Message>& source);

    // Mirrors each reference's source, from the loaded messages (indexed once
    // per source chat) or the store; references whose source is missing or
    // deleted leave the list and the store. Nothing changes while the store
    // is closed. Store failures reach the caller.
    QCoro::Task<> hydrate(Conversation focus);
    // Every Focus in turn; a failing one is logged and the next follows.
    QCoro::Task<> hydrateAll();

private:
    const MessageSources& m_sources;
    const LifeToken m_life;
};

} // namespace velkani
