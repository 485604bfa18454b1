/*
 * Keeps one account slot's names and values in a shared Memory record that sits between callers
 * and the platform storage. Reads and writes go through readName, writeName and deleteName, which
 * choose between the platform, the cache and the list of pending changes. prime builds the cache
 * from one read-all and lays the pending changes over it; if the object had meanwhile gone
 * memory-only, writeThrough then sends those changes to the platform and ends that mode.
 * Coroutines hold the Memory by shared pointer and look at its state again after a suspension,
 * because other operations may have run in between. The static functions for other slots and
 * global keys talk to the platform directly and bypass this record.
 */
#include "app/data/secure_store.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/data/account_slots.h"
#include "app/data/data_errors.h"
#include "app/data/data_limits.h"
#include "app/data/secure_backend.h"
#include "app/diag/event_log.h"
#include "app/util/clock.h"

#include <QSet>

#include <coroutine>
#include <map>
#include <utility>

namespace velkani {

// State shared by a store object and its outstanding operations. Whenever memoryOnly is true,
// cache is set, and readName relies on that when it dereferences the cache. Once set, the cache is
// replaced or emptied but never taken away again.
struct SecureStore::Memory {
    SecureBackend* backend = nullptr;
    QString slot;
    // Complete picture of the slot's names once primed (or memory-only).
    std::optional<std::map<QString, QString>> cache;
    // Writes (value) and deletions (none) made without a cache or in
    // memory-only mode, replayed over a read-all.
    std::map<QString, std::optional<QString>> pending;
    bool memoryOnly = false;
    // A clear() in memory-only mode: whatever the platform holds for this
    // slot is gone as far as this object is concerned.
    bool clearedInMemory = false;
};

namespace {

// Gives nothing for the first slot, so its names follow the flavour prefix directly. The closing
// colon keeps slots apart: without it the prefix of slot "1" would also match the keys of slot
// "12".
QString slotPrefix(QStringView slot)
{
    return slot.isEmpty() ? QString() : QStringLiteral("acct:") + slot.toString() + u':';
}

QString keyFor(QStringView slot, QStringView name)
{
    return SecureStore::kFlavorPrefix.toString() + slotPrefix(slot) + name.toString();
}

// For slot "s1", the key "flv:beta:acct:s1:velkani.locale" leaves "acct:s1:velkani.locale" after
// the flavour prefix and matches "acct:s1:". For the empty slot the same key is refused, because
// its remainder starts with "acct:".
bool mineIn(QStringView key, QStringView slot)
{
    if (!key.startsWith(SecureStore::kFlavorPrefix))
        return false;
    const QStringView rest = key.mid(SecureStore::kFlavorPrefix.size());
    // Global keys must be refused before the slot is looked at. They do not start with "acct:", so
    // the empty slot would otherwise claim them, and clearing or wiping it would delete them.
    if (rest.startsWith(u"g:"))
        return false;
    if (slot.isEmpty())
        return !rest.startsWith(u"acct:");
    return rest.startsWith(slotPrefix(slot));
}

QString globalKey(const QString& name)
{
    return SecureStore::kFlavorPrefix.toString() + QStringLiteral("g:") + name;
}

// The name of a key that passed mineIn for `slot`.
QString nameIn(QStringView key, QStringView slot)
{
    // Both prefixes are cut by length alone, which is why the key must have passed mineIn for the
    // same slot. With slot "s1" that is 9 + 8 characters.
    return key.mid(SecureStore::kFlavorPrefix.size() + slotPrefix(slot).size()).toString();
}

QString withoutProduct(const QString& name)
{
    QString shortName = name;
    const qsizetype at = shortName.indexOf(u"velkani.");
    if (at >= 0)
        shortName.remove(at, 8);
    return shortName;
}

// A URL with its user-info part ("user:password@") taken out, so relay
// credentials typed into the address never reach the log. Works on text that
// is not a valid URL too.
QString withoutUserInfo(const QString& url)
{
    const qsizetype scheme = url.indexOf(u"://");
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    qsizetype hostEnd = url.size();
    for (QChar end : { u'/', u'?', u'#' }) {
        const qsizetype at = url.indexOf(end, hostStart);
        if (at >= 0 && at < hostEnd)
            hostEnd = at;
    }
    // The last "@" counts, so a password that itself holds an "@" is removed as a whole.
    const qsizetype at = url.mid(hostStart, hostEnd - hostStart).lastIndexOf(u'@');
    if (at < 0)
        return url;
    return url.left(hostStart) + url.mid(hostStart + at + 1);
}

// The user-facing settings whose changes are logged. Nothing else is.
const QSet<QString>& notedNames()
{
    static const QSet<QString> names = {
        QStringLiteral("velkani.app_lock"),
        QStringLiteral("velkani.auto_dl_cellular"),
        QStringLiteral("velkani.block_call_rec"),
        QStringLiteral("velkani.calm_mode"),
        QStringLiteral("velkani.call_answer_no_unlock"),
        QStringLiteral("velkani.call_hide_my_id"),
        QStringLiteral("velkani.call_hide_peer_id"),
        QStringLiteral("velkani.call_tools_off"),
        QStringLiteral("velkani.chat_skin"),
        QStringLiteral("velkani.chat_swipe"),
        QStringLiteral("velkani.confirm_deletes"),
        QStringLiteral("velkani.desktop_list_hidden"),
        QStringLiteral("velkani.double_tap"),
        QStringLiteral("velkani.face_style"),
        QStringLiteral("velkani.link_previews"),
        QStringLiteral("velkani.locale"),
        QStringLiteral("velkani.low_power"),
        QStringLiteral("velkani.message_order"),
        QStringLiteral("velkani.msg_previews"),
        QStringLiteral("velkani.noise_cancel"),
        QStringLiteral("velkani.notif_avatars"),
        QStringLiteral("velkani.phrase_nudge_off"),
        QStringLiteral("velkani.pres_policy"),
        QStringLiteral("velkani.pres_share"),
        QStringLiteral("velkani.protect_default"),
        QStringLiteral("velkani.quick_actions"),
        QStringLiteral("velkani.relay_url"),
        QStringLiteral("velkani.rich_previews"),
        QStringLiteral("velkani.safety_blur"),
        QStringLiteral("velkani.safety_muted"),
        QStringLiteral("velkani.safety_nudge"),
        QStringLiteral("velkani.send_full_quality"),
        QStringLiteral("velkani.surface_skin"),
        QStringLiteral("velkani.switcher_privacy"),
        QStringLiteral("velkani.testing_tools"),
        QStringLiteral("velkani.theme_id"),
        QStringLiteral("velkani.theme_mode"),
        QStringLiteral("velkani.transcript_lang"),
        QStringLiteral("velkani.transcript_translate"),
        QStringLiteral("velkani.nosave"),
        QStringLiteral("velkani.backup_target"),
        QStringLiteral("velkani.media_max_bytes"),
    };
    return names;
}

// Callers run this before they touch the platform, so an event tells that a change was asked for,
// not that it was stored.
void noteSetting(const QString& name, const std::optional<QString>& value)
{
    if (!notedNames().contains(name))
        return;
    // Cutting 8 characters removes "velkani.", which is safe to do blindly because each listed
    // name starts with it; "velkani.locale" is logged as "locale".
    Json data { { "k", name.mid(8) } };
    if (value) {
        const QString shown = name == u"velkani.relay_url" ? withoutUserInfo(*value) : *value;
        data["v"] = shown.size() <= data_limits::kLoggedSettingChars
            ? shown
            : u'(' + QString::number(shown.size()) + QStringLiteral(" chars)");
    }
    EventLog::instance().log(u"settings", value ? u"set" : u"cleared", std::move(data));
}

// Records the name alone and not the value, since this runs for names outside the listed settings
// too, including secret ones.
void logWriteFailure(const QString& name)
{
    EventLog::instance().log(u"error", u"store_write", Json { { "k", withoutProduct(name) } });
}

using Memory = SecureStore::Memory;

// An existing cache is kept, so values read earlier stay readable. Without one an empty cache is
// made, which does not contain changes already in pending; readName therefore looks at pending
// first in this mode.
void goMemoryOnly(Memory& mem)
{
    mem.memoryOnly = true;
    if (!mem.cache)
        mem.cache.emplace();
}

// Writes through what was kept in memory while the platform did not answer,
// then returns the object to normal mode. Writes made meanwhile join
// `pending` and are written in the same loop; a failure leaves the object
// memory-only with everything still pending.
QCoro::Task<> writeThrough(std::shared_ptr<Memory> mem)
{
    qint64 written = 0;
    while (!mem->pending.empty()) {
        // Name and value are copied, not referenced, because the entry may be overwritten or
        // erased while the platform call is suspended.
        const auto [name, value] = *mem->pending.begin();
        const QString key = keyFor(mem->slot, name);
        try {
            if (value)
                co_await mem->backend->write(key, *value);
            else
                co_await mem->backend->remove(key);
        } catch (const std::exception&) {
            logWriteFailure(name);
            co_return;
        }
        // The entry is looked up again and erased only if it still holds the value just sent. If
        // "a" was being written and "b" was set meanwhile, the entry stays and the next round
        // writes "b".
        auto it = mem->pending.find(name);
        if (it != mem->pending.end() && it->second == value)
            mem->pending.erase(it);
        ++written;
    }
    // Nothing suspends between finding pending empty and this line, so no change can slip in
    // unsent before normal mode returns.
    mem->memoryOnly = false;
    mem->clearedInMemory = false;
    EventLog::instance().log(u"lifecycle", u"vault_recovered", Json { { "n", written } });
}

QCoro::Task<> prime(std::shared_ptr<Memory> mem)
{
    // A memory-only object has a cache too, so a new priming does nothing for it. Only a priming
    // already under way when the mode began can end it.
    if (mem->cache)
        co_return;
    SecureBackend::Entries entries;
    try {
        entries = co_await mem->backend->readAll();
    } catch (const SecureStoreUnavailable&) {
        // No secure storage at all: run from memory rather than per-key
        // failures, and never from a file.
        if (!mem->memoryOnly) {
            goMemoryOnly(*mem);
            EventLog::instance().log(u"lifecycle", u"vault_unavailable_memory_only");
        }
        co_return;
    } catch (const std::exception&) {
        // Any other failure leaves the state as it was; without a cache, reads go on asking the
        // platform key by key.
        co_return;
    }
    // Another priming or a clear() already gave a normal-mode object its
    // picture; this older read-all must not replace it.
    if (mem->cache && !mem->memoryOnly)
        co_return;

    std::map<QString, QString> picture;
    for (const auto& [key, value] : entries) {
        if (!mineIn(key, mem->slot))
            continue;
        // After a clear in memory-only mode, the platform's old entries become pending deletions
        // instead of values. try_emplace leaves names written since the clear alone, so their new
        // values win over the deletion.
        if (mem->clearedInMemory)
            mem->pending.try_emplace(nameIn(key, mem->slot), std::nullopt);
        else
            picture[nameIn(key, mem->slot)] = value;
    }
    // Pending changes may be newer than the read-all's snapshot, so they are applied last: values
    // replace what was read and deletions remove it.
    for (const auto& [name, value] : mem->pending) {
        if (value)
            picture[name] = *value;
        else
            picture.erase(name);
    }
    mem->cache = std::move(picture);
    // In normal mode an entry joins pending only after its platform call succeeded, so with the
    // cache complete the list is no longer needed.
    if (!mem->memoryOnly) {
        mem->pending.clear();
        co_return;
    }
    // The answer came after the caller's time limit: end memory-only mode.
    co_await writeThrough(mem);
}

// The first of a priming and a time limit to finish.
struct PrimeRace {
    bool done = false;
    bool answered = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<ScheduledCall> timer;

