/*
 * Sorts messages by time and turns outside timestamps into bounded milliseconds. keyOf picks the
 * time for the chosen order, compare breaks ties by id, and insertIndex searches with compare, so
 * a list must be sorted and searched in the same order. The optional time parseRelayAt yields fits
 * clampSentAt, where it is both a bound and the fallback for a claim.
 */
#include "app/models/message_clock.h"

#include "app/models/json_read.h"

#include <QDateTime>

#include <algorithm>

namespace velkani {

QString toName(MessageOrder order)
{
    return order == MessageOrder::received ? QStringLiteral("received") : QStringLiteral("sent");
}

MessageOrder messageOrderFromName(const QString& name)
{
    return name == u"received" ? MessageOrder::received : MessageOrder::sent;
}

qint64 MessageClock::keyOf(const Message& message, MessageOrder order)
{
    // A message without a send time sorts by t() even in sent order, so the two kinds mix in one
    // list.
    if (order == MessageOrder::sent && message.sentAt())
        return *message.sentAt();
    return message.t();
}

int MessageClock::compare(const Message& a, const Message& b, MessageOrder order)
{
    const qint64 ka = keyOf(a, order);
    const qint64 kb = keyOf(b, order);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    return a.id().compare(b.id());
}

qsizetype MessageClock::insertIndex(const QList<Message>& list, const Message& message, MessageOrder order)
{
    // Appending is the common case and costs one comparison.
    if (list.isEmpty() || compare(list.last(), message, order) <= 0)
        return list.size();
    qsizetype lo = 0;
    qsizetype hi = list.size();
    // Elements before lo compare less or equal, those from hi on greater. For keys 10, 20, 30 and
    // a new 15, mid 1 sets hi to 1, mid 0 sets lo to 1, and the result is 1.
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (compare(list.at(mid), message, order) > 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

std::optional<qint64> MessageClock::clampSentAt(qint64 now, std::optional<qint64> relayAt, const Json& claimed)
{
    // With the relay time 100,000 ms before now, now is the bound; with it 300,000 ms before, the
    // bound is 180,000 ms before now.
    const qint64 upper = relayAt ? std::min(now, *relayAt + kRelaySlackMs) : now;
    std::optional<qint64> claim = jsonread::number(&claimed);
    if (!claim || *claim < kEarliestClaimMs)
        claim = relayAt;
    if (!claim)
        return std::nullopt;
    return std::min(upper, *claim);
}

std::optional<qint64> MessageClock::parseRelayAt(const Json& value)
{
    const auto text = jsonread::text(&value);
    if (!text || text->isEmpty())
        return std::nullopt;
    QString s = *text;
    const qsizetype tAt = s.indexOf(u'T');
    // Only the part from "T" on is searched for a zone, since the hyphens of the date would pass
    // for a negative offset. The view points into s, so it must not be read after the append
    // below.
    const QStringView timePart = tAt < 0 ? QStringView() : QStringView(s).mid(tAt);
    if (!timePart.endsWith(u'Z') && !timePart.contains(u'+') && !timePart.contains(u'-'))
        s += u'Z';
    const QDateTime parsed = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toMSecsSinceEpoch();
}

} // namespace velkani
