#pragma once

// MessageClock: the time order of a conversation's messages (by the sender's
// time or the local arrival time, ties broken by local id as text), the
// bound on a peer's claimed send time and the reading of relay timestamps.

#include "app/models/message.h"
#include "app/util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace velkani {

// The user's choice of order; stored by name ("sent", "received").
enum class MessageOrder { sent, received };

QString toName(MessageOrder order);
// The order of a stored name; `sent` for anything unknown.
MessageOrder messageOrderFromName(const QString& name);

class MessageClock {
public:
    // The earliest claimed send time that counts: 2020-01-01T00:00:00Z.
    static constexpr qint64 kEarliestClaimMs = 1577836800000;
    // How far a claim may lie after the relay saw the message.
    static constexpr qint64 kRelaySlackMs = 120000;

    static qint64 keyOf(const Message& message, MessageOrder order);
    // Negative, 0 or positive: keys first, then ids code unit by code unit.
    static int compare(const Message& a, const Message& b, MessageOrder order);
    // Where `message` goes in a list sorted by compare: after every element
    // that compares less or equal, so equal ones keep their arrival order.
    static qsizetype insertIndex(const QList<Message>& list, const Message& message, MessageOrder order);

    // The send time to store for a received message: the claim (a number of
    // ms, from 2020 on) or else the relay time, never after `now` nor more
    // than two minutes after the relay time. None when neither is usable.
    static std::optional<qint64> clampSentAt(qint64 now, std::optional<qint64> relayAt, const Json& claimed);

    // The relay's ISO 8601 timestamp in ms since the epoch; a time without
    // zone is UTC. None for anything but a parseable non-empty text.
    static std::optional<qint64> parseRelayAt(const Json& value);
};

} // namespace velkani