    // The first call decides the result and later ones return at once. The waiter is taken out
    // before it is resumed, because the waiting coroutine runs on inside this call.
    void finish(bool inTime)
    {
        if (done)
            return;
        done = true;
        answered = inTime;
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }

    // Holds a plain reference, so the awaiting coroutine must keep the race alive; primeWithin
    // does so through its own shared pointer. If the race is already decided, the coroutine does
    // not suspend.
    struct Awaiter {
        PrimeRace& race;
        bool await_ready() const noexcept { return race.done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { race.waiter = handle; }
        bool await_resume() const noexcept { return race.answered; }
    };
};

QCoro::Task<> primeAndFinish(std::shared_ptr<Memory> mem, std::shared_ptr<PrimeRace> race)
{
    co_await prime(mem);
    race->finish(true);
}

} // namespace

SecureStore::SecureStore() : m_mem(std::make_shared<Memory>())
{
    // Backend and slot are fixed here. A later change of the installed backend or the current slot
    // does not affect this object.
    m_mem->backend = &SecureBackend::instance();
    m_mem->slot = AccountSlots::current();
}

SecureStore::~SecureStore() = default;

QCoro::Task<std::optional<QString>> SecureStore::_r(QString name)
{
    return readName(m_mem, std::move(name));
}

QCoro::Task<> SecureStore::_w(QString name, QString value)
{
    return writeName(m_mem, std::move(name), std::move(value));
}

QCoro::Task<> SecureStore::_d(QString name)
{
    return deleteName(m_mem, std::move(name));
}

// In memory-only mode the order is pending, then cache, then none. In normal mode a cache answers
// alone, absent names included. Without a cache, pending comes before the platform, and a pending
// deletion reads as none.
QCoro::Task<std::optional<QString>> SecureStore::readName(std::shared_ptr<Memory> mem, QString name)
{
    // Values are returned as explicit copies: QCoro 0.8's co_return moves
    // from any non-const lvalue it is given, which would empty the cache.
    using Value = std::optional<QString>;
    if (mem->memoryOnly || mem->cache) {
        if (mem->memoryOnly) {
            if (auto it = mem->pending.find(name); it != mem->pending.end())
                co_return Value(it->second);
        }
        if (auto it = mem->cache->find(name); it != mem->cache->end())
            co_return Value(it->second);
        co_return std::nullopt;
    }
    if (auto it = mem->pending.find(name); it != mem->pending.end())
        co_return Value(it->second);
    co_return co_await mem->backend->read(keyFor(mem->slot, name));
}

QCoro::Task<> SecureStore::writeName(std::shared_ptr<Memory> mem, QString name, QString value)
{
    noteSetting(name, value);
    // The platform comes first, so a failed write leaves cache and pending untouched. Both
    // conditions below are tested after the suspension, since the mode or the cache may have
    // changed during it.
    if (!mem->memoryOnly) {
        try {
            co_await mem->backend->write(keyFor(mem->slot, name), value);
        } catch (const std::exception&) {
            logWriteFailure(name);
            throw;
        }
    }
    // A write that finished after the object went memory-only joins pending
    // too, so a late read-all cannot hide it.
    if (mem->cache)
        (*mem->cache)[name] = value;
    if (!mem->cache || mem->memoryOnly)
        mem->pending[name] = value;
}

QCoro::Task<> SecureStore::deleteName(std::shared_ptr<Memory> mem, QString name)
{
    noteSetting(name, std::nullopt);
    // A failed removal throws from here, before memory changes, so the name stays readable as it
    // was.
    if (!mem->memoryOnly)
        co_await mem->backend->remove(keyFor(mem->slot, name));
    if (mem->cache)
        mem->cache->erase(name);
    if (!mem->cache || mem->memoryOnly)
        mem->pending[name] = std::nullopt;
}

QCoro::Task<> SecureStore::primeCache()
{
    return prime(m_mem);
}

QCoro::Task<bool> SecureStore::primeWithin(std::chrono::milliseconds limit)
{
    auto mem = m_mem;
    auto race = std::make_shared<PrimeRace>();
    // Not awaited: a priming past the limit keeps running and ends
    // memory-only mode when the platform answers.
    primeAndFinish(mem, race);
    // The priming starts running at the call above and may already have finished, in which case no
    // timer is needed.
    if (!race->done) {
        // The race owns the timer, so a callback holding a shared pointer would form a cycle; the
        // weak one avoids that.
        race->timer = Clock::instance().schedule(limit, [weak = std::weak_ptr<PrimeRace>(race)] {
            if (auto r = weak.lock())
                r->finish(false);
        });
    }
    const bool answered = co_await PrimeRace::Awaiter { *race };
    if (!answered) {
        goMemoryOnly(*mem);
        EventLog::instance().log(u"lifecycle", u"vault_unresponsive_degraded");
    }
    // True means only that the priming ended within the limit, even if it ended in a failure. Ask
    // memoryOnly() to learn whether the platform is in use.
    co_return answered;
}

void SecureStore::degradeToMemory()
{
    goMemoryOnly(*m_mem);
}

bool SecureStore::memoryOnly() const
{
    return m_mem->memoryOnly;
}

QCoro::Task<> SecureStore::clear()
{
    // The local copy keeps the memory alive across the suspensions below, where the store object
    // itself may be destroyed.
    auto mem = m_mem;
    if (!mem->memoryOnly) {
        const auto entries = co_await mem->backend->readAll();
        for (const auto& entry : entries) {
            if (mineIn(entry.first, mem->slot))
                co_await mem->backend->remove(entry.first);
        }
    } else {
        mem->clearedInMemory = true;
    }
    // An empty cache counts as a complete picture, so later reads find nothing and do not ask the
    // platform.
    mem->cache.emplace();
    mem->pending.clear();
}

QCoro::Task<> SecureStore::deleteNames(std::shared_ptr<Memory> mem, QStringList names)
{
    // Names go one after another in list order; a failure is thrown on and leaves the remaining
    // names in place.
    for (QString& name : names)
        co_await deleteName(mem, std::move(name));
}

QCoro::Task<> SecureStore::clearAccount()
{
    return deleteNames(m_mem,
        { QStringLiteral("velkani.account_id"), QStringLiteral("velkani.token"),
            QStringLiteral("velkani.device_token") });
}

QCoro::Task<> SecureStore::clearAccountControl()
{
    return deleteNames(m_mem,
        { QStringLiteral("velkani.pin_verifier"), QStringLiteral("velkani.pin_share"),
            QStringLiteral("velkani.security_notice_cursor"), QStringLiteral("velkani.pin_pending"),
            QStringLiteral("velkani.pin_recovery_pending"), QStringLiteral("velkani.pin_share_prev"),
            QStringLiteral("velkani.pin_reset_due"), QStringLiteral("velkani.pin_must_change") });
}

QCoro::Task<> SecureStore::clearOldBackupKeys()
{
    return deleteNames(m_mem,
        { QStringLiteral("velkani.relay_backup"), QStringLiteral("velkani.last_relay_backup"),
            QStringLiteral("velkani.backup_target"), QStringLiteral("velkani.backup_folder") });
}

// Uses the slot current at the time of the call, which can differ from the slot a store object was
// made for.
QString SecureStore::_k(QStringView name)
{
    return keyFor(AccountSlots::current(), name);
}

bool SecureStore::_mine(QStringView key)
{
    return mineIn(key, AccountSlots::current());
}

QCoro::Task<std::optional<QString>> SecureStore::_readEither(QString key)
{
    co_return co_await SecureBackend::instance().read(std::move(key));
}

// A caller cannot tell a failed read from an absent name here, as both give none.
QCoro::Task<std::optional<QString>> SecureStore::readInSlot(QString slot, QString name)
{
    try {
        co_return co_await _readEither(keyFor(slot, name));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> SecureStore::writeInSlot(QString slot, QString value)
{
    try {
        co_await SecureBackend::instance().write(keyFor(slot, u"velkani.app_pin_fail"), std::move(value));
    } catch (const std::exception&) {
    }
}

QCoro::Task<std::optional<QString>> SecureStore::readGlobal(QString name)
{
    try {
        co_return co_await _readEither(globalKey(name));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> SecureStore::writeGlobal(QString name, std::optional<QString> value)
{
    const QString key = globalKey(name);
    try {
        if (value)
            co_await SecureBackend::instance().write(key, std::move(*value));
        else
            co_await SecureBackend::instance().remove(key);
    } catch (const std::exception&) {
    }
}

// Works on the platform only; a store object already holding a cache for this slot goes on
// answering from it.
QCoro::Task<> SecureStore::wipeSlot(QString slot)
{
    SecureBackend& backend = SecureBackend::instance();
    try {
        const auto entries = co_await backend.readAll();
        for (const auto& entry : entries) {
            // mineIn with the empty slot is exactly "neither another slot's
            // nor a global key".
            if (mineIn(entry.first, slot))
                co_await backend.remove(entry.first);
        }
    } catch (const std::exception&) {
    }
}

// A stored value of the wrong length counts as absent and is replaced; 16 bytes, for example, need
// 32 characters. A read that throws ends the call before anything is created, so a platform
// failure does not overwrite an existing value. If the write throws, the fresh value is not handed
// out.
QCoro::Task<QString> SecureStore::readOrCreateHex(std::shared_ptr<Memory> mem, QString name, int bytes)
{
    const auto stored = co_await readName(mem, name);
    if (stored && stored->size() == 2 * bytes)
        co_return QString(*stored);
    QString fresh = hexLower(bytesOf(randomBytes(static_cast<std::size_t>(bytes))));
    co_await writeName(mem, std::move(name), fresh);
    co_return fresh;
}

} // namespace velkani
