#pragma once

// Profile pictures kept sealed in the file store's "profile" folder: sealing
// one under a fresh key (the key goes into the file store's avatar-key map,
// which is saved), the two start-up passes that turn plain picture files of
// earlier layouts into sealed ones, and rewriting my own and the peers'
// stored picture paths through such a pass. Each operation may run on a
// temporary: none reads the object after its first wait.

#include "app/state/common/life_token.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

// Where my picture and the peers' are kept.
struct PictureOwners {
    std::shared_ptr<SecureStore> store;
    std::function<std::optional<QString>&()> selfAvatar;
    // The peers' pictures by account.
    std::function<std::map<QString, QString>&()> peerAvatars;
};

class ProfilePictures {
public:
    using Path = std::optional<QString>;
    // One picture path in, the path to keep out (none drops the picture).
    using Pass = std::function<QCoro::Task<Path>(Path)>;

    explicit ProfilePictures(std::shared_ptr<SecureStore> store);

    // Seals under a fresh key into "profile/<name>.enc" and records the key;
    // none when nothing was written. Throws when sealing or writing fails.
    QCoro::Task<Path> seal(QString name, QByteArray bytes);
    // Saves the file store's avatar-key map as JSON.
    QCoro::Task<> persistKeys();

    // None stays none; a ".enc" path stays; a missing file gives none; a
    // plain file is sealed under its own name and deleted. Any failure, or
    // nothing written, keeps the path.
    QCoro::Task<Path> sealIfPlain(Path path);
    // As sealIfPlain for files of the old media folder; a path outside it stays.
    QCoro::Task<Path> relocate(Path path, QString legacyDir);

    // Passes my picture and every peer's through `pass`, saving what
    // changed; stops once `life` is gone.
    static QCoro::Task<> rewriteAll(PictureOwners owners, LifeToken::Watch life, Pass pass);

private:
    // Seals the existing file at `path` and deletes it; the new path, or
    // `path` itself when nothing could be written.
    QCoro::Task<Path> sealFile(QString path);

    std::shared_ptr<SecureStore> m_store;
};

} // namespace velkani
