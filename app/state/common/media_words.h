#pragma once

// The words of received media: the kind a payload names, what its
// descriptor gives the message, and what a notification says of a media
// message. One-to-one and group media, and the copies of the user's own
// group media, share them.

#include "app/models/message.h"
#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani::media_words {

// "image", "file", "voice", "video", "sticker"; anything else (and none) is a photo.
MediaKind kindFrom(const std::optional<QString>& word);
// The descriptor's caption, view-once mark, album (none for view-once),
// kind, file (blob id, media key, content type, name, size) and forward
// hops on the message.
void takeDescriptor(Message& message, const Json& media);
// "📷 <n> photos" or "🎥 <n> videos" (n = 2 when the album size is unknown).
QString albumPreview(const Message& message);
// By kind: "Sticker", "GIF" or "Photo", "Voice message", "Video", the file's
// name (else "File"), "Media".
QString kindPreview(const Message& message);

} // namespace velkani::media_words
