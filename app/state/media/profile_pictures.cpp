/*
 * Seals picture bytes into the file store and replaces plain paths by sealed ones. sealIfPlain()
 * and relocate() pick the files to convert and leave the work to sealFile(), which goes through
 * seal() and so through persistKeys(). rewriteAll() runs such a pass over the stored paths of its
 * owners. The avatar-key map in the file store is shared state: a picture's key must be in it
 * before the map is saved.
 */
#include "app/state/media/profile_pictures.h"

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/common/state_saves.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A path without a slash comes back whole: lastIndexOf gives -1, and mid(0) is everything.
QString lastSegment(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

ProfilePictures::ProfilePictures(std::shared_ptr<SecureStore> store) : m_store(std::move(store))
{
}

QCoro::Task<ProfilePictures::Path> ProfilePictures::seal(QString name, QByteArray bytes)
{
    // Callers use a temporary that is gone by the first wait: nothing of
    // this object is read after it.
    const auto store = m_store;
    auto& files = VelkaniStorage::instance();
    auto sealing = files.sealAndWrite(u"profile"_s, name + u".enc"_s, std::move(bytes));
    const std::optional<SealedFile> sealed = co_await std::move(sealing);
    if (!sealed)
        co_return std::nullopt;
    // The key is filed under the bare file name, and before persistKeys() turns the map into text.
    files.avatarKeys.insert(lastSegment(sealed->path), sealed->keyB64);
    // A fresh object on the local store, as this one may be gone by now.
    auto saving = ProfilePictures(store).persistKeys();
    co_await std::move(saving);
    const Path written = sealed->path;
    co_return written;
}

QCoro::Task<> ProfilePictures::persistKeys()
{
    const auto store = m_store;
    auto saving = saveQuietly(store->saveAvatarKeys(textMapText(VelkaniStorage::instance().avatarKeys)));
    co_await std::move(saving);
}

QCoro::Task<ProfilePictures::Path> ProfilePictures::sealFile(QString path)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            co_return path;
        QByteArray bytes = file.readAll();
        file.close();
        auto sealing = seal(lastSegment(path), std::move(bytes));
        const Path sealed = co_await std::move(sealing);
        // Without a sealed file the plain one must stay, or the picture would be lost.
        if (!sealed)
            co_return path;
        // A plain copy that cannot be removed only stays on disk.
        QFile::remove(path);
        co_return sealed;
    } catch (const std::exception&) {
        co_return path;
    }
}

QCoro::Task<ProfilePictures::Path> ProfilePictures::sealIfPlain(Path path)
{
    // Sealed names are let through before the file check, so a ".enc" path is kept even when its
    // file is missing.
    if (!path || path->endsWith(u".enc"))
        co_return path;
    if (!QFileInfo(*path).isFile())
        co_return std::nullopt;
    auto sealing = sealFile(*path);
    const Path kept = co_await std::move(sealing);
    co_return kept;
}

QCoro::Task<ProfilePictures::Path> ProfilePictures::relocate(Path path, QString legacyDir)
{
    // The added slash keeps siblings out: "/d/media2/a" is not inside "/d/media".
    if (!path || !path->startsWith(legacyDir + u'/'))
        co_return path;
    if (!QFileInfo(*path).isFile())
        co_return std::nullopt;
    auto sealing = sealFile(*path);
    const Path kept = co_await std::move(sealing);
    co_return kept;
}

QCoro::Task<> ProfilePictures::rewriteAll(PictureOwners owners, LifeToken::Watch life, Pass pass)
{
    if (life.gone())
        co_return;
    const auto store = owners.store;
    const Path mine = owners.selfAvatar();
    auto passing = pass(mine);
    const Path newMine = co_await std::move(passing);
    if (life.gone())
        co_return;
    if (newMine != mine) {
        owners.selfAvatar() = newMine;
        auto saving = saveQuietly(store->saveSelfAvatar(newMine));
        co_await std::move(saving);
        if (life.gone())
            co_return;
    }
    // Each peer's entry is looked up again after the wait: the map may have
    // changed meanwhile.
    const std::map<QString, QString> peers = owners.peerAvatars();
    bool changed = false;
    for (const auto& [peer, picture] : peers) {
        auto peerPass = pass(picture);
        const Path kept = co_await std::move(peerPass);
        if (life.gone())
            co_return;
        if (kept == picture)
            continue;
        auto& avatars = owners.peerAvatars();
        if (kept)
            avatars[peer] = *kept;
        else
            avatars.erase(peer);
        changed = true;
    }
    // One save for the whole map, with the text taken from the live map rather than from the copy
    // the loop ran over.
    if (changed) {
        auto saving = saveQuietly(store->savePeerAvatars(textMapText(owners.peerAvatars())));
        co_await std::move(saving);
    }
}

} // namespace velkani
