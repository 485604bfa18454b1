// Recording consent of the group call: my consent round asks every member
// with a leg, answers are collected for 30 s, and the application state's
// recorder starts once all agreed. A joiner pauses my series until it agrees
// too; a withdrawal ends the series. The recorder reports back through
// setGroupRecording and reportGroupRecordingFailed.

#include "app/calls/call_signal_fields.h"
#include "app/calls/group_call_engine.h"
#include "app/l10n/lang.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using signal_fields::flagAt;
using signal_fields::textAt;

// Only the integer 1 counts as an offer: a missing nx, true or "1" all give false. The answer in
// respondGroupRecording carries nx as true instead and is read with flagAt.
bool offersNoExport(const Json& signal)
{
    const auto nx = signal.find("nx");
    return nx != signal.end() && nx->is_number_integer() && nx->get<qint64>() == 1;
}

} // namespace

// Also covers a peer's paused series. The grec_paused signal clears m_recordingBy, so during a
// pause only m_recordingPaused, with an m_seriesOwner other than me, still shows that the
// recording is taken.
bool GroupCallEngine::recordingHeldByOther() const
{
    const std::optional<QString> mine = me();
    return (m_recordingBy && m_recordingBy != mine) || (m_recordingPaused && m_seriesOwner != mine);
}

// Unlike recordingHeldByOther, this is false while a peer's series is paused.
bool GroupCallEngine::peerRecording() const
{
    return m_recordingBy && m_recordingBy != me();
}

// Announces a block only; when recording is not blocked, nothing is sent.
void GroupCallEngine::announceRecordPolicy()
{
    if (blocksRecording && blocksRecording())
        send(Json { { "kind", "grec_policy" }, { "cid", *m_cid }, { "blocked", true } });
}

void GroupCallEngine::askConsent(const QString& member)
{
    send(Json { { "kind", "grec_req" }, { "cid", *m_cid }, { "to", member }, { "nx", 1 } });
}

bool GroupCallEngine::requestGroupRecording()
{
    const std::optional<QString> mine = me();
    if (!active() || !m_gid || !mine || m_recording || m_consentRoundOpen || recordingHeldByOther())
        return false;
    if (!recordingAvailable || !recordingAvailable() || (blocksRecording && blocksRecording()))
        return false;
    // One member known to block recording would turn the round into a no, so nobody is asked.
    for (const auto& [member, leg] : m_legs) {
        if (m_recordingBlockedBy.contains(member))
            return false;
    }
    m_recordingBy = mine;
    m_seriesOwner = mine;
    m_noExportRequested = false;
    m_consentRoundOpen = true;
    m_recordingPaused = false;
    m_consentAnswers.clear();
    // An empty optional means asked but not yet answered. The round is complete once no entry is
    // empty.
    for (const auto& [member, leg] : m_legs)
        m_consentAnswers[member] = std::nullopt;
    m_recordingNotice.reset();
    armRecordTimeout();
    for (const auto& [member, answer] : m_consentAnswers)
        askConsent(member);
    log(u"grec_req_out"_s, Json { { "n", m_consentAnswers.size() } });
    notifyListeners();
    return true;
}

void GroupCallEngine::respondGroupRecording(bool agree, bool noExport)
{
    if (!m_consentAsked || !m_gid || !m_consentAskedBy)
        return;
    const bool bound = agree && noExport && m_noExportOffered;
    const QString asker = *m_consentAskedBy;
    m_consentAsked = false;
    m_consentAskedBy.reset();
    m_noExportOffered = false;
    // Kept after the prompt is gone, because withdrawGroupRecordingConsent needs it to know there
    // is a consent to take back.
    m_consentGiven = agree;
    Json answer { { "kind", agree ? "grec_ok" : "grec_no" }, { "cid", *m_cid }, { "to", asker } };
    if (bound)
        answer["nx"] = true;
    send(std::move(answer));
    log(agree ? u"grec_allow"_s : u"grec_deny"_s, bound ? Json { { "nx", 1 } } : Json::object());
    notifyListeners();
}

// For the owner of a paused series: asks the awaited joiner once more after a no or a timeout.
// Earlier answers from the others stay valid, so the joiner's yes alone can complete the round.
// Returns false if no new round was opened.
bool GroupCallEngine::resumeGroupRecording()
{
    if (!m_recordingPaused || m_consentRoundOpen || !m_gid || !m_seriesOwner || m_seriesOwner != me())
        return false;
    if (m_pausedFor && m_legs.contains(*m_pausedFor)) {
        m_consentAnswers[*m_pausedFor] = std::nullopt;
        m_consentRoundOpen = true;
        m_pauseWhy = u"new_joiner"_s;
        armRecordTimeout();
        askConsent(*m_pausedFor);
        notifyListeners();
        return true;
    }
    // The awaited member has no leg any more, so there is nobody to ask and the series is closed
    // instead of staying paused.
    endRecordingSeries();
    return false;
}

