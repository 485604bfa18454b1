#pragma once

// The signal maps two devices exchange to set up a peer connection without
// media: {"op": "offer" or "answer", "sdp", "type"} and {"op": "ice", "c":
// {"candidate", "sdpMid", "sdpMLineIndex"}}. Readers throw
// std::invalid_argument for a member of the wrong kind.

#include "app/calls/media/media_types.h"
#include "app/util/json.h"

#include <QString>

namespace velkani {

// The description a signal carries; "type" defaults to `defaultType`.
SessionDescription descriptionOfSignal(const Json& signal, const char* defaultType);
// The candidate of a signal's "c" map.
IceCandidate candidateOfSignal(const Json& c);
// {"op": op, "sdp", "type"}.
Json descriptionSignal(const char* op, const SessionDescription& description);
// {"op": "ice", "c": {...}}.
Json candidateSignal(const IceCandidate& candidate);
// A state's WebRTC name with its first letter in upper case ("Connected"),
// as the logs show it.
QString capitalisedStateName(QString name);

} // namespace velkani
