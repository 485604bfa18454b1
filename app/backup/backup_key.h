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
};

} // namespace velkani
