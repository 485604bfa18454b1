/*
 * Drives the group call page. Each rebuild takes a snapshot of the engine as GroupCallFacts,
 * derives the chips, consent card, control rows, tiles and people list from it, and emits
 * changed() once they are all in place. Taps come back as string keys, are judged against a fresh
 * snapshot and are passed to the engine or the recordings. The pin, full stage and chrome live in
 * m_stageState, which belongs to the page and is fitted to the call's members on each rebuild.
 * Slow engine work runs in coroutines that check whether the controller still exists before they
 * touch it again.
 */
#include "app/screens/calls/group_call_controller.h"

#include "app/calls/group_call_engine.h"
#include "app/calls/group_call_slots.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/peers/peers_family.h"

#include <QCoro/QCoroSignal>
#include <QQuickItemGrabResult>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The object names of the controls by their place in the rows.
constexpr const char* kGroupControlKeys[3][3] = {
    { "gcall.mute", "gcall.camera", "gcall.audio" },
    { "gcall.record", "gcall.share", "gcall.end" },
    { "gcall.notes", "gcall.transcribe", "gcall.summarize" },
};

QString groupIconName(CallControlIcon icon)
{
    // There is no default case, so a compiler that checks enum switches can report a value added
    // later. playCircle leaves the switch and takes the final return, which also serves a value
    // outside the enum.
    switch (icon) {
    case CallControlIcon::mic:
        return u"mic"_s;
    case CallControlIcon::micOff:
        return u"mic_off"_s;
    case CallControlIcon::videocam:
        return u"videocam"_s;
    case CallControlIcon::videocamOff:
        return u"videocam_off"_s;
    case CallControlIcon::headsetMic:
        return u"headset"_s;
    case CallControlIcon::volumeUp:
        return u"volume_up"_s;
    case CallControlIcon::volumeDown:
        return u"volume_down"_s;
    case CallControlIcon::screenShare:
        return u"screen_share"_s;
    case CallControlIcon::stopScreenShare:
        return u"stop_screen_share"_s;
    case CallControlIcon::callEnd:
        return u"call_end"_s;
    case CallControlIcon::stickyNote:
        return u"sticky_note"_s;
    case CallControlIcon::subtitles:
        return u"subtitles"_s;
    case CallControlIcon::summarize:
        return u"summarize"_s;
    case CallControlIcon::stopSquare:
        return u"stop"_s;
    case CallControlIcon::recordDot:
        return u"record"_s;
    case CallControlIcon::padlock:
        return u"lock"_s;
    case CallControlIcon::playCircle:
        break;
    }
    return u"play_circle"_s;
}

QString groupChipKindName(GroupChipKind kind)
{
    // Built like groupIconName: the last kind breaks out to the return below, and no default hides
    // a new one.
    switch (kind) {
    case GroupChipKind::recording:
        return u"recording"_s;
    case GroupChipKind::paused:
        return u"paused"_s;
    case GroupChipKind::notice:
        return u"notice"_s;
    case GroupChipKind::sharing:
        break;
    }
    return u"sharing"_s;
}

QString groupChipLinkName(GroupChipAction action)
{
    // These words return through chipLink, so both places must spell them alike. A chip without an
    // action gets an empty link, which chipLink ignores.
    switch (action) {
    case GroupChipAction::withdrawConsent:
        return u"withdrawConsent"_s;
    case GroupChipAction::stopShare:
        return u"stopShare"_s;
    case GroupChipAction::none:
        break;
    }
    return {};
}

