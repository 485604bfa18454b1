// Recording consent of the one-to-one call: one side asks, the other
// consents or refuses, and the asking side's recorder runs only between the
// consent and its own "rec_off". Every flag lives in the session, so it ends
// with the call.

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/calls/call_limits.h"
#include "app/calls/call_signal_fields.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace lim = call_limits;
using namespace signal_fields;

namespace {

// The request's no-export offer is the integer 1, nothing else.
bool offersNoExport(const Json& signal)
{
    // Booleans and floats fail is_number_integer, so true and 1.0 count as no offer, just as a
    // missing key does.
    const auto nx = signal.find("nx");
    return nx != signal.end() && nx->is_number_integer() && nx->get<qint64>() == 1;
}

} // namespace

// Sends the question and returns; true means only that it went out. The answer arrives in
// handleRecording as rec_ok or rec_no, and a rec_policy that blocks recording also settles it as a
// refusal.
bool CallEngine::requestRecording()
{
    const CallSessionPtr session = m_session;
    if (!session || m_phase != CallPhase::active || session->peerBlocksRecording)
        return false;
    if (!canRecord || !canRecord())
        return false;
    // A refusal sets recordDeclined, which no function here clears, so it ends the asking. After a
    // finished recording, setLocalRecording has cleared recording and recordApproved, and a new
    // request may go out.
    if (session->recordAskPending || session->recording || session->recordApproved || session->recordDeclined)
        return false;
    session->recordAskPending = true;
    send(u"rec_req"_s, Json { { "nx", 1 } });
    log(u"rec_req_out"_s, Json { { "call", shortCallId(session->callId) } });
    notifyListeners();
    return true;
}

// Answers an open request once: the flag it requires is cleared at the start, so a second call
// returns without sending.
void CallEngine::respondRecording(bool allow, bool noExport)
{
    const CallSessionPtr session = m_session;
    if (!session || !session->peerAsksRecording)
        return;
    session->peerAsksRecording = false;
    session->consentGiven = allow;
    session->peerRecordNote.reset();
    // A timer left from an earlier consent could not tell that consent from this one and would end
    // it early.
    m_consentTimer.reset();
    const QString call = shortCallId(session->callId);
    if (allow) {
        arm(m_consentTimer, lim::kRecordingConsent, [this, session, call] {
            if (m_session != session || !session->consentGiven || session->peerRecording)
                return;
            session->consentGiven = false;
            session->peerRecordNote = u"Recording did not start on their side"_s;
            log(u"rec_consent_timeout"_s, Json { { "call", call } });
            notifyListeners();
        });
    }
    // The no-export term needs both offer and acceptance: with noExport set but no nx of 1 in the
    // request, rec_ok carries an empty object.
    const bool bound = allow && noExport && session->peerOffersNoExport;
    Json data = { { "call", call } };
    if (bound)
        data["nx"] = 1;
    if (allow)
        send(u"rec_ok"_s, bound ? Json { { "nx", true } } : Json::object());
    else
        send(u"rec_no"_s);
    log(allow ? u"rec_allow"_s : u"rec_deny"_s, data);
    notifyListeners();
}

// The recorder runs on the other device, so this sends rec_stop, on which that side drops its
// approval and calls its stopRecording. peerRecording stays set here until the peer's rec_off
// arrives.
void CallEngine::withdrawRecordingConsent()
{
    if (!m_session)
        return;
    m_session->peerAsksRecording = false;
    send(u"rec_stop"_s);
    log(u"rec_withdraw"_s, Json { { "call", shortCallId(m_session->callId) } });
    notifyListeners();
}

bool CallEngine::setLocalRecording(bool on)
{
    const CallSessionPtr session = m_session;
    if (!session)
        return false;
    // Only switching on needs an active call and an approval; switching off is accepted in any
    // phase.
    if (on && (m_phase != CallPhase::active || !session->recordApproved))
        return false;
    if (session->recording == on)
        return true;
    session->recording = on;
    // One approval covers one recording, so the next one needs a new request and consent.
    if (!on)
        session->recordApproved = false;
    send(on ? u"rec_on"_s : u"rec_off"_s);
    log(on ? u"rec_on"_s : u"rec_off"_s, Json { { "call", shortCallId(session->callId) } });
    notifyListeners();
    return true;
}

