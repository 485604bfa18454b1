#pragma once

// What the chat list changes of the state beside the chats themselves: the
// swipe actions and the after-restore notice. Each change is saved (a failed
// save is logged by the store), logged once and notified once. Main thread
// only.

#include "app/state/chats/chats_hooks.h"

#include <qcoro/qcorotask.h>

namespace velkani {

class ChatListPrefs {
public:
    explicit ChatListPrefs(const ChatHomeSources& sources) : m_sources(sources) { }

    // Saves both flags as "archive,delete" when either changed.
    void setChatSwipe(bool archive, bool remove);
    QCoro::Task<> dismissPostRestoreNotice();

private:
    const ChatHomeSources& m_sources;
};

} // namespace velkani
