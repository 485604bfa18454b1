#pragma once

// "Delete for me": the message leaves its loaded conversation at once and
// its row goes when the delete turns final, 6 s later or when the next
// delete starts. At most one delete is pending. Main thread only.

#include "app/models/message.h"
#include "app/util/clock.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velkani {

class AppState;
class Conversation;

class PendingDelete {
public:
    static constexpr std::chrono::milliseconds kUndoWindow { 6000 };

    explicit PendingDelete(AppState& state);

    void deleteForMe(const Conversation& conversation, const Message& message);
    // Makes the pending delete final now; nothing without one.
    void commit();
    bool pending() const { return m_pending.has_value(); }

private:
    struct Held {
        QString chatId;
        qsizetype index = 0;
        Message message;
    };

    QPointer<AppState> m_state;
    std::optional<Held> m_pending;
    std::unique_ptr<ScheduledCall> m_timer;
    std::unique_ptr<ScheduledCall> m_fired;
};

} // namespace velkani
