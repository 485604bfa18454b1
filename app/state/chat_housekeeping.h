#pragma once

// How one conversation is kept and shown on this device: deleting and
// clearing it, local pins, archive, mute, star, verified, safety warnings,
// the peer's deletes and edits, the data scope. Main thread only.

namespace velkani {

class AppState;

class ChatHousekeeping {
public:
    explicit ChatHousekeeping(AppState& state);

private:
    AppState& m_state;
};

} // namespace velkani
