#include "app/screens/settings/account_exit_flows.h"

#include "app/diag/event_log.h"
#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/l10n_table.h"
#include "app/l10n/lang.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/security/pin_sheet.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString exitText(const QString& key)
{
    return tx(L10n::t(key));
}

// The window's root navigator: above `from`, or, for a page in a settings
// panel (which lies over the window, outside it), the outermost one of the
// window.
QQuickItem* windowNavigatorOf(QQuickItem* from)
{
    if (QQuickItem* above = rootNavigatorOf(from))
        return above;
    QList<QQuickItem*> level { from && from->window() ? from->window()->contentItem() : nullptr };
    while (!level.isEmpty() && level.first()) {
        QList<QQuickItem*> next;
        for (QQuickItem* item : level) {
            if (item->objectName() == u"navigator")
                return item;
            next.append(item->childItems());
        }
        level = next;
    }
    return nullptr;
}

// Where the flows end once the account is gone from this device: the panel
// the flow ran in closes, the whole page stack becomes the welcome page (or
// the terms, not yet accepted), and the notice shows in the window's notice
// slot. All of it is taken before the deletion, which may take the screen.
struct AccountLanding {
    QPointer<QObject> panel;
    QPointer<QQuickItem> navigator;
    QPointer<QQuickItem> messenger;
    QString done;

    void land(const AppState* state) const
    {
        if (panel)
            QMetaObject::invokeMethod(panel, "finish", Q_ARG(QVariant, QVariant()));
        const bool termsAccepted = state && state->values().eulaAccepted;
        resetRootNavigator(navigator, termsAccepted ? u"WelcomeScreen"_s : u"EulaScreen"_s);
        if (messenger)
            NoticeSlot::instance()->messengerBrandSnack(messenger, done, u"success"_s);
    }
};

AccountLanding accountLandingFor(QQuickItem* from, const QString& doneKey)
{
    return { KitScopes::routeOf(from), windowNavigatorOf(from), NoticeSlot::messengerOf(from), exitText(doneKey) };
}

// The relay's deletion, with the PIN sheet whenever the relay asks for the
// PIN; true once the account is deleted.
QCoro::Task<bool> runRelayDeletion(QPointer<QQuickItem> from, QPointer<AppState> state, AccountLanding landing)
{
    while (from && state) {
        // The relay has asked for the account PIN before: ask for it first.
        if (state->account().accountControl().accountPinSet()) {
            PinSheetOptions options;
            options.message = tx(u"To delete the account, type your Velkani PIN."_s);
            const PinCheck check = [state](QString pin) -> QCoro::Task<std::optional<QString>> {
                if (!state)
                    co_return tx(u"Cancelled."_s);
                auto deleting = state->ownAccount().deleteAccountEverywhere(std::move(pin));
                co_return co_await std::move(deleting);
            };
            auto asking = showPinSheet(from, check, tx(u"Your Velkani PIN"_s), std::move(options));
            co_return co_await std::move(asking);
        }
        auto deleting = state->ownAccount().deleteAccountEverywhere();
        const std::optional<QString> error = co_await std::move(deleting);
        if (!error)
            co_return true;
        // The relay has just asked for the PIN: ask for it, with no notice.
        if (state && state->account().accountControl().accountPinSet() && from)
            continue;
        if (landing.messenger)
            NoticeSlot::instance()->messengerBrandSnack(landing.messenger, *error, u"error"_s);
        co_return false;
    }
    co_return false;
}

} // namespace

QCoro::Task<> confirmLogOut(QPointer<QQuickItem> from)
{
    try {
        ConfirmArgs args { tx(u"Log out?"_s),
            tx(u"This account\u2019s chats and media stay on this "_s) + tx(u"device"_s)
                + tx(u", sealed as they are now. You will need Face ID / fingerprint, your 12 words or your recovery "
                     u"code to sign back in. Messages that arrive while you are logged out wait on the relay for up "
                     u"to five days."_s),
            tx(u"Log out"_s), u"logout"_s };
        auto asking = velkaniConfirm(from, std::move(args));
        const bool confirmed = co_await std::move(asking);
        AppState* state = AppScope::instance().state();
        if (!confirmed || !from || !state)
            co_return;
        auto leaving = state->ownAccount().logOut();
        const std::optional<QString> error = co_await std::move(leaving);
        if (error && from)
            showVelkaniSnack(from, NoticeArgs { *error, u"error"_s });
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"log_out", error);
    }
}

QCoro::Task<> confirmDeleteIdentity(QPointer<QQuickItem> from)
{
    try {
        ConfirmArgs args { exitText(u"delete_confirm_title"_s), exitText(u"delete_confirm_body"_s),
            exitText(u"delete_confirm_cta"_s), u"warning"_s, exitText(u"cancel"_s), true };
        auto asking = velkaniConfirm(from, std::move(args));
        const bool confirmed = co_await std::move(asking);
        AppState* state = AppScope::instance().state();
        if (!confirmed || !from || !state)
            co_return;
        // Taken now: the settings screen may be gone once the identity is.
        const AccountLanding landing = accountLandingFor(from, u"identity_deleted"_s);
        const QPointer<AppState> wiped = state;
        auto deleting = state->deleteIdentity();
        co_await std::move(deleting);
        landing.land(wiped);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"delete_identity", error);
    }
}

QCoro::Task<> confirmDeleteEverywhere(QPointer<QQuickItem> from)
{
    try {
        const QString title = exitText(u"delete_everywhere_title"_s);
        const QString cta = exitText(u"delete_everywhere_cta"_s);
        const QString cancel = exitText(u"cancel"_s);
        auto first = velkaniConfirm(
            from, ConfirmArgs { title, exitText(u"delete_everywhere_body"_s), cta, u"person_off"_s, cancel, true });
        if (!co_await std::move(first) || !from)
            co_return;
        auto second = velkaniConfirm(from,
            ConfirmArgs { title,
                tx(u"Last check: this removes the account itself, not just this device. Your recovery phrase will no "
                   u"longer open anything."_s),
                cta, u"warning"_s, cancel, true });
        if (!co_await std::move(second) || !from)
            co_return;
        const QPointer<AppState> state = AppScope::instance().state();
        if (!state)
            co_return;
        const AccountLanding landing = accountLandingFor(from, u"account_deleted"_s);
        auto deleting = runRelayDeletion(from, state, landing);
        if (co_await std::move(deleting))
            landing.land(state);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"delete_everywhere", error);
    }
}

} // namespace velkani
