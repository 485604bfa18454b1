// The PIN share from before the last PIN reset: backups sealed under it open
// only once it is stored here. The relay releases it a while after the
// reset unless a device from before the reset cancels the release.

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"
#include "app/util/optional_text.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Asks only while there is a session token and no earlier share in the store, and ends in one of
// three ways. A share is saved and announced, a "not yet" passes its time to setOldBackupsAt, and
// no share at all clears that time. Errors stop at the outer catch, which logs them.
QCoro::Task<> BackupFamily::_fetchOldBackups()
{
    const LifeToken::Watch life = m_life.watch();
    // The local shared pointer keeps the store alive across the awaits, even if this object is
    // destroyed meanwhile.
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    try {
        auto readingToken = store->readToken();
        const std::optional<QString> token = co_await std::move(readingToken);
        auto readingPrevious = store->readPinSharePrev();
        const std::optional<QString> previous = co_await std::move(readingPrevious);
        life.check();
        // Once a share has been saved, later polls end here without asking the relay.
        if (!hasText(token) || hasText(previous))
            co_return;
        const RelayApi api(m_hooks.relayBaseUrl());
        std::optional<QString> share;
        // The outer optional says whether the relay answered "not yet", the inner one whether it
        // named a time. A wait without a time therefore still takes the branch below and is not
        // mistaken for "no share".
        std::optional<std::optional<QDateTime>> notYet;
        try {
            auto asking = api.previousShare(*token);
            share = co_await std::move(asking);
        } catch (const RelayOldBackupsNotYet& waiting) {
            notYet = waiting.availableAt;
        }
        life.check();
        if (notYet) {
            m_hooks.setOldBackupsAt(*notYet);
            co_return;
        }
        if (!share) {
            m_hooks.setOldBackupsAt(std::nullopt);
            co_return;
        }
        // Saved before anything is announced: if the write throws, no alert appears, and the next
        // poll finds no stored share and asks again.
        auto saving = store->savePinSharePrev(*share);
        co_await std::move(saving);
        life.check();
        m_hooks.setOldBackupsAt(std::nullopt);
        logState(u"backup", u"old_share_back");
        const QString at
            = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
        m_hooks.showAlert(Json { { "kind", "old_backups_back" }, { "detail", Json::object() }, { "at", at } });
        m_hooks.notify();
    } catch (const std::exception& error) {
        // Asked again at the next poll.
        logState(u"backup", u"old_share_fail", Json { { "err", EventLog::ownErrText(error) } });
    }
}

// Returns the sentence to show, or none. None means either that the cancel went through or that
// the state ended meanwhile, so it alone does not prove success.
QCoro::Task<std::optional<QString>> BackupFamily::cancelOldBackups()
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto readingToken = store->readToken();
    const std::optional<QString> token = co_await std::move(readingToken);
    if (life.gone())
        co_return std::nullopt;
    if (!hasText(token))
        co_return tx(u"This device holds no account session, so the relay cannot be asked."_s);
    auto proving = m_hooks.deviceToken();
    const std::optional<QString> deviceToken = co_await std::move(proving);
    if (life.gone())
        co_return std::nullopt;
    if (!hasText(deviceToken))
        co_return tx(u"This device could not prove itself to the relay. Check your connection and try again."_s);
    // Handlers are tried in order, so the particular refusal has to stay ahead of the general
    // ones, or its own sentence would be lost.
    std::optional<QString> sentence;
    try {
        const RelayApi api(m_hooks.relayBaseUrl());
        auto cancelling = api.cancelPreviousShare(*token, *deviceToken);
        co_await std::move(cancelling);
    } catch (const RelayDeviceAfterReset&) {
        sentence = tx(u"Only a device that was on your account before the reset can do this."_s);
    } catch (const RelayException& refusal) {
        sentence = m_hooks.controlSentence(refusal);
        if (!sentence)
            sentence = tx(u"The relay could not do that just now. Try again in a moment."_s);
    } catch (const std::exception&) {
        sentence = tx(u"The relay could not be reached. Try again when you are online."_s);
    }
    if (life.gone() || sentence)
        co_return sentence;
    m_hooks.setOldBackupsAt(std::nullopt);
    // Only the alert about the reset is answered by this cancel; an alert of another kind stays
    // up.
    if (m_hooks.alertKind() == u"pin_reset_done")
        m_hooks.clearAlert();
    m_hooks.notify();
    co_return std::nullopt;
}

} // namespace velkani
