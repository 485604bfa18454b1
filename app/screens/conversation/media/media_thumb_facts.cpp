/*
 * Works out the thumbnail's kind, path, key and local flag from the followed message, and
 * publishes them together only when one differs. A tap goes to the same openThumbMedia that album
 * tiles use.
 */
#include "app/screens/conversation/media/media_thumb_facts.h"

#include "app/data/velkani_storage.h"
#include "app/screens/conversation/media/album_tile_facts.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QFileInfo>

namespace velkani {

void MediaThumbFacts::rebuild()
{
    const Found found = find();
    QString kind;
    QString path;
    QString key;
    bool local = false;
    if (const Message* m = found.message) {
        const bool video = m->mediaKind() == MediaKind::video;
        // View-once items keep their own bodies, except the sender's own
        // while it is not yet opened: the sender sees what was sent.
        const bool pictured = !m->viewOnce() || (m->mine() && !m->viewed());
        if (pictured && (video || m->mediaKind() == MediaKind::image))
            kind = video ? QStringLiteral("video") : QStringLiteral("photo");
        else if (pictured && m->mediaKind() == MediaKind::sticker)
            kind = QStringLiteral("sticker");
        // An empty kind also means not local, so a view-once item that is not pictured yields no
        // path even when its file is here.
        local = !kind.isEmpty() && m->mediaPath().has_value();
        key = m->mediaKey().value_or(QString());
        if (local && !video) {
            path = *m->mediaPath();
        } else if (local) {
            const QString poster
                = VelkaniStorage::posterPathFor(MediaFamily::videoHomePath(*m).value_or(*m->mediaPath()));
            if (QFileInfo::exists(poster))
                path = poster;
            else
                askPoster(found.state, *m);
        }
    }
    if (kind == m_kind && path == m_path && key == m_mediaKey && local == m_local)
        return;
    m_kind = kind;
    m_path = path;
    m_mediaKey = key;
    m_local = local;
    Q_EMIT changed();
}

void MediaThumbFacts::open(QQuickItem* from)
{
    openThumbMedia(from, m_contactId, m_messageId);
}

} // namespace velkani
