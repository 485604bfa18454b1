#pragma once

// Moves the plain media files of the old layout (documents + "/velkani_media")
// into sealed files of the file store. Every message in the database whose
// media lies in the old folder is moved, not only the loaded ones; then my
// and the peers' profile pictures. The old folder goes only once it is
// empty, so a file not moved or not sealed is never lost.

#include "app/data/message_store.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

struct MediaHooks;

class LegacyMedia {
public:
    LegacyMedia(const MediaHooks& hooks, const LifeToken& life) : m_hooks(hooks), m_life(life) { }
    // Never fails.
    QCoro::Task<> run();

private:
    // Seals the file of `refs` (messages sharing one path) once and points
    // each message that may use it there; the old file goes when all of them
    // moved. The number of messages moved.
    QCoro::Task<int> moveFile(QList<MessageStore::MediaFileRef> refs);
    // The loaded copy of a message takes its new path and key.
    void updateLoaded(const MessageStore::MediaFileRef& ref, const QString& path, const QString& key);

    const MediaHooks& m_hooks;
    const LifeToken& m_life;
};

} // namespace velkani
