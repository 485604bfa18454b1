/*
 * Feeds the one-to-one call screen and carries out its taps. Data flows one way through rebuild,
 * which takes one set of facts from the state, passes it through the rule functions, stores the
 * results in members and emits changed once at the end. While a call is active a ticker repeats
 * this each second. Taps travel the other way, as key strings that become engine calls, notices or
 * signals for a sheet. The two coroutines wait on the engine, so they hold guarded pointers and
 * check them again after the wait.
 */
#include "app/screens/calls/call_overlay.h"

#include "app/calls/call_engine.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/calls/call_screen_facts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"

namespace velkani {

namespace {

QString lookName(CallStatusLook look)
{
    switch (look) {
    case CallStatusLook::pending:
        return QStringLiteral("pending");
    case CallStatusLook::live:
        return QStringLiteral("live");
    case CallStatusLook::ended:
        break;
    }
    // The switch has no default, so a compiler can warn when a new look is not handled; ended
    // leaves the switch and gets its name here.
    return QStringLiteral("ended");
}

QString chipKindName(CallChipKind kind)
{
    switch (kind) {
    case CallChipKind::waitingForRecording:
        return QStringLiteral("waiting");
    case CallChipKind::recordingInfo:
        return QStringLiteral("info");
    case CallChipKind::recording:
        return QStringLiteral("recording");
    case CallChipKind::recordingBlocked:
        return QStringLiteral("blocked");
    case CallChipKind::sharing:
        break;
    }
    return QStringLiteral("sharing");
}

QString chipLinkName(CallChipLink link)
{
    switch (link) {
    case CallChipLink::stopPeerRecording:
        return QStringLiteral("stopRecording");
    case CallChipLink::stopShare:
        return QStringLiteral("stopShare");
    case CallChipLink::expand:
        return QStringLiteral("expand");
    case CallChipLink::none:
        break;
    }
    // No link is an empty string, which chipLink matches to none of its actions.
    return {};
}

QString controlsKindName(CallControlsKind kind)
{
    switch (kind) {
    case CallControlsKind::card:
        return QStringLiteral("card");
    case CallControlsKind::incoming:
        return QStringLiteral("incoming");
    case CallControlsKind::empty:
        break;
    }
    return QStringLiteral("empty");
}

QVariantList rowsOf(const CallControlsView& view)
{
    QVariantList rows;
    for (const CallControlRow& row : view.rows) {
        QVariantList places;
        for (const std::optional<CallControl>& place : row) {
            if (!place) {
                // An empty place is kept as a null entry so the controls after it hold their
                // position in the row. CallLayout::itemsIn leaves such entries out of its count.
                places.append(QVariant::fromValue(nullptr));
                continue;
            }
            places.append(QVariantMap { { QStringLiteral("key"), place->key }, { QStringLiteral("icon"), place->icon },
                { QStringLiteral("label"), place->label }, { QStringLiteral("tone"), callControlToneName(place->tone) },
                { QStringLiteral("big"), place->big }, { QStringLiteral("acts"), place->acts } });
        }
        // The wrapping in QVariant matters: appending the bare list would join its places onto the
        // outer list and lose the row structure.
        rows.append(QVariant(places));
    }
    return rows;
}

QString routeName(AudioRoute route)
{
    return audioRouteName(route);
}

} // namespace

CallOverlayController::CallOverlayController(QObject* parent) : QObject(parent)
{
    // The texts are translated while rebuilding and stored as finished strings, so a change of
    // language has to run the whole rebuild again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &CallOverlayController::rebuild);
    EventLog::instance().log(u"call", u"surface", Json { { "e", "mount" } });
    rebuild();
}

CallOverlayController::~CallOverlayController()
{
    EventLog::instance().log(u"call", u"surface", Json { { "e", "unmount" } });
}

void CallOverlayController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &CallOverlayController::rebuild);
    const CallOverlayFacts facts = state ? callOverlayFacts(*state) : CallOverlayFacts {};
    const CallSession* call = facts.session;
    m_shown = call && facts.phase != CallPhase::idle;
    m_phase = phaseName(facts.phase);
    // With nothing to show, only shown and phase are renewed and the other members keep their last
    // values. The last session is forgotten, so a later call counts as new even if its object lies
    // at the same address.
    if (!m_shown || !state) {
        m_lastSession = nullptr;
        m_ticker.reset();
        Q_EMIT changed();
        return;
    }
    // Sessions are compared by address, and the stored pointer is not dereferenced. A different
    // one starts with expanded controls and outside immersive mode. The signal goes out before the
    // fields below are refreshed, so its receivers should not read the call's details from here
    // yet.
    if (call != m_lastSession) {
        m_lastSession = call;
        m_collapsed = false;
        m_immersive = false;
        Q_EMIT focusDropRequested();
    }
    const CallEngine& engine = state->callEngine();
    const bool active = facts.phase == CallPhase::active;
    // The shared screen left or the call is over: immersive mode ends now.
    if (m_immersive && (!call->peerSharingScreen || !active)) {
        m_immersive = false;
        // Restores the controls as they were before immersive mode. exitImmersive would do the
        // same but emit changed at once, while the fields below still hold old values.
        m_collapsed = m_collapsedBeforeImmersive;
    }

    m_title = callTitle(facts);
    const CallStatus status = callStatus(facts);
    m_status = status.text;
    m_statusLook = lookName(status.look);
    m_identityHidden = callIdentityHiddenLine(facts);
    // Both are needed: permission to show the peer and a label to show. If either fails, the name
    // and path stay cleared, so nothing of an earlier peer or of a hidden one reaches the screen.
    m_namedAvatar = callIdentityShown(facts) && facts.contactLabel.has_value();
    m_avatarName.clear();
    m_avatarPath.clear();
    if (m_namedAvatar) {
        if (const Conversation* chat = callContactFor(*state, call->peer))
            m_avatarName = chat->contact().nickname();
        m_avatarPath = state->chats().peerAvatarPathFor(call->peer).value_or(QString());
    }
    m_secureBadge = callSecureBadge(facts);
    m_video = call->video;
    // The rules say whether a picture is due, the engine whether there is something to draw it
    // with; without a renderer the screen falls back to showing none.
    m_showsPicture = callShowsPicture(facts) && engine.remoteRenderer();
    m_peerSharing = active && call->peerSharingScreen;
    // The self view goes away while the own screen is shared, even with the camera still on.
    m_showsSelfView = call->video && engine.localRenderer() && call->cameraOn && !call->sharingScreen;
    m_mirrorSelfView = call->frontCamera;
    // An incoming call still waiting for an answer and an ended one cannot be minimised.
    m_showsMinimise = facts.phase == CallPhase::outgoing || facts.phase == CallPhase::connecting || active;

    m_chips.clear();
    for (const CallChip& chip : callChips(facts))
        m_chips.append(QVariantMap { { QStringLiteral("kind"), chipKindName(chip.kind) },
            { QStringLiteral("text"), chip.text }, { QStringLiteral("link"), chipLinkName(chip.link) } });
    m_consentCard.clear();
    if (const std::optional<RecordConsentCard> card = recordConsentCard(facts))
        m_consentCard
            = { { QStringLiteral("heading"), card->heading }, { QStringLiteral("explanation"), card->explanation },
                  { QStringLiteral("offersNoExport"), card->offersNoExport },
                  { QStringLiteral("noExportLine"), card->noExportLine } };
    m_videoCard = active && engine.peerAskedVideo();
    m_videoAskPending = engine.videoAskPending();

    const CallControlsView controls = oneToOneControls(callControlFacts(*state));
    m_controlsKind = controlsKindName(controls.kind);
    m_controlRows = rowsOf(controls);
    m_answerHint = state->calls().rings().answerHint().value_or(QString());

    const bool calm = state->values().calmMode;
    const bool lowPower = state->values().lowPowerEffective;
    // Before the call connects, the animation runs whatever the settings; once active, calm mode
    // or low power stops it. With calm mode on, a ringing call has animating true and dotsStill
    // true, and an active one has animating false.
    m_animating = facts.phase == CallPhase::outgoing || facts.phase == CallPhase::incoming
        || facts.phase == CallPhase::connecting || (active && !calm && !lowPower);
    m_breathing = active && m_animating;
    m_dotsStill = calm || lowPower;
    // Must follow the update of m_shown and m_phase, which decide whether the ticker runs.
    syncTicker();
    Q_EMIT changed();
}