// Turns the slots into rows for the page. A control's key comes from its place and not from its
// spec, so moving a control to another slot also changes what tap does with it. The slots must
// stay within the three by three key table, which is indexed without a check.
QVariantList groupRowsOf(const GroupSlotRows& slots)
{
    QVariantList rows;
    for (size_t r = 0; r < slots.size(); ++r) {
        QVariantList places;
        for (size_t c = 0; c < slots[r].size(); ++c) {
            const std::optional<CallControlSpec>& spec = slots[r][c];
            if (!spec) {
                // An empty slot is kept as a null entry, so the controls after it stay in their
                // columns.
                places.append(QVariant::fromValue(nullptr));
                continue;
            }
            places.append(QVariantMap { { u"key"_s, QString::fromLatin1(kGroupControlKeys[r][c]) },
                { u"icon"_s, groupIconName(spec->icon) }, { u"label"_s, tx(spec->label) },
                { u"tone"_s, callControlToneName(spec->tone) }, { u"big"_s, false }, { u"acts"_s, true } });
        }
        // Wrapped in a QVariant so that the row is added as one nested element; appending the bare
        // list would splice its places into the outer list.
        rows.append(QVariant(places));
    }
    return rows;
}

bool inGroupList(const std::vector<QString>& list, const QString& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Copies what the page needs from the engine, the chats and the recordings, so that one rebuild or
// one tap works from a single picture of the call. The label function holds a reference to the
// state's peers, so the facts must not outlive the state.
GroupCallFacts groupCallFacts(AppState& state)
{
    const GroupCallEngine& engine = state.groupCallEngine();
    GroupCallFacts facts;
    facts.active = engine.active();
    facts.gid = engine.gid();
    facts.cid = engine.cid();
    facts.video = engine.video();
    // Starts true and is lowered by any member whose post-quantum state is false or unknown. With
    // no legs at all it stays true.
    facts.allPostQuantum = true;
    for (const auto& [member, leg] : engine.legs()) {
        facts.members.push_back(member);
        // A member whose leg is still null is listed among the members but not as connected.
        if (leg && leg->connected)
            facts.connected.insert(member);
        facts.allPostQuantum = facts.allPostQuantum && state.chats().postQuantumWith(member).value_or(false);
        // Becomes true as soon as one member who is in the call now is also among those blocking
        // recording; a blocker without a leg does not count.
        facts.blockingMemberInCall = facts.blockingMemberInCall || engine.recordingBlockedBy().contains(member);
    }
    facts.muted = engine.mutedPeers();
    facts.cameraOff = engine.cameraOffPeers();
    for (const QString& sharer : engine.sharingPeers())
        facts.sharers.push_back(sharer);
    facts.selfMuted = engine.muted();
    facts.selfCameraOn = engine.cameraOn();
    facts.selfSharing = engine.screenSharing();
    facts.shareLive = engine.screenLive();
    facts.shareNotice = engine.screenNotice();
    facts.sealed = engine.mediaSealed();
    facts.recording = engine.recording();
    facts.recordingBy = engine.recordingBy();
    facts.peerRecording = engine.peerRecording();
    facts.heldByOther = engine.recordingHeldByOther();
    facts.paused = engine.recordingPaused();
    facts.pausedFor = engine.pausedFor();
    facts.pauseWhy = engine.pauseWhy();
    facts.asking = engine.consentRoundOpen();
    facts.consentGiven = engine.consentGiven();
    facts.recordingNotice = engine.recordingNotice();
    facts.recorderAvailable = state.calls().recordings().recorderAvailable();
    facts.autoTranscribe = engine.autoTranscribe();
    facts.autoSummarize = engine.autoSummarize();
    PeersFamily& peers = state.peers();
    facts.label = [&peers](const QString& account) { return peers.groupSenderLabel(account); };
    return facts;
}

// The hooks capture `this` while the object is still being built, which works because they read
// its members only when they are called. The labels are translated during rebuild, so a change of
// language has to run it again.
GroupCallController::GroupCallController(QObject* parent)
    : QObject(parent), m_capture(captureHooks(), GroupStageRecorder::host())
{
    connect(&Lang::instance(), &Lang::revisionChanged, this, &GroupCallController::rebuild);
}

GroupCallController::~GroupCallController()
{
    // Dropped first, so that a pending chrome timeout cannot call into an object that is being
    // destroyed.
    m_chromeTimer.reset();
    // Pairs with the true reported by the first rebuild that found a state. A controller that
    // never found one reports nothing.
    if (m_mountedOn)
        m_mountedOn->calls().screens().groupCallScreenMounted(false);
}

void GroupCallController::componentComplete()
{
    // Qt calls this once the initial properties from QML have been set, so the first rebuild
    // already sees them.
    rebuild();
}

void GroupCallController::setCallName(const QString& name)
{
    if (name == m_callName)
        return;
    m_callName = name;
    Q_EMIT changed();
}

void GroupCallController::setScreen(QQuickItem* screen)
{
    if (screen == m_screen)
        return;
    m_screen = screen;
    Q_EMIT changed();
}

void GroupCallController::setStage(QQuickItem* stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    Q_EMIT changed();
}

// Recomputes all that the page shows. The order matters: the stage state is reconciled with the
// current members before buildTiles reads the pin, and changed() comes last so that the page does
// not read a half-built set.
void GroupCallController::rebuild()
{
    // Without a state nothing is touched or emitted, and the page keeps its previous values.
    AppState* state = AppScope::maybeOf(this, &GroupCallController::rebuild);
    if (!state)
        return;
    // Rebuild runs many times, but the screen is reported as mounted only once, on the state the
    // destructor will later report to.
    if (!m_mountedOn) {
        m_mountedOn = state;
        state->calls().screens().groupCallScreenMounted(true);
    }
    const GroupCallEngine& engine = state->groupCallEngine();
    const GroupCallFacts facts = groupCallFacts(*state);
    m_active = facts.active;
    // m_endHandled lets only one close be queued, although further rebuilds may still find the
    // call inactive. A call the user leaves sets the flag in leaveCall.
    if (!m_active && !m_endHandled) {
        m_endHandled = true;
        // After this change has been drawn: the end notice, then the page goes.
        QTimer::singleShot(0, this, &GroupCallController::afterEnd);
    }
    // The members or sharers may have changed under the stage. When the reconcile returns true,
    // the running chrome countdown is dropped with it.
    if (reconcileStage(m_stageState, facts.cid, facts.members, facts.sharers))
        m_chromeTimer.reset();

    m_peopleLine = groupPeopleLine(facts);
    m_waiting = facts.members.empty();
    m_chips.clear();
    for (const GroupChip& chip : groupCallChips(facts))
        m_chips.append(QVariantMap { { u"kind"_s, groupChipKindName(chip.kind) }, { u"text"_s, chip.text },
            { u"link"_s, groupChipLinkName(chip.action) }, { u"muted"_s, chip.muted } });
    // An empty map means that there is no card; it is filled only while the engine reports an open
    // question.
    m_consentCard.clear();
    if (engine.consentAsked()) {
        m_consentCard = { { u"heading"_s,
                              facts.labelOf(engine.consentAskedBy().value_or(QString()))
                                  + tx(u" wants to record this call"_s) },
            { u"explanation"_s,
                tx(u"Only their Velkani recorder, only while EVERYONE on the call allows it — the moment anyone new "
                   u"joins, recording pauses until they agree too. You see a Recording chip the whole time and can "
                   u"stop it any moment."_s) },
            { u"offersNoExport"_s, engine.noExportOffered() },
            { u"noExportLine"_s,
                tx(u"Accept, no sharing: it plays only in their Velkani, which never shares it, saves it out or "
                   u"shares its transcript."_s) } };
    }
    CallScreenState& tools = state->calls().screen();
    // The slot actions are left empty because the page does not call them: a press arrives at tap
    // with the key that groupRowsOf gave the place.
    m_controlRows = groupRowsOf(groupCallSlots(engine, GroupCallSlotActions {}, CallRecordings::platformRecordsCalls(),
        [&tools](const QString& tool) { return tools.callToolOn(tool); }));
    buildTiles(*state, facts);
    m_people.clear();
    const QString me = state->values().accountId.value_or(QString());
    // The user comes first, under the key "self" that togglePin and enterFullStage refuse. The
    // badge arguments run in the order sharing, recording, muted, here and for the members below.
    m_people.append(QVariantMap { { u"key"_s, u"self"_s }, { u"label"_s, tx(u"You"_s) },
        { u"avatarPath"_s, state->chats().peerAvatarPathFor(me).value_or(QString()) }, { u"connected"_s, true },
        { u"badges"_s, groupBadges(facts.selfSharing, facts.recording, facts.selfMuted) } });
    for (const QString& member : facts.members)
        m_people.append(QVariantMap { { u"key"_s, member }, { u"label"_s, facts.labelOf(member) },
            { u"avatarPath"_s, state->chats().peerAvatarPathFor(member).value_or(QString()) },
            { u"connected"_s, facts.connected.contains(member) },
            { u"badges"_s,
                groupBadges(
                    inGroupList(facts.sharers, member), facts.recordingBy == member, facts.muted.contains(member)) } });
    // The capture is synced from the event loop, after the handlers of changed(). Giving `this` as
    // context drops the queued call if the controller is destroyed first.
    Q_EMIT changed();
    // After the frame of this change, like the end above.
    QTimer::singleShot(0, this, [this] { m_capture.sync(); });
}

// Fills the grid and, when someone is pinned, the stage with its strip. With members A, B and C
// and B pinned, the grid holds self, A, B, C; the stage holds B; the strip holds A, C, self; and
// the line counts 3 + 1 = 4 in the call. Without a usable pin the stage parts stay empty.
void GroupCallController::buildTiles(AppState& state, const GroupCallFacts& facts)
{
    m_tiles.clear();
    m_tiles.append(selfTile(state, facts));
    for (const QString& member : facts.members)
        m_tiles.append(tileOf(state, facts, member, false, false));
    // A pin counts only while its member has a leg in the call, so no stage is built for somebody
    // who is not there.
    const bool pinnedHasLeg = m_stageState.pinned && inGroupList(facts.members, *m_stageState.pinned);
    m_pinned = pinnedHasLeg ? *m_stageState.pinned : QString();
    m_pinnedTile.clear();
    m_stripTiles.clear();
    m_stageLine.clear();
    if (!pinnedHasLeg)
        return;
    m_pinnedTile = tileOf(state, facts, m_pinned, false, true);
    for (const QString& member : facts.members)
        if (member != m_pinned)
            m_stripTiles.append(tileOf(state, facts, member, true, false));
    QVariantMap self = selfTile(state, facts);
    // selfTile builds the grid form; the strip needs the compact one, so its copy is changed here.
    self[u"compact"_s] = true;
    m_stripTiles.append(self);
    m_stageLine
        = facts.labelOf(m_pinned) + u" · "_s + QString::number(facts.members.size() + 1) + tx(u" in the call"_s);
}

// Builds one member's tile for the grid, the strip (compact) or the stage (pinnedTile). The page
// reads the same set of keys from this map and from selfTile's, so a key added to one belongs in
// the other too.
QVariantMap GroupCallController::tileOf(
    AppState& state, const GroupCallFacts& facts, const QString& member, bool compact, bool pinnedTile) const
{
    const GroupCallEngine& engine = state.groupCallEngine();
    const bool sharing = inGroupList(facts.sharers, member);
    const bool fillsStage = pinnedTile && m_stageState.fullStage;
    // Empty means no full screen button. The tile that fills the stage offers "exit", even when
    // its member no longer shares; other full-size tiles offer "enter" only while sharing; compact
    // tiles offer neither.
    QString fullScreen;
    if (!compact && fillsStage)
        fullScreen = u"exit"_s;
    else if (!compact && sharing)
        fullScreen = u"enter"_s;
    // cameraOff is limited to video calls, so a voice call does not mark everyone as having the
    // camera off.
    return { { u"key"_s, member }, { u"label"_s, facts.labelOf(member) },
        { u"avatarPath"_s, state.chats().peerAvatarPathFor(member).value_or(QString()) },
        { u"connected"_s, facts.connected.contains(member) }, { u"videoOn"_s, engine.peerVideoOn(member) },
        { u"sharing"_s, sharing }, { u"muted"_s, facts.muted.contains(member) },
        { u"cameraOff"_s, facts.video && facts.cameraOff.contains(member) }, { u"fullScreen"_s, fullScreen },
        { u"fillsStage"_s, fillsStage }, { u"compact"_s, compact }, { u"self"_s, false } };
}

QVariantMap GroupCallController::selfTile(AppState& state, const GroupCallFacts& facts) const
{
    const GroupCallEngine& engine = state.groupCallEngine();
    const QString me = state.values().accountId.value_or(QString());
    // The own picture needs a local renderer, the camera on and no screen share running. While the
    // user shares, `sharing` stays false here, so the own tile offers no full screen; the share
    // shows as a badge in the people list.
    return { { u"key"_s, u"self"_s }, { u"label"_s, tx(u"You"_s) },
        { u"avatarPath"_s, state.chats().peerAvatarPathFor(me).value_or(QString()) }, { u"connected"_s, true },
        { u"videoOn"_s, engine.localRenderer() && facts.selfCameraOn && !facts.selfSharing }, { u"sharing"_s, false },
        { u"muted"_s, facts.selfMuted }, { u"cameraOff"_s, facts.video && !facts.selfCameraOn },
        { u"fullScreen"_s, QString() }, { u"fillsStage"_s, false }, { u"compact"_s, false }, { u"self"_s, true } };
}

// Runs from the event loop after the call has ended. The state is fetched again because it may
// have gone since rebuild queued this; the page is asked to close either way.
void GroupCallController::afterEnd()
{
    AppState* state = AppScope::instance().state();
    if (state) {
        if (const std::optional<QString> ended = state->groupCallEngine().takeEndNotice())
            notice(*ended);
    }
    Q_EMIT closeRequested();
}

QVariantMap GroupCallController::gridFor(int count, double width, double height)
{
    // Asks for the largest tiles that fit the area under the width's cap. If they come out smaller
    // than kGroupMinTile, the grid scrolls and takes its column count from the width alone. A size
    // exactly at the minimum still counts as fitting.
    const CallTileFit fit = fitCallTiles(count, groupTileCap(width), width, height);
    const bool scrolling = fit.size < kGroupMinTile;
    return { { u"columns"_s, scrolling ? groupScrollingColumns(width) : fit.columns }, { u"size"_s, fit.size },
        { u"scrolling"_s, scrolling } };
}

void GroupCallController::notice(const QString& text, const QString& kind)
{
    // An empty text is dropped silently, so callers can pass on an outcome's notice without
    // testing it first.
    if (m_screen && !text.isEmpty())
        NoticeSlot::instance()->show(m_screen, text, kind);
}

void GroupCallController::setCollapsed(bool collapsed)
{
    if (collapsed == m_stageState.collapsed)
        return;
    // The tiles do not depend on this flag, so emitting is enough and nothing is rebuilt.
    m_stageState.collapsed = collapsed;
    Q_EMIT changed();
}

// Lighter than rebuild: a change of pin, full stage or chrome affects the tiles only, so chips,
// people and controls keep their values. The signal is sent even without a state, since the stage
// flags themselves have changed.
void GroupCallController::stageChanged()
{
    if (AppState* state = AppScope::instance().state())
        buildTiles(*state, groupCallFacts(*state));
    Q_EMIT changed();
}

void GroupCallController::togglePin(const QString& member)
{
    // "self" is the key of the own tile, which cannot be put on the stage.
    if (member.isEmpty() || member == u"self"_s)
        return;
    m_stageState.togglePin(member);
    stageChanged();
}

void GroupCallController::enterFullStage(const QString& member)
{
    if (member.isEmpty() || member == u"self"_s)
        return;
    m_stageState.enterFullStage(member);
    stageChanged();
}

void GroupCallController::exitFullStage()
{
    // The countdown belongs to the full stage, so it is stopped before that is left.
    m_chromeTimer.reset();
    m_stageState.exitFullStage();
    stageChanged();
}

void GroupCallController::toggleChrome()
{
    // Each toggle ends the old countdown. Only showing the chrome starts a new one, so the full
    // kChromeFor counts from the latest tap.
    m_chromeTimer.reset();
    m_stageState.chromeShown = !m_stageState.chromeShown;
    if (m_stageState.chromeShown)
        armChrome();
    stageChanged();
}

// Starts the countdown that hides the chrome again on the full stage. Storing the new timer
// replaces any earlier one.
void GroupCallController::armChrome()
{
    m_chromeTimer = Clock::instance().schedule(kChromeFor, [this] {
        // The callback belongs to the timer held in m_chromeTimer. Moving that handle aside keeps
        // the timer alive until the callback has returned, even if a handler of changed() arms or
        // resets the countdown meanwhile.
        m_spentChromeTimer = std::move(m_chromeTimer);
        // The full stage may have ended without stopping the timer; chrome outside it is left
        // alone.
        if (!m_stageState.fullStage)
            return;
        m_stageState.chromeShown = false;
        stageChanged();
    });
}

void GroupCallController::back()
{
    // Back only leaves the full stage; otherwise it does nothing, and neither ends the call nor
    // closes the page.
    if (m_stageState.fullStage)
        exitFullStage();
}

// Closes the page but leaves the call running. The screens are told before the close is requested,
// so they know of the minimised call by the time the page goes.
void GroupCallController::minimise()
{
    if (AppState* state = AppScope::instance().state())
        state->calls().screens().minimizeGroupCall();
    Q_EMIT closeRequested();
}

void GroupCallController::answerRecording(bool accept, bool noExport)
{
    if (AppState* state = AppScope::instance().state())
        state->groupCallEngine().respondGroupRecording(accept, noExport);
}

void GroupCallController::chipLink(const QString& link)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    if (link == u"withdrawConsent"_s) {
        state->groupCallEngine().withdrawGroupRecordingConsent();
    } else if (link == u"stopShare"_s) {
        // A QCoro task starts at once and runs on after its Task object is gone, so dropping it
        // here neither waits for the stop nor cancels it. The taps below do the same.
        auto stopping = state->groupCallEngine().stopScreenShare();
        Q_UNUSED(stopping);
    }
}

