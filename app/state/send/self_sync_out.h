#pragma once

// The copy of what the user sent, for the account's other devices: the
// record {"ss": {"to": peer (empty for a group), ...}} encrypted under the
// device session with each of them and handed to the relay addressed to
// that device; a control of the user's own settings goes the same way as
// {"ctl": map}. Nothing goes while the relay channel, the identity, the
// account id or this device's id is missing, or there is no other device
// with a signed prekey. Failures are logged, never reported. Main thread
// only.

#include "app/crypto/primitives/secret.h"
#include "app/state/common/life_token.h"
#include "app/state/send/send_hooks.h"
#include "app/state/send/send_lower.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace velkani {

class SelfSyncOut {
public:
    // The account family names this installation's device and the
    // account's others.
    SelfSyncOut(const SendHooks& hooks, SendLower lower) : m_hooks(hooks), m_lower(lower) { }

    // Completes once every copy went to the relay channel.
    QCoro::Task<> send(QString peer, Json map);
    QCoro::Task<> sendControl(Json ctl);
    // `bytes` sealed for one other device of the account (the last entry of
    // the device list with that id) and sent with the wake class. Nothing
    // without the relay channel, identity or account id, or when the device
    // has no prekey text; the failure's text when the prekey or the sending
    // fails.
    QCoro::Task<std::optional<QString>> sendToDevice(QString device, QByteArray bytes, QString wake);

private:
    // With `logged`, the number of devices handed the bytes is logged
    // "msg"/"selfsync_sent" when above 0.
    QCoro::Task<> sendToOthers(QByteArray bytes, bool logged);
    // Throws when the session cannot be made; false when nothing went out.
    QCoro::Task<bool> seal(QString me, QString device, PublicKey32 identityKey, PublicKey32 prekey, QByteArray bytes,
        QString wake, LifeToken::Watch life);

    const SendHooks& m_hooks;
    const SendLower m_lower;
    const LifeToken m_life;
};

} // namespace velkani
