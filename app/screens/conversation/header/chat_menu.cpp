/*
 * Builds the chat menu as a list of keyed entries and carries out the one chosen. rebuild()
 * recomputes the list on controller notifications, and QML reads it as maps. A choice comes back
 * as a key through choose() to act(), a coroutine that either changes the state, opens a page or
 * asks a question first. act() also answers keys that chatMenuEntries() does not list, such as
 * "star" and "rename". It works on its own copy of the conversation, because the state may change
 * while it waits.
 */
#include "app/screens/conversation/header/chat_menu.h"

#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/two_pane_scope.h"
#include "app/l10n/l10n_table.h"
#include "app/models/conversation.h"
#include "app/screens/chats/chat_actions.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/list/chat_hits.h"
#include "app/screens/conversation/page_pop.h"
#include "app/screens/groups/group_flows.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/chats/disappear_label.h"
#include "app/state/contacts/contacts_family.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Label and icon tell what a tap will do, not how things stand: a muted chat offers "Unmute
// notifications".
ChatMenuEntry muteEntry(const AppState& state, const QString& contactId)
{
    return { u"mute"_s, state.isMutedChat(contactId) ? u"Unmute notifications"_s : u"Mute notifications"_s,
        state.isMutedChat(contactId) ? u"notifications"_s : u"notifications_off"_s };
}

// The pages of other subsystems the menu opens, by key.
QString pageFor(const QString& key)
{
    static const QHash<QString, QString> pages = {
        { u"group_info"_s, u"GroupInfoSheet"_s },
        { u"search"_s, u"ChatSearchSheet"_s },
        { u"scrollto"_s, u"ScrollToDateSheet"_s },
        { u"disappear"_s, u"DisappearingSheet"_s },
        { u"circle"_s, u"AddToCircleSheet"_s },
        { u"ringtone"_s, u"SoundPicker"_s },
        { u"verify"_s, u"SafetyNumberScreen"_s },
        { u"presence"_s, u"PresenceSheet"_s },
        { u"block"_s, u"BlockSheet"_s },
        { u"report"_s, u"ReportSheet"_s },
    };
    // A key outside the table gives an empty string, which act() takes to mean that no page
    // belongs to it.
    return pages.value(key);
}

// The danger dialogs of the menu, in the built-in keyed strings.
ConfirmArgs deleteQuestion()
{
    return { .title = L10n::t(u"delete_chat"_s),
        .body = L10n::t(u"delete_chat_confirm"_s),
        .confirmLabel = L10n::t(u"delete_chat"_s),
        .icon = u"delete"_s,
        .cancelLabel = L10n::t(u"cancel"_s),
        .danger = true };
}

ConfirmArgs clearQuestion()
{
    return { .title = L10n::t(u"clear_chat"_s),
        .body = L10n::t(u"clear_chat_confirm"_s),
        .confirmLabel = L10n::t(u"clear_chat"_s),
        .icon = u"delete_forever"_s,
        .cancelLabel = L10n::t(u"cancel"_s),
        .danger = true };
}

// Leaves a deleted chat: the pane empties inside the two-pane layout, else
// the page goes.
void leaveChat(const QPointer<TwoPaneScope>& pane, bool inPane, const QPointer<QQuickItem>& navigator)
{
    // The flag is kept apart from the pointer because the pane may be destroyed while the question
    // is open. A null pane alone would then look like the single-page layout, and a page would be
    // popped by mistake.
    if (inPane) {
        if (pane)
            pane->close();
        return;
    }
    popRootPage(navigator);
}

} // namespace