void CallOverlayController::syncTicker()
{
    // Only an active call shows a running time, so the other phases need no ticks.
    const bool wanted = m_shown && m_phase == QLatin1String("active");
    if (!wanted) {
        m_ticker.reset();
        return;
    }
    // A tick already pending is left alone. Rebuilds for other reasons would otherwise push it
    // back again and again, and the shown time would stall.
    if (!m_ticker)
        m_ticker = Clock::instance().schedule(kTick, [this] { tick(); });
}

void CallOverlayController::tick()
{
    // Moving the fired call aside empties m_ticker, so the rebuild below schedules the next tick.
    // The move also destroys the call that fired one tick earlier, which is no longer running.
    m_spentTicker = std::move(m_ticker);
    rebuild();
}

void CallOverlayController::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    Q_EMIT changed();
}

void CallOverlayController::enterImmersive()
{
    if (m_immersive)
        return;
    // Saved before it is overwritten. The check above keeps a second entry from saving the forced
    // true, after which leaving would keep the controls collapsed for good.
    m_collapsedBeforeImmersive = m_collapsed;
    m_collapsed = true;
    m_immersive = true;
    Q_EMIT changed();
}

void CallOverlayController::exitImmersive()
{
    if (!m_immersive)
        return;
    m_immersive = false;
    m_collapsed = m_collapsedBeforeImmersive;
    Q_EMIT changed();
}

