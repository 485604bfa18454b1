/*
 * Builds the entries of a chat row's sheet and runs the one that is tapped. A changed input leads
 * to rebuild, which reads the conversation from the state and signals when the outcome differs.
 * choose asks the sheet to close and starts act, a free coroutine working on copies and weak
 * pointers, so a flow can outlast the controller. After a wait, a flow tests the pointers it still
 * needs and ends quietly if they are gone. The keys join both halves: one added to the builders
 * needs a branch in act, or its tap merely closes the sheet.
 */
#include "app/screens/chats/chat_actions.h"

#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/chats/chat_row_swipe.h"
#include "app/screens/groups/group_flows.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/peers/peers_family.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using Entry = ChatActionsController::Entry;

// Serves person and group sheets alike: a chat already in a circle shows that circle's name,
// otherwise the label offers to add it.
QString circleLabel(const AppState& state, const QString& contactId)
{
    const std::optional<CircleDef> circle = state.chats().circleForContact(contactId);
    return circle ? u"Circle: "_s + circle->name() : u"Add to circle"_s;
}

// The order of the appends is the order on the sheet. The official account gets no rename, circle,
// archive, block or delete; a blocked chat gets no archive, media or export but keeps the block
// entry, reworded to lead to its options. Both flags come from the row through the controller, not
// from the state.
QList<Entry> personEntries(
    const AppState& state, const Conversation& conversation, const QString& account, bool archived, bool blocked)
{
    const QString& id = conversation.contact().id();
    const bool official = OfficialAccount::isOfficial(account);
    QList<Entry> out;
    if (conversation.unread() > 0)
        out.append({ u"read"_s, u"Mark as read"_s, u"mark_chat_unread"_s });
    out.append({ u"star"_s, state.chats().isStarred(id) ? u"Unstar"_s : u"Star"_s, u"star"_s });
    if (!official)
        out.append({ u"rename"_s, u"Edit name"_s, u"edit"_s });
    if (!official && state.chats().circleEligible(conversation))
        out.append({ u"circle"_s, circleLabel(state, id), u"circles"_s });
    out.append({ u"mute"_s, state.isMutedChat(id) ? u"Unmute notifications"_s : u"Mute notifications"_s,
        u"notifications_off"_s });
    if (!blocked && !official)
        out.append(
            { u"archive"_s, archived ? u"Unarchive"_s : u"Archive"_s, archived ? u"unarchive"_s : u"archive"_s });
    if (!blocked) {
        out.append({ u"media"_s, u"Shared media"_s, u"palette"_s });
        out.append({ u"export"_s, u"Export chat"_s, u"share"_s });
    }
    if (!official) {
        out.append(
            { u"block"_s, blocked ? u"Blocked · options"_s : u"Block"_s, blocked ? u"lock_open"_s : u"block"_s });
        out.append({ u"delete"_s, u"Delete chat"_s, u"delete"_s, true });
    }
    return out;
}

QList<Entry> groupEntries(const AppState& state, const Conversation& conversation)
{
    const QString& id = conversation.contact().id();
    // Needs a conversation with a group; rebuild picks this builder only after testing group().
    const Group& group = *conversation.group();
    // Without an account of its own the user is named by the empty id.
    const QString me = state.values().accountId.value_or(QString());
    QList<Entry> out;
    out.append({ u"info"_s, u"Group info"_s, u"groups"_s });
    out.append({ u"star"_s, state.chats().isStarred(id) ? u"Unstar"_s : u"Star"_s, u"star"_s });
    out.append({ u"circle"_s, circleLabel(state, id), u"circles"_s });
    out.append({ u"mute"_s, state.isMutedChat(id) ? u"Unmute notifications"_s : u"Mute notifications"_s,
        u"notifications_off"_s });
    // The Echo entry needs an admin and a group that has not ended, whereas leaving needs just
    // membership. A former member therefore still gets the delete entry below.
    if (group.isAdmin(me) && !group.ended())
        out.append({ u"echo"_s, u"Attune group to an Echo"_s, u"forum"_s });
    if (group.isMember(me))
        out.append({ u"leave"_s, u"Leave group"_s, u"arrow_forward"_s, true });
    out.append({ u"delete"_s, u"Delete chat"_s, u"delete"_s, true });
    return out;
}

// Says nothing once the messenger is gone, so flows can call it after a wait without testing
// first.
void notice(const QPointer<QQuickItem>& messenger, const QString& text, const QString& kind)
{
    if (messenger)
        NoticeSlot::instance()->messengerBrandSnack(messenger, text, kind);
}

