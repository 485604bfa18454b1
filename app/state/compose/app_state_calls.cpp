#include "app/state/app_state.h"

namespace velkani {

void AppState::buildCallEngines()
{
    const auto log = [this](const QString& cat, const QString& action, const Json& data) { _log(cat, action, data); };
    CallEngineCallbacks oneToOne;
    oneToOne.log = log;
    oneToOne.hideMyIdentity = [this] { return m_settings.calls.hideMyId; };
    oneToOne.noiseCancellation = [this] { return m_settings.calls.noiseCancel; };
    oneToOne.ringtoneFor = [this](const QString&) { return m_settings.sounds.ringtone; };
    oneToOne.mayRecord = [this] { return m_recorderAvailable; };
    oneToOne.refuseRecording = [this] { return m_settings.calls.blockRecording; };
    oneToOne.busyElsewhere = [this] { return m_groupCallEngine.isSet() && m_groupCallEngine->active(); };
    m_callEngine.set(std::make_unique<CallEngine>(std::move(oneToOne)));
    connect(m_callEngine.get(), &CallEngine::changed, this, [this] { notifyListeners(); });

    GroupCallEngineCallbacks group;
    group.log = log;
    group.myAccountId = [this] { return m_values.accountId; };
    group.oneToOneInProgress = [this] { return !m_callEngine->idle(); };
    group.mayRecord = [this] { return m_recorderAvailable; };
    group.refuseRecording = [this] { return m_settings.calls.blockRecording; };
    m_groupCallEngine.set(std::make_unique<GroupCallEngine>(std::move(group)));
    connect(m_groupCallEngine.get(), &GroupCallEngine::changed, this, [this] { notifyListeners(); });
}

} // namespace velkani