// Only sends the signal and drops my own consent. The series itself ends on the recording member's
// side, in the grec_withdraw branch of onRecordingSignal.
void GroupCallEngine::withdrawGroupRecordingConsent()
{
    if (!m_gid || !(m_consentGiven || m_recordingBy))
        return;
    m_consentGiven = false;
    send(Json { { "kind", "grec_withdraw" }, { "cid", *m_cid } });
    notifyListeners();
}

bool GroupCallEngine::setGroupRecording(bool on)
{
    if (on) {
        // Both false and an empty optional fail the comparison with true. all_of is true for an
        // empty map, hence the separate empty check below: without it, recording could start with
        // nobody asked.
        const bool allAgreed = std::all_of(
            m_consentAnswers.begin(), m_consentAnswers.end(), [](const auto& entry) { return entry.second == true; });
        if (!m_gid || m_consentAnswers.empty() || !allAgreed)
            return false;
        m_recording = true;
        m_recordingBy = me();
    } else {
        // Stops the running part only. m_seriesOwner and m_consentAnswers stay, so the series can
        // go on; endRecordingSeries is what clears them.
        m_recording = false;
        if (m_recordingBy == me())
            m_recordingBy.reset();
    }
    // Turning off is not guarded by m_gid, so m_cid may be empty here and must not be
    // dereferenced.
    send(Json { { "kind", on ? "grec_on" : "grec_off" }, { "cid", m_cid.value_or(QString()) } });
    log(on ? u"grec_on"_s : u"grec_off"_s);
    notifyListeners();
    return true;
}

void GroupCallEngine::reportGroupRecordingFailed(const QString& reason)
{
    if (!m_gid)
        return;
    m_recording = false;
    m_seriesOwner.reset();
    if (m_recordingBy == me())
        m_recordingBy.reset();
    // The peers learn only that it failed; the reason stays in the local log, cut to 60
    // characters.
    send(Json { { "kind", "grec_fail" }, { "cid", *m_cid } });
    log(u"grec_fail_out"_s, Json { { "why", reason.left(60) } });
    notifyListeners();
}

void GroupCallEngine::setAutoTranscribe(bool on)
{
    m_autoTranscribe = on;
    // Switching transcription off takes the summary setting with it.
    if (!on)
        m_autoSummarize = false;
    notifyListeners();
}

void GroupCallEngine::setAutoSummarize(bool on)
{
    m_autoSummarize = on;
    notifyListeners();
}

