#pragma once

// The state's one handler of the live channel's events: each kind becomes
// state changes, log entries and calls into the families that own the work
// (receiving, presence, the lost-device procedure, account control). A join
// starts the join housekeeping; message events that the database cannot
// take yet wait in the early inbox. Main thread only.

#include "app/net/relay/relay_event.h"

#include <QPointer>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class VerifyCodes;

class RelayEvents {
public:
    explicit RelayEvents(AppState& state);
    ~RelayEvents();

    // A message event's acknowledgement is taken over before the first wait.
    QCoro::Task<> handle(RelayEvent event);

private:
    void joined();
    QCoro::Task<> message(RelayEvent event);
    void lost(const RelayEvent& event);
    void held(const Json& data);
    QCoro::Task<> verifyCode(Json data);

    QPointer<AppState> m_state;
    std::shared_ptr<VerifyCodes> m_codes;
};

} // namespace velkani
