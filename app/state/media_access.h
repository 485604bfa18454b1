#pragma once

// How screens get at a message's media: plain bytes, a loopback stream
// address for a chunked video, a Downloads copy, the chat's photos and
// videos, renaming and a sent text's late card. Main thread only.

namespace velkani {

class AppState;

class MediaAccess {
public:
    explicit MediaAccess(AppState& state);

private:
    AppState& m_state;
};

} // namespace velkani
