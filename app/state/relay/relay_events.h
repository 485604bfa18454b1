#pragma once

// The state's one handler of the live channel's events: each kind becomes
// state changes, log entries and calls into the families that own the work
// (receiving, presence, the lost-device procedure, account control). A join
// starts the join housekeeping; message events that the database cannot
// take yet wait in the early inbox. Part of the relay family, over its
// hooks. Main thread only.

#include "app/net/relay/relay_event.h"
#include "app/state/common/life_token.h"
#include "app/state/relay/relay_hooks.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class RelayFamily;
class VerifyCodes;

class RelayEvents {
public:
    RelayEvents(const RelayHooks& hooks, RelayFamily& family);
    ~RelayEvents();

    // A message event's acknowledgement is taken over before the first wait.
    QCoro::Task<> handle(RelayEvent event);

private:
    void joined();
    QCoro::Task<> message(RelayEvent event);
    void lost(const RelayEvent& event);
    void held(const Json& data);
    QCoro::Task<> verifyCode(Json data);

    const LifeToken m_life;
    const RelayHooks& m_hooks;
    const RelayEventSources& m_sources;
    RelayFamily& m_family;
    std::shared_ptr<VerifyCodes> m_codes;
};

} // namespace velkani
