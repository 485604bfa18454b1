#include "app/state/app_state.h"

#include "app/calls/gst/gst_media_engine.h"

namespace velkani {

void AppState::buildCallEngines()
{
    const auto log = [this](const QString& cat, const QString& action, const Json& data) { _log(cat, action, data); };
    CallEngineCallbacks oneToOne;
    oneToOne.log = log;
    oneToOne.hideMyId = [this] { return m_settings.calls.hideMyId; };
    oneToOne.noiseCancel = [this] { return m_settings.calls.noiseCancel; };
    oneToOne.ringtoneFor = [this](const QString&, bool) { return m_settings.sounds.ringtone; };
    m_callEngine.set(std::make_unique<CallEngine>(
        std::move(oneToOne), []() -> MediaEngine& { return gst::processMediaEngine(); },
        CallEngineSettings::fromEnvironment()));
    m_callEngine->canRecord = [this] { return m_recorderAvailable; };
    m_callEngine->blocksRecording = [this] { return m_settings.calls.blockRecording; };
    m_callEngine->groupCallBusy = [this] { return m_groupCallEngine.isSet() && m_groupCallEngine->active(); };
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
