#pragma once

// Focus collections: local-only chats of filed references and copies,
// kept in step with their sources. Main thread only.

namespace velkani {

class AppState;

class FocusCollections {
public:
    explicit FocusCollections(AppState& state);

private:
    AppState& m_state;
};

} // namespace velkani
