#pragma once

// Plain temporary copies of received or sent media that a screen (or the
// poster maker) opens: made in the file store's private "tmp" folder and
// owned by the caller, which disposes of them. An export copy of a message
// the sender denied saving is refused. Main thread only.

#include "app/models/message.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaPermissions;
struct MediaHooks;

class MediaTmpCopies {
public:
    MediaTmpCopies(const MediaHooks& hooks, const MediaPermissions& permissions);

    // None without a local file, or for an export of a message that is not
    // savable (logged "trust"/"save_blocked").
    QCoro::Task<std::optional<QString>> make(Message message, bool exportCopy);
    static void dispose(const QString& path);
    // The copy's name: the media name, else the file's name without ".enc".
    static QString nameOf(const Message& message);

private:
    const MediaHooks& m_hooks;
    const MediaPermissions& m_permissions;
};

} // namespace velkani
