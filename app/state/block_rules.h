#pragma once

// Full and partial blocks of accounts and the screenshot protection of the
// user's messages. Main thread only.

namespace velkani {

class AppState;

class BlockRules {
public:
    explicit BlockRules(AppState& state);

private:
    AppState& m_state;
};

} // namespace velkani
