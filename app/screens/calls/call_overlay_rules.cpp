/*
 * Works out the texts, chips and consent card of the one-to-one call screen from the facts alone.
 * Nothing is stored or changed here, and the current time comes in with the facts, so equal facts
 * in the same language give equal results. Two tests are shared: whether the peer may be named,
 * which the title and the hidden-identity line follow, and whether the call is live, which the
 * picture, chips and consent card require.
 */
#include "app/screens/calls/call_overlay_rules.h"

#include "app/l10n/lang.h"

namespace velkani {

namespace {

// Pads to two places with zeros: 7 gives "07", while 12 stays "12".
QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString endText(std::optional<CallEndReason> reason)
{
    // A missing reason counts as a plain hang-up. An unavailable peer and a call answered
    // elsewhere get the same general text.
    switch (reason.value_or(CallEndReason::hangup)) {
    case CallEndReason::declined:
        return tx(QStringLiteral("Call declined"));
    case CallEndReason::busy:
        return tx(QStringLiteral("Busy on another call"));
    case CallEndReason::noAnswer:
        return tx(QStringLiteral("No answer"));
    case CallEndReason::failed:
        return tx(QStringLiteral("Couldn't connect"));
    case CallEndReason::hangup:
    case CallEndReason::unavailable:
    case CallEndReason::answeredElsewhere:
        break;
    }
    return tx(QStringLiteral("Call ended"));
}

bool live(const CallOverlayFacts& facts)
{
    return facts.session && facts.phase == CallPhase::active;
}

} // namespace

QString callDuration(qint64 elapsedMs)
{
    // A start time later than now would give a negative span, which is held at 0 and reads
    // "00:00".
    const qint64 seconds = std::max<qint64>(0, elapsedMs / 1000);
    const qint64 hours = seconds / 3600;
    const QString minutesSeconds = twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    // Hours appear only from one hour on and are not padded: 65,000 ms gives "01:05", and
    // 3,725,000 ms is 3725 s, which gives "1:02:05".
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
}

bool callIdentityShown(const CallOverlayFacts& facts)
{
    if (!facts.session)
        return false;
    // An outgoing call may name its peer. An incoming one needs both the session's show flag and
    // the user's setting not to hide peers.
    return !facts.session->incoming || (facts.session->show && !facts.hidePeerSetting);
}

QString callTitle(const CallOverlayFacts& facts)
{
    // A permitted peer without a label gets the general title too, so the two cases look alike in
    // the title.
    if (callIdentityShown(facts) && facts.contactLabel)
        return *facts.contactLabel;
    return tx(QStringLiteral("Velkani call"));
}

CallStatus callStatus(const CallOverlayFacts& facts)
{
    switch (facts.phase) {
    case CallPhase::outgoing:
        return { tx(QStringLiteral("Ringing")), CallStatusLook::pending };
    case CallPhase::incoming:
        return { facts.session && facts.session->video ? tx(QStringLiteral("Incoming video call"))
                                                       : tx(QStringLiteral("Incoming call")),
            CallStatusLook::pending };
    case CallPhase::connecting:
        return { tx(QStringLiteral("Connecting")), CallStatusLook::pending };
    case CallPhase::active:
        // The running time needs the moment of connection; an active call without one shows a
        // fixed word instead.
        if (facts.session && facts.session->connectedAt)
            return { callDuration(facts.nowMs - facts.session->connectedAt->toMSecsSinceEpoch()),
                CallStatusLook::live };
        return { tx(QStringLiteral("Connected")), CallStatusLook::live };
    case CallPhase::ended:
        return { endText(facts.endReason), CallStatusLook::ended };
    case CallPhase::idle:
        break;
    }
    return { QString(), CallStatusLook::ended };
}

bool callIdentityHiddenLine(const CallOverlayFacts& facts)
{
    // Limited to the incoming phase, so the line goes once the call is answered even though the
    // title stays general.
    return facts.phase == CallPhase::incoming && facts.session && !callIdentityShown(facts);
}

QString callSecureBadge(const CallOverlayFacts& facts)
{
    // The longer text needs both the session's flag and the post-quantum fact; one alone gives the
    // shorter text.
    if (facts.session && facts.session->e2eeOn && facts.postQuantum)
        return tx(QStringLiteral("End-to-end encrypted call · post-quantum"));
    return tx(QStringLiteral("End-to-end encrypted call"));
}

bool callShowsPicture(const CallOverlayFacts& facts)
{
    if (!live(facts))
        return false;
    const CallSession& call = *facts.session;
    // A shared screen counts as a picture even in a voice call or with the peer's camera off.
    return (call.video && call.peerCameraOn) || call.peerSharingScreen;
}

std::vector<CallChip> callChips(const CallOverlayFacts& facts)
{
    std::vector<CallChip> chips;
    if (!live(facts))
        return chips;
    const CallSession& call = *facts.session;
    // This chip fills the gap between consent and the start of recording, then gives way to the
    // recording chip below.
    if (call.consentGiven && !call.peerRecording)
        chips.push_back(
            { CallChipKind::waitingForRecording, tx(QStringLiteral("Recording allowed — waiting for it to start")) });
    if (call.peerRecordNote && !call.peerRecording)
        chips.push_back({ CallChipKind::recordingInfo, tx(*call.peerRecordNote) });
    // One chip covers both sides. The text follows the own recording first, while the link depends
    // on the peer's: if both record, it has the consent text and the link that stops the peer.
    if (call.peerRecording || call.recording)
        chips.push_back({ CallChipKind::recording,
            call.recording ? tx(QStringLiteral("Recording — with their consent"))
                           : tx(QStringLiteral("Recording — the other side is recording this call")),
            call.peerRecording ? CallChipLink::stopPeerRecording : CallChipLink::none });
    if (call.peerBlocksRecording)
        chips.push_back({ CallChipKind::recordingBlocked, tx(QStringLiteral("They don't allow call recording")) });
    // At most one sharing chip is added, and the own share comes before the peer's.
    if (call.sharingScreen || call.peerSharingScreen || call.screenNote) {
        if (call.sharingScreen) {
            // A live share wins over a note, and a note over the starting text, so an old note
            // does not cover a running share.
            const QString text = call.screenLive ? tx(QStringLiteral("Sharing your screen"))
                : call.screenNote                ? tx(*call.screenNote)
                                                 : tx(QStringLiteral("Starting share…"));
            chips.push_back({ CallChipKind::sharing, text, CallChipLink::stopShare });
        } else if (call.peerSharingScreen) {
            chips.push_back(
                { CallChipKind::sharing, tx(QStringLiteral("They're sharing their screen")), CallChipLink::expand });
        } else {
            // With neither side sharing, only a note can have led here, so the optional holds a
            // value. The chip has no link, as there is no share to stop or expand.
            chips.push_back({ CallChipKind::sharing, tx(*call.screenNote) });
        }
    }
    return chips;
}

std::optional<RecordConsentCard> recordConsentCard(const CallOverlayFacts& facts)
{
    // The live test comes first because it also proves the session exists. The card goes away once
    // the peer's recording runs, when the recording chip takes over.
    if (!live(facts) || !facts.session->peerAsksRecording || facts.session->peerRecording)
        return std::nullopt;
    const CallSession& call = *facts.session;
    RecordConsentCard card;
    card.heading = call.video ? tx(QStringLiteral("They want to record this video call"))
                              : tx(QStringLiteral("They want to record this call"));
    card.explanation = call.video
        ? tx(QStringLiteral("Both of you on video, and both voices — only their Velkani recorder, only while you "
                            "allow it. You see a Recording chip the whole time and can stop it any moment."))
        : tx(QStringLiteral("Only their Velkani recorder, only while you allow it — you see a Recording chip the "
                            "whole time and can stop it any moment."));
    card.offersNoExport = call.peerOffersNoExport;
    // Without the offer the line keeps its initial value, so readers should go by offersNoExport.
    if (card.offersNoExport)
        card.noExportLine = tx(QStringLiteral("Accept, no sharing: it plays only in their Velkani, which never "
                                              "shares it, saves it out or shares its transcript."));
    return card;
}

} // namespace velkani
