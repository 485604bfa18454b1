/*
 * Builds the PIN flows out of sheets opened one after another, each awaited before the next.
 * Changing a PIN is provePinOwner() followed by runSetPinFlow(). The sheets take a PinCheck, a
 * coroutine that answers none to accept the digits or a sentence to refuse them. An AppState is
 * held as a plain pointer, so after a wait it is compared with the scope's current state before it
 * is used again.
 */
#include "pin_flows.h"

#include "app/data/app_pin.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "pin_sheet.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QCoro::Task<QVariant> openSecuritySheet(QQuickItem* context, const char* file)
{
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/security/"_s + QLatin1String(file)), {});
    const QVariant value = co_await routeClosed(route);
    co_return value;
}

} // namespace

bool stillShown(const QPointer<QQuickItem>& context, const AppState* state)
{
    // The QPointer is empty once the item is destroyed, and window() is null once it has left its
    // window. `state` is only compared, never dereferenced, so a pointer to a state that is gone
    // may be passed.
    return context && context->window() && AppScope::instance().state() == state;
}

void flowNotice(const QPointer<QQuickItem>& context, const QString& text, const QString& kind)
{
    NoticeSlot::instance()->messengerBrandSnack(NoticeSlot::messengerOf(context), text, kind);
}

QString setPinMessage()
{
    return tx(u"Six digits of your own \u2014 not your "_s) + tx(u"device"_s)
        + tx(u"\u2019s passcode. It opens Velkani, and your account asks for it on a new "_s) + tx(u"device"_s)
        + u"."_s;
}

QCoro::Task<std::optional<QString>> askPhrase(QQuickItem* context)
{
    auto asking = openSecuritySheet(context, "PhraseAskSheet.qml");
    const QVariant value = co_await std::move(asking);
    // An invalid value means the sheet closed without a phrase. An empty phrase is still a value
    // here; provePinOwner() is what turns it down.
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<bool> provePinOwner(QQuickItem* context, AppState* state)
{
    const QPointer<QQuickItem> shown = context;
    auto choosing = openSecuritySheet(context, "ProveOwnerSheet.qml");
    const QString way = (co_await std::move(choosing)).toString();
    if (!stillShown(shown, state))
        co_return false;
    if (way == u"pin") {
        PinSheetOptions options;
        // Only a recorded 4 gives a four-digit pad; another value, such as 0, gives six.
        options.length = state->settings().account.appPinDigits == 4 ? 4 : 6;
        options.lockoutMs = [state] {
            // The sheet may ask after the state was replaced, so the captured pointer is compared
            // before it is used; a replaced state reports no lockout.
            return AppScope::instance().state() == state ? state->ownAccount().pinLockoutRemainingMs() : 0;
        };
        const PinCheck check = [state](QString digits) -> QCoro::Task<std::optional<QString>> {
            if (AppScope::instance().state() != state)
                co_return tx(u"Something went wrong. Try again."_s);
            auto verifying = state->ownAccount().verifyAppPin(digits);
            const bool matches = co_await std::move(verifying);
            if (matches)
                co_return std::nullopt;
            co_return tx(u"That PIN doesn\u2019t match."_s);
        };
        auto asking = showPinSheet(context, check, tx(u"Your Velkani PIN"_s), std::move(options));
        const bool proved = co_await std::move(asking);
        co_return proved;
    }
    // A dismissed sheet gives an empty string, which is neither way and proves nothing.
    if (way != u"phrase")
        co_return false;
    auto typing = askPhrase(context);
    const std::optional<QString> words = co_await std::move(typing);
    // A dismissed or blank phrase ends the flow without a notice, as nothing was checked.
    if (!words || words->trimmed().isEmpty() || !stillShown(shown, state))
        co_return false;
    auto checking = state->ownAccount().checkRecoveryPhrase(*words);
    const bool matches = co_await std::move(checking);
    // The phrase gets one try per run: a mismatch gives a notice and the flow answers false, where
    // the PIN way leaves refusals to the sheet's check.
    if (!matches && stillShown(shown, state))
        flowNotice(shown, tx(u"That phrase doesn\u2019t match this identity."_s), u"error"_s);
    co_return matches&& stillShown(shown, state);
}

QCoro::Task<bool> runSetPinFlow(QQuickItem* context, AppState* state, bool replacing)
{
    const QPointer<QQuickItem> shown = context;
    // Shared by both sheets' checks: copies of the function objects still point to the same value,
    // so the second check sees what the first one stored.
    const auto chosen = std::make_shared<std::optional<QString>>();
    PinSheetOptions first;
    first.message = setPinMessage();
    // This check only validates and remembers the digits; the account is not touched until the
    // second sheet.
    const PinCheck validate = [chosen](QString digits) -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> refusal = AppPin::validate(digits);
        if (!refusal)
            *chosen = digits;
        co_return refusal;
    };
    const QString title = replacing ? tx(u"Choose a new Velkani PIN"_s) : tx(u"Choose a Velkani PIN"_s);
    auto choosing = showPinSheet(context, validate, title, std::move(first));
    const bool picked = co_await std::move(choosing);
    // The test of *chosen also guards the save check below, which dereferences it without asking.
    if (!picked || !*chosen || !stillShown(shown, state))
        co_return false;

    PinSheetOptions again;
    again.message = tx(u"Once more, to be sure."_s);
    const PinCheck save = [chosen, state](QString digits) -> QCoro::Task<std::optional<QString>> {
        // Compared before saving, so differing entries such as 135790 and 135791 never reach the
        // account.
        if (digits != **chosen)
            co_return tx(u"The two didn\u2019t match. Try again."_s);
        if (AppScope::instance().state() != state)
            co_return tx(u"Something went wrong. Try again."_s);
        auto saving = state->ownAccount().setVelkaniPin(digits);
        // A refusal from the state is handed to the sheet as it is; none means the PIN was taken.
        const std::optional<QString> refusal = co_await std::move(saving);
        co_return refusal;
    };
    auto confirming = showPinSheet(context, save, tx(u"Enter it again"_s), std::move(again));
    const bool saved = co_await std::move(confirming);
    // A save that went through still answers false, without a notice, if the screen has gone by
    // now.
    if (!saved || !stillShown(shown, state))
        co_return false;
    flowNotice(shown, tx(u"Saved."_s), u"success"_s);
    co_return true;
}

QCoro::Task<bool> runChangePinFlow(QQuickItem* context, AppState* state)
{
    const QPointer<QQuickItem> shown = context;
    auto proving = provePinOwner(context, state);
    const bool proved = co_await std::move(proving);
    // The proof counts only for the state it was given on; if that was replaced meanwhile, no new
    // PIN is asked.
    if (!proved || !stillShown(shown, state))
        co_return false;
    // `replacing` changes the first sheet's title and nothing else.
    auto setting = runSetPinFlow(context, state, true);
    const bool changed = co_await std::move(setting);
    co_return changed;
}

} // namespace velkani
