#pragma once

// The one current one-to-one call as the engine and the call screens share
// it, and why a call ended.

#include "app/calls/audio_route.h"
#include "app/calls/call_clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace velkani {

enum class CallEndReason { hangup, declined, busy, noAnswer, failed, unavailable, answeredElsewhere };

// The reason's name as the call log and the event log store it.
QString callEndReasonName(CallEndReason reason);

struct CallSession {
    CallSession(QString callId, bool incoming, QString peer, bool show, bool video,
        std::optional<qint64> offerTs = std::nullopt)
        : peer(std::move(peer)), callId(std::move(callId)), incoming(incoming), show(show), video(video),
          offerTs(offerTs), cameraOn(video)
    {
    }

    QString peer;
    QString callId;
    bool incoming;
    bool show;
    bool video;
    // The offer's time stamp in seconds since the epoch (callee only).
    std::optional<qint64> offerTs;
    bool cameraOn;
    bool frontCamera = true;
    bool peerCameraOn = true;
    bool muted = false;
    bool speakerOn = false;
    AudioRoute route = AudioRoute::earpiece;
    std::optional<QString> outputDeviceId;
    bool sharingScreen = false;
    bool peerSharingScreen = false;
    // The caller's media key; never logged.
    std::optional<QByteArray> mediaKey;
    bool e2eeOn = false;
    // Encryption was turned off for this call and stays off.
    bool e2eeOff = false;
    QString shareScope = QStringLiteral("screen");
    bool screenLive = false;
    std::optional<QString> screenNote;
    std::optional<QDateTime> connectedAt;
    CallClock clock;
    bool reconnecting = false;
    bool peerAsksRecording = false;
    bool recordAskPending = false;
    bool peerBlocksRecording = false;
    bool recordApproved = false;
    bool recordDeclined = false;
    bool peerRecording = false;
    bool recording = false;
    bool peerOffersNoExport = false;
    bool noExport = false;
    bool consentGiven = false;
    bool autoTranscribe = false;
    bool autoSummarize = false;
    std::optional<QString> peerRecordNote;
};

using CallSessionPtr = std::shared_ptr<CallSession>;

} // namespace velkani
