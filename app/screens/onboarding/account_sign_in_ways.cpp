/*
 * Lets the user prove that an account kept on this device is theirs, by PIN, by recovery phrase,
 * or by recovery code with its key. verify() shows the choice and hands over to one of three
 * methods; the code is first opened into a phrase, so it shares its last step, checkPhrase(), with
 * the typed one. The stored values come from the secure store's slot of the entry. A true result
 * means the proof succeeded and nothing more, while cancelling, failing or removing the account
 * gives false. The screen can close during a wait, so it is tested again before `context` is used.
 */
#include "account_sign_in_ways.h"

#include "app/crypto/identity/recovery_qr.h"
#include "app/data/app_pin.h"
#include "app/data/pin_limiter.h"
#include "app/data/secure_store.h"
#include "app/kit/fields/recovery_code_entry.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/security/pin_sheet.h"
#include "app/util/clock.h"
#include "code_key_sheet.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// These names find the values within an account's slot; under a changed name the values already
// stored would not be found.
const QString kSlotPhraseKey = u"velkani.mnemonic"_s;
const QString kSlotPinKey = u"velkani.app_pin"_s;
const QString kSlotPinFailKey = u"velkani.app_pin_fail"_s;

// An item can outlive its place in a window, so existing is not enough to show something over it.
bool contextMounted(const QPointer<QQuickItem>& context)
{
    return context && context->window();
}

QString deviceWord()
{
    return tx(u"device"_s);
}

// Does nothing once the screen is gone, so callers need no test of their own.
void signInNotice(const QPointer<QQuickItem>& context, const QString& sentence)
{
    if (contextMounted(context))
        NoticeSlot::instance()->messengerBrandSnack(NoticeSlot::messengerOf(context), sentence, u"error"_s);
}

void keysGoneNotice(const QPointer<QQuickItem>& context)
{
    signInNotice(context,
        tx(u"This account\u2019s keys are no longer on this "_s) + deviceWord()
            + tx(u" \u2014 use the 12 words or the recovery code."_s));
}

} // namespace

// Joins the words with single spaces, so two phrases compare by their words and not by the spacing
// between them.
QString AccountSignInWays::norm(const QString& text)
{
    return CodeKeyController::wordsOf(text).join(u' ');
}

QCoro::Task<bool> AccountSignInWays::verify(
    QQuickItem* context, AccountEntry entry, std::function<QCoro::Task<>()> onRemove)
{
    const QPointer<QQuickItem> shown = context;
    const std::optional<QString> record = co_await SecureStore::readInSlot(entry.s, kSlotPinKey);
    if (!contextMounted(shown))
        co_return false;
    const QString label = entry.label();
    // The PIN is offered only when the stored record can be decoded, and removal only when the
    // caller passed a handler.
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/onboarding/SignInWaysSheet.qml"_s),
        { { u"title"_s, tx(u"Sign in as "_s) + label }, { u"hasPin"_s, AppPin::decodeRecord(record).has_value() },
            { u"removable"_s, bool(onRemove) } });
    const QString way = (co_await routeClosed(route)).toString();
    if (!contextMounted(shown))
        co_return false;
    if (way == u"pin") {
        auto proving = withPin(context, entry);
        co_return co_await std::move(proving);
    }
    if (way == u"phrase") {
        auto proving = withPhrase(context, entry);
        co_return co_await std::move(proving);
    }
    if (way == u"codeText") {
        auto proving = withCode(context, entry);
        co_return co_await std::move(proving);
    }
    // A dismissed sheet ends here too, as its answer is none of the known ways.
    if (way != u"remove" || !onRemove)
        co_return false;
    ConfirmArgs confirm;
    confirm.title = tx(u"Remove "_s) + label + tx(u" from this "_s) + deviceWord() + u"?"_s;
    confirm.body = tx(u"Everything this account keeps on this "_s) + deviceWord()
        + tx(u" is deleted. It can be restored later with its 12 words or recovery code."_s);
    confirm.confirmLabel = tx(u"Remove"_s);
    confirm.icon = u"delete"_s;
    confirm.danger = true;
    auto asking = velkaniConfirm(context, std::move(confirm));
    const bool confirmed = co_await std::move(asking);
    if (confirmed && contextMounted(shown)) {
        auto removing = onRemove();
        co_await std::move(removing);
    }
    // False even after a removal, since nothing was proved.
    co_return false;
}

