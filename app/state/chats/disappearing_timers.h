#pragma once

// The per-chat disappearing timer: the seconds new messages of a chat live
// (kept by the state, saved as "velkani.disappearing"), the user's change of
// a chat's timer with its system line and the "disappear" control to the
// peer or the group, and the reading of the saved map. In a group only an
// admin may change the timer; a refusal is reported through the group
// operations' error. Messages already in the chat keep their lifetime.
// Main thread only.

#include "app/models/conversation.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class DisappearingTimers {
public:
    static inline const QString kAdminOnly = QStringLiteral("Only an admin can change disappearing messages.");

    // `setGroupError` records the group refusal sentence; "" clears it.
    DisappearingTimers(AppState& state, std::function<void(QString)> setGroupError)
        : m_state(&state), m_setGroupError(std::move(setGroupError))
    {
    }

    // Seconds above 0 set the chat's timer, anything else turns it off.
    QCoro::Task<> set(Conversation conversation, qint64 seconds);

    // The saved map's text: chat id to whole seconds above 0. A missing or
    // unreadable text, or one that is no JSON object, gives no timers; an
    // entry whose value is no number is skipped, the others are kept.
    static std::map<QString, qint64> parse(const std::optional<QString>& text);

private:
    QPointer<AppState> m_state;
    std::function<void(QString)> m_setGroupError;
};

} // namespace velkani
