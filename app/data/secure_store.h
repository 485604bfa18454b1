#pragma once

// The key/value store of one account slot's settings and secrets, over the
// platform's secure storage (SecureBackend).
//
// Keys in the platform storage are the flavour prefix ("flv:beta:"), then
// "g:" for the installation's global keys or the slot prefix ("acct:" + slot
// + ":", empty for the first slot), then the name. A store object works on
// the names of the slot that was current when it was made; its read cache is
// filled by one read-all (primeCache) and from then on answers every read.
//
// When the platform does not answer the priming in time, or there is no
// Secret Service at all, the object goes memory-only: reads and writes are
// served from memory and nothing reaches the platform. Should the platform
// answer later after all, the object writes through what was written in the
// meantime and returns to normal mode. Secrets never fall back to a file.
//
// Changes of the listed user-facing settings are logged as "settings"
// events; no other name, and so no secret, is ever logged.
//
// Every operation runs on the main thread. The object may be destroyed while
// operations are outstanding: they finish against its memory, which they
// keep alive.

#include "app/data/setting_kinds.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace velkani {

class SecureBackend;

class SecureStore {
public:
    // The build flavour's key prefix.
    static constexpr QStringView kFlavorPrefix = u"flv:beta:";

    // A store over SecureBackend::instance() for AccountSlots::current().
    SecureStore();
    ~SecureStore();
    SecureStore(const SecureStore&) = delete;
    SecureStore& operator=(const SecureStore&) = delete;

    // --- One slot key by name ---------------------------------------------
    // Reads answer none for an absent name. Without a cache a platform failure
    // reaches the caller; with one the platform is not asked.
    QCoro::Task<std::optional<QString>> _r(QString name);
    // A platform failure is logged ("error"/"store_write") and thrown; memory
    // then stays as it was.
    QCoro::Task<> _w(QString name, QString value);
    QCoro::Task<> _d(QString name);

    // Fills the cache with one read-all of the platform storage. Never throws:
    // on a failure the object keeps working without a cache. With no Secret
    // Service at all the object goes memory-only (logged).
    QCoro::Task<> primeCache();
    // primeCache bounded by `limit` on the process clock; when the limit
    // passes first the object goes memory-only, logs "lifecycle" /
    // "vault_unresponsive_degraded" and answers false. The priming goes on in
    // the background and, when it finally answers, ends memory-only mode.
    QCoro::Task<bool> primeWithin(std::chrono::milliseconds limit);
    // Switches this object to memory-only mode.
    void degradeToMemory();
    bool memoryOnly() const;

    // Deletes every key of this flavour and slot; afterwards every read
    // answers none without asking the platform. A failure is thrown and ends
    // the clearing where it stands.
    QCoro::Task<> clear();
    // Deletes the relay credentials.
    QCoro::Task<> clearAccount();
    // Deletes the account-PIN family.
    QCoro::Task<> clearAccountControl();
    // Deletes the four legacy backup keys.
    QCoro::Task<> clearOldBackupKeys();

    // --- Keys of the current slot, another slot, or the installation -------
    // Full platform key of a slot name for the current slot.
    static QString _k(QStringView name);
    // Whether a platform key belongs to this flavour and the current slot.
    static bool _mine(QStringView key);
    // Reads one full platform key; a platform failure reaches the caller.
    static QCoro::Task<std::optional<QString>> _readEither(QString key);
    // These never throw: reads answer none on a failure, writes ignore it.
    static QCoro::Task<std::optional<QString>> readInSlot(QString slot, QString name);
    // Writes the PIN limiter record ("velkani.app_pin_fail") of another slot.
    static QCoro::Task<> writeInSlot(QString slot, QString value);
    static QCoro::Task<std::optional<QString>> readGlobal(QString name);
    // None deletes the key.
    static QCoro::Task<> writeGlobal(QString name, std::optional<QString> value);
    // Deletes every key of `slot` (never a global key or another slot's);
    // stops silently at the first failure.
    static QCoro::Task<> wipeSlot(QString slot);

    // Internal state; outstanding operations share it with the object.
    struct Memory;

