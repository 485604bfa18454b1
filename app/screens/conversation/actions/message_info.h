#pragma once

// Message info: the time texts of the info sheet and, for the user's own
// message in a group, how far it has reached each other member.

#include "app/models/message.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <map>
#include <optional>

namespace velkani {

// In this order: not yet on the member's device, on it, read.
enum class ReceiptBucket { pending, delivered, seen };

QString receiptBucketName(ReceiptBucket bucket);

// All three buckets, each member in exactly one (seen wins over delivered),
// members in the order given.
std::map<ReceiptBucket, QStringList> receiptBuckets(
    const QStringList& members, const QSet<QString>& deliveredBy, const QSet<QString>& readBy);
// The first of seen, delivered, pending with someone in it; pending when
// all are empty.
ReceiptBucket firstReceiptBucket(const std::map<ReceiptBucket, QStringList>& buckets);

// "Mon 5 Jan, 9:05 PM" in the zone (local time by default), names translated.
QString infoTime(qint64 ms, const QTimeZone& zone = QTimeZone::systemTimeZone());
// An info row's value: "Not yet" (absent), "Not recorded" (the epoch
// marker) or infoTime.
QString infoValue(const std::optional<qint64>& ms);
// Two letters of a sender label for its avatar ("?" without any).
QString senderInitials(const QString& label);
// The message card's text: the trimmed text, else the media kind's name.
QString messagePreview(const Message& message);

} // namespace velkani
