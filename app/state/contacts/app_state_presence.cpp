// Presence announcements to one contact, with what they need of the state.
#include "app/state/app_state.h"

#include "app/state/account/own_devices.h"
#include "app/state/contacts/presence_out.h"
#include "app/state/contacts/presence_policy.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Builds the presence sender on first use and decides what each account may see. Its ports ask the
// state at the time of each announcement, so a new block or changed setting takes effect without a
// rebuild. Sharing needs the user's setting on, the account not blocked and no hiding bit against
// it.
PresenceOut& AppState::presenceOut()
{
    if (m_presenceOut)
        return *m_presenceOut;
    m_presenceOut = std::make_unique<PresenceOut>(PresenceOutPorts {
        .blocked = [this](const QString& account) { return isBlocked(account); },
        .hasChannel = [this] { return channel() != nullptr; },
        .connected = [this](const QString& account) -> std::optional<Conversation> {
            // Conversations that are not loaded yet give the same answer as an account without a
            // connected chat.
            return m_conversations ? OwnDevices::findConnected(*m_conversations, account) : std::nullopt;
        },
        .sharesOnlineWith = [this](const QString& account) { return sharesOnlineWith(account); },
        .sharesLastSeenWith = [this](const QString& account) { return sharesLastSeenWith(account); },
        .sendControl =
            [this](Conversation to, Json ctl, bool ephemeral) {
                return _sendControl(std::move(to), std::move(ctl), ControlSendOptions { .ephemeral = ephemeral });
            },
    });
    return *m_presenceOut;
}

void AppState::_announceRaw(const QString& account, bool online, bool force)
{
    presenceOut().announce(account, online, force);
}

// Until per-contact presence rules come, the user's one setting holds for
// every contact; a blocked account sees nothing.
bool AppState::sharesOnlineWith(const QString& account) const
{
    const int hidden = m_presencePolicy ? m_presencePolicy->bitsFor(account) : 0;
    return m_settings.privacy.presShare && !isBlocked(account) && !(hidden & PresencePolicy::kHideOnline);
}

bool AppState::sharesLastSeenWith(const QString& account) const
{
    // These const queries do not create the policy; without one, no bits are set.
    const int hidden = m_presencePolicy ? m_presencePolicy->bitsFor(account) : 0;
    // Hiding online also hides last seen, but not the reverse: with only kHideLastSeen set,
    // sharesOnlineWith can still be true while this is false.
    return m_settings.privacy.lastSeenShare && !isBlocked(account)
        && !(hidden & (PresencePolicy::kHideOnline | PresencePolicy::kHideLastSeen));
}

} // namespace velkani
