#pragma once

// Typing indicators of incoming "typing" controls: one-to-one the peer's
// flag, in groups the set of typing members. Each "on" (re)starts a 6 s
// timer for that conversation, or for that member of the group; when it
// fires the entry goes and the screens are told. Main thread only.

#include "app/state/inbound/stored_control_effects.h"
#include "app/util/clock.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <utility>

namespace velkani {

class TypingTimers {
public:
    static constexpr std::chrono::seconds kTimeout { 6 };

    explicit TypingTimers(ControlContext context);

    // One-to-one: the conversation's typing flag.
    void peerTyping(const QString& conversationId, bool on);
    // Group: `member` joins or leaves the conversation's typing members.
    void memberTyping(const QString& conversationId, const QString& member, bool on);
    // Whether a timer runs for the conversation (member empty one-to-one).
    bool running(const QString& conversationId, const QString& member = QString()) const;

private:
    using Key = std::pair<QString, QString>;
    void expire(Key key);

    ControlContext m_context;
    std::map<Key, std::unique_ptr<ScheduledCall>> m_timers;
    std::unique_ptr<ScheduledCall> m_fired;
};

} // namespace velkani
