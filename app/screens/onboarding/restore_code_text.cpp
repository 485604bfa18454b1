// The restore page's other sources of the twelve words: "Code as text" (the
// pasted code opened with its key on the worker pool) and "Trusted
// contacts" (the words rebuilt from their pieces). Either spreads the words
// over the boxes; nothing is restored here.

#include "app/crypto/identity/recovery_qr.h"
#include "app/diag/event_log.h"
#include "app/kit/fields/recovery_code_entry.h"
#include "app/l10n/lang.h"
#include "app/util/clock.h"
#include "code_key_sheet.h"
#include "restore_screen.h"
#include "share_recover_screen.h"

using namespace Qt::StringLiterals;

namespace velkani {

void RestoreScreenController::pasteRecoveryCode()
{
    if (!m_busy)
        useRecoveryCode();
}

QCoro::Task<> RestoreScreenController::useRecoveryCode()
{
    QPointer<RestoreScreenController> self = this;
    auto pasting = askRecoveryCodeText(m_host);
    const std::optional<QString> code = co_await std::move(pasting);
    if (!self || !code)
        co_return;
    if (!RecoveryQr::looksLikeRecovery(*code)) {
        m_error = tx(u"That is not a Velkani recovery code. Scan the code you printed when you set this up."_s);
        Q_EMIT changed();
        co_return;
    }
    auto keying = askCodeKey(m_host, *code);
    const std::optional<QString> key = co_await std::move(keying);
    if (!self || !key)
        co_return;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    const qint64 began = Clock::instance().nowMs();
    auto opening = RecoveryQr::open(*code, *key);
    const std::optional<QString> phrase = co_await std::move(opening);
    EventLog::instance().log(
        u"crypto", u"qr_open", Json { { "ms", Clock::instance().nowMs() - began }, { "ok", phrase.has_value() } });
    if (!self)
        co_return;
    m_busy = false;
    if (!phrase) {
        m_error = tx(u"That code key didn\u2019t open this code. Check the seven words and try again \u2014 the code "
                     u"itself is fine to re-scan."_s);
        Q_EMIT changed();
        co_return;
    }
    distribute(*phrase, 0);
}

void RestoreScreenController::recoverFromContacts()
{
    if (!m_busy)
        useContactPieces();
}

QCoro::Task<> RestoreScreenController::useContactPieces()
{
    QPointer<RestoreScreenController> self = this;
    auto collecting = recoverFromShares(m_host);
    const std::optional<QString> phrase = co_await std::move(collecting);
    if (self && phrase)
        distribute(*phrase, 0);
}

} // namespace velkani
