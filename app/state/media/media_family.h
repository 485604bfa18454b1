#pragma once

// The media family as the screens and the other families reach it
// (state.media()): received media (the message, its fetch, held downloads
// on a metered link, posters, denied permissions and temporary plain
// copies), media access for screens (bytes, loopback streams, Downloads
// copies, a chat's photos and videos), the media the pick-from-Data sheet
// offers, the moves of the old media layout and of plain profile pictures,
// and the add-on packs. Built by the
// state over its hooks (media_hooks.h). Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/media/data_items.h"
#include "app/state/media/held_media.h"
#include "app/state/media/incoming_posters.h"
#include "app/state/media/legacy_media.h"
#include "app/state/media/media_access.h"
#include "app/state/media/media_fetch.h"
#include "app/state/media/media_hooks.h"
#include "app/state/media/media_in.h"
#include "app/state/media/media_permissions.h"
#include "app/state/media/media_tmp_copies.h"
#include "app/state/media/profile_pictures.h"
#include "app/state/social/pack_family.h"
#include "app/state/wire/message_payload_reader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaFamily {
public:
    MediaFamily(MediaHooks hooks, PackHooks packHooks);
    MediaFamily(const MediaFamily&) = delete;
    MediaFamily& operator=(const MediaFamily&) = delete;

    // ---- held media on a metered link (held_media.h)
    HeldMedia& heldMedia() { return m_held; }
    bool meteredLink() const { return m_held.metered(); }
    // Fetches every held download, one after another.
    QCoro::Task<> _drainHeldMedia();

    // ---- received media (media_in.h, media_fetch.h)
    // A one-to-one payload with "media": stored, receipted, notified and
    // fetched by the automatic-download rules; never fails.
    QCoro::Task<> _handleIncomingMedia(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs);
    // True but for a member of a valid album whose key was already notified.
    bool _albumShouldNotify(const Conversation& conversation, const Message& message);
    // Fetches now, or leaves the download held on a metered link.
    QCoro::Task<> _downloadMedia(Conversation conversation, Message message, QString key);
    // The local path of the message's file, fetched when needed; none when
    // it could not be had. Never fails.
    QCoro::Task<std::optional<QString>> _fetchMedia(Conversation conversation, Message message, QString key);
    static std::optional<V2Paths> _v2PathsFor(const Message& message) { return MediaFetch::v2PathsFor(message); }
    // Held on a metered link (unless the user allowed it): not voice, not stickers.
    bool mediaHeldOnData(const Message& message) const { return m_fetch.heldOnData(message); }
    // The lower-case extension of a file name with its dot, or empty.
    static QString _extOf(const QString& name) { return MediaFetch::extOf(name); }

    // ---- posters of received videos (incoming_posters.h)
    // Seals a received video's wire poster ("pst") beside its file.
    void _adoptWirePoster(const Message& message, const Json* pst);
    static std::optional<QString> videoHomePath(const Message& message)
    {
        return IncomingPosters::videoHomePath(message);
    }
    QCoro::Task<> _makePoster(Message message);
    // Makes a poster frame of the plain video, seals it with `key` beside the
    // sealed video as "<sealedPath>.poster.enc" and gives the plain frame;
    // none when there is no frame.
    QCoro::Task<std::optional<QByteArray>> _writePosterBytes(QString plainPath, QString sealedPath, QString key);

    // ---- temporary plain copies and denied permissions
    // A plain temporary copy the caller disposes of; none without a file, or
    // for an export of a message that is not savable.
    QCoro::Task<std::optional<QString>> mediaTmpPlain(Message message, bool exportCopy = true);
    static void disposeTmpCopy(const QString& path) { MediaTmpCopies::dispose(path); }
    // The denied bits of a received media map, noted for its wire id.
    qint64 _noteWirePerms(const std::optional<QString>& wireId, const Json& map);
    void _markNoSave(const QString& wireId);
    bool _denied(const Message& message, qint64 bit) const { return m_permissions.denied(message, bit); }
    bool isSavable(const Message& message) const { return m_permissions.isSavable(message); }

    // ---- media access for screens (media_access.h)
    bool canStream(const Message& message) const { return m_access.streams().canStream(message); }
    // The loopback address of a chunked video, replacing the message's
    // earlier one; none when it cannot stream.
    QCoro::Task<std::optional<QString>> mediaStreamUri(Message message);
    void releaseMediaStream(const Message& message);
    QCoro::Task<std::optional<QByteArray>> mediaBytes(Message message);
    QCoro::Task<std::optional<QByteArray>> ensureMediaBytes(Conversation conversation, Message message);
    // The local file's path, fetched when needed; none when it cannot be had.
    QCoro::Task<std::optional<QString>> ensureMediaLocal(Conversation conversation, Message message);
    // A plain copy in the user's Downloads folder; its path, or none.
    QCoro::Task<std::optional<QString>> downloadMediaCopy(Message message);
    QCoro::Task<QList<Message>> loadConversationMedia(Conversation conversation);
    void renameMedia(const QString& conversationId, const Message& message, QString name);
    QCoro::Task<bool> buildCardForSent(Conversation conversation, Message message);

    // ---- the media already in the chats (data_items.h)
    QList<DataItem> dataItems(DataTab tab, std::optional<MediaKind> only = std::nullopt) const;

    // ---- the old layout and plain profile pictures (legacy_media.h, profile_pictures.h)
    // Moves the plain files of the old media folder into sealed ones; never fails.
    QCoro::Task<> _migrateLegacyMedia();
    // Passes my picture and every peer's through `pass`, saving what changed.
    QCoro::Task<> _rewriteProfilePictures(ProfilePictures::Pass pass);

    // ---- the host's video channel: still frames and cuts of a plain video
    // file (empty or none on failure, logged under "video_trim")
    QCoro::Task<QStringList> videoFrames(QString videoPath, int count);
    QCoro::Task<std::optional<QString>> trimVideo(QString videoPath, qint64 startMs, qint64 endMs);

    // ---- the face card and the add-on packs
    QCoro::Task<bool> hasMyFaceCard();
    // The installed and published add-on packs, the faces and moods of
    // reactions (social/pack_family.h).
    PackFamily& packs() { return m_packs; }
    // The one cache of decoded reaction pack pictures, shared by every view.
    const std::shared_ptr<MmAssets>& assets() const { return m_packs.assets(); }
    // An expression message drawn as a PNG in the private "tmp" folder,
    // owned by the caller (disposeTmpCopy); none when its pack is not
    // installed. A pack picture that does not decode throws.
    QCoro::Task<std::optional<QString>> reactionPngCopy(Message message);

private:
    const MediaHooks m_hooks;
    const LifeToken m_life;
    MediaPermissions m_permissions { m_hooks };
    MediaTmpCopies m_copies { m_hooks, m_permissions };
    HeldMedia m_held;
    MediaFetch m_fetch { m_hooks, m_held, m_life };
    IncomingPosters m_posters { m_hooks, m_copies, m_life };
    MediaIn m_incoming { m_hooks, m_permissions, m_posters, m_fetch, m_life };
    MediaAccess m_access { m_hooks, m_fetch, m_copies, m_life };
    LegacyMedia m_legacy { m_hooks, m_life };
    PackFamily m_packs;
};

} // namespace velkani