// Sends a control's key from kGroupControlKeys to its action. The facts are taken anew, because
// the call may have moved on since the last rebuild drew the button. An unknown key does nothing.
void GroupCallController::tap(const QString& key)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    GroupCallEngine& engine = state->groupCallEngine();
    const GroupCallFacts facts = groupCallFacts(*state);
    if (key == u"gcall.mute"_s) {
        engine.toggleMute();
    } else if (key == u"gcall.camera"_s) {
        // The target is the opposite of the engine's state now, not of what the button showed.
        auto switching = switchCamera(!engine.cameraOn());
        Q_UNUSED(switching);
    } else if (key == u"gcall.audio"_s) {
        auto offering = offerAudioRoutes();
        Q_UNUSED(offering);
    } else if (key == u"gcall.record"_s) {
        recordTap(*state, facts);
    } else if (key == u"gcall.share"_s) {
        const GroupTapOutcome outcome = groupShareTap(facts);
        if (outcome.action == GroupTapAction::stopShare) {
            auto stopping = engine.stopScreenShare();
            Q_UNUSED(stopping);
        } else if (outcome.action == GroupTapAction::startShare) {
            auto starting = startShare();
            Q_UNUSED(starting);
        } else {
            // Any other outcome only explains itself; if it carries no text, nothing is shown.
            notice(outcome.notice);
        }
    } else if (key == u"gcall.end"_s) {
        auto leaving = leaveCall();
        Q_UNUSED(leaving);
    } else if (key == u"gcall.notes"_s) {
        openNotes(*state);
    } else if (key == u"gcall.transcribe"_s || key == u"gcall.summarize"_s) {
        autoTextTap(*state, facts, key == u"gcall.summarize"_s);
    }
}

