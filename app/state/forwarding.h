#pragma once

// Forwarding a message or its album to another chat as a new message of the
// user's own, one hop further, under a new blob and key. Main thread only.

namespace velkani {

class AppState;

class Forwarding {
public:
    explicit Forwarding(AppState& state);

private:
    AppState& m_state;
};

} // namespace velkani
