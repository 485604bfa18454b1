#pragma once

// The per-chat disappearing timer: the seconds new messages of a chat live
// (kept in the store-backed state, saved as "velkani.disappearing"), the
// user's change of a chat's timer with its system line and the "disappear"
// control to the peer or the group, and the reading of the saved map. In a
// group only an admin may change the timer; a refusal is reported through
// the group operations' error. Messages already in the chat keep their
// lifetime. Main thread only.

#include "app/models/conversation.h"
#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class DisappearingTimers {
public:
    static inline const QString kAdminOnly = QStringLiteral("Only an admin can change disappearing messages.");

    // `ownAccountId` is the relay account id held in memory, by which a
    // group says whether the user is its admin.
    DisappearingTimers(const ChatListSources& list, const ChatTimerSources& timers,
        std::function<std::optional<QString>()> ownAccountId, const LifeToken& life)
        : m_list(list), m_timers(timers), m_ownAccountId(std::move(ownAccountId)), m_life(life)
    {
    }

    // Seconds above 0 set the chat's timer, anything else turns it off.
    QCoro::Task<> set(Conversation conversation, qint64 seconds);
    // The chat's timer in seconds, 0 when off.
    qint64 forChat(const QString& chatId) const;
    // The saved map from the account's store; empty when absent or unreadable.
    QCoro::Task<std::map<QString, qint64>> load();

    // The saved map's text: chat id to whole seconds above 0. A missing or
    // unreadable text, or one that is no JSON object, gives no timers; an
    // entry whose value is no number is skipped, the others are kept.
    static std::map<QString, qint64> parse(const std::optional<QString>& text);

private:
    const ChatListSources& m_list;
    const ChatTimerSources& m_timers;
    const std::function<std::optional<QString>()> m_ownAccountId;
    const LifeToken& m_life;
};

} // namespace velkani
