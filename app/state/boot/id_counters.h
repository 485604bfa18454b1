#pragma once

// The counters behind message ids. Wire ids ("w", the wire counter, "-" and
// the device tag) name a message on every device; local ids ("m", "sys" or
// "oa" and the local counter, "in" and the wire counter for received
// messages) name it in this database only. The wire counter starts at the
// seconds since 2026-01-01 UTC, so ids of one installation keep growing
// across runs without being stored.

#include "app/models/conversation.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velkani {

class IdCounters {
public:
    // Unix seconds at 2026-01-01T00:00:00Z.
    static constexpr qint64 kWireEpochSeconds = 1767225600;
    static constexpr qint64 kFirstLocalId = 1000;

    // `randomTag` gives the device tag used while no device id is known; it
    // is asked at most once.
    explicit IdCounters(std::function<QString()> randomTag);

    // The wire counter from the process clock.
    static qint64 wireSecondsNow();

    // "w<counter>-<device id>", or the random tag while there is no device id.
    QString nextWireId(const std::optional<QString>& deviceId);
    // `prefix` ("m", "sys", "oa") and the next local number.
    QString nextLocalId(QStringView prefix);
    // "in" and the next wire number, for a received message.
    QString nextInboundId();
    // "ss" and the next wire number, for a copy of what another own device sent.
    QString nextSelfSyncId();
    // The random device tag, made on first use.
    const QString& wireTag();

    // After loading: the local counter one above the largest "m", "sys" or
    // "oa" number (1000 without any); the wire counter the larger of now and
    // one above the largest "in" number or wire id number.
    void reseed(const QList<Conversation>& conversations);
    // Back to a fresh installation's counters (identity wipe): the local
    // counter at 1000, the wire counter from the clock, no device tag.
    void reset();

    qint64 wireCounter() const { return m_wireCounter; }
    qint64 localCounter() const { return m_localCounter; }

private:
    std::function<QString()> m_randomTag;
    std::optional<QString> m_wireTag;
    qint64 m_wireCounter;
    qint64 m_localCounter = kFirstLocalId;
};

} // namespace velkani