QList<ChatMenuEntry> chatMenuEntries(const AppState& state, const Conversation& conversation)
{
    const Contact& contact = conversation.contact();
    const std::optional<QString>& peer = contact.accountId();
    const bool group = contact.isGroup();
    QList<ChatMenuEntry> entries;
    if (state.chats().circleEligible(conversation)) {
        // A chat in a circle named Family shows "Circle: Family"; without a circle the entry
        // offers to add one.
        const std::optional<CircleDef> circle = state.chats().circleForContact(contact.id());
        entries.append({ u"circle"_s, circle ? u"Circle: "_s + circle->name() : u"Add to circle"_s, u"circles"_s });
    }
    entries.append({ u"search"_s, contact.isFocus() ? u"Search Focus"_s : u"Search chat"_s, u"search"_s });
    entries.append({ u"scrollto"_s, u"Scroll To"_s, u"calendar"_s });
    entries.append({ u"data"_s, u"Data"_s, u"data"_s });
    // Needs a peer account, which rules out chats without one, and leaves out the official
    // account.
    if (peer && !OfficialAccount::isOfficial(*peer)) {
        const bool mine = state.contacts().isProtectedByMe(peer);
        // The label names the action while the fill shows the state: with protection on it reads
        // "Enable Screen Shot" and is drawn filled.
        entries.append({ u"protect"_s, mine ? u"Enable Screen Shot"_s : u"Disable Screen Shot"_s,
            mine ? u"shield_filled"_s : u"shield"_s, false, mine });
    }
    if (group && state.chats().groupCanSetDisappear(conversation)) {
        // Zero seconds means no timer, which gives the plain label and an unfilled icon; a running
        // timer is spelled out in the label.
        const qint64 seconds = state.chats().disappearForId(contact.id());
        entries.append(
            { u"disappear"_s, seconds > 0 ? u"Disappearing: "_s + disappearLabel(seconds) : u"Disappearing messages"_s,
                u"timer"_s, false, seconds > 0 });
    }
    // Groups get their mute entry further down, after "Group info", so the two conditions must
    // stay exclusive or the entry would appear twice.
    if (!group && peer)
        entries.append(muteEntry(state, contact.id()));
    if (group) {
        entries.append({ u"clear"_s, L10n::t(u"clear_chat"_s), u"cleaning"_s });
        entries.append({ u"group_info"_s, u"Group info"_s, u"info"_s });
        entries.append(muteEntry(state, contact.id()));
        const std::optional<QString>& me = state.values().accountId;
        // Someone who has left the group no longer sees "Leave group" but can still delete the
        // chat.
        if (conversation.group() && conversation.group()->isMember(me.value_or(QString())))
            entries.append({ u"leave"_s, u"Leave group"_s, u"logout"_s, true });
        entries.append({ u"delete"_s, L10n::t(u"delete_chat"_s), u"delete"_s, true });
    }
    return entries;
}

ChatMenu::ChatMenu(QObject* parent) : ConversationFollower(parent)
{
}

void ChatMenu::rebuild()
{
    AppState* state = m_controller ? m_controller->state() : nullptr;
    const Conversation* conversation = m_controller ? m_controller->conversation() : nullptr;
    // Without a state or a chat the menu becomes empty instead of keeping the entries of the chat
    // shown before.
    QList<ChatMenuEntry> entries
        = state && conversation ? chatMenuEntries(*state, *conversation) : QList<ChatMenuEntry>();
    // The controller also notifies about things that leave the menu as it was. Comparing all
    // fields of the entries keeps changed() quiet then, so QML does not rebuild the menu for
    // nothing.
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    Q_EMIT changed();
}

QVariantList ChatMenu::entries() const
{
    QVariantList list;
    for (const ChatMenuEntry& entry : m_entries)
        list.append(QVariantMap { { u"key"_s, entry.key }, { u"label"_s, entry.label }, { u"icon"_s, entry.icon },
            { u"danger"_s, entry.danger }, { u"filled"_s, entry.filled } });
    return list;
}

void ChatMenu::choose(QQuickItem* from, const QString& key)
{
    // The returned task is dropped on purpose of the call: a QCoro task runs on without its
    // handle, and act() catches its own errors.
    act(from, key);
}

