/*
 * Picks which of the two VelkaniIdentity derivations makes a backup key, and runs through them in
 * turn to open a sealed document. forPhrase() feeds derive() the share it reads from the store.
 * openSealed() takes its shares from the caller and never touches the store.
 */
#include "app/backup/backup_key.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/media/media_seal.h"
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

QCoro::Task<QByteArray> BackupKey::openSealed(
    QByteArray sealed, QString phrase, std::optional<QString> share, std::optional<QString> previousShare)
{
    for (const std::optional<QString>& candidate : { share, previousShare }) {
        if (!candidate || candidate->isEmpty())
            continue;
        try {
            // `sealed` is copied here and moved only in the last attempt, since each later key
            // needs it whole. Derivation, call and await all sit inside the try, so a failure in
            // one leads on to the next key.
            auto opening = MediaCrypto::open(sealed, VelkaniIdentity::deriveBackupKeyV2(phrase, *candidate));
            QByteArray plain = co_await std::move(opening);
            co_return plain;
        } catch (const std::exception&) {
            // The next key may fit.
        }
    }
    auto opening = MediaCrypto::open(std::move(sealed), VelkaniIdentity::deriveBackupKey(phrase));
    QByteArray plain = co_await std::move(opening);
    co_return plain;
}

} // namespace velkani
