#pragma once

// The items of an abuse report, made from a chat's stored messages: which
// messages go (the accused's only in a group, a selection when one is given,
// the newest 2,000) and, for each, whether it is evidence (a received
// message of the accused with franking material kept for its wire id) or
// context (every other message, its text cut to 4,096 characters).

#include "app/models/message.h"
#include "app/net/relay/board_api.h"
#include "app/util/json.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velkani {

class AbuseReportItems {
public:
    // Messages of one report, the newest kept.
    static constexpr qsizetype kMaxMessages = 2000;
    // UTF-16 units of a context item's text.
    static constexpr qsizetype kMaxContextText = 4096;

    struct Scope {
        QString accused;
        bool group = false;
        // Local ids the user picked; none reports the whole chat.
        std::optional<QSet<QString>> selected;
    };

    // "text", "photo", "video", "voice", "file" or "other".
    static QString reportKindOf(MediaKind kind);

    // The messages of the report from the chat's messages in time order:
    // deleted and view-once ones left out, then chosen by `scope`, at most
    // the newest kMaxMessages.
    static QList<Message> choose(const QList<Message>& inTimeOrder, const Scope& scope);

    // The evidence and context items of the chosen messages; `franks` maps
    // wire ids to the material kept for the accused. Sets the request's
    // items and scope ("chat" or "selected") only.
    static void fill(AbuseReportRequest& request, const QList<Message>& chosen, const QMap<QString, Json>& franks,
        const Scope& scope);

private:
    static bool fromAccused(const Message& message, const Scope& scope);
    static Json contextItem(const Message& message);
};

} // namespace velkani
