#include "app/backup/backup_key.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"

namespace velkani {

QString BackupKey::derive(const QString& phrase, const std::optional<QString>& share)
{
    if (share && !share->isEmpty())
        return VelkaniIdentity::deriveBackupKeyV2(phrase, *share);
    return VelkaniIdentity::deriveBackupKey(phrase);
}

QCoro::Task<QString> BackupKey::forPhrase(std::shared_ptr<SecureStore> store, QString phrase)
{
    auto reading = store->readPinShare();
    const std::optional<QString> share = co_await std::move(reading);
    co_return derive(phrase, share);
}

} // namespace velkani
