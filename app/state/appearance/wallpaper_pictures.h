#pragma once

// The pictures behind the chats: kept like every other picture at rest,
// sealed under a fresh key in the file store's "profile" folder (the key
// goes into the file store's avatar-key map, which is saved), and deleted
// once the chat skin no longer names them. Main thread only.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

class WallpaperPictures {
public:
    // A kept picture's file name begins with this, then the milliseconds
    // since the epoch at keeping, "." and the extension.
    static constexpr QStringView kPrefix = u"wallpaper-";

    // The extension lower-cased with everything outside a-z and 0-9
    // removed; "jpg" when nothing is left.
    static QString extensionOf(const QString& candidate);
    // Whether `path` names a kept picture: a file of the prefix directly in
    // the profile folder. A skin restored or synced from elsewhere may name
    // any path; only these are ever deleted.
    static bool isKept(const QString& path);

    // Seals `bytes` into the profile folder; its path, or none when the file
    // store has no folder or the write failed.
    static QCoro::Task<std::optional<QString>> keep(
        std::shared_ptr<SecureStore> store, QByteArray bytes, QString extension);
    // Deletes a kept picture and its key; any other path stays untouched.
    static QCoro::Task<> forget(std::shared_ptr<SecureStore> store, QString path);
};

} // namespace velkani
