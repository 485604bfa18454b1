#pragma once

// What a peer's one-to-one controls change beyond receipts, typing, sealing
// and devices: originals, calls, protection, screenshots, timers, profile
// requests, stories, preview keys, re-keying and message operations. Main
// thread only.

namespace velkani {

class AppState;

class PeerControls {
public:
    explicit PeerControls(AppState& state);

private:
    AppState& m_state;
};

} // namespace velkani