QCoro::Task<bool> AccountSignInWays::withPin(QQuickItem* context, AccountEntry entry)
{
    const QPointer<QQuickItem> shown = context;
    const std::optional<QString> phrase = co_await SecureStore::readInSlot(entry.s, kSlotPhraseKey);
    if (!contextMounted(shown))
        co_return false;
    // The phrase is read only to see that it is still there: without it a correct PIN would lead
    // to an account with no keys, so the PIN is not even asked for.
    if (!phrase) {
        keysGoneNotice(shown);
        co_return false;
    }
    const std::optional<QString> record = co_await SecureStore::readInSlot(entry.s, kSlotPinKey);
    const std::optional<QString> limits = co_await SecureStore::readInSlot(entry.s, kSlotPinFailKey);
    // Starts from the stored attempts, so closing and reopening the sheet does not clear the
    // count. It is shared because the lockout display and the check must see the same counter.
    const auto limiter = std::make_shared<PinLimiter>(PinLimiter::decode(limits));
    const QString label = entry.label();
    const QString slot = entry.s;
    PinSheetOptions options;
    // Six digits are assumed when the record does not tell the length.
    options.length = AppPin::digitsOf(record).value_or(6);
    options.lockoutMs = [limiter] { return limiter->remainingMs(Clock::instance().nowMs()); };
    // No value means the PIN was accepted; a text is the reason it was not. The captures live in
    // the lambda object and not in the coroutine's frame, so the PinCheck must outlive a check
    // that is still running.
    const PinCheck check = [limiter, record, label, slot](QString pin) -> QCoro::Task<std::optional<QString>> {
        // During a lockout the PIN is neither compared nor counted as a further failure.
        if (limiter->remainingMs(Clock::instance().nowMs()) > 0)
            co_return tx(u"Too many attempts."_s);
        auto verifying = AppPin::verify(pin, record);
        const bool matches = co_await std::move(verifying);
        if (matches)
            limiter->reset();
        else
            limiter->fail(Clock::instance().nowMs());
        // Written after a match as well as a failure, and before the answer goes back, so the new
        // count is stored by the time the user sees the result.
        auto writing = SecureStore::writeInSlot(slot, limiter->encode());
        co_await std::move(writing);
        if (matches)
            co_return std::nullopt;
        co_return tx(u"That is not the PIN for "_s) + label + u"."_s;
    };
    auto asking = showPinSheet(context, check, tx(u"Velkani PIN for "_s) + label, std::move(options));
    const bool proved = co_await std::move(asking);
    co_return proved&& contextMounted(shown);
}

QCoro::Task<bool> AccountSignInWays::withPhrase(QQuickItem* context, AccountEntry entry)
{
    const QPointer<QQuickItem> shown = context;
    PromptArgs args;
    args.title = tx(u"Recovery phrase"_s);
    args.note = tx(u"The 12 words of "_s) + entry.label() + tx(u", in order."_s);
    args.hint = tx(u"word word word \u2026"_s);
    args.confirmLabel = tx(u"Sign in"_s);
    args.maxLines = 5;
    auto asking = velkaniPrompt(context, std::move(args));
    const std::optional<QString> typed = co_await std::move(asking);
    // A blank entry is treated like cancelling, without a notice.
    if (!contextMounted(shown) || !typed || typed->trimmed().isEmpty())
        co_return false;
    auto checking = checkPhrase(context, entry, *typed);
    co_return co_await std::move(checking);
}

QCoro::Task<bool> AccountSignInWays::withCode(QQuickItem* context, AccountEntry entry)
{
    const QPointer<QQuickItem> shown = context;
    auto asking = askRecoveryCodeText(context);
    const std::optional<QString> code = co_await std::move(asking);
    if (!contextMounted(shown) || !code)
        co_return false;
    // Tested before the key is asked for, so nobody types seven words for a text that is no
    // recovery code.
    if (!RecoveryQr::looksLikeRecovery(*code)) {
        signInNotice(shown, tx(u"That is not a Velkani recovery code."_s));
        co_return false;
    }
    PromptArgs args;
    args.title = tx(u"The code\u2019s 7-word key"_s);
    args.note = tx(u"The seven words printed with the code."_s);
    args.hint = tx(u"seven words"_s);
    args.confirmLabel = tx(u"Unlock"_s);
    auto keying = velkaniPrompt(context, std::move(args));
    const std::optional<QString> key = co_await std::move(keying);
    if (!contextMounted(shown) || !key || key->trimmed().isEmpty())
        co_return false;
    auto opening = RecoveryQr::open(*code, *key);
    const std::optional<QString> phrase = co_await std::move(opening);
    if (!contextMounted(shown))
        co_return false;
    if (!phrase) {
        signInNotice(shown, tx(u"The code did not open with those words."_s));
        co_return false;
    }
    // A code that opens may still belong to another account, so its phrase has to match the stored
    // one like a typed phrase.
    auto checking = checkPhrase(context, entry, *phrase);
    co_return co_await std::move(checking);
}

QCoro::Task<bool> AccountSignInWays::checkPhrase(QQuickItem* context, AccountEntry entry, QString phrase)
{
    const QPointer<QQuickItem> shown = context;
    const std::optional<QString> stored = co_await SecureStore::readInSlot(entry.s, kSlotPhraseKey);
    if (!contextMounted(shown))
        co_return false;
    // Missing keys are told apart from a wrong phrase, because here the words in hand can still
    // restore the account.
    if (!stored) {
        signInNotice(shown,
            tx(u"This account\u2019s keys are no longer on this "_s) + deviceWord()
                + tx(u". Use Add account \u2192 Restore with these words."_s));
        co_return false;
    }
    // Both sides go through norm(), so the stored phrase needs no particular spacing either.
    if (norm(phrase) == norm(*stored))
        co_return true;
    signInNotice(shown, tx(u"That is not the phrase for "_s) + entry.label() + u"."_s);
    co_return false;
}

} // namespace velkani