// groupRecordTap decides from the facts, and this carries the decision out. The engine can still
// turn down a resume or a request by returning false, and then the outcome's refusedNotice is
// shown.
void GroupCallController::recordTap(AppState& state, const GroupCallFacts& facts)
{
    GroupCallEngine& engine = state.groupCallEngine();
    const GroupTapOutcome outcome = groupRecordTap(facts);
    switch (outcome.action) {
    case GroupTapAction::notice:
        notice(outcome.notice);
        break;
    case GroupTapAction::stopRecording: {
        auto stopping = state.calls().recordings().stopGroupCallRecording(false, u"stopped"_s);
        Q_UNUSED(stopping);
        break;
    }
    case GroupTapAction::resumeRecording:
        if (!engine.resumeGroupRecording())
            notice(outcome.refusedNotice);
        break;
    case GroupTapAction::askRecording:
        if (!engine.requestGroupRecording())
            notice(outcome.refusedNotice);
        break;
    default:
        break;
    }
}

// Applies a tap on automatic transcribing or summarising. One tap may change both switches,
// because the outcome carries an optional value for each, and only those that are set are passed
// on. They are set before any recording is requested.
void GroupCallController::autoTextTap(AppState& state, const GroupCallFacts& facts, bool summary)
{
    GroupCallEngine& engine = state.groupCallEngine();
    const GroupAutoTextOutcome outcome = groupAutoTextTap(facts, summary);
    if (outcome.transcribe)
        engine.setAutoTranscribe(*outcome.transcribe);
    if (outcome.summarize)
        engine.setAutoSummarize(*outcome.summarize);
    if (outcome.then.action == GroupTapAction::notice)
        notice(outcome.then.notice);
    else if (outcome.then.action == GroupTapAction::askRecording)
        notice(engine.requestGroupRecording() ? outcome.askedNotice : outcome.then.refusedNotice);
}

