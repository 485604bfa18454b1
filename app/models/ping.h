#pragma once

// Ping: a private reminder set on a conversation or a message, kept as a
// JSON list in the secure store.

#include "app/util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace velkani {

struct Ping {
    static constexpr qsizetype kPreviewMax = 140;
    static constexpr int kNotifIdBase = 60000;
    static constexpr int kNotifIdSpan = 50000;

    // "p" followed by the creation time in microseconds.
    QString id;
    QString name;
    QString action;
    // Due and creation times, ms since the epoch.
    qint64 at = 0;
    qint64 created = 0;
    QString conversationId;
    std::optional<QString> messageId;
    std::optional<QString> messageWire;
    std::optional<QString> preview;
    bool done = false;

    // None unless `value` is an object with text "id", integer "at" (a real
    // does not count) and text "cid". Never throws.
    static std::optional<Ping> fromJson(const Json& value);
    // "id", "n", "a", "at", "c", "cid" always; "mid", "wid", "p" when set;
    // "d" only when done.
    Json toJson() const;

    // A JSON array of the pings, in order.
    static QString encodeAll(const QList<Ping>& pings);
    // Every element that reads as a ping, in order; empty for text that is
    // no JSON array.
    static QList<Ping> decodeAll(const QString& text);

    // A message preview as a ping keeps it: at most 140 code units, a longer
    // one cut and followed by "…" (never inside a surrogate pair).
    static QString clipPreview(const QString& preview);

    // Not done and due at or before `now`.
    bool overdue(qint64 now) const { return !done && at <= now; }

    // The notification id of a ping, 60,000 to 109,999, the same in every run.
    static int notifIdFor(const QString& pingId);

    bool operator==(const Ping&) const = default;
};

} // namespace velkani
