#pragma once

// The user's own invite link and the switch to connected mode that adding
// contacts needs. The link carries a pre-authorisation token with at least
// six days left, minted when none has. Main thread only.

#include "app/state/common/life_token.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct ContactsHooks;

class MyInvite {
public:
    static constexpr qint64 kTokenLifeMs = 604'800'000;
    // A token with no more than this left is no longer put in a link.
    static constexpr qint64 kTokenFreshMs = 518'400'000;

    // The hooks outlive the invite.
    explicit MyInvite(const ContactsHooks& hooks);

    // "velkani://add?…" with my account id, handle and a current token;
    // none without an account id.
    std::optional<QString> inviteUri() const;
    // The first issued token with more than six days left, else a new one
    // (saved and logged).
    QString currentPreAuth() const;
    // Connected mode on (saved, logged), then the relay registration when
    // an identity exists, else the channel alone; notifies.
    QCoro::Task<> setConnectedMode();

private:
    const ContactsHooks& m_hooks;
    const LifeToken m_life;
};

} // namespace velkani
