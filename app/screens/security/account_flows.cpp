/*
 * Runs the sheets for acting on a device of the account: blocking one that is not the user's,
 * cancelling a lost report, and choosing between removing and blocking. Each flow is a coroutine
 * that waits for one sheet at a time and asks stillShown() before going on. PIN sheets get a check
 * that returns nothing to accept the digits or a sentence to refuse them.
 */
#include "account_flows.h"

#include "app/data/app_pin.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "pin_flows.h"
#include "pin_sheet.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString quoted(const QString& label)
{
    return u"\""_s + label + u"\""_s;
}

// Read afresh on each call, since the answer can change while a flow runs; runCancelLostFlow()
// depends on that.
bool accountHasPin(const AppState* state)
{
    return state->account().accountControl().accountPinSet();
}

} // namespace

// One confirmation and three PIN sheets; leaving any of them ends the flow, and notMe() is called
// only from the last. The strings are taken by value because a reference could dangle once the
// coroutine has been suspended.
QCoro::Task<> runNotMeFlow(QQuickItem* context, AppState* state, QString deviceId, QString label)
{
    const QPointer<QQuickItem> shown = context;
    ConfirmArgs block;
    block.title = tx(u"Not you? Block "_s) + quoted(label);
    block.body = tx(u"In one step: "_s) + quoted(label)
        + tx(u" erases itself and is blocked from your account for 30 days, every device of yours is signed out, and "
             u"you choose a new Velkani PIN. Your other devices sign in again with the new PIN. Backups from now on "
             u"are sealed with a key "_s)
        + quoted(label) + tx(u" never saw."_s);
    block.confirmLabel = tx(u"Block it"_s);
    block.cancelLabel = tx(u"Cancel"_s);
    block.icon = u"gpp_bad"_s;
    block.danger = true;
    auto confirming = velkaniConfirm(context, std::move(block));
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed || !stillShown(shown, state))
        co_return;

    // The relay judges the current PIN; the sheet only remembers it.
    const auto current = std::make_shared<QString>();
    PinSheetOptions now;
    // Four digits only when the settings say 4; any other value, an unset one included, asks for
    // six.
    now.length = state->settings().account.appPinDigits == 4 ? 4 : 6;
    now.message = tx(u"The PIN you use now."_s);
    const PinCheck remember = [current](QString digits) -> QCoro::Task<std::optional<QString>> {
        *current = digits;
        co_return std::nullopt;
    };
    auto asking = showPinSheet(context, remember, tx(u"Your Velkani PIN"_s), std::move(now));
    const bool typed = co_await std::move(asking);
    if (!typed || !stillShown(shown, state))
        co_return;

    // Shared between the checks of the second and third sheets: one writes the new PIN, the other
    // compares and sends it.
    const auto chosen = std::make_shared<QString>();
    PinSheetOptions fresh;
    fresh.message = tx(u"Six digits, not the old PIN."_s);
    // The digits are stored only after both tests, so `chosen` never holds a refused PIN.
    const PinCheck validate = [current, chosen](QString digits) -> QCoro::Task<std::optional<QString>> {
        if (const std::optional<QString> refusal = AppPin::validate(digits))
            co_return refusal;
        if (digits == *current)
            co_return tx(u"Choose a PIN different from the old one."_s);
        *chosen = digits;
        co_return std::nullopt;
    };
    auto choosing = showPinSheet(context, validate, tx(u"Choose a new Velkani PIN"_s), std::move(fresh));
    const bool picked = co_await std::move(choosing);
    if (!picked || !stillShown(shown, state))
        co_return;

    PinSheetOptions again;
    again.message = tx(u"Once more, to be sure."_s);
    // A mismatch is answered here without calling notMe(). Otherwise both PINs go out together, so
    // a refusal of the current PIN typed in the first sheet shows up only on this third one.
    const PinCheck blockIt = [state, current, chosen, deviceId](QString digits) -> QCoro::Task<std::optional<QString>> {
        if (digits != *chosen)
            co_return tx(u"The two didn\u2019t match. Try again."_s);
        auto blocking = state->ownAccount().notMe(deviceId, *current, *chosen);
        const std::optional<QString> refusal = co_await std::move(blocking);
        co_return refusal;
    };
    auto repeating = showPinSheet(context, blockIt, tx(u"Enter it again"_s), std::move(again));
    const bool blocked = co_await std::move(repeating);
    // Leaving here skips only the notice; the block is not undone.
    if (!blocked || !stillShown(shown, state))
        co_return;
    flowNotice(shown,
        quoted(label)
            + tx(u" is blocked and erases itself when it next hears. Your other devices sign in again with the new "
                 u"PIN."_s),
        u"success"_s);
}

// The values are matched by position, not by name, so their order matters.
CancelLostWords alertCancelLostWords()
{
    return { tx(u"To cancel the report, type your Velkani PIN."_s), tx(u"The report is cancelled."_s), u"success"_s,
        true };
}

// Without a known PIN the report is cancelled directly; with one, the PIN sheet does it. True
// comes back only after the success notice; a refusal, a closed sheet or a page no longer shown
// gives false.
QCoro::Task<bool> runCancelLostFlow(QQuickItem* context, AppState* state, CancelLostWords words)
{
    const QPointer<QQuickItem> shown = context;
    if (!accountHasPin(state)) {
        auto cancelling = state->ownAccount().cancelLostReport();
        const std::optional<QString> refusal = co_await std::move(cancelling);
        if (!stillShown(shown, state))
            co_return false;
        if (!refusal) {
            flowNotice(shown, words.done, words.doneKind);
            co_return true;
        }
        // A relay that asked for the PIN taught the state the account has
        // one: the PIN sheet follows at once.
        if (!accountHasPin(state)) {
            flowNotice(shown, *refusal, u"error"_s);
            co_return false;
        }
    }
    // Reached with a PIN known from the start or learnt from the refused attempt above.
    PinSheetOptions options;
    options.message = words.pinMessage;
    const PinCheck cancel = [state](QString digits) -> QCoro::Task<std::optional<QString>> {
        auto cancelling = state->ownAccount().cancelLostReport(digits);
        const std::optional<QString> refusal = co_await std::move(cancelling);
        co_return refusal;
    };
    auto asking = showPinSheet(context, cancel, tx(u"Your Velkani PIN"_s), std::move(options));
    const bool cancelled = co_await std::move(asking);
    if (!cancelled || !stillShown(shown, state))
        co_return false;
    if (words.dismissAlert)
        state->account().dismissSecurityAlert();
    flowNotice(shown, words.done, words.doneKind);
    co_return true;
}

// `remove` is held by value in the coroutine, so the callable outlives the task it starts, which
// is awaited here.
QCoro::Task<> showDeviceActions(
    QQuickItem* context, AppState* state, QString deviceId, QString label, std::function<QCoro::Task<>()> remove)
{
    const QPointer<QQuickItem> shown = context;
    // The block is offered only to accounts with a PIN, since that flow asks for the current one.
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/security/DeviceActionsSheet.qml"_s),
        { { u"title"_s, label }, { u"offerNotMe"_s, accountHasPin(state) } });
    // A sheet closed without a choice gives an empty string, which matches neither branch, so
    // nothing happens.
    const QString chosen = (co_await routeClosed(route)).toString();
    if (!stillShown(shown, state))
        co_return;
    if (chosen == u"remove") {
        auto removing = remove();
        co_await std::move(removing);
    } else if (chosen == u"notme") {
        auto blocking = runNotMeFlow(context, state, deviceId, label);
        co_await std::move(blocking);
    }
}

} // namespace velkani
