// The call engines and the call family built over the state: the engines'
// callbacks reach the family, the family's hooks reach the relay, the send
// family, the contacts, the desktop's notifications and window and the home
// shell's call marks, the host's recorder and transcriber (calls_hooks.h).

#include "app/calls/call_ids.h"
#include "app/calls/gst/gst_media_engine.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/desktop/desktop_tray.h"
#include "app/desktop/push_service.h"
#include "app/desktop/window_front.h"
#include "app/models/group.h"
#include "app/platform/call_recorder.h"
#include "app/platform/transcriber.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/appearance/platform_prefs.h"
#include "app/state/backup/backup_family.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sync/device_sync_family.h"

#include <QTimer>

namespace velkani {

namespace {

// The host's transcriber as the transcripts reach it; the neutral answer
// without a host.
QCoro::Task<bool> hostAvailable(QPointer<Transcriber> transcriber, QString locale)
{
    // One test at the start is enough, since nothing after the await touches the transcriber. The
    // QPointer is taken by value, so the coroutine keeps its own copy, which turns null if the
    // host's object is destroyed.
    if (!transcriber)
        co_return false;
    auto asking = transcriber->available(std::move(locale));
    co_return co_await std::move(asking);
}

// Answers the text "none" without a host, so the caller gets a status it can compare like the
// host's own and needs no separate case for a missing transcriber.
QCoro::Task<QString> hostPackStatus(QPointer<Transcriber> transcriber, QString locale)
{
    if (!transcriber)
        co_return QStringLiteral("none");
    auto asking = transcriber->packStatus(std::move(locale));
    co_return co_await std::move(asking);
}

// Without a host the map is empty, which reads as no languages on offer, not as an error.
QCoro::Task<QMap<QString, QStringList>> hostLanguages(QPointer<Transcriber> transcriber, QString locale)
{
    if (!transcriber)
        co_return {};
    auto asking = transcriber->languages(std::move(locale));
    co_return co_await std::move(asking);
}

// Without a host the result is false and onEvent is not called, so a caller must take the end of
// the work from the task's result and not wait for an event. The callback is moved on to the
// transcriber, which may call it while the task is still running.
QCoro::Task<bool> hostRecognise(QPointer<Transcriber> transcriber, QString path, QString locale,
    std::function<void(const TranscribeEvent&)> onEvent)
{
    if (!transcriber)
        co_return false;
    auto recognising = transcriber->recognise(std::move(path), std::move(locale), std::move(onEvent));
    co_return co_await std::move(recognising);
}

// Gives nullopt without a host, which stays distinct from a translation that came back as an empty
// text.
QCoro::Task<std::optional<QString>> hostTranslate(
    QPointer<Transcriber> transcriber, QString text, QString from, QString to)
{
    if (!transcriber)
        co_return std::nullopt;
    auto asking = transcriber->translate(std::move(text), std::move(from), std::move(to));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QString>> hostSummarize(QPointer<Transcriber> transcriber, QString text)
{
    // As with the translation, nullopt stands for no host to ask, not for an empty summary.
    if (!transcriber)
        co_return std::nullopt;
    auto asking = transcriber->summarize(std::move(text));
    co_return co_await std::move(asking);
}

} // namespace

// Builds the family on the first call and returns the same one afterwards. The family and the
// engines need each other, and the hooks break that circle: they ask for an engine when they run,
// while the engines' callbacks in buildCallEngines go through this method when they fire. Neither
// side has to exist while the other's functions are being put together.
CallsFamily& AppState::calls() const
{
    if (!m_calls) {
        auto* state = const_cast<AppState*>(this);
        // The hooks fill one nested struct, with recordings, transcripts, sounds and screens as
        // parts of their own, and designators have to follow the declared order at both levels.
        // The fallback STUN addresses passed after them come from the same
        // CallEngineSettings::fromEnvironment() that the engines are given.
        m_calls = std::make_unique<CallsFamily>(
            CallsHooks {
                .engine = [state]() -> CallEngine& { return state->callEngine(); },
                .groupEngine = [state]() -> GroupCallEngine& { return state->groupCallEngine(); },
                .accountId = [state] { return state->m_values.accountId; },
                .channel = [state] { return state->relay().channel(); },
                .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
                .settings = m_store,
                .mayWakeRelay = [state] { return state->m_values.connected && !state->m_values.locked; },
                .connectChannel =
                    [state] {
                        // Started and not awaited: the hook returns nothing, so the family learns
                        // from the channel hook, which reads the relay again on each call, whether
                        // a connection has come about.
                        auto connecting = state->relay().connectChannel();
                        Q_UNUSED(connecting);
                    },
                .noteRingWake = [state] { state->relay()._noteRingWake(); },
                .clearRingWake = [state] { state->relay()._clearRingWake(); },
                .connectedConversation = [state](const QString& account) -> std::optional<Conversation> {
                    // Null means the chats are not loaded yet, and the answer is then nullopt, the
                    // same as when no connected chat is found.
                    const QList<Conversation>* loaded = state->loadedConversations();
                    return loaded ? OwnDevices::findConnected(*loaded, account) : std::nullopt;
                },
                .contactDisplay = [state](const Conversation& c) { return state->contacts().contactDisplay(c); },
                .sendControl =
                    [state](Conversation to, Json ctl, CallRingFlags flags) {
                        // The ring flags are spread over the send options, and the wake kind is
                        // fixed to "call" for one-to-one signals. The recipients and selfSync
                        // fields, which the group hook below fills, keep their defaults here.
                        return state->send()._sendControl(std::move(to), std::move(ctl),
                            ControlSendOptions { .cid = std::move(flags.cid),
                                .ring = flags.ring,
                                .ringEnd = flags.ringEnd,
                                .wake = QStringLiteral("call") });
                    },
                .groupConversation = [state](const QString& gid) -> std::optional<Conversation> {
                    // A group's chat is stored under its id with "g:" in front, so the group id
                    // "42" is looked up as "g:42". The bare id would not match.
                    const Conversation* chat = state->loadedConversation(QStringLiteral("g:") + gid);
                    return chat ? std::optional<Conversation>(*chat) : std::nullopt;
                },
                .sendGroupControl =
                    [state](Conversation group, Json ctl, GroupCallDelivery delivery) {
                        // Unlike the one-to-one hook, the wake kind, the recipients and the copy
                        // to the own devices come with each delivery, because group signals differ
                        // in whom they reach and whether they wake a device.
                        return state->send()._sendGroupControl(std::move(group), std::move(ctl),
                            ControlSendOptions { .cid = std::move(delivery.flags.cid),
                                .ring = delivery.flags.ring,
                                .ringEnd = delivery.flags.ringEnd,
                                .wake = std::move(delivery.wake),
                                .recipients = std::move(delivery.recipients),
                                .selfSync = delivery.selfSync });
                    },
                .groupSenderLabel =
                    [state](const QString& account) {
                        return state->peers().groupSenderLabel(std::optional<QString>(account));
                    },
                .insertNotice = [state](QString conversationId, QString text) -> QCoro::Task<> {
                    // This lambda is itself a coroutine. Both texts are taken by value and so live
                    // in its frame through the wait, and the captured state is read before the
                    // co_await and not after it. Keep both when adding steps here.
                    Conversation* chat = state->loadedConversation(conversationId);
                    // The task carries no value, so the caller does not learn that the notice was
                    // left out because the chat is not loaded.
                    if (!chat)
                        co_return;
                    auto placing = state->m_placement.insertSystemNotice(*chat, text);
                    co_await std::move(placing);
                },
                .notifyMessage = [state](const Conversation& chat,
                                     const QString& preview) { state->_maybeNotifyMessage(chat, preview); },
                .openConversation =
                    [state](const QString& conversationId) {
                        state->m_notifications.openFromNotification(conversationId, std::nullopt);
                    },
                .requestGroupCallScreen
                = [state](const QString& groupId) { state->chats().requestGroupCallScreen(groupId); },
                .foreground = [] { return appWindowInFront(); },
                .revealWindow = [] { DesktopTray::revealCurrent(); },
                .showIncomingCall =
                    [](const QString& title, bool video) {
                        // The task is dropped, so ringing does not wait for the desktop to put up
                        // the notification, and a failure there does not reach the call. The
                        // cancel and missed call hooks below work the same way.
                        auto showing = PushService::showIncomingCall(title, video);
                        Q_UNUSED(showing);
                    },
                .cancelIncomingCall =
                    [] {
                        auto cancelling = PushService::cancelIncomingCall();
                        Q_UNUSED(cancelling);
                    },
                .showMissedCall =
                    [](const QString& title, const QString& peer, bool video) {
                        auto showing = PushService::showMissedCall(title, peer, video);
                        Q_UNUSED(showing);
                    },
                .hidePeerIdentity = [state] { return state->m_settings.calls.hidePeerId; },
                .addCallLogEntry = [state](CallLogEntry entry) { state->chats().calls().add(std::move(entry)); },
                .callLog = [state]() -> std::vector<CallLogEntry>& { return state->m_backed.callLog; },
                .deleteCallLogRow = [state](qint64 id) { return state->messageStore().deleteCallLogEntry(id); },
                .clearCallLogRows = [state] { return state->messageStore().clearCallLog(); },
                .sendToOwnDevice =
                    [state](QString device, QByteArray bytes, QString wake) {
                        return state->send()._sendToOwnDevice(std::move(device), std::move(bytes), std::move(wake));
                    },
                .tempFolder = [] { return VelkaniStorage::instance().dirFor(u"tmp"); },
                .transferMedia = []() -> MediaEngine& { return gst::processMediaEngine(); },
                .writeArchive = [state] { return state->backup().exportBackupToFile(true); },
                .importArchive = [state](QString path) { return state->backup().importBackupFromFile(std::move(path)); },
                .pendingTransferInvite
                = [state]() -> std::optional<Json>& { return state->m_values.pendingTransferInvite; },
                .syncSignal = [state](const Json& control,
                                  const std::optional<QString>& from) { state->deviceSync().run()._handleSyncSignal(control, from); },
                .recordings = {
                    .blockRecording = [state]() -> bool& { return state->m_settings.calls.blockRecording; },
                    .toolsOff = [state]() -> QSet<QString>& { return state->m_settings.calls.toolsOff; },
                    .lowPowerEffective = [state] { return state->m_values.lowPowerEffective; },
                    .startRecorder = [](QString path) { return CallRecorder::instance().start(std::move(path)); },
                    .stopRecorder = [] { return CallRecorder::instance().stop(); },
                    .recorderAvailable = [] { return CallRecorder::instance().available(); },
                },
                .transcripts = {
                    .available = [state](QString locale) { return hostAvailable(state->m_transcriber, std::move(locale)); },
                    .packStatus
                    = [state](QString locale) { return hostPackStatus(state->m_transcriber, std::move(locale)); },
                    .languages
                    = [state](QString locale) { return hostLanguages(state->m_transcriber, std::move(locale)); },
                    .recognise =
                        [state](QString path, QString locale, std::function<void(const TranscribeEvent&)> onEvent) {
                            // The transcriber is read from the state on every call and handed over
                            // as a guarded pointer, so a host that is set or replaced after the
                            // family was built is picked up by the next request.
                            return hostRecognise(
                                state->m_transcriber, std::move(path), std::move(locale), std::move(onEvent));
                        },
                    .cancel =
                        [state] {
                            // Called directly and not through a coroutine, since there is no
                            // answer to wait for. Without a host there is no work running and
                            // nothing to stop.
                            if (state->m_transcriber)
                                state->m_transcriber->cancel();
                        },
                    .translate =
                        [state](QString text, QString from, QString to) {
                            return hostTranslate(state->m_transcriber, std::move(text), std::move(from), std::move(to));
                        },
                    .summarize = [state](QString text) { return hostSummarize(state->m_transcriber, std::move(text)); },
                    .transcriptLang = [state]() -> QString& { return state->m_settings.calls.transcriptLang; },
                    .translateTo = [state] { return state->m_settings.calls.transcriptTranslate; },
                },
                .callToolsOff = [state] { return state->m_settings.calls.toolsOff; },
                .sounds = {
                    .store = m_store,
                    .sounds = [state]() -> SoundSettings& { return state->m_settings.sounds; },
                    .callSettings = [state]() -> CallSettings& { return state->m_settings.calls; },
                    .peerCallerTunes
                    = [state]() -> std::map<QString, QString>& { return state->m_collections.peerCallerTunes; },
                    .connected = [state] { return state->m_values.connected; },
                    .resendProfile = [state] { return state->ownAccount().resendProfileToConnected(); },
                    .pushSounds = [state] { PlatformPrefs::sounds(state->m_settings.sounds); },
                    .notify = [state] { state->notifyListeners(); },
                },
                .screens = {
                    .callMinimized = [state]() -> bool& { return state->m_values.callMinimized; },
                    .groupCallMinimized = [state]() -> bool& { return state->m_values.groupCallMinimized; },
                    .groupCallScreens = [state]() -> int& { return state->m_values.groupCallScreens; },
                    .groupCallActive = [state] { return state->groupCallEngine().active(); },
                    .currentGroupCall = [state] { return state->groupCallEngine().gid(); },
                    .groupName = [state](const QString& groupId) -> std::optional<QString> {
                        // The name is the nickname of the group's chat. A group that is not loaded
                        // gives nullopt, which leaves the choice of a substitute to the caller.
                        const Conversation* chat = state->loadedConversation(Group::convIdFor(groupId));
                        return chat ? std::optional<QString>(chat->contact().nickname()) : std::nullopt;
                    },
                    .notify = [state] { state->notifyListeners(); },
                    .notifySoon = [state] { QTimer::singleShot(0, state, [state] { state->notifyListeners(); }); },
                },
                .notify = [state] { state->notifyListeners(); },
            },
            CallEngineSettings::fromEnvironment().fallbackStunUrls);
    }
    return *m_calls;
}

// Builds the one-to-one engine first and the group engine second, then ties each one's changed
// signal to the values the shell reads. The order matters because each engine asks whether the
// other is busy, and the group engine's question relies on the first one being there.
void AppState::buildCallEngines()
{
    // One log function serves both engines. It is copied into the one-to-one callbacks and again
    // into the group engine, so their entries go to the same place.
    const auto log = [this](const QString& cat, const QString& action, const Json& data) { _log(cat, action, data); };
    CallEngineCallbacks oneToOne;
    // The family is looked up when the signal is sent and not now, so building the engines does
    // not build the family as well.
    oneToOne.send = [this](const QString& peer, const Json& signal) { calls()._sendCallCtl(peer, signal); };
    oneToOne.log = log;
    oneToOne.hideMyId = [this] { return m_settings.calls.hideMyId; };
    oneToOne.noiseCancel = [this] { return m_settings.calls.noiseCancel; };
    oneToOne.recordCall = [this](const CallSession& session, CallEndReason reason, qint64 durationS) {
        calls().log()._recordCall(session, reason, durationS);
    };
    oneToOne.raiseSurface = [this] { calls().rings()._raiseCallSurface(); };
    // Straight to the notifications: the engine stops its ring also while it goes.
    oneToOne.lowerSurface = [] {
        // The lambda captures nothing, so it depends on neither the state nor the family still
        // being whole at that moment.
        auto cancelling = PushService::cancelIncomingCall();
        Q_UNUSED(cancelling);
    };
    oneToOne.ringtoneFor = [this](const QString& peer, bool show) { return calls().sounds()._ringtoneFor(peer, show); };
    oneToOne.iceServers = [this] { return calls()._callIceServers(); };
    // The callbacks are moved into the engine here, so a field set on oneToOne further down would
    // not reach it; later hooks are set on the engine itself. The media engine is passed as a
    // function and is fetched when the call engine asks for it.
    m_callEngine.set(std::make_unique<CallEngine>(
        std::move(oneToOne), []() -> MediaEngine& { return gst::processMediaEngine(); },
        CallEngineSettings::fromEnvironment()));
    m_callEngine->canRecord = [this] { return calls().recordings().recorderAvailable(); };
    m_callEngine->startRecording = [this] {
        // Starting and stopping a recording are tasks that nobody here waits for, so the call goes
        // on while the recorder works and the engine gets no result back from either.
        auto starting = calls().recordings()._startCallRecording();
        Q_UNUSED(starting);
    };
    m_callEngine->stopRecording = [this] {
        auto stopping = calls().recordings().stopCallRecording();
        Q_UNUSED(stopping);
    };
    m_callEngine->blocksRecording = [this] { return m_settings.calls.blockRecording; };
    // The isSet test comes first because the group engine is set further down in this method.
    // Until then the answer is simply that no group call is busy.
    m_callEngine->groupCallBusy = [this] { return m_groupCallEngine.isSet() && m_groupCallEngine->active(); };
    m_callEngine->mediaE2eeAllowed = [this] { return calls().mediaE2eeAllowed(); };
    m_callEngine->onOfferDropped
        = [this](const QString& why, const QString& callId) { calls().rings().onOfferDropped(why, callId); };
    m_callEngine->onGlareAnswer = [this] {
        // Glare is two sides calling each other at the same moment. The answer takes the family's
        // own accept path instead of going straight to the engine, and the log entry ahead of it
        // tells such an answer apart from one the user gave.
        _log(QStringLiteral("call"), QStringLiteral("glare_answer"));
        auto answering = calls().rings()._acceptCall(false);
        Q_UNUSED(answering);
    };
    m_callEngine->onReconnecting = [this] {
        // The channel is fetched anew at each reconnect and may be null, in which case there is
        // nothing to probe. The probe has the relay connection checked while the call itself is
        // trying to recover.
        if (RelayChannel* channel = relay().channel())
            channel->probe();
    };
    // A fixed answer for this shell, so the engine is told for every call that no native ringing
    // takes over from it.
    m_callEngine->nativeRings = [] { return false; };
    m_callEngine->ringbackFor = [this](const QString& peer) { return calls().sounds()._ringbackFor(peer); };
    connect(m_callEngine.get(), &CallEngine::changed, this, [this] {
        // The family reacts before the values below are copied, so the phase read next is the one
        // that holds after its work, and the listeners are told last, when all the values agree.
        calls()._onCallEngineChange();
        // The phase the shell mounts the call layer and the pill by.
        m_values.callPhase = m_callEngine->phase();
        // The minimised mark is valid during an active call alone. When a call that was minimised
        // ends, its phase is no longer active and the mark is dropped here, so the next call does
        // not start out as a pill.
        if (m_values.callMinimized && m_callEngine->phase() != CallPhase::active)
            m_values.callMinimized = false;
        notifyListeners();
    });

    // This engine takes its main callbacks by position: the relay servers, the log, the own
    // account id, the sender, the media engine and the settings. The account id is a function, so
    // the engine gets the id of whoever is signed in when it asks.
    m_groupCallEngine.set(std::make_unique<GroupCallEngine>([this] { return calls()._callIceServers(); }, log,
        [this] { return m_values.accountId; },
        [this](QString gid, Json signal, std::optional<QString> wake) {
            return calls()._sendGroupCallCtl(std::move(gid), std::move(signal), std::move(wake));
        },
        []() -> MediaEngine& { return gst::processMediaEngine(); }, CallEngineSettings::fromEnvironment()));
    // No isSet test is needed, because the one-to-one engine was set above; moving this block
    // ahead of it would break that. The test is for not idle, so a one-to-one call that is still
    // ringing counts as busy too.
    m_groupCallEngine->otherCallBusy = [this] { return !m_callEngine->idle(); };
    m_groupCallEngine->mediaE2eeAllowed = [this] { return calls().mediaE2eeAllowed(); };
    m_groupCallEngine->onCallRecord = [this](const GroupCallRecord& record) {
        // The record holds a length but no start, so the start is counted back from now, with
        // seconds turned into milliseconds. At 1,000,000 ms and a length of 90 s this gives
        // 1,000,000 - 90,000 = 910,000. It is right only if the record arrives as the call ends; a
        // length of 0 puts the start at this moment.
        const qint64 startedMs = Clock::instance().nowMs() - record.durationS * 1000;
        calls().groupRings().forgetRing(record.cid);
        // The log wants to know whether the call came in, so startedByMe is turned round: a call
        // the user started passes false. The end reason is the same "hangup" for every group call,
        // answered or not, and the answered flag tells those apart.
        calls().log()._recordGroupCall(record.gid, record.cid, record.answered, record.durationS, !record.startedByMe,
            QStringLiteral("hangup"), startedMs, record.video);
    };
    // The engine reports its call id, while the ring side works with the cid, so callCid
    // translates between them. The record above already carries a cid and needs no such step.
    m_groupCallEngine->ringDone = [this](const QString& callId) { calls().rings()._ringDone(callCid(callId)); };
    m_groupCallEngine->recordingAvailable = [this] { return calls().recordings().recorderAvailable(); };
    m_groupCallEngine->startRecording = [this] {
        auto starting = calls().recordings()._startGroupCallRecording();
        Q_UNUSED(starting);
    };
    m_groupCallEngine->stopRecording = [this](bool paused, const QString& reason) {
        // Unlike the one-to-one stop, this one passes on whether the recording is merely paused
        // and for what reason, so the recordings side can treat a pause differently from the end.
        auto stopping = calls().recordings().stopGroupCallRecording(paused, reason);
        Q_UNUSED(stopping);
    };
    // The same setting the one-to-one engine reads, taken at the moment of asking, so a change
    // during a call counts from the next time the engine asks.
    m_groupCallEngine->blocksRecording = [this] { return m_settings.calls.blockRecording; };
    connect(m_groupCallEngine.get(), &GroupCallEngine::changed, this, [this] {
        // The name is taken again on every change and before the listeners are told, so the name
        // and the phase they read belong to the same moment.
        m_values.groupCallName = calls().screens().groupCallName();
        // The phase the shell lays the pill by and the home opens the call page by.
        m_values.groupCallPhase = m_groupCallEngine->phase();
        // The test here is the engine's active() and not a comparison of phases as for the
        // one-to-one call. Once the group call is over, the mark goes, and a later call opens in
        // full.
        if (m_values.groupCallMinimized && !m_groupCallEngine->active())
            m_values.groupCallMinimized = false;
        notifyListeners();
        // Runs last, unlike the family's step in the one-to-one handler above, so whatever it does
        // finds the new phase, the name and the minimised mark already in the state and the
        // listeners already told.
        calls().groupRings()._onGroupCallPhase();
    });
}

} // namespace velkani
