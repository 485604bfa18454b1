#pragma once

// How screens get at a message's media: plain bytes, a loopback stream
// address for a chunked video, a Downloads copy, the chat's photos and
// videos, renaming and a sent text's late card. Screens never read the
// media folder themselves. Main thread only.

#include "app/models/conversation.h"
#include "app/state/media/media_access_downloads.h"
#include "app/state/media/media_access_streams.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaFetch;
class MediaTmpCopies;
struct MediaHooks;

class MediaAccess {
public:
    MediaAccess(const MediaHooks& hooks, MediaFetch& fetch, MediaTmpCopies& copies, const LifeToken& life);

    MediaAccessStreams& streams() { return m_streams; }
    const MediaAccessStreams& streams() const { return m_streams; }
    MediaAccessDownloads& downloads() { return m_downloads; }

    // The plain bytes of the local sealed copy; none without one, or when it
    // does not open.
    QCoro::Task<std::optional<QByteArray>> bytes(Message message);
    // The bytes once the media is local (fetched when needed); none else.
    QCoro::Task<std::optional<QByteArray>> ensureBytes(Conversation conversation, Message message);
    // The sealed file's path when it is here, else the fetch's; none
    // without a key, for media the relay lost, or when the fetch failed.
    QCoro::Task<std::optional<QString>> ensureLocal(Conversation conversation, Message message);
    // The chat's stored and loaded photos and videos for the pager, each
    // once (the loaded object when there is one), by time; messages whose
    // delete is pending are left out.
    QCoro::Task<QList<Message>> conversationMedia(Conversation conversation);
    // Sets a new shown media name on this device only; a blank name or the
    // current one changes nothing.
    void rename(const QString& conversationId, const Message& message, const QString& name);
    // Attaches and sends the card of a sent text of the user's own that has
    // a wire id and no card yet; whether it did.
    QCoro::Task<bool> buildCardForSent(Conversation conversation, Message message);

private:
    const MediaHooks& m_hooks;
    MediaFetch& m_fetch;
    const LifeToken& m_life;
    MediaAccessStreams m_streams;
    MediaAccessDownloads m_downloads;
};

} // namespace velkani
