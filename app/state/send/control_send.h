#pragma once

// Control messages out: the envelope around a control map (one-to-one with
// the user's handle, or the group's id and epoch), the recipients (the peer,
// or every other member) and the relay's delivery flags, handed to the
// session layer for sealing. Nothing is reported to the caller. Main thread
// only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/send/send_hooks.h"
#include "app/state/send/send_lower.h"
#include "app/util/json.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SelfSyncOut;

struct ControlSendOptions {
    // The call a ring belongs to; one-to-one only, sent when not empty.
    std::optional<QString> cid;
    bool ephemeral = false;
    bool ring = false;
    bool ringEnd = false;
    // The wake class; "none" when not given.
    std::optional<QString> wake;
    // Group road: these members instead of every other member, with the
    // ring flags and call id, and the copy to my other devices only when
    // `selfSync`.
    std::optional<QStringList> recipients;
    bool selfSync = true;
};

class ControlSend {
public:
    ControlSend(const SendHooks& hooks, SendLower lower, SelfSyncOut& selfSync)
        : m_hooks(hooks), m_lower(lower), m_selfSync(selfSync)
    {
    }

    // Completes once the envelope went to the session layer; a group
    // conversation takes the group road without the ring flags and call id.
    QCoro::Task<> sendControl(Conversation to, Json ctl, ControlSendOptions options);
    // Every op but "typing" is copied to the user's other devices and
    // logged; the ring flags and call id apply with `recipients` only.
    QCoro::Task<> sendGroupControl(Conversation to, Json ctl, ControlSendOptions options);

private:
    const SendHooks& m_hooks;
    const SendLower m_lower;
    SelfSyncOut& m_selfSync;
    const LifeToken m_life;
};

} // namespace velkani
