/*
 * Answers what an album tile draws by looking the message up in the loaded state at each call, and
 * routes a tap to a fetch or to a full screen. Only the contact id is kept here, so nothing about
 * a message can go stale; changed() tells QML to ask again. A video without a poster gets an empty
 * path while the poster is asked for in the background.
 */
#include "app/screens/conversation/media/album_tile_facts.h"

#include "app/data/velkani_storage.h"
#include "app/screens/conversation/media/media_retry.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace velkani {

void askPoster(AppState* state, const Message& message)
{
    // Waits for the event loop so that the request never runs inside the itemFor or rebuild call
    // that led to it. The message is captured as a copy, since the caller's reference may be gone
    // by then.
    QTimer::singleShot(0, state, [state = QPointer<AppState>(state), message] {
        if (state)
            state->ensureVideoPoster(message);
    });
}

void AlbumTileFacts::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    rebuild();
}

void AlbumTileFacts::rebuild()
{
    AppScope::maybeOf(this, &AlbumTileFacts::rebuild);
    Q_EMIT changed();
}

QVariantMap AlbumTileFacts::itemFor(const QString& messageId, int revision) const
{
    Q_UNUSED(revision);
    AppState* state = AppScope::instance().state();
    const Message* m = state && !messageId.isEmpty() ? state->loadedMessage(m_contactId, messageId) : nullptr;
    QVariantMap item { { QStringLiteral("path"), QString() }, { QStringLiteral("mediaKey"), QString() },
        { QStringLiteral("video"), m && m->mediaKind() == MediaKind::video } };
    // The video flag is already set, so a tile without a file still knows its kind.
    if (!m || !m->mediaPath())
        return item;
    QString path = *m->mediaPath();
    if (m->mediaKind() == MediaKind::video) {
        path = VelkaniStorage::posterPathFor(MediaFamily::videoHomePath(*m).value_or(path));
        if (!QFileInfo::exists(path)) {
            // A view-once video gets no poster request from here.
            if (!m->viewOnce())
                askPoster(state, *m);
            return item;
        }
    }
    item.insert(QStringLiteral("path"), path);
    item.insert(QStringLiteral("mediaKey"), m->mediaKey().value_or(QString()));
    return item;
}

void AlbumTileFacts::open(QQuickItem* from, const QString& messageId)
{
    openThumbMedia(from, m_contactId, messageId);
}

void openThumbMedia(QQuickItem* from, const QString& contactId, const QString& messageId)
{
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(contactId) : nullptr;
    const Message* m = conversation ? state->loadedMessage(contactId, messageId) : nullptr;
    if (!m)
        return;
    if (!m->mediaPath()) {
        // With no path and neither condition true, the tap does nothing.
        if (m->mediaGone() || state->media().mediaHeldOnData(*m))
            fetchOnTap(*state, *conversation, *m);
        return;
    }
    const QVariantMap props { { QStringLiteral("contactId"), contactId }, { QStringLiteral("messageId"), messageId } };
    HomeRoutes::instance()->pushPage(from,
        m->mediaKind() == MediaKind::video ? QStringLiteral("VideoPlayerScreen") : QStringLiteral("MediaPagerScreen"),
        props);
}

} // namespace velkani