    // --- Typed settings (settings_table.h) ---------------------------------
#define VELKANI_SETTING2(SK, RK, save, read, name)                                                                     \
    QCoro::Task<setting_kind::RK::Value> read()                                                                        \
    {                                                                                                                  \
        return readAs<setting_kind::RK>(m_mem, QStringLiteral(name));                                                  \
    }                                                                                                                  \
    QCoro::Task<> save(setting_kind::SK::Arg value)                                                                    \
    {                                                                                                                  \
        return saveAs<setting_kind::SK>(m_mem, QStringLiteral(name), std::move(value));                                \
    }
#define VELKANI_SETTING(K, save, read, name) VELKANI_SETTING2(K, K, save, read, name)
#define VELKANI_READ_ONLY(K, read, name)                                                                               \
    QCoro::Task<setting_kind::K::Value> read()                                                                         \
    {                                                                                                                  \
        return readAs<setting_kind::K>(m_mem, QStringLiteral(name));                                                   \
    }
#define VELKANI_SAVE_ONLY(K, save, name)                                                                               \
    QCoro::Task<> save(setting_kind::K::Arg value)                                                                     \
    {                                                                                                                  \
        return saveAs<setting_kind::K>(m_mem, QStringLiteral(name), std::move(value));                                 \
    }
#define VELKANI_SAVE_FIXED(RK, save, read, name, value)                                                                \
    QCoro::Task<setting_kind::RK::Value> read()                                                                        \
    {                                                                                                                  \
        return readAs<setting_kind::RK>(m_mem, QStringLiteral(name));                                                  \
    }                                                                                                                  \
    QCoro::Task<> save()                                                                                               \
    {                                                                                                                  \
        return _w(QStringLiteral(name), QStringLiteral(value));                                                        \
    }
#define VELKANI_DELETE(del, name)                                                                                      \
    QCoro::Task<> del()                                                                                                \
    {                                                                                                                  \
        return _d(QStringLiteral(name));                                                                               \
    }
#include "app/data/settings_table.h"
#undef VELKANI_SETTING2
#undef VELKANI_SETTING
#undef VELKANI_READ_ONLY
#undef VELKANI_SAVE_ONLY
#undef VELKANI_SAVE_FIXED
#undef VELKANI_DELETE

    // Writes "velkani.account_id" and then "velkani.token".
    QCoro::Task<> saveAccount(QString accountId, QString token);
    // The data region resolved for an account, stored as account id + "|" +
    // region; the read answers it only for the same account id.
    QCoro::Task<> saveDataRegion(QString accountId, QString region);
    QCoro::Task<std::optional<QString>> readDataRegion(std::optional<QString> accountId);
    // The two findable numbers, one per number slot, kept in
    // "velkani.disc_numbers" with the older single "velkani.disc_number"
    // following the first of them that is set.
    using NumberSlots = std::array<std::optional<QString>, 2>;
    QCoro::Task<> saveDiscNumbers(QList<std::optional<QString>> numbers);
    QCoro::Task<NumberSlots> readDiscNumbers();
    // Secret: the own discovery tokens, one per number slot.
    QCoro::Task<> saveDiscMyTokens(QList<std::optional<QString>> tokens);
    QCoro::Task<NumberSlots> readDiscMyTokensBySlot();
    // Conversations kept visible in duress mode; empty ids are dropped.
    QCoro::Task<> saveDuressVisible(QStringList ids);
    QCoro::Task<QStringList> readDuressVisible();
    // Values made by the store on first use: the duress salt (32 lower-case
    // hex characters) and the key of the decoy message store (64).
    QCoro::Task<QString> readOrCreateDuressSalt();
    QCoro::Task<QString> readOrCreateStoreBKey();
    // Secret settings of one backup place.
    QCoro::Task<> saveBackupSecret(QString placeId, QString secret);
    QCoro::Task<std::optional<QString>> readBackupSecret(QString placeId);
    QCoro::Task<> deleteBackupSecret(QString placeId);

private:
    // The one-name operations on a store's memory. Operations that go on
    // after a suspension use these, never `this`.
    static QCoro::Task<std::optional<QString>> readName(std::shared_ptr<Memory> mem, QString name);
    static QCoro::Task<> writeName(std::shared_ptr<Memory> mem, QString name, QString value);
    static QCoro::Task<> deleteName(std::shared_ptr<Memory> mem, QString name);
    static QCoro::Task<> deleteNames(std::shared_ptr<Memory> mem, QStringList names);
    static QCoro::Task<QString> readOrCreateHex(std::shared_ptr<Memory> mem, QString name, int bytes);

    template <typename K> static QCoro::Task<typename K::Value> readAs(std::shared_ptr<Memory> mem, QString name)
    {
        co_return K::decode(co_await readName(std::move(mem), std::move(name)));
    }
    template <typename K> static QCoro::Task<> saveAs(std::shared_ptr<Memory> mem, QString name, typename K::Arg value)
    {
        if (auto raw = K::encode(std::move(value)))
            co_await writeName(std::move(mem), std::move(name), std::move(*raw));
        else
            co_await deleteName(std::move(mem), std::move(name));
    }
    std::shared_ptr<Memory> m_mem;
};

} // namespace velkani