void GroupCallController::openNotes(AppState& state)
{
    const GroupCallEngine& engine = state.groupCallEngine();
    // Both ids are needed for the key, so without either one no editor opens.
    if (!engine.gid() || !engine.cid())
        return;
    // Ties a note to this one call and not to the group: group "ab" and call "7" give "g:ab:7",
    // and the group's next call gets another key.
    const QString callKey = u"g:"_s + *engine.gid() + u":"_s + *engine.cid();
    CallNotes& notes = state.calls().screen().notes();
    if (const std::optional<QString> id = notes.noteForCall(callKey)) {
        // If the note cannot be read, an empty object stands in for it, so the lookups below fall
        // back to empty strings.
        const Json note = notes.note(*id).value_or(Json::object());
        Q_EMIT noteEditorRequested(
            { { u"noteId"_s, *id }, { u"title"_s, QString::fromStdString(note.value("title", std::string())) },
                { u"body"_s, QString::fromStdString(note.value("body", std::string())) } });
        return;
    }
    // No note exists yet, so the editor gets the call key instead of a note id, and a title to
    // start from.
    Q_EMIT noteEditorRequested({ { u"initialTitle"_s, title() }, { u"call"_s, callKey } });
}

QCoro::Task<> GroupCallController::leaveCall()
{
    // The page may be destroyed while the engine is leaving, so the controller is reached through
    // this pointer after the wait.
    QPointer<GroupCallController> self(this);
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto leaving = state->groupCallEngine().leave();
    co_await std::move(leaving);
    if (self) {
        // Marks the end as dealt with, so that a later rebuild does not queue afterEnd and ask for
        // a second close.
        self->m_endHandled = true;
        Q_EMIT self->closeRequested();
    }
}

