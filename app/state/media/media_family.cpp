/*
 * Joins the media parts into one object and forwards each call to the part that does the work. The
 * parts share one set of hooks, and several also share one life token, through references to
 * members of this object, so it can be neither copied nor moved. Received media goes to
 * m_incoming, m_fetch and m_posters, while screens mostly go through m_access. Only a few methods
 * do work of their own, such as drawing a reaction into a temporary PNG.
 */
#include "app/state/media/media_family.h"

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/media/reaction_share.h"

#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace velkani {

// Held media and fetching need each other: m_fetch keeps a reference to m_held, and m_held reaches
// m_fetch through a lambda. m_held is declared first, so m_fetch does not exist yet when these
// lambdas are stored, and HeldMedia must not call them from its constructor. Members are built in
// the order the header declares them, so moving one there can leave another with a reference to
// something not yet built.
MediaFamily::MediaFamily(MediaHooks hooks, PackHooks packHooks)
    : m_hooks(std::move(hooks)),
      m_held(HeldMediaHooks {
          [this]() -> const QList<Conversation>* { return m_hooks.sources.conversations(); },
          [this](Conversation conversation, Message message, QString key) {
              return m_fetch.fetch(std::move(conversation), std::move(message), std::move(key));
          },
          [this] { m_hooks.notify(); },
      }),
      m_packs(std::move(packHooks))
{
}

QCoro::Task<> MediaFamily::_drainHeldMedia()
{
    auto draining = m_held.drain();
    co_await std::move(draining);
}

QCoro::Task<> MediaFamily::_handleIncomingMedia(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs)
{
    auto handling = m_incoming.handle(std::move(from), std::move(payload), relayAtMs);
    co_await std::move(handling);
}

bool MediaFamily::_albumShouldNotify(const Conversation& conversation, const Message& message)
{
    return m_incoming.albumShouldNotify(conversation, message);
}

QCoro::Task<> MediaFamily::_downloadMedia(Conversation conversation, Message message, QString key)
{
    // The path is not reported from here. A caller that needs it uses _fetchMedia(), which also
    // skips the metered-link check.
    auto downloading = m_fetch.download(std::move(conversation), std::move(message), std::move(key));
    co_await std::move(downloading);
}

QCoro::Task<std::optional<QString>> MediaFamily::_fetchMedia(Conversation conversation, Message message, QString key)
{
    auto fetching = m_fetch.fetch(std::move(conversation), std::move(message), std::move(key));
    co_return co_await std::move(fetching);
}

void MediaFamily::_adoptWirePoster(const Message& message, const Json* pst)
{
    m_posters.adoptWirePoster(message, pst);
}

QCoro::Task<> MediaFamily::_makePoster(Message message)
{
    auto making = m_posters.makePoster(std::move(message));
    co_await std::move(making);
}

QCoro::Task<std::optional<QByteArray>> MediaFamily::_writePosterBytes(
    QString plainPath, QString sealedPath, QString key)
{
    auto writing = m_posters.writePosterBytes(std::move(plainPath), std::move(sealedPath), std::move(key));
    std::optional<QByteArray> frame = co_await std::move(writing);
    co_return frame;
}

QCoro::Task<std::optional<QString>> MediaFamily::mediaTmpPlain(Message message, bool exportCopy)
{
    auto copying = m_copies.make(std::move(message), exportCopy);
    co_return co_await std::move(copying);
}

qint64 MediaFamily::_noteWirePerms(const std::optional<QString>& wireId, const Json& map)
{
    return m_permissions.noteWirePerms(wireId, map);
}

void MediaFamily::_markNoSave(const QString& wireId)
{
    m_permissions.markNoSave(wireId);
}

QCoro::Task<std::optional<QString>> MediaFamily::mediaStreamUri(Message message)
{
    // open() does not suspend, so the task is already finished when the caller gets it.
    co_return m_access.streams().open(message);
}

void MediaFamily::releaseMediaStream(const Message& message)
{
    m_access.streams().release(message);
}

