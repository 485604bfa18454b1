#pragma once

// The size rules of outgoing media: the relay's limit for one blob, its
// short label, and the sentence that refuses an item over it.

#include <QString>

#include <QtGlobal>

namespace velkani::media_limits {

// The relay's blob limit while it has announced none.
inline constexpr qint64 kDefaultRelayLimit = 49'934'464;
// Chunked items may always be this large, whatever the relay's blob limit.
inline constexpr qint64 kLargeFloor = 1'024'000'000;

// The limit in binary megabytes: whole from 10 on ("48MB"), else with one
// decimal ("5.0MB").
QString label(qint64 limit);
// "<subject> is 52.3MB — the limit is 48MB."
QString tooBigNotice(const QString& subject, qint64 bytes, qint64 limit);
// The larger of the relay's limit and kLargeFloor.
qint64 largeMax(qint64 relayLimit);

} // namespace velkani::media_limits
