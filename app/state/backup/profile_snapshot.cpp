// The profile snapshot: the handle and status sealed under the backup key
// and kept at the maker's cloud, so that an account restored from its 12
// words gets its handle back before any backup is restored. Neither side
// ever fails to its caller.

#include "app/crypto/media/media_seal.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Treats empty text as absent, so an empty handle or status neither causes an upload nor lands in
// the snapshot.
std::optional<QString> textSet(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

// The snapshot's object; throws on text that is not strict UTF-8 JSON.
Json snapshotObject(const QByteArray& plain)
{
    // The decoder is used only for its verdict; the parser below reads the raw bytes. Stateless
    // makes a sequence cut off at the end, such as a last lone byte 0xC3, an error instead of a
    // remainder kept for a next call.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Keep the QString type: decode() returns a lazy proxy, and the conversion is what runs the
    // decoder. With auto, hasError() would be asked before anything was decoded.
    const QString decoded = strict.decode(plain);
    if (strict.hasError())
        throw std::runtime_error("snapshot not utf-8");
    Q_UNUSED(decoded);
    return Json::parse(plain.constData(), plain.constData() + plain.size());
}

} // namespace

// Derives the backup key from the phrase, seals a small JSON object with it and puts it at the
// cloud. It quietly does nothing under duress, with the relay off, without a handle or status, or
// when no cloud place is switched on.
QCoro::Task<> BackupFamily::_maybeUploadProfileSnapshot()
{
    const LifeToken::Watch life = m_life.watch();
    // Read before the first await, so the snapshot holds the values as they were at the call.
    const std::optional<QString> handle = textSet(m_hooks.ownHandle());
    const std::optional<QString> status = textSet(m_hooks.ownStatus());
    if (m_hooks.duressActive() || !m_hooks.relayOn() || (!handle && !status))
        co_return;
    const std::vector<BackupPlace> list = places();
    const auto cloudPlace
        = std::find_if(list.begin(), list.end(), [](const BackupPlace& p) { return p.kind == u"cloud" && p.on; });
    if (cloudPlace == list.end())
        co_return;
    // The iterator points into the local list, and the region is copied out of it before the first
    // await.
    const QString region = cloudPlace->s(u"region"_s).value_or(defaultCloudRegion());
    try {
        const std::shared_ptr<SecureStore> store = m_hooks.store;
        auto reading = store->readMnemonic();
        const std::optional<QString> phrase = co_await std::move(reading);
        life.check();
        auto making = cloudIn(region);
        const std::unique_ptr<CloudDestination> cloud = co_await std::move(making);
        life.check();
        if (!phrase || phrase->trimmed().isEmpty() || !cloud)
            co_return;
        try {
            auto deriving = _backupKeyFor(*phrase);
            const QString key = co_await std::move(deriving);
            // Absent fields are left out, not written as null: a handle "ann" without a status
            // gives an object with only "v" and "handle".
            Json plain { { "v", 1 } };
            if (handle)
                plain["handle"] = handle->toStdString();
            if (status)
                plain["status"] = status->toStdString();
            auto sealing = MediaCrypto::sealWithKey(QByteArray::fromStdString(plain.dump()), key);
            QByteArray sealed = co_await std::move(sealing);
            // The size is taken now because the next line moves the bytes away, and the log entry
            // after the upload still needs it.
            const qsizetype bytes = sealed.size();
            auto putting = cloud->putProfile(std::move(sealed));
            co_await std::move(putting);
            life.check();
            logState(u"backup", u"profile_snapshot_ok", Json { { "bytes", bytes } });
        } catch (const StateGone&) {
            // Passed on to the outer catch, which ends quietly, so that a state that went away is
            // not logged as a failed upload.
            throw;
        } catch (const std::exception& error) {
            logState(u"backup", u"profile_snapshot_fail", Json { { "e", EventLog::errorType(error) } });
        }
    } catch (const StateGone&) {
    }
}

// Looks in one region after the other and stops at the first snapshot that opens and applies.
// False covers the rest: no phrase, no cloud, nothing found, nothing usable, or the state gone.
QCoro::Task<bool> BackupFamily::_restoreProfileSnapshot()
{
    const LifeToken::Watch life = m_life.watch();
    try {
        const std::shared_ptr<SecureStore> store = m_hooks.store;
        auto reading = store->readMnemonic();
        const std::optional<QString> phrase = co_await std::move(reading);
        life.check();
        if (!phrase || phrase->trimmed().isEmpty())
            co_return false;
        // The order matters when both regions hold a snapshot: "eu" is tried first, and "in" is
        // reached only if that one is missing or fails.
        const QStringList regions { u"eu"_s, u"in"_s };
        for (const QString& region : regions) {
            life.check();
            auto making = cloudIn(region);
            const std::unique_ptr<CloudDestination> cloud = co_await std::move(making);
            life.check();
            // No cloud object ends the whole search, not just this region.
            if (!cloud)
                co_return false;
            const auto lookFailed = [&region](const std::exception& error) {
                logState(
                    u"backup", u"profile_look_fail", Json { { "r", region }, { "e", EventLog::errorType(error) } });
            };
            std::optional<QByteArray> sealed;
            try {
                auto fetching = cloud->getProfile();
                sealed = co_await std::move(fetching);
                life.check();
            } catch (const StateGone&) {
                // Without this rethrow the general handler could take the end of the state for a
                // failed look and go on to the next region.
                throw;
            } catch (const std::exception& error) {
                lookFailed(error);
                continue;
            }
            // An absent snapshot is a normal answer, so it is skipped without a log entry, unlike
            // a failed fetch.
            if (!sealed)
                continue;
            try {
                auto opening = _openBackupSealed(*sealed, *phrase);
                const QByteArray plain = co_await std::move(opening);
                life.check();
                Json snapshot = snapshotObject(plain);
                // Text such as [1] is valid JSON and passes the parser, but has no fields to
                // apply.
                if (!snapshot.is_object())
                    throw std::runtime_error("snapshot not an object");
                auto applying = _applyBackupMap(std::move(snapshot));
                const std::optional<qint64> applied = co_await std::move(applying);
                life.check();
                // Thrown so that a refused snapshot takes the same way as one that does not open:
                // logged with its region, then the next region is tried.
                if (!applied)
                    throw std::runtime_error("snapshot not applied");
                logState(u"backup", u"profile_restored", Json { { "r", region } });
                co_return true;
            } catch (const StateGone&) {
                throw;
            } catch (const std::exception& error) {
                lookFailed(error);
            }
        }
    } catch (const StateGone&) {
    }
    co_return false;
}

} // namespace velkani
