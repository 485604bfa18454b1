/*
 * Turns a flat message list into display rows, folding the messages that share an owner and an
 * album id into one row. renders() decides which messages take part and groupKey() which of them
 * belong together; rows() and membersOf() both rely on this pair and then sort by album index. The
 * same class writes and validates the album keys of a payload and computes tile geometry. It keeps
 * no state between calls.
 */
#include "app/models/media_album.h"

#include "app/models/json_read.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace velkani {

namespace {

// An album count or index: a number whose value is integral, so 1.0 counts
// and 1.5 does not.
std::optional<qint64> integral(const Json* value)
{
    // The fraction must be refused here, because number() would truncate 1.5 to 1 and let it pass.
    // NaN differs from itself and is refused by the same test.
    if (value && value->is_number_float()) {
        const double d = value->get<double>();
        if (d != std::trunc(d))
            return std::nullopt;
    }
    return jsonread::number(value);
}

QList<Message> sortedByIndex(QList<Message> group)
{
    // Reads albumIdx without a check, so each message must have one; callers pass only messages
    // that passed renders(). Being stable, the sort keeps members with equal indexes in list
    // order.
    std::stable_sort(
        group.begin(), group.end(), [](const Message& a, const Message& b) { return *a.albumIdx() < *b.albumIdx(); });
    return group;
}

} // namespace

bool DisplayRow::contains(const QString& id) const
{
    const auto matches = [&id](const Message& m) { return m.wireId() == id || m.id() == id; };
    if (members)
        return std::any_of(members->begin(), members->end(), matches);
    return matches(message);
}

QString MediaAlbum::newId()
{
    // The bytes may start uninitialised because generate() fills the whole range. 12 bytes are 96
    // bits, or 16 characters of 6 bits, within the alphabet and length that parse() accepts.
    QByteArray bytes(12, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

Json MediaAlbum::wire(const Message& message)
{
    Json j = Json::object();
    // This check must come first: the three optionals are dereferenced below.
    if (!message.hasAlbumKeys())
        return j;
    j["ab"] = *message.albumId();
    j["ai"] = *message.albumIdx();
    j["an"] = *message.albumN();
    return j;
}

std::optional<AlbumRef> MediaAlbum::parse(const Json& map)
{
    // \A and \z tie the match to the whole text; `$` would also accept a trailing newline.
    static const QRegularExpression idPattern(QStringLiteral("\\A[A-Za-z0-9_-]+\\z"));
    const auto id = jsonread::text(jsonread::member(map, "ab"));
    if (!id || id->isEmpty() || id->size() > kMaxIdLength || !idPattern.match(*id).hasMatch())
        return std::nullopt;
    const auto index = integral(jsonread::member(map, "ai"));
    const auto count = integral(jsonread::member(map, "an"));
    // With "an" 5, an "ai" of 4 is the last accepted index and 5 is refused.
    if (!index || !count || *count < kMinItems || *count > kMaxItems || *index < 0 || *index >= *count)
        return std::nullopt;
    return AlbumRef { *id, *index, *count };
}

QString MediaAlbum::groupKey(const Message& message)
{
    QString owner;
    if (message.mine())
        owner = QStringLiteral("~me");
    else if (message.senderId())
        owner = *message.senderId();
    else
        owner = QStringLiteral("~peer");
    return owner + u'|' + message.albumId().value_or(QString());
}

bool MediaAlbum::renders(const Message& m)
{
    return m.hasAlbumKeys() && !m.deleted() && !m.viewOnce() && !m.system()
        && (m.mediaKind() == MediaKind::image || m.mediaKind() == MediaKind::video);
}

QList<Message> MediaAlbum::membersOf(const QList<Message>& list, const Message& message)
{
    // A message that fails renders() may have no album id, so its key would say nothing about a
    // group.
    if (!renders(message))
        return { message };
    const QString key = groupKey(message);
    QList<Message> group;
    for (const Message& m : list) {
        if (renders(m) && groupKey(m) == key)
            group.append(m);
    }
    if (group.isEmpty())
        return { message };
    return sortedByIndex(std::move(group));
}

QList<DisplayRow> MediaAlbum::rows(const QList<Message>& list)
{
    // Groups are collected in full before any row is built, since an album's row stands at its
    // first member in the list while later members may follow other messages.
    QHash<QString, QList<Message>> groups;
    for (const Message& m : list) {
        if (renders(m))
            groups[groupKey(m)].append(m);
    }
    QList<DisplayRow> out;
    out.reserve(list.size());
    QSet<QString> seen;
    for (const Message& m : list) {
        if (!renders(m)) {
            out.append(DisplayRow { m, std::nullopt, 0, std::nullopt });
            continue;
        }
        const QString key = groupKey(m);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        QList<Message> members = sortedByIndex(groups.value(key));
        qint64 size = 0;
        // Members may declare different counts, and some may be absent: three present members
        // declaring 5 give a size of 5, not 3.
        for (const Message& member : members)
            size = std::max(size, *member.albumN());
        // Copied before `members` is moved into the row, as the move empties the list.
        const Message first = members.first();
        out.append(DisplayRow { first, std::move(members), size, key });
    }
    return out;
}

QList<QRectF> MediaAlbum::tileRects(int count, double side)
{
    // For a side of 100, h is 49 and c is 51: tiles span 0 to 49 and 51 to 100, leaving the gap of
    // 2.
    const double h = (side - kTileGap) / 2;
    const double c = h + kTileGap;
    const auto rect = [](double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); };
    if (count <= 1)
        return { rect(0, 0, side, side) };
    if (count == 2)
        return { rect(0, 0, h, side), rect(c, 0, side, side) };
    // The first two tiles stack on the left and the third takes the full height on the right.
    if (count == 3)
        return { rect(0, 0, h, h), rect(0, c, h, side), rect(c, 0, side, side) };
    return { rect(0, 0, h, h), rect(c, 0, side, h), rect(0, c, h, side), rect(c, c, side, side) };
}

MessageStatus MediaAlbum::combinedStatus(const QList<Message>& messages)
{
    // Starts at the highest status so that any message can lower it; this relies on the enum's
    // order. Read, delivered and sent together give sent.
    MessageStatus lowest = MessageStatus::read;
    for (const Message& m : messages)
        lowest = std::min(lowest, m.status());
    return lowest;
}

} // namespace velkani