QCoro::Task<> GroupCallController::switchCamera(bool on)
{
    QPointer<GroupCallController> self(this);
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto switching = state->groupCallEngine().setCamera(on);
    // An empty result means that the switch worked; a text is the reason it did not, still to be
    // translated.
    const std::optional<QString> refusal = co_await std::move(switching);
    if (self && refusal)
        self->notice(tx(*refusal));
}

QCoro::Task<> GroupCallController::startShare()
{
    QPointer<GroupCallController> self(this);
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto starting = state->groupCallEngine().startScreenShare();
    const std::optional<QString> refusal = co_await std::move(starting);
    if (self && refusal)
        self->notice(tx(*refusal), u"error"_s);
}

// Lists the sound outputs and hands them to the page as rows. The page answers with a row index
// through chooseAudioRoute, so the rows and m_routes must keep the same order.
QCoro::Task<> GroupCallController::offerAudioRoutes()
{
    QPointer<GroupCallController> self(this);
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto listing = state->groupCallEngine().availableAudioRoutes();
    std::vector<AudioRouteOption> routes = co_await std::move(listing);
    if (!self)
        co_return;
    if (routes.empty()) {
        self->notice(tx(u"No other sound output was found."_s));
        co_return;
    }
    // Fetched again because the state seen before the wait may be gone by now. Without one, no row
    // is marked as current.
    AppState* now = AppScope::instance().state();
    const std::optional<QString> inUse = now ? now->groupCallEngine().audioOutputId() : std::nullopt;
    QVariantList rows;
    // A route without a device id is never marked as current. Without the has_value test, two
    // empty optionals would compare equal and mark it whenever the output in use is unknown.
    for (const AudioRouteOption& route : routes)
        rows.append(QVariantMap { { u"label"_s, route.label }, { u"route"_s, audioRouteName(route.route) },
            { u"current"_s, route.deviceId.has_value() && route.deviceId == inUse } });
    // Stored before the signal, so a handler that chooses at once already indexes the new list.
    self->m_routes = std::move(routes);
    Q_EMIT self->audioRoutesReady(rows);
}