// The chooser answers "txt" or "enc"; the file goes to the share panel,
// which deletes it afterwards, also when sharing fails.
QCoro::Task<> exportChat(QPointer<QQuickItem> context, QPointer<AppState> state, Conversation conversation)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        co_return;
    // Looked up before the first wait, so an error can still be shown if the context goes while
    // the file is being written.
    const QPointer<QQuickItem> messenger = NoticeSlot::messengerOf(context);
    auto* chooser = new QQmlComponent(engine, QUrl(u"qrc:/qt/qml/Velkani/Screens/chats/ChatActionsExport.qml"_s));
    KitSheets sheets;
    QObject* route = sheets.showModal(context, chooser);
    if (!route) {
        // Without a route nothing else owns the component, so it is deleted by hand. Otherwise it
        // becomes the route's child below and goes with it.
        delete chooser;
        co_return;
    }
    chooser->setParent(route);
    auto choosing = routeClosed(route);
    const QVariant answer = co_await std::move(choosing);
    const QString kind = answer.toString();
    // A chooser closed without a choice gives neither kind, and the export ends before any file is
    // written.
    if (!context || !state || (kind != u"txt" && kind != u"enc"))
        co_return;
    const bool sealed = kind == u"enc";
    // The archive and the transcript differ in the writer called here and in the MIME type handed
    // to the share panel below; the rest of the path is shared.
    auto writing = sealed ? state->chats().exportChatArchive(std::move(conversation))
                          : state->chats().exportChatTranscript(std::move(conversation));
    const std::optional<QString> path = co_await std::move(writing);
    if (!path) {
        notice(messenger, u"Could not export this chat."_s, u"error"_s);
        co_return;
    }
    // The state may have gone while the file was written. The context is not tested again, as
    // sharing goes through the state alone.
    if (!state)
        co_return;
    auto sharing = state->chats().shareExport(*path, sealed ? u"application/octet-stream"_s : u"text/plain"_s);
    co_await std::move(sharing);
}

// Expects a live state on entry, because the question's text is read from it before the first
// wait; act has tested it by then. Afterwards the state is tested again, since the user may take
// any time to answer.
QCoro::Task<> deleteChat(QPointer<QQuickItem> context, QPointer<AppState> state, Conversation conversation)
{
    auto asking = velkaniConfirm(context, chatDeleteQuestion(state->contacts().contactDisplay(conversation)));
    const bool yes = co_await std::move(asking);
    if (!yes || !state)
        co_return;
    auto deleting = state->chats().deleteConversation(std::move(conversation));
    co_await std::move(deleting);
}

// Finds the conversation by id at the time of the tap and hands the matching flow its own copy.
// The parameters are taken by value because the sheet that supplied them may be gone before a flow
// ends. An id that is no longer loaded ends it without a notice.
QCoro::Task<> act(QPointer<QQuickItem> context, QString contactId, QString key, bool archived)
{
    QPointer<AppState> state = AppScope::instance().state();
    const Conversation* shown = state ? state->loadedConversation(contactId) : nullptr;
    if (!shown || !context)
        co_return;
    // A copy: the list may change while a flow waits.
    const Conversation conversation = *shown;
    const QString account = conversation.contact().accountId().value_or(QString());
    const QVariantMap chat { { u"contactId"_s, contactId } };
    // choose drops the returned task, so an exception leaving this coroutine would reach nobody.
    // Catching it here puts it in the event log.
    try {
        if (key == u"read") {
            state->markRead(conversation);
        } else if (key == u"star") {
            auto starring = state->chats().toggleStar(conversation);
            co_await std::move(starring);
        } else if (key == u"mute") {
            auto muting = state->chats().toggleMute(conversation);
            co_await std::move(muting);
        } else if (key == u"archive") {
            // Archiving goes by account, not contact id. The flag is the one the sheet held at the
            // tap, so an entry labelled "Unarchive" passes false.
            state->chats().setArchived(account, !archived);
        } else if (key == u"media") {
            state->chats().openDataFor(conversation.contact());
        } else if (key == u"circle") {
            HomeRoutes::instance()->pushPage(context, u"AddToCircleSheet"_s, chat);
        } else if (key == u"block") {
            HomeRoutes::instance()->pushPage(
                context, u"BlockSheet"_s, { { u"contactId"_s, contactId }, { u"accountId"_s, account } });
        } else if (key == u"info") {
            HomeRoutes::instance()->pushPage(context, u"GroupInfoSheet"_s, chat);
        } else if (key == u"echo") {
            auto picking = pickEchoForGroup(context, state, conversation);
            co_await std::move(picking);
        } else if (key == u"export") {
            auto exporting = exportChat(context, state, conversation);
            co_await std::move(exporting);
        } else if (key == u"rename") {
            auto renaming = renameChat(context, state, conversation);
            co_await std::move(renaming);
        } else if (key == u"leave") {
            auto leaving = confirmLeaveGroup(context, state, conversation);
            co_await std::move(leaving);
        } else if (key == u"delete") {
            auto deleting = deleteChat(context, state, conversation);
            co_await std::move(deleting);
        }
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"chat_actions"_s, error);
    }
}

} // namespace

