// The state's link verdict, power snapshot and link type.
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include "app/net/transport/reachability.h"
#include "app/platform/metered_link.h"

#include <QPointer>

namespace velkani {

QCoro::Task<> AppState::_recomputeVerdict()
{
    // The state may be destroyed during the wait, so no member is touched afterwards until self
    // has been checked.
    QPointer<AppState> self(this);
    const bool up = co_await Reachability::hasInterface();
    if (!self)
        co_return;
    // The channel flag is read after the wait, so the verdict uses its present value and not the
    // one from the start.
    m_link.applyVerdict(Reachability::instance().verdict(m_channelLive, up));
}

void AppState::refreshPowerInfo(QString why)
{
    m_link.refreshPowerInfo(why, m_settings.ui.lowPower);
}

QCoro::Task<> AppState::_refreshLinkType()
{
    QPointer<AppState> self(this);
    const bool metered = co_await MeteredLink::read();
    if (!self)
        co_return;
    auto noting = media().heldMedia().noteLinkType(metered);
    co_await std::move(noting);
}

} // namespace velkani