void GroupCallEngine::onRecordingSignal(const QString& from, const QString& kind, const Json& signal)
{
    const std::optional<QString> mine = me();
    const bool toMe = textAt(signal, "to") == mine;
    const bool myRound = m_consentRoundOpen && m_recordingBy == mine;
    // Use this iterator before calling anything that can change the map: endRecordingSeries, for
    // one, clears it.
    const auto entry = m_consentAnswers.find(from);
    const bool asked = entry != m_consentAnswers.end();
    if (kind == u"grec_req"_s) {
        if (!toMe)
            return;
        // Refuses without showing a prompt. The "blocked" reason makes the asker add me to
        // m_recordingBlockedBy, so its next request fails at once instead of opening a round.
        if (blocksRecording && blocksRecording()) {
            send(Json { { "kind", "grec_no" }, { "cid", *m_cid }, { "to", from }, { "why", "blocked" } });
            log(u"grec_req_blocked"_s);
            return;
        }
        // While my own recording runs, the request gets no answer, so on the asker's side this
        // entry stays open until its round ends.
        if (m_recording && m_recordingBy == mine)
            return;
        m_consentAsked = true;
        m_consentAskedBy = from;
        m_noExportOffered = offersNoExport(signal);
        m_recordingNotice.reset();
        log(u"grec_req_in"_s);
        notifyListeners();
    } else if (kind == u"grec_ok"_s || kind == u"grec_no"_s) {
        if (!toMe || !m_consentRoundOpen)
            return;
        const bool ok = kind == u"grec_ok"_s;
        if (!ok && textAt(signal, "why") == u"blocked"_s)
            m_recordingBlockedBy.insert(from);
        if (asked)
            entry->second = ok;
        // One yes with this condition is enough to set it for the whole recording. Later answers
        // without nx do not clear it; the next request or resetRecording does.
        if (ok && flagAt(signal, "nx"))
            m_noExportRequested = true;
        evaluateRecordRound();
    } else if (kind == u"grec_policy"_s) {
        // The block is remembered even with no round open, for the check in requestGroupRecording.
        // During my own round it also counts as that member's no.
        if (flagAt(signal, "blocked")) {
            m_recordingBlockedBy.insert(from);
            if (myRound && asked) {
                entry->second = false;
                evaluateRecordRound();
            }
        } else {
            m_recordingBlockedBy.remove(from);
        }
        notifyListeners();
    } else if (kind == u"grec_withdraw"_s) {
        // A withdrawal from any member ends my whole series, even while the round is still open.
        // If m_recordingBy is no longer mine, it counts as a no in the open round instead.
        if (m_recordingBy == mine && m_seriesOwner == mine) {
            endRecordingSeries();
        } else if (m_consentRoundOpen && asked) {
            entry->second = false;
            evaluateRecordRound();
        }
    } else if (kind == u"grec_on"_s) {
        m_recordingBy = from;
        m_consentAsked = false;
        m_recordingPaused = false;
        m_pausedFor.reset();
        m_recordingNotice.reset();
        log(u"peer_grec_on"_s);
        notifyListeners();
    } else if (kind == u"grec_off"_s) {
        if (m_recordingBy == from)
            m_recordingBy.reset();
        // Cleared whoever the holder is: after grec_paused m_recordingBy is already empty, so a
        // paused series could not be matched to its sender.
        m_recordingPaused = false;
        m_pausedFor.reset();
        notifyListeners();
    } else if (kind == u"grec_paused"_s) {
        m_recordingPaused = true;
        m_pausedFor = textAt(signal, "who");
        m_pauseWhy = textAt(signal, "why").value_or(u"new_joiner"_s).left(32);
        m_recordingBy.reset();
        log(u"grec_paused_in"_s);
        notifyListeners();
    } else if (kind == u"grec_fail"_s) {
        m_consentGiven = false;
        m_consentAsked = false;
        m_recordingNotice = tx(u"Recording could not start on their device"_s);
        log(u"peer_grec_fail"_s);
        notifyListeners();
    }
}

// Decides an open round after each change to the answers. A no wins at once: with A yes, B no and
// C silent, the round closes without waiting for C. If nobody refused but someone is silent, it
// stays open.
void GroupCallEngine::evaluateRecordRound()
{
    if (!m_consentRoundOpen)
        return;
    const auto answered = [this](bool value) {
        return std::any_of(m_consentAnswers.begin(), m_consentAnswers.end(),
            [value](const auto& entry) { return entry.second == value; });
    };
    const bool missing = std::any_of(
        m_consentAnswers.begin(), m_consentAnswers.end(), [](const auto& entry) { return !entry.second; });
    if (answered(false)) {
        m_consentTimer.reset();
        m_consentRoundOpen = false;
        // A refusal during a pause keeps the series and its owner, so resumeGroupRecording can ask
        // again. Before the first part there is nothing to keep, and the recording is released.
        if (m_recordingPaused) {
            m_pauseWhy = u"declined"_s;
        } else {
            m_recordingNotice = tx(u"Someone said no — recording cannot start"_s);
            m_seriesOwner.reset();
            m_recordingBy.reset();
        }
    } else if (!missing) {
        m_consentTimer.reset();
        m_consentRoundOpen = false;
        // The pause is cleared before startRecording, since the recorder reports back through
        // setGroupRecording. The answers are kept because that method checks them again.
        m_recordingPaused = false;
        m_pausedFor.reset();
        m_pauseWhy.clear();
        if (startRecording)
            startRecording();
    }
    notifyListeners();
}

void GroupCallEngine::armRecordTimeout()
{
    arm(m_consentTimer, kConsentRound, [this] {
        if (!m_consentRoundOpen)
            return;
        m_consentRoundOpen = false;
        const auto waiting = std::count_if(
            m_consentAnswers.begin(), m_consentAnswers.end(), [](const auto& entry) { return !entry.second; });
        if (m_recordingPaused) {
            m_pauseWhy = u"no_answer"_s;
        } else {
            // Zero waiting means the map is empty, as when there were no legs at the time of the
            // request; otherwise at least one member stayed silent.
            m_recordingNotice
                = waiting == 0 ? tx(u"Recording did not start"_s) : tx(u"Did not hear back from everyone in time"_s);
            m_seriesOwner.reset();
            m_recordingBy.reset();
        }
        log(u"grec_timeout"_s, Json { { "waiting", waiting }, { "paused", m_recordingPaused } });
        notifyListeners();
    });
}

