#pragma once

// What the chat list changes of the state beside the chats themselves: the
// swipe actions, the after-restore notice and locking the app now. Each
// change is saved (a failed save is logged by the store), logged once and
// notified once. Main thread only.

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class ChatListPrefs {
public:
    explicit ChatListPrefs(AppState& state);

    // Saves both flags as "archive,delete" when either changed.
    void setChatSwipe(bool archive, bool remove);
    QCoro::Task<> dismissPostRestoreNotice();

private:
    AppState& m_state;
};

} // namespace velkani
