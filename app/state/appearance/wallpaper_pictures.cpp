/*
 * Seals wallpaper images into the storage's "profile" folder and takes them out again. Keeping
 * writes the file first, then puts its key into the shared avatarKeys map under the bare file name
 * and saves the whole map as text. Forgetting undoes both, but only for paths that isKept accepts.
 */
#include "app/state/appearance/wallpaper_pictures.h"

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

QString WallpaperPictures::extensionOf(const QString& candidate)
{
    QString kept;
    for (const QChar c : candidate.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            kept.append(c);
    return kept.isEmpty() ? u"jpg"_s : kept;
}

bool WallpaperPictures::isKept(const QString& path)
{
    const std::optional<QString> folder = VelkaniStorage::instance().dirFor(u"profile");
    if (!folder)
        return false;
    const QFileInfo file(path);
    // The folder is compared after cleaning, so "profile/x/../wallpaper-1.jpg" counts as kept
    // while a file in a subfolder of "profile" does not.
    return file.fileName().startsWith(kPrefix)
        && QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(QFileInfo(*folder).absoluteFilePath());
}

QCoro::Task<std::optional<QString>> WallpaperPictures::keep(
    std::shared_ptr<SecureStore> store, QByteArray bytes, QString extension)
{
    VelkaniStorage& files = VelkaniStorage::instance();
    if (!files.dirFor(u"profile"))
        co_return std::nullopt;
    // At 1700000000000 ms with extension ".PNG" the name becomes "wallpaper-1700000000000.png".
    const QString name
        = kPrefix.toString() + QString::number(Clock::instance().nowMs()) + u'.' + extensionOf(extension);
    try {
        auto sealing = files.sealAndWrite(u"profile"_s, name, std::move(bytes));
        const std::optional<SealedFile> sealed = co_await std::move(sealing);
        if (!sealed)
            co_return std::nullopt;
        // The key is filed under the name taken from the sealed path, the same form forget derives
        // from its path to find it again.
        files.avatarKeys.insert(QFileInfo(sealed->path).fileName(), sealed->keyB64);
        auto saving = saveQuietly(store->saveAvatarKeys(textMapText(files.avatarKeys)));
        co_await std::move(saving);
        const std::optional<QString> kept = sealed->path;
        co_return kept;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"wallpaper_keep", error);
        co_return std::nullopt;
    }
}

QCoro::Task<> WallpaperPictures::forget(std::shared_ptr<SecureStore> store, QString path)
{
    if (!isKept(path))
        co_return;
    VelkaniStorage& files = VelkaniStorage::instance();
    files.deleteSealed(path);
    // The map is saved only when an entry really went, so forgetting a picture without a key
    // writes nothing.
    if (files.avatarKeys.remove(QFileInfo(path).fileName()) > 0) {
        auto saving = saveQuietly(store->saveAvatarKeys(textMapText(files.avatarKeys)));
        co_await std::move(saving);
    }
}

} // namespace velkani