QCoro::Task<> renameChat(QPointer<QQuickItem> context, QPointer<AppState> state, Conversation conversation)
{
    const QPointer<QQuickItem> messenger = NoticeSlot::messengerOf(context);
    PromptArgs args;
    args.title = u"Edit name"_s;
    args.icon = u"edit"_s;
    args.hint = u":Handle name"_s;
    args.initial = conversation.contact().nickname();
    // An id starting with "f:" changes just the wording handed to the name check; the rename
    // itself runs the same way for both kinds.
    args.validate
        = reservedNameCheck(conversation.contact().id().startsWith(u"f:") ? u"Focus name"_s : u"contact name"_s);
    auto asking = velkaniPrompt(context, std::move(args));
    const std::optional<QString> text = co_await std::move(asking);
    const QString name = text.value_or(QString()).trimmed();
    // A cancelled prompt and a name of nothing but spaces both end up empty here, and the old name
    // stays.
    if (name.isEmpty() || !state)
        co_return;
    auto renaming = state->peers().renameContact(std::move(conversation), name);
    const std::optional<QString> refusal = co_await std::move(renaming);
    // The rename answers with a text when it is refused and with none when it went through, so a
    // value here means failure.
    if (refusal)
        notice(messenger, *refusal, u"error"_s);
    else
        notice(messenger, u"Renamed to "_s + name, u"success"_s);
}

ChatActionsController::ChatActionsController(QObject* parent) : QObject(parent)
{
    rebuild();
}

// The three setters work alike: an equal value is ignored, which keeps bindings from causing
// needless rebuilds, and inputsChanged goes out before the entries are recomputed. A listener to
// it can therefore still see the old entries; those who need the new ones listen to changed.
void ChatActionsController::setContactId(const QString& id)
{
    if (m_contactId == id)
        return;
    m_contactId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void ChatActionsController::setArchived(bool on)
{
    if (m_archived == on)
        return;
    m_archived = on;
    Q_EMIT inputsChanged();
    rebuild();
}

void ChatActionsController::setBlocked(bool on)
{
    if (m_blocked == on)
        return;
    m_blocked = on;
    Q_EMIT inputsChanged();
    rebuild();
}

// Derives title and entries afresh from the inputs and the state. Without a state, a loaded
// conversation or an account, all three results fall back to empty and known turns false, which
// also makes choose refuse taps.
void ChatActionsController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &ChatActionsController::rebuild);
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    const QString account = conversation ? conversation->contact().accountId().value_or(QString()) : QString();
    QList<Entry> entries;
    QString title;
    // Chats without an account (Focus, saved messages) have no sheet.
    const bool known = conversation && (conversation->group() || !account.isEmpty());
    if (known) {
        title = state->contacts().contactDisplay(*conversation);
        entries = conversation->group() ? groupEntries(*state, *conversation)
                                        : personEntries(*state, *conversation, account, m_archived, m_blocked);
    }
    // Entries compare by key, label, icon and danger, so a recompute that alters nothing visible
    // emits no signal and the sheet is not redrawn.
    if (known == m_known && title == m_title && entries == m_entries)
        return;
    m_known = known;
    m_title = title;
    m_entries = entries;
    Q_EMIT changed();
}

QVariantList ChatActionsController::entries() const
{
    QVariantList out;
    for (const Entry& entry : m_entries)
        out.append(QVariantMap { { u"key"_s, entry.key }, { u"label"_s, entry.label }, { u"icon"_s, entry.icon },
            { u"danger"_s, entry.danger } });
    return out;
}

QStringList ChatActionsController::labels() const
{
    QStringList out;
    for (const Entry& entry : m_entries)
        out.append(entry.label);
    return out;
}

void ChatActionsController::choose(QQuickItem* from, const QString& key)
{
    // A closing sheet takes no further taps.
    if (!m_known || m_chosen)
        return;
    // Nothing sets this back, so one controller runs at most one entry; a sheet shown again needs
    // a new one.
    m_chosen = true;
    // Copied before closeRequested, whose handlers may change the inputs. From there on no member
    // is read.
    const QString contactId = m_contactId;
    const bool archived = m_archived;
    Q_EMIT closeRequested();
    // Runs at once up to its first wait; the task is not kept, and the coroutine goes on by
    // itself.
    act(from, contactId, key, archived);
}

} // namespace velkani
