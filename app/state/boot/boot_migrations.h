#pragma once

// The small repairs of each start; none keeps a version marker, each
// recognises its own finished work. The larger ones have their own classes:
// the duplicate merge (duplicate_merge.h), the old media folder
// (legacy_media.h) and plain profile pictures (profile_pictures.h).

#include "app/models/conversation.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

class MediaPaths;
class MessageStore;

class BootMigrations {
public:
    BootMigrations() = delete;

    // Maps every loaded media path onto the current account folder; nothing
    // when neither the file store's root nor the old media folder is known.
    static void repairMediaPaths(QList<Conversation>& conversations, const MediaPaths& paths);
    // Sets the no-save permission bit on the stored messages of the legacy
    // no-save list (the list itself stays); logs the rows changed or the
    // failure. Nothing while the database is closed. Never fails.
    static QCoro::Task<> migrateLegacyNoSave(MessageStore& messages, QSet<QString> wireIds);
};

} // namespace velkani
