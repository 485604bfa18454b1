#pragma once

// Adding, adopting and renaming contacts, their display labels and the
// contact requests. Main thread only.

namespace velkani {

class AppState;

class ContactBook {
public:
    explicit ContactBook(AppState& state);

private:
    AppState& m_state;
};

} // namespace velkani
