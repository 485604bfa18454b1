#include "app/state/inbound/typing_timers.h"

namespace velkani {

TypingTimers::TypingTimers(ControlContext context) : m_context(std::move(context))
{
}

void TypingTimers::peerTyping(const QString& conversationId, bool on)
{
    Conversation* c = findConversation(m_context, conversationId);
    if (!c)
        return;
    const Key key { conversationId, QString() };
    c->setTyping(on);
    if (on)
        m_timers[key] = Clock::instance().schedule(kTimeout, [this, key] { expire(key); });
    else
        m_timers.erase(key);
    m_context.notify();
}

void TypingTimers::memberTyping(const QString& conversationId, const QString& member, bool on)
{
    Conversation* c = findConversation(m_context, conversationId);
    if (!c)
        return;
    const Key key { conversationId, member };
    if (on) {
        c->addTypingMember(member);
        m_timers[key] = Clock::instance().schedule(kTimeout, [this, key] { expire(key); });
    } else {
        c->removeTypingMember(member);
        m_timers.erase(key);
    }
    m_context.notify();
}

bool TypingTimers::running(const QString& conversationId, const QString& member) const
{
    return m_timers.contains(Key { conversationId, member });
}

void TypingTimers::expire(Key key)
{
    // The handle of the running call is kept until the next expiry:
    // destroying it now would destroy the call while it runs.
    if (const auto it = m_timers.find(key); it != m_timers.end()) {
        m_fired = std::move(it->second);
        m_timers.erase(it);
    }
    Conversation* c = findConversation(m_context, key.first);
    if (!c)
        return;
    if (key.second.isEmpty()) {
        if (!c->typing())
            return;
        c->setTyping(false);
    } else {
        if (!c->typingMembers().contains(key.second))
            return;
        c->removeTypingMember(key.second);
    }
    m_context.notify();
}

} // namespace velkani
