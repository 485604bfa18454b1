#pragma once

// A family's life as its coroutines see it across waits. The family holds
// the token; a coroutine takes a watch before its first wait and asks it
// after each one, since the family (and the state that owns it) may be gone
// by then. Main thread only.

#include <memory>
#include <stdexcept>

namespace velkani {

// What a coroutine of the state throws once what it worked for is gone.
class StateGone : public std::runtime_error {
public:
    StateGone() : std::runtime_error("state gone") { }
};

class LifeToken {
public:
    class Watch {
    public:
        bool gone() const { return m_life.expired(); }
        // Throws StateGone once the family is gone.
        void check() const
        {
            if (gone())
                throw StateGone();
        }

    private:
        friend class LifeToken;
        explicit Watch(std::weak_ptr<const bool> life) : m_life(std::move(life)) { }
        std::weak_ptr<const bool> m_life;
    };

    LifeToken() = default;
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    Watch watch() const { return Watch(m_life); }

private:
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