void GroupCallController::chooseAudioRoute(int index)
{
    AppState* state = AppScope::instance().state();
    // The index refers to the list offered last. Negative values are refused before the cast,
    // which would turn them into huge sizes.
    if (!state || index < 0 || size_t(index) >= m_routes.size())
        return;
    auto choosing = state->groupCallEngine().setAudioRoute(m_routes[size_t(index)]);
    Q_UNUSED(choosing);
}

// Gives the capture its view of the page. The hooks look up the stage and the state on each call,
// so a stage set or replaced later is picked up without building them again.
GroupStageCaptureHooks GroupCallController::captureHooks()
{
    GroupStageCaptureHooks hooks;
    // The state names no capture target on this desktop: its recorder keeps
    // group recordings audio only, so the capture stays idle here.
    hooks.target = [] { return std::optional<QString>(); };
    hooks.recordingLive = [] {
        AppState* state = AppScope::instance().state();
        // A paused recording does not count as live.
        return state && state->groupCallEngine().recording() && !state->groupCallEngine().recordingPaused();
    };
    hooks.stageSize = [this] { return m_stage ? QSize(qRound(m_stage->width()), qRound(m_stage->height())) : QSize(); };
    hooks.render = [this]() -> QCoro::Task<QImage> {
        // Copied into the coroutine before it first suspends, so nothing after the wait reaches
        // through the captured `this`, which may be gone by then.
        QPointer<QQuickItem> stage = m_stage;
        // An item can be grabbed only while it is in a window. Each failure here gives a null
        // image.
        if (!stage || !stage->window())
            co_return QImage();
        const QSharedPointer<QQuickItemGrabResult> grab
            = stage->grabToImage(QSize(qRound(stage->width()), qRound(stage->height())));
        if (!grab)
            co_return QImage();
        // The picture is ready only after a later frame. The shared pointer is kept in the
        // coroutine, so the result lives until its signal arrives.
        co_await qCoro(grab.data(), &QQuickItemGrabResult::ready);
        co_return grab->image();
    };
    return hooks;
}

} // namespace velkani
