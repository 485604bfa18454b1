/*
 * Fills a message from a received media descriptor and words its preview. takeDescriptor() sets
 * the kind, content type, name and album size that kindPreview() and albumPreview() later read.
 */
#include "app/state/common/media_words.h"

#include "app/crypto/media/media_v2_key.h"
#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/models/media_album.h"

using namespace Qt::StringLiterals;

namespace velkani::media_words {

MediaKind kindFrom(const std::optional<QString>& word)
{
    // An absent word equals none of these texts and so falls through to the image at the end.
    if (word == u"file")
        return MediaKind::file;
    if (word == u"voice")
        return MediaKind::voice;
    if (word == u"video")
        return MediaKind::video;
    if (word == u"sticker")
        return MediaKind::sticker;
    return MediaKind::image;
}

void takeDescriptor(Message& message, const Json& media)
{
    const bool viewOnce = jsonread::isTrue(jsonread::member(media, "vo"));
    message.setText(jsonread::textAt(media, "text").value_or(QString()));
    message.setViewOnce(viewOnce);
    // A view-once item keeps no album fields even when its descriptor names an album, so it stands
    // as a single message.
    if (!viewOnce) {
        if (const std::optional<AlbumRef> album = MediaAlbum::parse(media)) {
            message.setAlbumId(album->id);
            message.setAlbumIdx(album->index);
            message.setAlbumN(album->count);
        }
    }
    message.setMediaKind(kindFrom(jsonread::textAt(media, "kind")));
    message.setBlobId(jsonread::textAt(media, "blobId"));
    message.setMediaKey(MediaV2Key::rowKeyOfDescriptor(media));
    message.setContentType(jsonread::textAt(media, "contentType"));
    message.setMediaName(jsonread::textAt(media, "name"));
    message.setMediaSize(jsonread::number(jsonread::member(media, "size")));
    message.setForwardHops(Message::forwardHopsOfWire(media));
}

QString albumPreview(const Message& message)
{
    // The count falls back to the smallest album size when the message carries none.
    const QString size = QString::number(message.albumN().value_or(MediaAlbum::kMinItems));
    // Only the message's own kind is looked at: a video in an album of 5 gives "5 videos", any
    // other kind "5 photos".
    if (message.mediaKind() == MediaKind::video)
        return u"\U0001F3A5 "_s + size + u" videos"_s;
    return u"\U0001F4F7 "_s + size + u" photos"_s;
}

QString kindPreview(const Message& message)
{
    switch (message.mediaKind()) {
    case MediaKind::sticker:
        return tx(u"Sticker"_s);
    case MediaKind::image:
        // Only the exact type "image/gif" counts as a GIF; a missing type reads as a photo.
        return message.contentType() == u"image/gif" ? tx(u"GIF"_s) : tx(u"Photo"_s);
    case MediaKind::voice:
        return tx(u"Voice message"_s);
    case MediaKind::video:
        return tx(u"Video"_s);
    case MediaKind::file:
        // A file's own name is shown as it came, without translation; an empty one counts as
        // missing.
        if (message.mediaName() && !message.mediaName()->isEmpty())
            return *message.mediaName();
        return tx(u"File"_s);
    default:
        return tx(u"Media"_s);
    }
}

} // namespace velkani::media_words
