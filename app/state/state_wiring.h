#pragma once

// The process-wide slots through which notification, proof-of-work, tray,
// share-in and background code reach the application state, and the named
// port "velkani_call_actions". The state the app widget built last owns all
// of them; a headless state takes none. Slots stay filled when their state
// goes: a slot of a state that is gone does nothing.

#include "app/util/call_actions.h"

#include <QPointer>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class StateWiring {
public:
    explicit StateWiring(AppState& state);
    ~StateWiring();

    // In the order of the state's construction.
    void takeProofOfWorkLog();
    void takeNotificationHooks();
    void takeCallActionsPort();
    void takeShareInHook();

    // What the tray runs before quitting: closes the message store of the
    // state that owns the slots.
    static QCoro::Task<> beforeQuit();

    // A message of the port: a text is a call action, a map a
    // message-notification action; anything else is ignored.
    static void deliver(AppState& state, const Json& message);

private:
    QPointer<AppState> m_state;
    std::unique_ptr<ReceivePort> m_port;
};

} // namespace velkani
