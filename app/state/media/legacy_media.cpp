/*
 * Migrates plain media from the old folder into sealed storage. run() asks the database for the
 * messages whose files lie there, groups them by path, and has moveFile() seal each file once and
 * repoint its messages; profile pictures follow, and then the folder is removed if empty. A plain
 * file is deleted here only after each message that refers to it was updated, so a pass cut short
 * can be run again.
 */
#include "app/state/media/legacy_media.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/velkani_storage.h"
#include "app/state/common/state_log.h"
#include "app/state/media/media_hooks.h"
#include "app/state/media/profile_pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Treats an empty key as no key, so such a message gets the key of the new sealed copy.
std::optional<QString> keyOf(const MessageStore::MediaFileRef& ref)
{
    return ref.mediaKey && !ref.mediaKey->isEmpty() ? ref.mediaKey : std::nullopt;
}

} // namespace

QCoro::Task<> LegacyMedia::run()
{
    const LifeToken::Watch life = m_life.watch();
    const MediaSources& sources = m_hooks.sources;
    const std::optional<QString> legacyDir = sources.paths().legacyMediaDir;
    // Without an old folder or a storage root there is nothing to move or nowhere to put it, so
    // later runs end here once the folder is gone.
    if (!legacyDir || !VelkaniStorage::instance().root() || !QFileInfo(*legacyDir).isDir())
        co_return;
    int moved = 0;
    try {
        auto finding = sources.messageStore().mediaFilesIn(*legacyDir);
        const QList<MessageStore::MediaFileRef> refs = co_await std::move(finding);
        if (life.gone())
            co_return;
        // Messages that share one old file share its sealed copy.
        QStringList paths;
        // A hash has no order of its own; `paths` keeps the files in the order the database gave
        // them.
        QHash<QString, QList<MessageStore::MediaFileRef>> byPath;
        for (const auto& ref : refs) {
            if (!byPath.contains(ref.path))
                paths.append(ref.path);
            byPath[ref.path].append(ref);
        }
        for (const QString& path : std::as_const(paths)) {
            auto moving = moveFile(byPath.value(path));
            moved += co_await std::move(moving);
            if (life.gone())
                co_return;
        }
        const QString dir = *legacyDir;
        // The callback captures the settings store and the folder by value, so it does not depend
        // on `this` while the rewriting waits.
        auto relocating
            = ProfilePictures::rewriteAll(PictureOwners { sources.settings, sources.selfAvatar, sources.peerAvatars },
                life, [store = sources.settings, dir](auto path) {
                    return ProfilePictures(store).relocate(std::move(path), dir);
                });
        co_await std::move(relocating);
        if (life.gone())
            co_return;
    } catch (const std::exception&) {
        // The pass ends quietly; what moved so far stays moved.
    }
    // Fails while anything is left in it.
    QDir().rmdir(*legacyDir);
    // `moved` counts messages alone, so a pass that relocated just profile pictures ends without
    // this log line and notification.
    if (moved == 0 || life.gone())
        co_return;
    logState(u"storage"_s, u"migrate_v7"_s, Json { { "moved", moved } });
    m_hooks.notify();
}

// Returns how many messages now point at the sealed copy; 0 leaves the old file and its messages
// as they were.
QCoro::Task<int> LegacyMedia::moveFile(QList<MessageStore::MediaFileRef> refs)
{
    const LifeToken::Watch life = m_life.watch();
    // `refs` must not be empty; run() creates a list only together with its first entry. This
    // first entry decides the key, the storage kind and the file name.
    const MessageStore::MediaFileRef first = refs.front();
    if (!QFileInfo(first.path).isFile())
        co_return 0;
    int moved = 0;
    try {
        QFile file(first.path);
        if (!file.open(QIODevice::ReadOnly))
            co_return 0;
        QByteArray plain = file.readAll();
        file.close();
        std::optional<QString> key = keyOf(first);
        QByteArray sealed;
        // An existing key is reused, so messages that already carry it need no new one; otherwise
        // sealing makes a fresh key, which is stored with the messages below.
        if (key) {
            auto sealing = MediaCrypto::sealWithKey(std::move(plain), *key);
            sealed = co_await std::move(sealing);
        } else {
            auto sealing = MediaCrypto::seal(std::move(plain));
            SealedMedia fresh = co_await std::move(sealing);
            sealed = std::move(fresh.blob);
            key = fresh.keyB64;
        }
        const QString kind = first.kind == MediaKind::file ? u"files"_s : u"media"_s;
        // Takes the part after the last slash: "velkani_media/a.jpg" becomes "a.jpg.enc". Without
        // a slash, lastIndexOf gives -1 and the whole text is used.
        const QString name = first.path.mid(first.path.lastIndexOf(u'/') + 1) + u".enc"_s;
        const auto written = VelkaniStorage::instance().writeSealedBlob(kind, name, sealed);
        // No message has been touched yet, so stopping here leaves each one on the old file.
        if (!written || life.gone())
            co_return 0;
        for (const auto& ref : std::as_const(refs)) {
            // A message sealed under another key cannot use this copy.
            if (keyOf(ref) && keyOf(ref) != key)
                continue;
            auto updating = m_hooks.sources.messageStore().updateMediaPath(
                ref.conversationId, ref.messageId, *written, std::nullopt, *key);
            co_await std::move(updating);
            if (life.gone())
                co_return moved;
            // Follows the database write, so a failed write throws before the loaded message can
            // take a path that was not stored.
            updateLoaded(ref, *written, *key);
            ++moved;
        }
    } catch (const std::exception&) {
        // The messages not updated keep the old path and the old file.
    }
    // One skipped or failed message is enough to keep the plain file, since that message still
    // points at it.
    if (moved == refs.size())
        QFile::remove(first.path);
    co_return moved;
}

void LegacyMedia::updateLoaded(const MessageStore::MediaFileRef& ref, const QString& path, const QString& key)
{
    QList<Conversation>* loaded = m_hooks.sources.conversations();
    // With no conversations loaded, the database update alone is enough.
    if (!loaded)
        return;
    for (Conversation& c : *loaded) {
        if (c.contact().id() != ref.conversationId)
            continue;
        for (Message& m : c.messages()) {
            if (m.id() == ref.messageId) {
                // Path and key change together, because the new file opens only with the key it
                // was sealed under.
                m.setMediaPath(path);
                m.setMediaKey(key);
            }
        }
    }
}

} // namespace velkani