void GroupCallEngine::pauseRecordingForNewJoiner(const QString& joiner)
{
    if (!m_gid)
        return;
    // The running part is stopped before the joiner is asked, so nothing is recorded without its
    // consent. The true marks a pause; the calls that end a series pass false.
    if (stopRecording)
        stopRecording(true, u"new_joiner"_s);
    m_recording = false;
    m_recordingPaused = true;
    m_pausedFor = joiner;
    m_pauseWhy = u"new_joiner"_s;
    // Only the joiner's answer is open. With A and B at yes and J empty, J's yes completes the
    // round.
    m_consentAnswers[joiner] = std::nullopt;
    m_consentRoundOpen = true;
    armRecordTimeout();
    send(Json { { "kind", "grec_paused" }, { "cid", *m_cid }, { "who", joiner }, { "why", "new_joiner" } });
    askConsent(joiner);
    log(u"grec_paused_new_joiner"_s);
    notifyListeners();
}

void GroupCallEngine::endRecordingSeries()
{
    // A paused series has no part running, but the recorder still holds it
    // open for its next part: it is closed all the same.
    if ((m_recording || m_recordingPaused) && stopRecording)
        stopRecording(false, u"withdrawn"_s);
    m_recording = false;
    m_recordingBy.reset();
    m_consentRoundOpen = false;
    m_seriesOwner.reset();
    // With the answers gone, setGroupRecording refuses to start until a new round has been held.
    m_consentAnswers.clear();
    m_recordingPaused = false;
    m_pausedFor.reset();
    m_pauseWhy.clear();
    m_consentTimer.reset();
    if (m_gid)
        send(Json { { "kind", "grec_off" }, { "cid", *m_cid } });
    notifyListeners();
}

void GroupCallEngine::recordingMemberJoined(const QString& member)
{
    const std::optional<QString> mine = me();
    // The second test matters when my identity is unknown: two empty optionals compare equal.
    if (m_recordingBy != mine || !mine)
        return;
    if (m_recording) {
        pauseRecordingForNewJoiner(member);
    } else if (m_consentRoundOpen && !m_consentAnswers.contains(member)) {
        // The joiner enters the running round, but the timer is not armed again: joining 20 s into
        // the 30 s leaves it 10 s to answer.
        m_consentAnswers[member] = std::nullopt;
        askConsent(member);
    }
}

void GroupCallEngine::recordingMemberLeft(const QString& member)
{
    if (m_recordingBy == member)
        m_recordingBy.reset();
    if (m_pausedFor == member) {
        const bool mine = m_seriesOwner && m_seriesOwner == me();
        m_consentAnswers.erase(member);
        if (mine) {
            endRecordingSeries();
            return;
        }
        // The paused series belongs to someone else, so only the local copy of its state is
        // dropped and no signal is sent.
        m_recordingPaused = false;
        m_pausedFor.reset();
        m_consentRoundOpen = false;
        m_consentTimer.reset();
        return;
    }
    // The member who left may have been the last one silent: with A yes and B empty, B leaving
    // completes the round.
    if (m_consentAnswers.erase(member) > 0)
        evaluateRecordRound();
}

void GroupCallEngine::resetRecording()
{
    // Must be read before the flags below are cleared. The owner test is needed because
    // m_recordingPaused is also set for a peer's series, which my recorder does not hold. Unlike
    // endRecordingSeries, this sends no grec_off and notifies no listeners.
    const bool seriesOpen = m_recording || (m_recordingPaused && m_seriesOwner && m_seriesOwner == me());
    if (seriesOpen && stopRecording)
        stopRecording(false, u"call_ended"_s);
    m_recording = false;
    m_recordingBy.reset();
    m_consentRoundOpen = false;
    m_recordingPaused = false;
    m_pausedFor.reset();
    m_pauseWhy.clear();
    m_seriesOwner.reset();
    m_consentAnswers.clear();
    m_consentAsked = false;
    m_consentAskedBy.reset();
    m_noExportOffered = false;
    m_noExportRequested = false;
    m_consentGiven = false;
    m_recordingNotice.reset();
    m_recordingBlockedBy.clear();
    m_consentTimer.reset();
    m_autoTranscribe = false;
    m_autoSummarize = false;
}

} // namespace velkani
