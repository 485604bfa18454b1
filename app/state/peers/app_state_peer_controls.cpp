// A peer's one-to-one controls: the facade over peer_controls.h, which stays
// with the state since it drives the inbound repair, the profile
// distribution and the placement's notices of other families.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

namespace velkani {

const std::optional<QString>& AppState::screenshotAlert() const
{
    return m_screenshotAlert;
}

void AppState::clearScreenshotAlert()
{
    if (!m_screenshotAlert)
        return;
    m_screenshotAlert.reset();
    notifyListeners();
}

void AppState::dispatchCallCtl(const QString& sender, Json ctl)
{
    actions().peerControls.recordCall(sender, std::move(ctl));
}

QCoro::Task<> AppState::_sendCallCtl(QString peer, Json ctl)
{
    return actions().peerControls.sendCallCtl(std::move(peer), std::move(ctl));
}

} // namespace velkani
