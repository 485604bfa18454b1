#pragma once

// Incoming media held back while the link is metered: not a list of its own,
// but every loaded incoming message whose media has no local file yet, is
// not marked gone, and has a blob id and a media key. This family keeps the
// link type and fetches the held downloads, one after another, when the
// link stops being metered. Main thread only.

#include "app/models/conversation.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// What held media needs of the application state.
struct HeldMediaHooks {
    // The loaded conversations; null before the database loaded them.
    std::function<const QList<Conversation>*()> conversations;
    // Downloads, opens and stores one message's media with its key; the
    // stored path, or none.
    std::function<QCoro::Task<std::optional<QString>>(Conversation, Message, QString)> fetch;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

class HeldMedia {
public:
    explicit HeldMedia(HeldMediaHooks hooks);

    static bool isHeld(const Message& message);

    // A fresh reading of the link. A change is logged ("media"/"link_metered"
    // or "media"/"link_free") and notified; a link that stopped being
    // metered fetches every held download. Never fails.
    QCoro::Task<> noteLinkType(bool metered);
    // Fetches every held download, one after another; a failed fetch is
    // logged and the rest go on. Never fails.
    QCoro::Task<> drain();

    bool metered() const { return m_metered; }

private:
    HeldMediaHooks m_hooks;
    bool m_metered = false;
    // Expires with this family; a drain checks it after each wait.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
