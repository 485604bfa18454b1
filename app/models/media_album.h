#pragma once

// MediaAlbum: photos and videos sent together (2 to 30 items), marked on each
// message by album id, index and count. Mints ids, reads and writes the wire
// keys, groups a message list into display rows and lays out album tiles.

#include "app/models/message.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velkani {

// One row of the message list: a single message, or a whole album standing
// where its earliest member stands.
struct DisplayRow {
    // The single message, or the album member with the lowest index.
    Message message;
    // The album's present members by index; none for a single message.
    std::optional<QList<Message>> members;
    // The album's declared size (largest count among members); 0 when single.
    qint64 albumSize = 0;
    // The album group key; none for a single message.
    std::optional<QString> albumKey;

    // Whether the row shows a message whose wire id or local id is `id`.
    bool contains(const QString& id) const;
};

// One picked photo or video waiting to be sent in a batch.
struct MediaBatchItem {
    bool isVideo = false;
    // A video: the plain temporary copy to send from.
    std::optional<QString> path;
    // A photo: gives its bytes when the batch reaches it.
    std::function<QCoro::Task<QByteArray>()> load;
    QString name;
    QString mime;
    qint64 size = 0;
};

// The album keys as read from a received payload.
struct AlbumRef {
    QString id;
    qint64 index;
    qint64 count;

    bool operator==(const AlbumRef&) const = default;
};

class MediaAlbum {
public:
    static constexpr qint64 kMinItems = 2;
    static constexpr qint64 kMaxItems = 30;
    static constexpr qsizetype kMaxIdLength = 32;
    // Gap between tiles of an album, in pixels.
    static constexpr double kTileGap = 2;

    // 16 characters: 12 secure random bytes in base64url without padding.
    static QString newId();
    // {"ab", "ai", "an"} of a message with valid album keys, else {}.
    static Json wire(const Message& message);
    // The triple of a payload only when the id is 1 to 32 of [A-Za-z0-9_-],
    // index and count are integral numbers (1.0 counts, 1.5 does not),
    // 2 <= count <= 30 and 0 <= index < count.
    static std::optional<AlbumRef> parse(const Json& map);

    // Owner ("~me", the sender id, or "~peer") + "|" + album id, so the same
    // id from two senders never merges.
    static QString groupKey(const Message& message);
    // Shown as part of an album: valid keys, a photo or video, not deleted,
    // not view-once, not a system notice.
    static bool renders(const Message& message);
    // The message's album members from `list` by index; the message alone
    // when it does not render as an album or is not in the list.
    static QList<Message> membersOf(const QList<Message>& list, const Message& message);
    static QList<DisplayRow> rows(const QList<Message>& list);
    // Up to four tiles in a square of `side` with a gap of 2 between them.
    static QList<QRectF> tileRects(int count, double side);
    // The lowest status among the messages; `read` for none.
    static MessageStatus combinedStatus(const QList<Message>& messages);
};

} // namespace velkani