void CallOverlayController::minimise()
{
    if (AppState* state = AppScope::instance().state())
        state->calls().screens().setCallMinimized(true);
}

void CallOverlayController::switchCamera()
{
    if (AppState* state = AppScope::instance().state()) {
        auto switching = state->callEngine().switchCamera();
        Q_UNUSED(switching);
    }
}

void CallOverlayController::answerVideoUpgrade(bool accept)
{
    if (AppState* state = AppScope::instance().state()) {
        auto answering = state->callEngine().respondVideoUpgrade(accept);
        Q_UNUSED(answering);
    }
}

void CallOverlayController::answerRecording(bool allow, bool noExport)
{
    // The call can end while the card is still up, so an answer without a session is dropped.
    if (AppState* state = AppScope::instance().state(); state && state->callEngine().session())
        state->callEngine().respondRecording(allow, noExport);
}

void CallOverlayController::chipLink(const QString& link)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // Expanding changes only this screen's view, while the other two links act on the engine.
    if (link == QLatin1String("expand")) {
        enterImmersive();
    } else if (link == QLatin1String("stopShare")) {
        auto stopping = state->callEngine().stopScreenShare();
        Q_UNUSED(stopping);
    } else if (link == QLatin1String("stopRecording") && state->callEngine().session()) {
        state->callEngine().withdrawRecordingConsent();
    }
}

void CallOverlayController::notice(QQuickItem* context, const QString& text, const QString& kind)
{
    // Empty text means there is nothing to say, so callers can pass an outcome's notice on without
    // checking it.
    if (context && !text.isEmpty())
        NoticeSlot::instance()->show(context, text, kind);
}

void CallOverlayController::tap(const QString& key, QQuickItem* context)
{
    AppState* state = AppScope::instance().state();
    // Every control acts on a call, so a tap that arrives after the session is gone does nothing.
    // The helpers called below rely on this check and use the session without testing it again.
    if (!state || !state->callEngine().session())
        return;
    CallEngine& engine = state->callEngine();
    const CallSession& call = *engine.session();
    if (key == QLatin1String("call-accept-btn")) {
        // The state ignores a second tap while it answers.
        auto accepting = state->calls().rings().acceptIncomingCall();
        Q_UNUSED(accepting);
    } else if (key == QLatin1String("call.decline")) {
        engine.reject();
    } else if (key == QLatin1String("call.end")) {
        engine.hangUp();
    } else if (key == QLatin1String("call.mute")) {
        engine.toggleMute();
    } else if (key == QLatin1String("call.camera")) {
        // In a video call this switches the own camera. In a voice call it asks the peer to change
        // to video, once the call is active and no such request is open; otherwise the tap has no
        // effect.
        if (call.video)
            engine.toggleVideo();
        else if (engine.phase() == CallPhase::active && !engine.videoAskPending())
            engine.requestVideoUpgrade();
    } else if (key == QLatin1String("call.audio")) {
        auto offering = offerAudioRoutes(context);
        Q_UNUSED(offering);
    } else if (key == QLatin1String("call.record")) {
        recordTap(*state, context);
    } else if (key == QLatin1String("call.share")) {
        shareTap(*state, context);
    } else if (key == QLatin1String("call.transcribe") || key == QLatin1String("call.summarize")) {
        autoTextTap(*state, key == QLatin1String("call.summarize"), context);
    } else if (key == QLatin1String("call.notes")) {
        openNotes(*state);
    }
}

void CallOverlayController::recordTap(AppState& state, QQuickItem* context)
{
    // The namespace is needed: inside this method the plain name finds the member, not the rule
    // function that picks the action.
    const CallTapOutcome outcome = velkani::recordTap(callControlFacts(state));
    switch (outcome.action) {
    case CallTapAction::notice:
        notice(context, outcome.notice);
        break;
    case CallTapAction::stopRecording:
        // stopRecording is a stored callable that may be empty, and calling it unset would fail.
        if (state.callEngine().stopRecording)
            state.callEngine().stopRecording();
        break;
    case CallTapAction::askRecording:
        // The outcome's notice serves here as the message for a refusal, so it is shown only when
        // the engine does not take the request.
        if (!state.callEngine().requestRecording())
            notice(context, outcome.notice);
        break;
    default:
        break;
    }
}

