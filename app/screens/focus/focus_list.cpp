/*
 * Supplies the rows of the Focus list to QML and carries out the menu actions on a single
 * collection. Rows are a snapshot: a state notification, a language change or a new query makes
 * rebuild() replace them whole. A menu action starts in showMenu(), waits for the sheet's key in a
 * coroutine and arrives in runAction(), which finds the collection by its id and passes it to one
 * of the local helpers. Coroutines that wait for the user carry the contact id and guarded
 * pointers rather than a Conversation pointer, because the state can change while a sheet or
 * dialog is open.
 */
#include "app/screens/focus/focus_list.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/platform/share_sheet.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/forward_picker.h"
#include "app/screens/media/text_export.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"

#include <QPointer>

namespace velkani {

namespace {

void info(QQuickItem* from, const QString& text)
{
    NoticeSlot::instance()->show(from, text, QStringLiteral("info"));
}

// Tells the user what will be held back before the picker opens. When nothing may go, the picker
// is not opened at all.
void forwardFocus(QQuickItem* from, const AppState& state, const Conversation& focus)
{
    const QList<Message> kept = focusForwardable(state, focus);
    if (kept.isEmpty()) {
        info(from, tx(QStringLiteral("Nothing in this Focus can be forwarded.")));
        return;
    }
    // Deleted messages are missing from both numbers, so the difference is just what canForward()
    // refused. With 5 messages, 1 deleted and 3 kept, present is 4 and the note speaks of one
    // item.
    const int present = int(std::ranges::count_if(focus.messages(), [](const Message& m) { return !m.deleted(); }));
    if (const std::optional<QString> note = focusStayBehindNote(present - int(kept.size())))
        info(from, *note);
    QStringList ids;
    for (const Message& m : kept)
        ids.append(m.id());
    showForwardPickerMulti(from, focus.contact().id(), ids);
}

// The transcript is taken by value so that the coroutine owns it once the caller's temporary is
// gone.
QCoro::Task<> shareFocus(QPointer<QQuickItem> from, QString transcript)
{
    // The share sheet's failures are not shown.
    auto sharing = shareThroughSheet(from, ShareRequest { std::move(transcript), {}, {} });
    const bool shown = co_await std::move(sharing);
    Q_UNUSED(shown);
}

// Asks, then clears or deletes the collection while `from` is still there.
QCoro::Task<> removeFocus(QPointer<QQuickItem> from, QString contactId, bool clearOnly)
{
    // These pointers serve only to word the question. They are not used again after the wait
    // below.
    AppState* state = AppScope::instance().state();
    const Conversation* focus = state ? state->loadedConversation(contactId) : nullptr;
    if (!focus)
        co_return;
    const QString label = state->contacts().contactDisplay(*focus);
    ConfirmArgs args;
    if (clearOnly) {
        // The label goes in after tx(), so the sentence looked up is the same for every Focus and
        // a translation can place {0} where its grammar needs it.
        args = { tx(QStringLiteral("Clear this Focus?")),
            tx(QStringLiteral("Everything filed into {0} is removed from this device. The Focus itself stays, empty. "
                              "The original messages in their own chats are untouched."))
                .replace(QStringLiteral("{0}"), label),
            QStringLiteral("Clear"), QStringLiteral("cleaning") };
    } else {
        args = { tx(QStringLiteral("Delete this Focus?")),
            tx(QStringLiteral("{0} and everything filed into it go from this device. The original messages in their "
                              "own chats are untouched. This cannot be undone."))
                .replace(QStringLiteral("{0}"), label),
            QStringLiteral("Delete"), QStringLiteral("delete") };
    }
    args.danger = true;
    auto asking = velkaniConfirm(from, std::move(args));
    const bool yes = co_await std::move(asking);
    // State and conversation are both fetched afresh, since either may have been replaced or
    // removed while the dialog was open.
    const QPointer<AppState> now = AppScope::instance().state();
    // A vanished `from` counts as a refusal, even if the answer was yes.
    if (!yes || !from || !now)
        co_return;
    const Conversation* still = now->loadedConversation(contactId);
    if (!still)
        co_return;
    // Clearing ends here and keeps the conversation; only the delete path goes on to
    // deleteConversation().
    if (clearOnly) {
        now->chats().clearChat(*still);
        co_return;
    }
    auto deleting = now->chats().deleteConversation(*still);
    co_await std::move(deleting);
}

// Bridges the menu sheet and runAction(). The model is held by QPointer because it can be
// destroyed while the sheet is open.
QCoro::Task<> menuThenAction(
    QPointer<QQuickItem> from, QString contactId, QString title, QQmlComponent* menu, QPointer<FocusListModel> list)
{
    auto showing = showVelkaniSheet(from, menu, std::move(title));
    const QVariant key = co_await std::move(showing);
    // Only a string is taken as an action key, so a sheet closed with no result or a result of
    // another type does nothing.
    if (key.typeId() == QMetaType::QString && from && list)
        list->runAction(from, contactId, key.toString());
}

} // namespace

FocusListModel::FocusListModel(QObject* parent) : QAbstractListModel(parent)
{
    // Rows store translated text such as "No messages yet", so a language change has to build them
    // again; announcing the properties would not be enough.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &FocusListModel::rebuild);
    rebuild();
}

int FocusListModel::rowCount(const QModelIndex& parent) const
{
    // Qt's convention for a flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : shownCount();
}

QVariant FocusListModel::data(const QModelIndex& index, int role) const
{
    // Rejects foreign, invalid and out-of-range indexes, which is what allows the unchecked access
    // to m_rows below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FocusListRow& row = m_rows[index.row()];
    switch (role) {
    case ContactIdRole:
        return row.contactId;
    case TitleRole:
        return row.title;
    case InitialsRole:
        return row.initials;
    case SubtitleRole:
        return row.subtitle;
    case HitRole:
        return row.hit;
    case CountRole:
        return row.count;
    default:
        return {};
    }
}

QHash<int, QByteArray> FocusListModel::roleNames() const
{
    return { { ContactIdRole, "contactId" }, { TitleRole, "title" }, { InitialsRole, "initials" },
        { SubtitleRole, "subtitle" }, { HitRole, "hit" }, { CountRole, "count" } };
}

void FocusListModel::setQuery(const QString& query)
{
    // Setting the same text again must not reset the model, as a reset makes the view drop its
    // delegates. The changed() signal for a new query comes from rebuild().
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

QString FocusListModel::emptyText() const
{
    if (!m_rows.isEmpty())
        return {};
    // Both cases have zero rows. The flag tells a query that filtered everything out from a user
    // who has no collection yet.
    return m_anyCollection ? tx(QStringLiteral("No Focus matches that"))
                           : tx(QStringLiteral("No Focuses yet — tap + to create one"));
}

void FocusListModel::open(QQuickItem* from, const QString& contactId)
{
    HomeRoutes::instance()->pushPage(
        from, QStringLiteral("ChatDetailScreen"), { { QStringLiteral("contactId"), contactId } });
}

void FocusListModel::showMenu(QQuickItem* from, const QString& contactId, QQmlComponent* menu)
{
    AppState* state = AppScope::instance().state();
    const Conversation* focus = state ? state->loadedConversation(contactId) : nullptr;
    if (!focus)
        return;
    // The task is not awaited: it runs to its first wait within this call and finishes later by
    // itself.
    menuThenAction(from, contactId, state->contacts().contactDisplay(*focus), menu, this);
}

void FocusListModel::runAction(QQuickItem* from, const QString& contactId, const QString& key)
{
    AppState* state = AppScope::instance().state();
    // Looked up by id at the time of the action, so a collection deleted while the menu was open
    // ends the call here.
    const Conversation* focus = state ? state->loadedConversation(contactId) : nullptr;
    if (!focus)
        return;
    // The pointers are used only within this call. The helpers that go on waiting receive ids or
    // finished text instead.
    if (key == u"forward")
        forwardFocus(from, *state, *focus);
    else if (key == u"share")
        shareFocus(from, focusTranscript(*state, *focus));
    else if (key == u"export")
        exportTextToDevice(from, state, focusExportName(*focus), focusTranscript(*state, *focus),
            tx(QStringLiteral("Could not export this Focus.")));
    else if (key == u"clear" || key == u"delete")
        removeFocus(from, contactId, key == u"clear");
}

void FocusListModel::rebuild()
{
    // Rows may change only between the begin and end calls, otherwise attached views would read
    // rows that no longer match their count.
    beginResetModel();
    m_rows.clear();
    m_anyCollection = false;
    // Without a state the rows stay empty and the flag false. Handing over rebuild() is how later
    // state notifications lead back here.
    if (AppState* state = AppScope::maybeOf(this, &FocusListModel::rebuild)) {
        m_rows = focusListRows(*state, m_query);
        // Asked of the unfiltered collections, so the query has no influence on it.
        m_anyCollection = !state->messages().focusConversations().isEmpty();
    }
    endResetModel();
    // One signal serves the query, shownCount and emptyText properties, so it is sent after all
    // three have their new values.
    Q_EMIT changed();
}

} // namespace velkani
