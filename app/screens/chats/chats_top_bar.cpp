/*
 * Keeps a cached snapshot of the app state for the top bar and carries out its buttons. rebuild
 * refreshes the snapshot and emits changed; the two-pane flag travels separately, through the
 * anchor, the pane watch and anchorChanged. Actions that need the state fetch it when pressed.
 * Deleting the identity is the one flow that waits, so it holds its targets in guarded pointers
 * and checks them after each wait.
 */
#include "app/screens/chats/chats_top_bar.h"

#include "app/diag/event_log.h"
#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/flashes/story_composer.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"

#include <QQuickItem>

namespace velkani {

namespace {

QString firstCharacters(const QString& text)
{
    return text.left(2).toUpper();
}

bool someUnarchivedUnread(const AppState& state)
{
    // Archived chats are recognised by the contact's account id; one unread chat outside the
    // archive is enough.
    for (const Conversation& chat : state.chats().chatConversations())
        if (chat.unread() >= 1 && !state.chats().isArchived(chat.contact().accountId()))
            return true;
    return false;
}

} // namespace

ChatsTopBarController::ChatsTopBarController(QObject* parent) : QObject(parent)
{
    // The watch also fires when only the pane's selection changes, so the flag is compared first
    // and the signal is kept for entering or leaving the layout.
    connect(&m_pane, &TwoPaneWatch::changed, this, [this] {
        const bool inside = KitScopes::twoPaneOf(m_anchor) != nullptr;
        if (inside == m_twoPane)
            return;
        m_twoPane = inside;
        Q_EMIT anchorChanged();
    });
    rebuild();
}

void ChatsTopBarController::setAnchor(QQuickItem* item)
{
    if (item == m_anchor)
        return;
    m_anchor = item;
    // Set before the signal, since anchor and twoPane share it. The watch call below then reports
    // back at once through the constructor's connection, which finds the flag already current and
    // stays silent.
    m_twoPane = KitScopes::twoPaneOf(item) != nullptr;
    Q_EMIT anchorChanged();
    m_pane.watch(item);
}

QString ChatsTopBarController::initialsFor(
    const std::optional<QString>& handle, const std::optional<QString>& accountId)
{
    // An empty handle counts as none: with an empty handle and the account id "k7pq" the result is
    // "K7".
    if (handle && !handle->isEmpty())
        return firstCharacters(*handle);
    if (accountId && !accountId->isEmpty())
        return firstCharacters(*accountId);
    return QStringLiteral("S");
}

std::optional<QString> ChatsTopBarController::markedReadNotice(int chats)
{
    if (chats <= 0)
        return std::nullopt;
    if (chats == 1)
        return QStringLiteral("One chat marked read");
    return QString::number(chats) + QStringLiteral(" chats marked read");
}

void ChatsTopBarController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &ChatsTopBarController::rebuild);
    const QString initials
        = state ? initialsFor(state->settings().account.handle, state->values().accountId) : QStringLiteral("S");
    const QString avatar = state ? state->settings().profile.selfAvatar.value_or(QString()) : QString();
    const bool markShown = state && someUnarchivedUnread(*state);
    const bool lockShown = state && state->chats().appLockOn();
    const bool tools = state && state->chats().testingTools();
    // The five properties share one signal, so a run that finds equal values must stop here or the
    // QML bindings on all of them would be evaluated again.
    if (initials == m_initials && avatar == m_avatarPath && markShown == m_markAllReadShown && lockShown == m_lockShown
        && tools == m_testingTools)
        return;
    m_initials = initials;
    m_avatarPath = avatar;
    m_markAllReadShown = markShown;
    m_lockShown = lockShown;
    m_testingTools = tools;
    Q_EMIT changed();
}

void ChatsTopBarController::markAllRead(QQuickItem* context)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // A count of zero gives no notice, so nothing is shown when no chat was marked.
    if (const std::optional<QString> notice = markedReadNotice(state->markAllRead()))
        showVelkaniSnack(context, NoticeArgs { *notice, QStringLiteral("success") });
}

void ChatsTopBarController::lockNow()
{
    if (AppState* state = AppScope::instance().state())
        state->chats().lockNow();
}

void ChatsTopBarController::openMyFlashes(QQuickItem* from)
{
    const AppState* state = AppScope::instance().state();
    if (state && !state->chats().myStories().empty())
        HomeRoutes::instance()->pushPage(
            from, QStringLiteral("StoryViewer"), { { QStringLiteral("author"), QString() } });
    else
        showStoryComposer(from);
}

void ChatsTopBarController::openSettings(QQuickItem* from)
{
    HomeRoutes::instance()->pushPage(from, QStringLiteral("SettingsScreen"));
}

void ChatsTopBarController::openDiagnostics(QQuickItem* from)
{
    HomeRoutes::instance()->pushPage(from, QStringLiteral("DiagnosticsScreen"));
}

void ChatsTopBarController::confirmWipe(QQuickItem* from)
{
    // The raw pointer becomes a QPointer held by the coroutine, which turns null if the item is
    // destroyed while the question is open.
    wipe(from);
}

QCoro::Task<> ChatsTopBarController::wipe(QPointer<QQuickItem> from)
{
    try {
        ConfirmArgs args { QStringLiteral("Delete identity?"),
            QStringLiteral("This wipes this device’s keys, messages, and profile. It cannot be undone here — you can "
                           "return only with your recovery phrase, or start over with a fresh identity. :Handles "
                           "keep their copy until you tell them otherwise."),
            QStringLiteral("Delete"), QStringLiteral("warning") };
        args.danger = true;
        auto asking = velkaniConfirm(from, std::move(args));
        const bool confirmed = co_await std::move(asking);
        // Fetched only after the answer, because the state or the bar may go away while the
        // question is open.
        AppState* state = AppScope::instance().state();
        if (!confirmed || !from || !state)
            co_return;
        // Both outlive this bar, which may be gone once the identity is.
        const QPointer<QQuickItem> navigator = rootNavigatorOf(from);
        const QPointer<QQuickItem> messenger = NoticeSlot::messengerOf(from);
        // The state may be destroyed during the deletion; a null pointer then counts as terms not
        // accepted and leads to EulaScreen.
        const QPointer<AppState> wiped = state;
        auto deleting = state->deleteIdentity();
        // If this throws, the reset and the notice are skipped: the navigator is left as it was
        // and the handler below only logs.
        co_await std::move(deleting);
        const bool termsAccepted = wiped && wiped->values().eulaAccepted;
        resetRootNavigator(navigator, termsAccepted ? QStringLiteral("WelcomeScreen") : QStringLiteral("EulaScreen"));
        if (messenger)
            NoticeSlot::instance()->messengerBrandSnack(
                messenger, QStringLiteral("Identity deleted."), QStringLiteral("success"));
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"delete_identity", error);
    }
}

} // namespace velkani