QCoro::Task<std::optional<QByteArray>> MediaFamily::mediaBytes(Message message)
{
    // Hands on the task of m_access without being a coroutine itself, so no second frame is made.
    return m_access.bytes(std::move(message));
}

QCoro::Task<std::optional<QByteArray>> MediaFamily::ensureMediaBytes(Conversation conversation, Message message)
{
    return m_access.ensureBytes(std::move(conversation), std::move(message));
}

QCoro::Task<std::optional<QString>> MediaFamily::ensureMediaLocal(Conversation conversation, Message message)
{
    return m_access.ensureLocal(std::move(conversation), std::move(message));
}

QCoro::Task<std::optional<QString>> MediaFamily::downloadMediaCopy(Message message)
{
    return m_access.downloads().save(std::move(message));
}

QCoro::Task<QList<Message>> MediaFamily::loadConversationMedia(Conversation conversation)
{
    return m_access.conversationMedia(std::move(conversation));
}

void MediaFamily::renameMedia(const QString& conversationId, const Message& message, QString name)
{
    m_access.rename(conversationId, message, name);
}

QCoro::Task<bool> MediaFamily::buildCardForSent(Conversation conversation, Message message)
{
    return m_access.buildCardForSent(std::move(conversation), std::move(message));
}

QList<DataItem> MediaFamily::dataItems(DataTab tab, std::optional<MediaKind> only) const
{
    // The qualifier is needed: inside the class the plain name finds this method and not the free
    // function.
    return velkani::dataItems(m_hooks.sources, m_permissions, tab, only);
}

QCoro::Task<> MediaFamily::_migrateLegacyMedia()
{
    auto running = m_legacy.run();
    co_await std::move(running);
}

QCoro::Task<> MediaFamily::_rewriteProfilePictures(ProfilePictures::Pass pass)
{
    const MediaSources& sources = m_hooks.sources;
    // The pass gets its own life watch, so it can notice the state ending while it is suspended.
    auto running = ProfilePictures::rewriteAll(
        PictureOwners { sources.settings, sources.selfAvatar, sources.peerAvatars }, m_life.watch(), std::move(pass));
    co_await std::move(running);
}

QCoro::Task<QStringList> MediaFamily::videoFrames(QString videoPath, int count)
{
    return m_hooks.seams.videoFrames(std::move(videoPath), count);
}

QCoro::Task<std::optional<QString>> MediaFamily::trimVideo(QString videoPath, qint64 startMs, qint64 endMs)
{
    return m_hooks.seams.trimVideo(std::move(videoPath), startMs, endMs);
}

QCoro::Task<bool> MediaFamily::hasMyFaceCard()
{
    const auto store = m_hooks.sources.settings;
    auto reading = store->readSelfFaceCard();
    const std::optional<QString> path = co_await std::move(reading);
    // A stored but empty path counts as having no card.
    co_return path && !path->isEmpty();
}

QCoro::Task<std::optional<QString>> MediaFamily::reactionPngCopy(Message message)
{
    const std::optional<MmRef> ref = MmRef::decode(message.text());
    if (!ref)
        co_return std::nullopt;
    // This copy of the shared pointer keeps the pictures alive while the drawing, which only gets
    // a reference, is suspended.
    const std::shared_ptr<MmAssets> assets = m_packs.assets();
    auto drawing = reactionPng(*assets, *ref);
    const std::optional<QByteArray> png = co_await std::move(drawing);
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    if (!png || !tmp)
        co_return std::nullopt;
    QTemporaryFile file(*tmp + QStringLiteral("/reaction_XXXXXX.png"));
    // The file has to outlive the QTemporaryFile object, since the caller receives only its path
    // and disposes of it later.
    file.setAutoRemove(false);
    if (!file.open() || file.write(*png) != png->size()) {
        // With automatic removal off, a partly written picture would otherwise stay in the folder.
        file.remove();
        co_return std::nullopt;
    }
    const QString path = file.fileName();
    co_return path;
}

} // namespace velkani
