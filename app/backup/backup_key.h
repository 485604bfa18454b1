#pragma once

// The backup key of an account: what its backups and chat archives are
// sealed under. With a PIN share held by the relay stored on this device
// ("velkani.pin_share"), the key mixes the phrase's key with that share, so
// an archive opens only with the same phrase and the same share; without
// one it is the phrase-only key. Carried as standard base64 text of 32
// bytes.

#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

class BackupKey {
public:
    BackupKey() = delete;

    // The version-2 key of `phrase` under a non-empty `share`, else the
    // phrase-only key. Throws CryptoArgumentError ("backup share must be 32
    // bytes") for a share of another length and CryptoFormatError for a
    // share that is not base64.
    static QString derive(const QString& phrase, const std::optional<QString>& share);

    // derive() with the PIN share `store` holds; throws as derive() and as
    // the store's read.
    static QCoro::Task<QString> forPhrase(std::shared_ptr<SecureStore> store, QString phrase);

    // The plaintext of a sealed document, under the first key that opens
    // it: the version-2 key with `share`, then with `previousShare` (the
    // share from before the last PIN reset), each when not empty, then the
    // phrase-only key, whose failure is thrown.
    static QCoro::Task<QByteArray> openSealed(
        QByteArray sealed, QString phrase, std::optional<QString> share, std::optional<QString> previousShare);
};

} // namespace velkani
