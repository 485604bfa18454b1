/*
 * Carries out account deletion, passkey removal and logout as coroutines that can outlive their
 * owner. Each of these takes a watch on m_life at the start and tests it after awaits before
 * touching members again. Account deletion is the longest path: it prepares the PIN verifier,
 * turns passkey recovery off, asks the relay, and goes on to the cloud backups and the local
 * identity only if the relay call returned without throwing. Removing a remembered slot is a
 * separate static path that works from the slot name alone.
 */
#include "app/state/own_account/account_removal.h"

#include "app/crypto/media/device_seals.h"
#include "app/crypto/primitives/random.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/account_family.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/own_account/lost_reports.h"
#include "app/state/own_account/own_account_hooks.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Appended to the refusal sentences of deleteAccountEverywhere once its passkey step has run,
// hence the leading space.
const QString kPasskeyTail = u" Passkey recovery was turned off before the relay answered; turn it on again in "
                             u"Settings if you keep this account."_s;

QString firstLineOf(const QString& text)
{
    return EventLog::shortId(text);
}

// The QByteArray constructor copies the 32 bytes, so the result does not depend on the array
// passed in.
QByteArray bytesOf(const std::array<std::uint8_t, 32>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Hands on the array's own pointer and length, so callers keep the array in a named variable while
// the view is used.
ByteView viewOf(const QByteArray& bytes)
{
    return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

// The empty slot name gets no suffix: "" gives "velkani" and "b" gives "velkani-b" in slotPaths.
QString slotSuffix(const QString& slot)
{
    return slot.isEmpty() ? QString() : u"-"_s + slot;
}

// The folder, then each file; the first failure ends the deletion quietly.
void deleteSlotFiles(const QStringList& paths)
{
    // The list must not be empty and must have the folder first, which is the order slotPaths
    // builds.
    const QString folder = paths.front();
    if (QFileInfo(folder).isDir() && !QDir(folder).removeRecursively())
        return;
    for (qsizetype i = 1; i < paths.size(); ++i) {
        if (QFileInfo::exists(paths[i]) && !QFile::remove(paths[i]))
            return;
    }
}

} // namespace

// Stored text may lack its padding: 22 characters get two "=" and decode to 16 bytes. Qt's default
// decoding skips invalid characters, so malformed text gives some bytes or none, not an error.
QByteArray AccountRemoval::unb64u(const QString& text)
{
    QByteArray padded = text.trimmed().toUtf8();
    while (padded.size() % 4 != 0)
        padded.append('=');
    return QByteArray::fromBase64(padded, QByteArray::Base64UrlEncoding);
}

QStringList AccountRemoval::slotPaths(const QString& slot)
{
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // With two distinct folders the list has 17 entries: this folder, then 2 folders × 2 databases
    // × 4 endings. When only the support folder is searched it has 9.
    QStringList paths { support + u"/velkani"_s + slotSuffix(slot) };
    QStringList folders;
    try {
        folders.append(getDatabasesPath());
    } catch (const std::exception&) {
        // Without a database folder only the support folder is looked at.
    }
    if (!folders.contains(support))
        folders.append(support);
    // Store B belongs to the slot as much as its database does.
    const QStringList databases { MessageStore::databaseFileName(slot), MessageStore::storeBFileName(slot) };
    for (const QString& folder : std::as_const(folders)) {
        for (const QString& database : databases) {
            // The empty ending is the database itself; the others are the companion files SQLite
            // may leave beside it.
            for (const QString& ending : { QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s })
                paths.append(folder + u'/' + database + ending);
        }
    }
    return paths;
}

QCoro::Task<> AccountRemoval::removeAccountFromPhone(AccountEntry entry)
{
    const QString slot = entry.s;
    // The slot is forgotten last, so it stays listed until its keys and files have been dealt
    // with.
    co_await SecureStore::wipeSlot(slot);
    deleteSlotFiles(slotPaths(slot));
    co_await AccountSlots::forget(slot);
}

QCoro::Task<std::optional<QString>> AccountRemoval::removePasskeyRecovery()
{
    const LifeToken::Watch self = m_life.watch();
    const std::optional<QString> credential = m_hooks.settings().account.passkeyCred;
    if (!credential)
        co_return std::nullopt;
    // The store, token and API object are locals because they are used after awaits, when the
    // members may no longer be reachable.
    const auto store = m_hooks.store;
    const std::optional<QString> token = m_hooks.settings().account.token;
    const RelayApi api(m_hooks.relayUrl());
    try {
        auto asserting
            = m_removal.passkeyPrf(randomBytes(32), bytesOf(PasskeySeal::salt()), QStringList { *credential });
        const std::optional<QByteArray> prf = co_await std::move(asserting);
        // Without a PRF result the owner tag cannot be computed, so the relay's blob is left alone
        // and the remaining steps still run.
        if (prf) {
            const QByteArray id = unb64u(*credential);
            co_await api.deleteRecoveryBlob(PasskeySeal::blobKey(viewOf(id)), PasskeySeal::ownerTag(viewOf(*prf)));
        }
        co_await store->_d(u"velkani.pin_recovery_pending"_s);
        if (self.gone())
            co_return std::nullopt;
        auto tokening = m_account._deviceToken();
        const std::optional<QString> deviceToken = co_await std::move(tokening);
        // The relay call needs both tokens; when either is missing it is skipped and the removal
        // still counts as done.
        if (token && deviceToken)
            co_await api.deletePinRecovery(*token, *deviceToken);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        // A dismissed prompt returns before the credential is reset, so recovery stays on. Other
        // errors are logged and fall through to the reset below.
        if (text.contains(u"cancel"_s) || text.contains(u"1001"_s))
            co_return kCancelled;
        if (!self.gone())
            logState(u"security"_s, u"passkey_remove_partial"_s, Json { { "e", firstLineOf(text) } });
    }
    if (self.gone())
        co_return std::nullopt;
    m_hooks.settings().account.passkeyCred.reset();
    saveDetached(store->_d(u"velkani.passkey_cred"_s));
    logState(u"security"_s, u"passkey_recovery"_s, Json { { "on", false } });
    m_hooks.notify();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AccountRemoval::deleteAccountEverywhere(std::optional<QString> pin)
{
    const LifeToken::Watch self = m_life.watch();
    const std::optional<QString> token = m_hooks.settings().account.token;
    if (!token)
        co_return u"This device holds no account session, so the relay cannot be asked. Delete the identity on "
                  u"this device instead."_s;
    // Asks for the PIN before anything is changed, so the passkey prompt does not appear for a
    // request that lacks it.
    if (m_account.control().accountPinSet() && !pin)
        co_return LostReports::kEnterPin;
    std::optional<QString> verifier;
    if (pin) {
        auto verifying = m_account.signIn().verifierFor(*pin);
        verifier = co_await std::move(verifying);
        if (self.gone())
            co_return std::nullopt;
    }
    // Remembers that the passkey step ran, because a later refusal must not claim that nothing
    // changed. The credential is forgotten by then, so a second try skips the prompt.
    bool passkeyOff = false;
    if (m_hooks.settings().account.passkeyCred) {
        auto removing = removePasskeyRecovery();
        const std::optional<QString> answer = co_await std::move(removing);
        if (self.gone())
            co_return std::nullopt;
        if (answer == kCancelled)
            co_return kCancelled;
        passkeyOff = true;
    }
    try {
        auto tokening = m_account._deviceToken();
        const std::optional<QString> deviceToken = co_await std::move(tokening);
        if (self.gone())
            co_return std::nullopt;
        const RelayApi api(m_hooks.relayUrl());
        auto deleting = api.deleteAccount(*token, deviceToken.value_or(QString()), verifier);
        co_await std::move(deleting);
    } catch (const RelayPinRequired&) {
        if (!self.gone()) {
            // The relay wants a PIN this device may not have known about. With the flag set, the
            // next call without a PIN stops at the early check.
            m_account.control().setAccountPinSet(true);
            m_hooks.notify();
        }
        co_return LostReports::kEnterPin;
    } catch (const RelayException& error) {
        if (!self.gone())
            logState(u"lifecycle"_s, u"account_delete_fail"_s, Json { { "e", firstLineOf(error.message()) } });
        // Prefers the app's own sentence for the refusal and falls back to the relay's message.
        const QString sentence = AccountFamily::accountControlSentence(error).value_or(error.message());
        co_return passkeyOff ? sentence + kPasskeyTail : sentence;
    } catch (const std::exception& error) {
        if (!self.gone())
            logState(u"lifecycle"_s, u"account_delete_fail"_s,
                Json { { "e", firstLineOf(QString::fromUtf8(error.what())) } });
        if (passkeyOff)
            co_return u"The relay could not be reached, so your account was not deleted."_s + kPasskeyTail;
        co_return u"The relay could not be reached. Nothing was changed; try again when you are online."_s;
    }
    if (self.gone())
        co_return std::nullopt;
    logState(u"lifecycle"_s, u"account_deleted_everywhere"_s);
    // The relay has let the account go: its cloud backups go with it while
    // the phrase their key comes from is still here.
    auto clearing = m_removal.wipeCloudBackups();
    co_await std::move(clearing);
    if (self.gone())
        co_return std::nullopt;
    // Comes after the backups because it takes away the local identity they depend on.
    auto wiping = m_removal.deleteIdentity();
    co_await std::move(wiping);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AccountRemoval::logOut()
{
    const LifeToken::Watch self = m_life.watch();
    const auto store = m_hooks.store;
    const std::optional<QString> phrase = co_await store->readMnemonic();
    if (self.gone())
        co_return std::nullopt;
    // A phrase of nothing but whitespace counts as no account.
    if (!phrase || phrase->trimmed().isEmpty())
        co_return u"There is no account to log out of."_s;
    auto remembering = m_removal._rememberAccount();
    co_await std::move(remembering);
    if (self.gone())
        co_return std::nullopt;
    logState(u"lifecycle"_s, u"account_logout"_s, Json::object());
    // This host has no push registration to withdraw.
    const auto restart = m_removal.restartRoot();
    // The slot is marked inactive before shutdown and restart, so the restarted app finds it that
    // way.
    co_await AccountSlots::setActive(AccountSlots::current(), false);
    if (!self.gone()) {
        auto stopping = m_removal.shutdown();
        co_await std::move(stopping);
    }
    if (restart) {
        auto restarting = restart();
        co_await std::move(restarting);
    }
    co_return std::nullopt;
}

void AccountRemoval::loadDemoChats()
{
    m_removal.showDemoChats(MessageStore::seedConversations());
    logState(u"ui"_s, u"demo_loaded"_s, Json::object());
    m_hooks.notify();
}

void AccountRemoval::replayTour()
{
    // The flag in memory changes first and the save runs detached, so listeners are told without
    // waiting for the disk.
    m_removal.setTourSeen(false);
    saveDetached(m_hooks.store->saveTourSeen(false));
    m_hooks.notify();
}

} // namespace velkani
