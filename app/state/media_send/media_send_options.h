#pragma once

// What the media senders are given: the options of one photo, video or file
// as the screens send it, and one item prepared for upload (stored as
// sending, its sealed copy on disk).

#include "app/models/media_album.h"
#include "app/models/message.h"
#include "app/models/reply_ref.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani {

struct MediaSendOptions {
    QString caption;
    int fwdHops = 0;
    MediaKind kind = MediaKind::image;
    // Below 0: the conversation's disappearing timer applies.
    qint64 msgTtlSec = -1;
    std::optional<ReplyRef> reply;
    bool viewOnce = false;
};

struct MediaPrepareOptions {
    QString caption;
    int fwdHops = 0;
    // The lifetime in seconds; below 0 the conversation's disappearing timer.
    qint64 ttl = -1;
    std::optional<ReplyRef> reply;
    bool viewOnce = false;
    // The item's place in a batch's album.
    std::optional<AlbumRef> album;
    MediaKind kind = MediaKind::image;
    // Preset permissions (a batch takes the armed ones once for all items);
    // none takes the armed ones now.
    std::optional<qint64> perms;
};

struct PreparedMedia {
    // The sealed bytes; none when the upload reads them back from the sealed file.
    std::optional<QByteArray> blob;
    Message m;
    // The lifetime on the wire in seconds; 0 for none.
    qint64 ttl = 0;
};

} // namespace velkani
