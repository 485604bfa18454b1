#pragma once

// The group call engine as the application state builds and observes it:
// it keeps the callbacks through which it reaches the state and stays idle,
// since no group call can be started or joined yet. Main thread only.

#include "app/calls/call_phase.h"
#include "app/util/change_notifier.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <optional>

namespace velkani {

// How the engine reaches the application state. Anything left empty is
// inert: getters answer false or none, actions do nothing.
struct GroupCallEngineCallbacks {
    // Category, action, data.
    std::function<void(const QString&, const QString&, const Json&)> log;
    std::function<std::optional<QString>()> myAccountId;
    // True unless the one-to-one engine is idle.
    std::function<bool()> oneToOneInProgress;
    std::function<bool()> mayRecord;
    std::function<bool()> refuseRecording;
};

class GroupCallEngine : public ChangeNotifier {
    Q_OBJECT
public:
    explicit GroupCallEngine(GroupCallEngineCallbacks callbacks, QObject* parent = nullptr);

    GroupCallPhase phase() const { return m_phase; }
    bool active() const { return m_phase == GroupCallPhase::active; }
    const GroupCallEngineCallbacks& callbacks() const { return m_callbacks; }

private:
    GroupCallEngineCallbacks m_callbacks;
    GroupCallPhase m_phase = GroupCallPhase::idle;
};

} // namespace velkani
