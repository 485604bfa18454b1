#pragma once

// The media already in the user's chats on this device that a picker may
// offer: for one tab (photos and videos, voice notes or documents) every
// loaded message of every chat but the demonstration ones that is not
// deleted, not view-once, whose file is on disk, whose sender allowed both
// forwarding and saving; newest first.

#include "app/models/conversation.h"
#include "app/models/message.h"

#include <QList>

#include <optional>

namespace velkani {

class MediaPermissions;
struct MediaSources;

enum class DataTab { media, voice, docs };

struct DataItem {
    Conversation convo;
    Message message;
};

// `only` narrows the media tab to images or videos.
QList<DataItem> dataItems(
    const MediaSources& sources, const MediaPermissions& permissions, DataTab tab, std::optional<MediaKind> only);

} // namespace velkani
