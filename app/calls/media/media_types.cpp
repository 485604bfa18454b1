/*
 * Reads a peer connection's configuration from JSON and gives the connection states their texts.
 * fromJson is lenient: it goes through the server list with urlsOf and textOf, which answer a
 * missing or mistyped member with an empty value instead of throwing. The three state functions
 * are plain switches, each with a fallback after it.
 */
#include "app/calls/media/media_types.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Brings both accepted forms to a list: "stun:a" gives one entry, ["stun:a", 5, "turn:b"] gives
// two because the number is passed over, and anything else gives none.
QStringList urlsOf(const Json& value)
{
    if (value.is_string())
        return { qstr(value.get<std::string>()) };
    QStringList urls;
    if (value.is_array()) {
        for (const Json& url : value) {
            if (url.is_string())
                urls.append(qstr(url.get<std::string>()));
        }
    }
    return urls;
}

QString textOf(const Json& object, const char* key)
{
    const auto found = object.find(key);
    // The type is checked before get, which would throw for a member that is not text.
    return found != object.end() && found->is_string() ? qstr(found->get<std::string>()) : QString();
}

} // namespace

PeerConnectionConfig PeerConnectionConfig::fromJson(const Json& json)
{
    PeerConnectionConfig config;
    if (!json.is_object())
        return config;
    if (const auto servers = json.find("iceServers"); servers != json.end() && servers->is_array()) {
        for (const Json& server : *servers) {
            if (!server.is_object())
                continue;
            // A server without "urls" yields null here, and so an empty list.
            IceServer entry { urlsOf(server.value("urls", Json())), textOf(server, "username"),
                textOf(server, "credential") };
            // An entry without a usable address is left out, even if it has a username and
            // credential; the servers after it are still read.
            if (!entry.urls.isEmpty())
                config.iceServers.push_back(std::move(entry));
        }
    }
    // A missing, mistyped or empty value leaves the default "unified-plan" in place.
    if (const QString semantics = textOf(json, "sdpSemantics"); !semantics.isEmpty())
        config.sdpSemantics = semantics;
    return config;
}

QString peerConnectionStateName(PeerConnectionState state)
{
    switch (state) {
    // The enumerator cannot be called new, which is a C++ keyword; only the text is.
    case PeerConnectionState::fresh:
        return u"new"_s;
    case PeerConnectionState::connecting:
        return u"connecting"_s;
    case PeerConnectionState::connected:
        return u"connected"_s;
    case PeerConnectionState::disconnected:
        return u"disconnected"_s;
    case PeerConnectionState::failed:
        return u"failed"_s;
    case PeerConnectionState::closed:
        return u"closed"_s;
    }
    // A value outside the enumerators reads as a connection that has not started.
    return u"new"_s;
}

QString iceConnectionStateName(IceConnectionState state)
{
    switch (state) {
    case IceConnectionState::fresh:
        return u"new"_s;
    case IceConnectionState::checking:
        return u"checking"_s;
    case IceConnectionState::connected:
        return u"connected"_s;
    case IceConnectionState::completed:
        return u"completed"_s;
    case IceConnectionState::failed:
        return u"failed"_s;
    case IceConnectionState::disconnected:
        return u"disconnected"_s;
    case IceConnectionState::closed:
        return u"closed"_s;
    }
    return u"new"_s;
}

QString iceGatheringStateName(IceGatheringState state)
{
    switch (state) {
    case IceGatheringState::fresh:
        return u"new"_s;
    case IceGatheringState::gathering:
        return u"gathering"_s;
    case IceGatheringState::complete:
        return u"complete"_s;
    }
    return u"new"_s;
}

} // namespace velkani