void CallEngine::reportRecordingFailed(const QString& why)
{
    if (!m_session)
        return;
    // This is not marked as a refusal, so requestRecording may ask again. The reason stays in the
    // local log; the peer gets a bare rec_fail.
    m_session->recordApproved = false;
    m_session->recordAskPending = false;
    send(u"rec_fail"_s);
    log(u"rec_fail_out"_s, Json { { "call", shortCallId(m_session->callId) }, { "why", why.left(60) } });
    notifyListeners();
}

// Serves both roles: rec_req, rec_on, rec_off and rec_fail reach the consenting side, the other
// kinds the asking side. The caller must ensure a current session, since it is dereferenced
// untested.
void CallEngine::handleRecording(const QString& kind, const Json& signal)
{
    const CallSessionPtr session = m_session;
    const QString call = shortCallId(session->callId);
    if (kind == u"rec_req"_s) {
        if (blocksRecording && blocksRecording()) {
            send(u"rec_no"_s, Json { { "why", "blocked" } });
            log(u"rec_req_blocked"_s, Json { { "call", call } });
        } else if (m_phase == CallPhase::active && !session->peerRecording) {
            session->peerAsksRecording = true;
            session->peerRecordNote.reset();
            session->peerOffersNoExport = offersNoExport(signal);
            log(u"rec_req_in"_s, Json { { "call", call } });
            notifyListeners();
        }
    } else if (kind == u"rec_ok"_s) {
        // A rec_ok that answers no open request must not start the recorder.
        if (!session->recordAskPending)
            return;
        session->recordAskPending = false;
        session->recordApproved = true;
        session->noExport = flagAt(signal, "nx");
        log(u"rec_approved"_s, Json { { "call", call } });
        notifyListeners();
        // Called last because setLocalRecording(true) refuses until recordApproved is set.
        if (startRecording)
            startRecording();
    } else if (kind == u"rec_no"_s) {
        const QString why = textAt(signal, "why").value_or(QString());
        if (why == u"blocked"_s)
            session->peerBlocksRecording = true;
        if (session->recordAskPending) {
            session->recordAskPending = false;
            session->recordDeclined = true;
            log(u"rec_declined"_s, Json { { "call", call }, { "why", why.left(16) } });
        }
        notifyListeners();
    } else if (kind == u"rec_policy"_s) {
        // The policy can also lift a block, but a request it has already turned into a refusal
        // stays refused.
        session->peerBlocksRecording = flagAt(signal, "blocked");
        if (session->peerBlocksRecording && session->recordAskPending) {
            session->recordAskPending = false;
            session->recordDeclined = true;
        }
        log(u"rec_policy_in"_s, Json { { "blocked", session->peerBlocksRecording } });
        notifyListeners();
    } else if (kind == u"rec_on"_s || kind == u"rec_off"_s) {
        const bool on = kind == u"rec_on"_s;
        session->peerRecording = on;
        m_consentTimer.reset();
        session->consentGiven = false;
        session->peerRecordNote.reset();
        if (!on)
            session->peerAsksRecording = false;
        log(on ? u"peer_rec_on"_s : u"peer_rec_off"_s, Json { { "call", call } });
        notifyListeners();
    } else if (kind == u"rec_stop"_s) {
        session->recordApproved = false;
        // recording is left set: setLocalRecording(false) must still see a change, or it would
        // return early and send no rec_off.
        if (session->recording) {
            log(u"rec_revoked"_s, Json { { "call", call } });
            if (stopRecording)
                stopRecording();
        }
        notifyListeners();
    } else if (kind == u"rec_fail"_s) {
        m_consentTimer.reset();
        // Ending the consent keeps its timeout from later replacing this note with its own.
        session->consentGiven = false;
        session->peerAsksRecording = false;
        session->peerRecordNote = u"Recording could not start on their device"_s;
        log(u"peer_rec_fail"_s, Json { { "call", call } });
        notifyListeners();
    }
}

} // namespace velkani
