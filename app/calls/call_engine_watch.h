#pragma once

// What a step of the call engine checks after each wait: that the engine
// still exists and its call, phase and peer connection are still the ones
// the step works for.

#include "app/calls/call_engine.h"

#include <stdexcept>
#include <typeinfo>

namespace velkani {

// Thrown by a step whose call is no longer the live one; the operation that
// started the step catches it and never reports it as a failure.
class CallAbandoned : public std::runtime_error {
public:
    CallAbandoned() : std::runtime_error("call abandoned") { }
};

// What a failure says, for the log: its message, or its type without one.
inline QString failureText(const std::exception& error)
{
    const QString what = QString::fromUtf8(error.what());
    return what.isEmpty() ? QString::fromLatin1(typeid(error).name()) : what;
}

class CallEngine::Watch {
public:
    Watch(std::weak_ptr<const bool> life, const CallEngine* engine, CallSessionPtr session)
        : m_life(std::move(life)), m_engine(engine), m_session(std::move(session))
    {
    }

    bool engineGone() const { return m_life.expired(); }
    bool live() const
    {
        return !engineGone() && m_engine->m_session == m_session && m_engine->m_phase != CallPhase::ended
            && m_engine->m_phase != CallPhase::idle;
    }
    // Throws CallAbandoned unless live, and, with `pc`, unless it is still
    // the engine's peer connection.
    void check(const PeerConnectionPtr& pc = nullptr) const
    {
        if (!live() || (pc && m_engine->m_pc != pc))
            throw CallAbandoned();
    }

private:
    std::weak_ptr<const bool> m_life;
    const CallEngine* m_engine;
    CallSessionPtr m_session;
};

} // namespace velkani
