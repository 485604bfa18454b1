/*
 * Hands out message ids from two counters, a local one and one based on the clock. Wire, received
 * and self-sync ids all draw on the clock-based counter, so their numbers do not repeat among each
 * other. After messages are loaded, reseed must run before new ids are made, or they could collide
 * with stored ones.
 */
#include "app/state/boot/id_counters.h"

#include "app/util/clock.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The number of `pattern`'s first group in `text`, when it matches.
std::optional<qint64> numberIn(const QRegularExpression& pattern, const QString& text)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // A run of digits too long for 64 bits fails to convert and is treated as no match.
    const qint64 n = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

IdCounters::IdCounters(std::function<QString()> randomTag)
    : m_randomTag(std::move(randomTag)), m_wireCounter(wireSecondsNow())
{
}

void IdCounters::reset()
{
    // Forgetting the tag makes the next wireTag call ask the generator again.
    m_wireTag.reset();
    m_wireCounter = wireSecondsNow();
    m_localCounter = kFirstLocalId;
}

qint64 IdCounters::wireSecondsNow()
{
    // Whole seconds only: 1767225660500 ms becomes 1767225660 s, which gives 60.
    return Clock::instance().nowMs() / 1000 - kWireEpochSeconds;
}

const QString& IdCounters::wireTag()
{
    if (!m_wireTag)
        m_wireTag = m_randomTag();
    return *m_wireTag;
}

QString IdCounters::nextWireId(const std::optional<QString>& deviceId)
{
    // The random tag is made only if it is needed here; a known device id leaves it untouched.
    const QString tag = deviceId ? *deviceId : wireTag();
    return u"w"_s + QString::number(m_wireCounter++) + u'-' + tag;
}

QString IdCounters::nextLocalId(QStringView prefix)
{
    return prefix.toString() + QString::number(m_localCounter++);
}

QString IdCounters::nextInboundId()
{
    return u"in"_s + QString::number(m_wireCounter++);
}

QString IdCounters::nextSelfSyncId()
{
    return u"ss"_s + QString::number(m_wireCounter++);
}

void IdCounters::reseed(const QList<Conversation>& conversations)
{
    // The anchors keep the kinds apart: "m1005" counts as local, "in60" as inbound, and "w60-abc"
    // or a bare "w60" as wire.
    static const QRegularExpression local(u"^(?:m|sys|oa)(\\d+)$"_s);
    static const QRegularExpression inbound(u"^(?:in|ss)(\\d+)$"_s);
    static const QRegularExpression wire(u"^w(\\d+)(?:-|$)"_s);
    // One below the first id, so that a database without local ids starts at exactly 1000.
    qint64 largestLocal = kFirstLocalId - 1;
    qint64 largestWire = -1;
    for (const Conversation& conversation : conversations) {
        for (const Message& message : conversation.messages()) {
            if (const auto n = numberIn(local, message.id()))
                largestLocal = std::max(largestLocal, *n);
            if (const auto n = numberIn(inbound, message.id()))
                largestWire = std::max(largestWire, *n);
            if (message.wireId()) {
                if (const auto n = numberIn(wire, *message.wireId()))
                    largestWire = std::max(largestWire, *n);
            }
        }
    }
    m_localCounter = largestLocal + 1;
    // The stored maximum wins when ids were made faster than one a second or the clock went back:
    // with the clock at 500 and a largest number of 700, the next is 701.
    m_wireCounter = std::max(wireSecondsNow(), largestWire + 1);
}

} // namespace velkani