void CallOverlayController::shareTap(AppState& state, QQuickItem* context)
{
    const CallTapOutcome outcome = velkani::shareTap(callControlFacts(state));
    if (outcome.action == CallTapAction::stopShare) {
        auto stopping = state.callEngine().stopScreenShare();
        Q_UNUSED(stopping);
    } else if (outcome.action == CallTapAction::startShare) {
        // The task is not awaited. The coroutine goes on after this handle is gone and reports a
        // failure itself.
        auto starting = startShare(context);
        Q_UNUSED(starting);
    } else {
        notice(context, outcome.notice);
    }
}

// The context comes as a QPointer by value because the item may be destroyed during the wait; a
// raw pointer would then dangle.
QCoro::Task<> CallOverlayController::startShare(QPointer<QQuickItem> context)
{
    QPointer<CallOverlayController> self(this);
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto starting = state->callEngine().startScreenShare();
    // A value is the failure's text, still to be translated; no value means there is nothing to
    // report.
    const std::optional<QString> failure = co_await std::move(starting);
    if (self && context && failure)
        self->notice(context, tx(*failure), QStringLiteral("error"));
}

void CallOverlayController::autoTextTap(AppState& state, bool summarize, QQuickItem* context)
{
    const CallSessionPtr call = state.callEngine().session();
    const AutoTextOutcome outcome = velkani::autoTextTap(callControlFacts(state), summarize);
    // Both flags are written whatever the outcome's action, and before any recording request goes
    // out.
    call->autoTranscribe = outcome.autoTranscribe;
    call->autoSummarize = outcome.autoSummarize;
    if (outcome.then.action == CallTapAction::notice)
        notice(context, outcome.then.notice);
    else if (outcome.then.action == CallTapAction::askRecording)
        notice(context, state.callEngine().requestRecording() ? outcome.askedNotice : outcome.refusedNotice);
    // Shows the new flags on the controls at once instead of at the next tick.
    rebuild();
}

void CallOverlayController::openNotes(AppState& state)
{
    const CallSession& call = *state.callEngine().session();
    CallNotes& notes = state.calls().screen().notes();
    // A call that already has a note opens it by key. Otherwise the editor gets the call's id to
    // tie the new note to, and the contact's label as a first title.
    if (const std::optional<QString> id = notes.noteForCall(call.callId)) {
        // If the note cannot be read, an empty object takes its place and both fields come out
        // empty.
        const Json note = notes.note(*id).value_or(Json::object());
        Q_EMIT noteEditorRequested({ { QStringLiteral("noteId"), *id },
            { QStringLiteral("title"), QString::fromStdString(note.value("title", std::string())) },
            { QStringLiteral("body"), QString::fromStdString(note.value("body", std::string())) } });
        return;
    }
    Q_EMIT noteEditorRequested(
        { { QStringLiteral("initialTitle"), callContactLabel(state, call.peer).value_or(QString()) },
            { QStringLiteral("call"), call.callId } });
}

QCoro::Task<> CallOverlayController::offerAudioRoutes(QPointer<QQuickItem> context)
{
    QPointer<CallOverlayController> self(this);
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto listing = state->callEngine().availableAudioRoutes();
    std::vector<AudioRouteOption> routes = co_await std::move(listing);
    if (!self || !context)
        co_return;
    if (routes.empty()) {
        self->notice(context, tx(QStringLiteral("No other sound output was found.")));
        co_return;
    }
    // Read again after the wait, since the call may have ended or another may have begun
    // meanwhile.
    AppState* now = AppScope::instance().state();
    const CallSessionPtr call = now ? now->callEngine().session() : nullptr;
    const std::optional<QString> inUse = call ? call->outputDeviceId : std::nullopt;
    QVariantList rows;
    // The has_value test matters for the current mark: two empty optionals compare equal, so
    // without it each route lacking a device id would be marked while no device is set.
    for (const AudioRouteOption& route : routes)
        rows.append(
            QVariantMap { { QStringLiteral("label"), route.label }, { QStringLiteral("route"), routeName(route.route) },
                { QStringLiteral("current"), route.deviceId.has_value() && route.deviceId == inUse } });
    // Stored after the rows are built, as the move empties the local list, and before the signal,
    // so that an index chosen from the sheet matches this list.
    self->m_routes = std::move(routes);
    Q_EMIT self->audioRoutesReady(rows);
}

void CallOverlayController::chooseAudioRoute(int index)
{
    AppState* state = AppScope::instance().state();
    // The sign is tested before the conversion to size_t, which would turn a negative index into a
    // huge one.
    if (!state || index < 0 || size_t(index) >= m_routes.size())
        return;
    auto choosing = state->callEngine().setAudioRoute(m_routes[size_t(index)]);
    Q_UNUSED(choosing);
}

} // namespace velkani
