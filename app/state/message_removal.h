#pragma once

// Deleting for both sides, deleting for the peer and editing the user's own
// messages, album walks and the keep-original note. Main thread only.

namespace velkani {

class AppState;

class MessageRemoval {
public:
    explicit MessageRemoval(AppState& state);

private:
    AppState& m_state;
};

} // namespace velkani
