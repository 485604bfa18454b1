#pragma once

// Holds a busy flag of the send family for the length of one of its
// coroutines: set on construction, cleared when the coroutine ends, however
// it ends. The flag is a member of the family, so it is left alone when the
// family went while the coroutine waited: it is gone with it.

#include "app/state/common/life_token.h"

namespace velkani {

class BusyFlag {
public:
    BusyFlag(LifeToken::Watch life, bool& flag) : m_life(std::move(life)), m_flag(flag) { m_flag = true; }
    ~BusyFlag()
    {
        if (!m_life.gone())
            m_flag = false;
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    const LifeToken::Watch m_life;
    bool& m_flag;
};

} // namespace velkani
