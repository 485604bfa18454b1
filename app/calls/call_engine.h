#pragma once

// The one-to-one call engine as the application state builds and observes
// it: it keeps the callbacks through which it reaches the state and stays
// idle, since no call can be placed or answered yet. Main thread only.

#include "app/calls/call_phase.h"
#include "app/util/change_notifier.h"
#include "app/util/json.h"

#include <QString>

#include <functional>

namespace velkani {

// How the engine reaches the application state. Anything left empty is
// inert: getters answer false or "", actions do nothing.
struct CallEngineCallbacks {
    // Category, action, data.
    std::function<void(const QString&, const QString&, const Json&)> log;
    std::function<bool()> hideMyIdentity;
    std::function<bool()> noiseCancellation;
    // The ringtone for a peer's account id.
    std::function<QString(const QString&)> ringtoneFor;
    std::function<bool()> mayRecord;
    // Whether a peer's request to record the call is refused.
    std::function<bool()> refuseRecording;
    // True while another call (a group call) keeps the user busy.
    std::function<bool()> busyElsewhere;
};

class CallEngine : public ChangeNotifier {
    Q_OBJECT
public:
    explicit CallEngine(CallEngineCallbacks callbacks, QObject* parent = nullptr);

    CallPhase phase() const { return m_phase; }
    bool idle() const { return m_phase == CallPhase::idle; }
    const CallEngineCallbacks& callbacks() const { return m_callbacks; }

private:
    CallEngineCallbacks m_callbacks;
    CallPhase m_phase = CallPhase::idle;
};

} // namespace velkani
