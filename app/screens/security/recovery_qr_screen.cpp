/*
 * Seals the recovery phrase under freshly generated key words, opens the result again and
 * publishes code and key only if the phrase comes back. `create` leads through the optional
 * confirmation to `_generate`, which fills `m_code` and `m_keyWords` together; `made` and the
 * getters built on it depend on that pair. The app state supplies the phrase and takes note that a
 * code was made, but is not given the code or its key.
 */
#include "recovery_qr_screen.h"

#include "app/crypto/identity/recovery_qr.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "pin_flows.h"
#include "secret_clipboard.h"

#include <QElapsedTimer>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

RecoveryQrController::RecoveryQrController(QObject* parent) : QObject(parent)
{
    if (ScreenSecurity* security = ScreenSecurity::ofWindow())
        m_secure = std::make_unique<SecureScreenState>(*security);
    AppScope::maybeOf(this, &RecoveryQrController::changed);
}

RecoveryQrController::~RecoveryQrController() = default;

QString RecoveryQrController::_dmy(qint64 ms)
{
    // The day is the local one: a time late on 31 December in UTC reads 01/01 of the next year in
    // a zone ahead of it.
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(u"dd/MM/yyyy"_s);
}

bool RecoveryQrController::madeBefore() const
{
    const AppState* state = AppScope::instance().state();
    return state && state->settings().chat.recoveryCodeAt.has_value();
}

QString RecoveryQrController::madeBeforeText() const
{
    const AppState* state = AppScope::instance().state();
    if (!state || !state->settings().chat.recoveryCodeAt)
        return {};
    return tx(u"You already made a code on "_s) + _dmy(*state->settings().chat.recoveryCodeAt);
}

QString RecoveryQrController::checkCode() const
{
    return made() ? RecoveryQr::fingerprint(m_code) : QString();
}

void RecoveryQrController::create(QQuickItem* context)
{
    if (m_busy)
        return;
    // The task handle is dropped on purpose: a QCoro task starts at once and runs on without it.
    auto creating = runCreate(context);
    Q_UNUSED(creating);
}

QCoro::Task<> RecoveryQrController::runCreate(QPointer<QQuickItem> context)
{
    const QPointer<RecoveryQrController> self(this);
    if (madeBefore()) {
        auto asking = _confirmAnother(context);
        const bool another = co_await std::move(asking);
        // A cancel, or a page closed while the question stood, ends here with any earlier code
        // untouched.
        if (!self || !another)
            co_return;
    }
    auto generating = _generate();
    co_await std::move(generating);
}

// Static and free of members, so the page may go away while the dialog is open; the caller checks
// for that afterwards.
QCoro::Task<bool> RecoveryQrController::_confirmAnother(QQuickItem* context)
{
    ConfirmArgs args;
    args.title = u"Make a second code?"_s;
    args.body = tx(u"Your existing code stays valid. Anyone holding it and its seven words can still restore your "
                   u"identity, and nothing here can stop that \u2014 a code can only be retired by destroying it."_s)
        + u"\n\n"_s + tx(u"Only make another if the first one is lost or destroyed."_s);
    args.confirmLabel = u"Make another"_s;
    args.cancelLabel = u"Cancel"_s;
    args.icon = u"warning"_s;
    args.danger = true;
    auto confirming = velkaniConfirm(context, std::move(args));
    co_return co_await std::move(confirming);
}

QCoro::Task<> RecoveryQrController::_generate()
{
    const QPointer<RecoveryQrController> self(this);
    AppState* state = AppScope::instance().state();
    const QString phrase = state ? state->phraseWords().join(u' ') : QString();
    // Covers a missing state as well as an empty phrase. It comes before `m_busy` is set, so this
    // exit has nothing to undo.
    if (phrase.trimmed().isEmpty()) {
        m_error = tx(u"No recovery phrase on this device yet."_s);
        Q_EMIT changed();
        co_return;
    }
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    const QStringList key = RecoveryQr::generatePassphrase();
    const QString keyText = key.join(u' ');
    QString code;
    std::optional<QString> opened;
    try {
        QElapsedTimer timer;
        timer.start();
        auto sealing = RecoveryQr::seal(phrase, keyText);
        code = co_await std::move(sealing);
        // `restart` returns the elapsed time and begins again at zero, so the two figures do not
        // add up: 800 ms of sealing and 750 ms of opening are logged as 800 and 750, not 800 and
        // 1550.
        const qint64 sealMs = timer.restart();
        auto opening = RecoveryQr::open(code, keyText);
        opened = co_await std::move(opening);
        EventLog::instance().log(
            u"crypto", u"qr_timing", Json { { "seal_ms", sealMs }, { "open_ms", timer.elapsed() } });
    } catch (const std::exception& error) {
        // The failure may arrive after the page has closed, so this path needs the same check as
        // the normal one before it touches members.
        if (!self)
            co_return;
        m_busy = false;
        m_error = tx(u"Could not create the code: "_s) + QString::fromUtf8(error.what());
        Q_EMIT changed();
        co_return;
    }
    if (!self)
        co_return;
    m_busy = false;
    // The opened text is compared with the normalised phrase, because a difference in form alone
    // is not a failed seal. On a real mismatch the new code is discarded and an earlier one on the
    // page stays as it was.
    if (!opened || *opened != RecoveryQr::normalise(phrase)) {
        m_error = tx(u"Could not verify the code just made. Nothing was saved \u2014 please try again."_s);
        Q_EMIT changed();
        co_return;
    }
    // Key and code are set together, before `changed`, so the page does not show a code whose key
    // words belong to another.
    m_keyWords = key;
    m_code = code;
    Q_EMIT changed();
    // Read again because the state may have been replaced during the awaits. The note is written
    // last, so a failed attempt does not count as a code made.
    state = AppScope::instance().state();
    if (!state)
        co_return;
    try {
        auto noting = state->ownAccount().noteRecoveryCodeMade();
        co_await std::move(noting);
    } catch (const std::exception&) {
        // The code stands; only the reminder of it is lost.
    }
}

void RecoveryQrController::reveal()
{
    if (m_revealed || !made())
        return;
    m_revealed = true;
    Q_EMIT changed();
}

void RecoveryQrController::copyCode(QQuickItem* context)
{
    if (!made())
        return;
    SecretClipboard::copy(m_code);
    flowNotice(context, tx(u"Code copied as text \u2014 paste it where you restore"_s), u"success"_s);
}

void RecoveryQrController::copyKey()
{
    // The key words can be copied only after they were revealed, while `copyCode` asks only that a
    // code exists.
    if (made() && m_revealed)
        SecretClipboard::copy(m_keyWords.join(u' '));
}

} // namespace velkani
