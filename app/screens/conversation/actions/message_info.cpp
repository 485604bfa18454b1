/*
 * Turns receipt sets, timestamps, sender labels and message content into the plain values shown
 * for a message. The functions share no changing state: receiptBuckets() sorts members into
 * buckets and firstReceiptBucket() picks the one to show, while infoValue() wraps infoTime() for
 * times that may be absent.
 */
#include "app/screens/conversation/actions/message_info.h"

#include "app/kit/labels/time_labels.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {

QString receiptBucketName(ReceiptBucket bucket)
{
    switch (bucket) {
    case ReceiptBucket::pending:
        return u"pending"_s;
    case ReceiptBucket::delivered:
        return u"delivered"_s;
    case ReceiptBucket::seen:
        return u"seen"_s;
    }
    return {};
}

std::map<ReceiptBucket, QStringList> receiptBuckets(
    const QStringList& members, const QSet<QString>& deliveredBy, const QSet<QString>& readBy)
{
    // All keys are inserted up front, so callers can use at() and iterate in enum order even when
    // a bucket is empty.
    std::map<ReceiptBucket, QStringList> buckets {
        { ReceiptBucket::pending, {} },
        { ReceiptBucket::delivered, {} },
        { ReceiptBucket::seen, {} },
    };
    // With members A, B and C, delivered {A, B} and read {A}, A lands in seen, B in delivered and
    // C in pending. Ids in the sets that are not members are ignored.
    for (const QString& member : members) {
        const ReceiptBucket bucket = readBy.contains(member) ? ReceiptBucket::seen
            : deliveredBy.contains(member)                   ? ReceiptBucket::delivered
                                                             : ReceiptBucket::pending;
        buckets[bucket].append(member);
    }
    return buckets;
}

ReceiptBucket firstReceiptBucket(const std::map<ReceiptBucket, QStringList>& buckets)
{
    // Pending needs no test, since it is also the answer when all the buckets are empty.
    for (ReceiptBucket bucket : { ReceiptBucket::seen, ReceiptBucket::delivered }) {
        const auto found = buckets.find(bucket);
        if (found != buckets.end() && !found->second.isEmpty())
            return bucket;
    }
    return ReceiptBucket::pending;
}

QString infoTime(qint64 ms, const QTimeZone& zone)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, zone);
    const QDate date = at.date();
    return shortWeekdayName(date.dayOfWeek()) + u' ' + QString::number(date.day()) + u' ' + shortMonthName(date.month())
        + u", "_s + clockPart(at);
}

QString infoValue(const std::optional<qint64>& ms)
{
    if (!ms)
        return u"Not yet"_s;
    if (Message::isUnrecorded(*ms))
        return u"Not recorded"_s;
    return infoTime(*ms);
}

QString senderInitials(const QString& label)
{
    static const QRegularExpression blanks(u"\\s+"_s);
    QString plain = label;
    // Colons count as blanks, so "ann:lee" gives "AL"; a single word gives its first two letters,
    // "ann" becoming "AN".
    const QStringList parts = plain.replace(u':', u' ').trimmed().split(blanks, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return u"?"_s;
    if (parts.size() == 1)
        return parts.first().left(2).toUpper();
    return (parts.at(0).left(1) + parts.at(1).left(1)).toUpper();
}

QString messagePreview(const Message& message)
{
    const QString text = message.text().trimmed();
    // Media with a caption previews as the caption; a message without media returns its text even
    // when that is empty.
    if (message.mediaKind() == MediaKind::none || !text.isEmpty())
        return text;
    switch (message.mediaKind()) {
    case MediaKind::image:
        return u"Photo"_s;
    case MediaKind::video:
        return u"Video"_s;
    case MediaKind::voice:
        return u"Voice message"_s;
    case MediaKind::file:
        return message.mediaName().value_or(u"File"_s);
    case MediaKind::sticker:
        return u"Sticker"_s;
    default:
        return u"Message"_s;
    }
}

} // namespace velkani
