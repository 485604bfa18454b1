#pragma once

// Holds a family's busy flag for the length of one of its coroutines: set on
// construction, cleared when the coroutine ends, however it ends. The flag
// is a member of a family the state owns, so it is left alone when the state
// went while the coroutine waited: it is gone with it.

#include "app/state/app_state.h"

#include <QPointer>

namespace velkani {

class FlagWhileAlive {
public:
    FlagWhileAlive(const QPointer<AppState>& owner, bool& flag) : m_owner(owner), m_flag(flag) { m_flag = true; }
    ~FlagWhileAlive()
    {
        if (m_owner)
            m_flag = false;
    }
    FlagWhileAlive(const FlagWhileAlive&) = delete;
    FlagWhileAlive& operator=(const FlagWhileAlive&) = delete;

private:
    QPointer<AppState> m_owner;
    bool& m_flag;
};

} // namespace velkani
