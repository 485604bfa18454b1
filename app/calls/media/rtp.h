#pragma once

// Senders, receivers and transceivers of a peer connection. Their ids stay
// the same for the life of the connection, so frame cryptors and the call
// engines can recognise them across renegotiations.

#include "app/calls/media/media_stream.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace velkani {

class RtpSender {
public:
    virtual ~RtpSender() = default;
    virtual QString id() const = 0;
    // The track sent, or none.
    virtual TrackPtr track() const = 0;
    // Sends another track of the same kind (or none) without renegotiation.
    virtual QCoro::Task<> replaceTrack(TrackPtr track) = 0;
    virtual void setStreams(QStringList streamIds) = 0;
};

class RtpReceiver {
public:
    virtual ~RtpReceiver() = default;
    virtual QString id() const = 0;
    virtual TrackPtr track() const = 0;
};

enum class TransceiverDirection { sendrecv, sendonly, recvonly, inactive };

class RtpTransceiver {
public:
    virtual ~RtpTransceiver() = default;
    // Empty until a description has given it one.
    virtual QString mid() const = 0;
    // "audio" or "video".
    virtual QString kind() const = 0;
    virtual std::shared_ptr<RtpSender> sender() const = 0;
    virtual std::shared_ptr<RtpReceiver> receiver() const = 0;
    virtual TransceiverDirection direction() const = 0;
    virtual void setDirection(TransceiverDirection direction) = 0;
};

using SenderPtr = std::shared_ptr<RtpSender>;
using ReceiverPtr = std::shared_ptr<RtpReceiver>;
using TransceiverPtr = std::shared_ptr<RtpTransceiver>;

} // namespace velkani