QCoro::Task<> ChatMenu::act(QPointer<QQuickItem> from, QString key)
{
    // No member is read after this line, so a waiting action does not depend on the menu still
    // existing. The screen, controller and state can go away during a wait too; the guarded
    // pointers then turn null, which is why they are tested again before use.
    QPointer<ConversationController> controller = m_controller;
    QPointer<AppState> state = controller ? controller->state() : nullptr;
    const Conversation* shown = controller ? controller->conversation() : nullptr;
    if (!state || !shown || !from)
        co_return;
    // A copy: the list may change while an action waits.
    const Conversation conversation = *shown;
    const std::optional<QString> peer = conversation.contact().accountId();
    try {
        if (key == u"mute") {
            auto muting = state->chats().toggleMute(conversation);
            co_await std::move(muting);
        } else if (key == u"data") {
            state->chats().openDataFor(conversation.contact());
        } else if (key == u"star") {
            auto starring = state->chats().toggleStar(conversation);
            co_await std::move(starring);
        } else if (key == u"protect") {
            if (!peer)
                co_return;
            // The new value is worked out from the state at the time of the tap, not from the
            // entry shown, which may be older. The same value then picks the notice.
            const bool on = !state->contacts().isProtectedByMe(peer);
            state->contacts().setProtectByHand(conversation, on);
            if (controller)
                controller->snack(on ? u"Screenshot protection on — their app blocks capture on Android and Windows, "
                                       u"tries on Mac, and tells you if they screenshot on iPhone. A camera can still "
                                       u"photograph the screen."_s
                                     : u"Screenshot protection off for this chat."_s);
        } else if (key == u"delete_edit") {
            if (!peer)
                co_return;
            // Keeping the originals now: their deletes and edits apply again.
            const bool on = state->collections().keepOriginals.contains(*peer);
            auto setting = state->chats().setPeerMayDeleteEdit(conversation, on);
            co_await std::move(setting);
            if (controller)
                controller->snack(on ? u"Delete & Edit on — their deletes and edits change your copy too."_s
                                     : u"Delete & Edit off — you keep the original of what they send you. Their app "
                                       u"tells them."_s);
        } else if (key == u"abuse_warn") {
            if (peer) {
                // Flips the current setting for this peer; a chat without a peer account is left
                // alone.
                auto setting = state->chats().setSafetyWarnIn(*peer, !state->chats().safetyWarnsIn(peer));
                co_await std::move(setting);
            }
        } else if (const QString page = pageFor(key); !page.isEmpty()) {
            QVariantMap props { { u"contactId"_s, conversation.contact().id() } };
            // The search sheet shows what it finds on this screen's list.
            if (key == u"search" && controller)
                props.insert(u"hits"_s, QVariant::fromValue(controller->hits()));
            // The date sheet jumps on this screen's list.
            if (key == u"scrollto" && controller)
                props.insert(u"controller"_s, QVariant::fromValue(controller.data()));
            HomeRoutes::instance()->pushPage(from, page, props);
        } else if (key == u"delete") {
            // Where the chat sits is taken before the question.
            QPointer<TwoPaneScope> pane = KitScopes::twoPaneOf(from);
            const bool inPane = pane != nullptr;
            // Looked up now because the item the menu was opened from may be gone once the
            // question is answered and the chat deleted.
            QPointer<QQuickItem> navigator = rootNavigatorOf(from);
            auto asking = velkaniConfirm(from, deleteQuestion());
            const bool yes = co_await std::move(asking);
            // The state may have gone while the question was open, so a yes alone is not enough.
            if (!yes || !state)
                co_return;
            auto deleting = state->chats().deleteConversation(conversation);
            co_await std::move(deleting);
            // Reached only after the deletion has finished. If it throws, the catch below logs the
            // error and the chat stays open.
            leaveChat(pane, inPane, navigator);
        } else if (key == u"leave") {
            // The chat stays open as history once the user left.
            auto leaving = confirmLeaveGroup(from, state, conversation);
            co_await std::move(leaving);
        } else if (key == u"rename") {
            // Only chats without a group can be renamed here; for a group the key does nothing.
            if (conversation.group())
                co_return;
            auto renaming = renameChat(from, state, conversation);
            co_await std::move(renaming);
        } else if (key == u"clear") {
            auto asking = velkaniConfirm(from, clearQuestion());
            const bool yes = co_await std::move(asking);
            // Unlike deleting, clearing keeps the chat and its page, so there is nothing to leave
            // afterwards.
            if (yes && state)
                state->chats().clearChat(conversation);
        }
    } catch (const std::exception& error) {
        // Failures from every branch end here and are only logged; the user gets no notice of
        // them.
        EventLog::instance().logError(u"chat_menu"_s, error);
    }
}

} // namespace velkani
