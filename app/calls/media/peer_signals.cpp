/*
 * Converts session descriptions and ICE candidates to and from the JSON signals that carry them.
 * The readers go through optionalText, which treats an absent member and a null one alike but
 * throws for another type. The writers put null where a candidate has no value, so a candidate
 * written here reads back with the same members unset.
 */
#include "app/calls/media/peer_signals.h"

#include <stdexcept>

namespace velkani {

namespace {

// A member the signal must carry as text, or none when it is absent or null.
std::optional<QString> optionalText(const Json& map, const char* key)
{
    const Json value = map.value(key, Json());
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw std::invalid_argument("signal member is not text");
    return qstr(value.get<std::string>());
}

} // namespace

SessionDescription descriptionOfSignal(const Json& signal, const char* defaultType)
{
    const std::optional<QString> sdp = optionalText(signal, "sdp");
    if (!sdp)
        throw std::invalid_argument("signal without a description");
    // The signal's own "type" wins; the default serves only when it is absent or null.
    return SessionDescription { *sdp, optionalText(signal, "type").value_or(QString::fromUtf8(defaultType)) };
}

IceCandidate candidateOfSignal(const Json& c)
{
    const Json line = c.value("sdpMLineIndex", Json());
    // A fraction is refused even when whole: 0 passes, 0.0 throws.
    if (!line.is_null() && !line.is_number_integer())
        throw std::invalid_argument("candidate line index is not an integer");
    // A missing candidate text becomes an empty one, while the other two members stay unset.
    return IceCandidate { optionalText(c, "candidate").value_or(QString()), optionalText(c, "sdpMid"),
        line.is_null() ? std::nullopt : std::optional<int>(line.get<int>()) };
}

Json descriptionSignal(const char* op, const SessionDescription& description)
{
    return Json { { "op", op }, { "sdp", description.sdp }, { "type", description.type } };
}

Json candidateSignal(const IceCandidate& candidate)
{
    return Json { { "op", "ice" },
        { "c",
            { { "candidate", candidate.candidate }, { "sdpMid", candidate.sdpMid ? Json(*candidate.sdpMid) : Json() },
                { "sdpMLineIndex", candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json() } } } };
}

QString capitalisedStateName(QString name)
{
    // Indexing an empty QString is not allowed, so an empty name goes back as it is.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

} // namespace velkani
