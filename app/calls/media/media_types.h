#pragma once

// Plain values of the media engine's interface: configurations, session
// descriptions, candidates, connection states and statistics reports. The
// texts are the names WebRTC gives them, which the call engines read.

#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velkani {

struct IceServer {
    QStringList urls;
    QString username;
    QString credential;
};

// {"iceServers": [{"urls": text or list, "username", "credential"}],
// "sdpSemantics": "unified-plan"}.
struct PeerConnectionConfig {
    std::vector<IceServer> iceServers;
    QString sdpSemantics = QStringLiteral("unified-plan");

    // Entries that are not objects and "urls" that are neither a text nor a
    // list of texts are skipped.
    static PeerConnectionConfig fromJson(const Json& json);
};

struct SessionDescription {
    QString sdp;
    // "offer" or "answer".
    QString type;
};

struct IceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;
};

enum class PeerConnectionState { fresh, connecting, connected, disconnected, failed, closed };
enum class IceConnectionState { fresh, checking, connected, completed, failed, disconnected, closed };
enum class IceGatheringState { fresh, gathering, complete };

// "new", "connecting", …, as WebRTC spells them.
QString peerConnectionStateName(PeerConnectionState state);
QString iceConnectionStateName(IceConnectionState state);
QString iceGatheringStateName(IceGatheringState state);

// One statistics report: its id, its type ("inbound-rtp", "outbound-rtp",
// "remote-inbound-rtp", …) and its values under WebRTC's names ("kind",
// "packetsReceived", "framesEncoded", "roundTripTime" in seconds).
struct StatsReport {
    QString id;
    QString type;
    Json values = Json::object();
};

} // namespace velkani
