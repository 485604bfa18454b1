#pragma once

// The screens' searches over the message database: one chat (optionally
// narrowed to a label), all chats, and the Data tab's flat indexes of link
// and media messages. Reads only.

#include "app/models/contact.h"
#include "app/models/message.h"
#include "app/state/common/life_token.h"
#include "app/state/messages/messages_hooks.h"

#include <QList>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

class MessageSearch {
public:
    using ChatHit = std::pair<QString, Message>;
    using IndexEntry = std::pair<Message, Contact>;

    explicit MessageSearch(const MessageSources& sources);

    // The chat's messages whose text or file name holds the trimmed query
    // literally, newest first, at most 200. With a label: the chat's
    // messages carrying it (at most 400), narrowed by a non-empty query
    // ignoring case. Empty for an empty query without a label. Logs
    // "msg"/"search"; store errors reach the caller.
    QCoro::Task<QList<Message>> searchChat(QString chatId, QString query, std::optional<QString> label);
    // The store's matches over all chats without the kinds the list does
    // not show as text (locations, contact cards, payments, polls), order
    // kept; empty when the store cannot search.
    QCoro::Task<QList<ChatHit>> searchAllChats(QString query);
    // Messages with a link, newest first, each with its chat's contact;
    // chats of sample contacts and rows of no loaded chat are left out. A
    // failing read is logged and gives no links.
    QCoro::Task<QList<IndexEntry>> loadLinkIndex();
    // The same for media messages; a failing read reaches the caller.
    QCoro::Task<QList<IndexEntry>> loadMediaIndex();

private:
    const MessageSources& m_sources;
    const LifeToken m_life;
};

} // namespace velkani
