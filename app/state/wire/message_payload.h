#pragma once

// MessagePayload: the plaintext of every message one account sends another,
// a JSON object whose members keep the order in which the sender adds them
// (the sender's own order is part of the format: the franking tag covers the
// exact bytes). The setters with rules write a member only when it applies.

#include "app/models/link_preview.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani {

class ControlMessage;

// Denied-permission bits of a message; on the wire each is its member set to false.
inline constexpr qint64 kDenySave = 1; // "sv"
inline constexpr qint64 kDenyForward = 2; // "fw"
inline constexpr qint64 kDenyCopy = 4; // "cp"

class MessagePayload {
public:
    // Adds a member; setting one again keeps its earlier place.
    MessagePayload& set(const char* key, Json value);
    // A text member only when there is one.
    MessagePayload& setText(const char* key, const std::optional<QString>& value);

    // "grp": {"id", "e"}.
    MessagePayload& setGroup(const QString& groupId, qint64 epoch);
    // "vo": true, only for a view-once message.
    MessagePayload& setViewOnce(bool viewOnce);
    // "fwd": true and "fwdn", only for one hop or more.
    MessagePayload& setForwardHops(int hops);
    MessagePayload& setLinkPreview(const std::optional<LinkPreview>& preview);
    // "sv", "fw", "cp": false for each denied permission, in that order.
    MessagePayload& setDeniedPerms(qint64 bits);
    // "ttl" in seconds, only above 0.
    MessagePayload& setTtl(qint64 seconds);
    // The sent-time members every sender adds last: "sts" (ms), then "reply"
    // and "rw" when given (they keep an earlier place if set before).
    MessagePayload& setSentTime(
        qint64 sentMs, const std::optional<QString>& replyText, const std::optional<QString>& replyWire);
    MessagePayload& setControl(const ControlMessage& control);

    const Json& json() const { return m_members; }
    QByteArray encode() const;

private:
    Json m_members = Json::object();
};

} // namespace velkani
