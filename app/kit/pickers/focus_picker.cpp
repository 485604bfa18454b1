/*
 * Lists the Focus collections as a flat model and copies one message into the one picked. `file`
 * and `createAndFile` start coroutines that run on after the call returns; both end in `fileInto`,
 * which marks the picker busy, awaits the state's answer, asks the picker to close and then shows
 * a notice. The controller and the picker can go away during a wait, so they are held through
 * QPointer and tested again after each one.
 */
#include "app/kit/pickers/focus_picker.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/peers/peers_family.h"

namespace velkani {

namespace {

// Who wrote the message as the copy records it: the label, the account
// (none for the user's own) and the chat it came from.
struct Author {
    QString label;
    std::optional<QString> account;
};

// The user's own messages come first, whatever the chat. In a group the sender is the author; in a
// direct chat the other side is, so the contact's label and account serve.
Author authorOf(const AppState& state, const Conversation& conversation, const Message& message)
{
    if (message.mine())
        return { QStringLiteral("You"), std::nullopt };
    if (conversation.contact().isGroup())
        return { state.peers().groupSenderLabel(message.senderId()), message.senderId() };
    return { state.contacts().contactDisplay(conversation), conversation.contact().accountId() };
}

} // namespace

FocusPickerController::FocusPickerController(QObject* parent) : QAbstractListModel(parent)
{
    rebuild();
}

int FocusPickerController::rowCount(const QModelIndex& parent) const
{
    // The rows have no children, so a valid parent counts none.
    return parent.isValid() ? 0 : collectionCount();
}

QVariant FocusPickerController::data(const QModelIndex& index, int role) const
{
    // Guards the cast below: a negative row would turn into a huge index.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case ContactIdRole:
        return row.contactId;
    case TitleRole:
        return row.title;
    case InitialsRole:
        return row.initials;
    default:
        return {};
    }
}

QHash<int, QByteArray> FocusPickerController::roleNames() const
{
    return { { ContactIdRole, "contactId" }, { TitleRole, "title" }, { InitialsRole, "initials" } };
}

void FocusPickerController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT changed();
}

void FocusPickerController::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    Q_EMIT changed();
}

void FocusPickerController::file(QQuickItem* picker, const QString& focusId)
{
    if (m_busy)
        return;
    fileInto(picker, focusId);
}

void FocusPickerController::createAndFile(QQuickItem* picker)
{
    if (m_busy)
        return;
    create(picker);
}

QCoro::Task<> FocusPickerController::fileInto(QPointer<QQuickItem> picker, QString focusId)
{
    // Looked up at the time of filing by the two ids. When either is not loaded the call ends
    // before busy is set, so the picker can still be used.
    QPointer<AppState> state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(m_contactId) : nullptr;
    const Message* message = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    if (!conversation || !message)
        co_return;
    // Not turned off again: the picker closes once the filing is done.
    m_busy = true;
    Q_EMIT changed();
    // Worked out before the wait, while the conversation and message pointers just looked up are
    // still good.
    const Author author = authorOf(*state, *conversation, *message);
    QPointer<FocusPickerController> self = this;
    auto filing = state->messages().addToFocus(*message, std::move(focusId), author.account, m_contactId, author.label);
    const bool filed = co_await std::move(filing);
    if (!self || !picker)
        co_return;
    // Found while the picker still stands, because `closeRequested` may take it away before the
    // notice is shown.
    QQuickItem* messenger = NoticeSlot::messengerOf(picker);
    Q_EMIT self->closeRequested();
    NoticeSlot::instance()->messengerBrandSnack(messenger,
        filed ? QStringLiteral("Added to Focus") : QStringLiteral("Could not add this message"),
        filed ? QStringLiteral("success") : QStringLiteral("error"));
}

QCoro::Task<> FocusPickerController::create(QPointer<QQuickItem> picker)
{
    PromptArgs args;
    args.title = QStringLiteral("New Focus");
    args.icon = QStringLiteral("focus");
    args.hint = QStringLiteral("e.g. Finance, Health");
    // Runs inside the prompt's submit step, so a refused name keeps the prompt open with its
    // sentence.
    args.validate = reservedNameCheck(QStringLiteral("Focus name"));
    QPointer<FocusPickerController> self = this;
    auto asking = velkaniPrompt(picker, std::move(args));
    const std::optional<QString> name = co_await std::move(asking);
    // No name means that the prompt was dismissed or could not open.
    if (!self || !picker || !name || name->trimmed().isEmpty())
        co_return;
    // Fetched after the prompt, which may have stood open for long, and not carried across that
    // wait.
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    auto creating = state->messages().createFocus(*name);
    const std::optional<Conversation> created = co_await std::move(creating);
    // Another tap may have begun a filing while the name was asked for or the collection made.
    // That filing wins, and the new collection is left without the message.
    if (!self || !picker || !created || self->m_busy)
        co_return;
    auto filing = self->fileInto(picker, created->contact().id());
    co_await std::move(filing);
}

void FocusPickerController::rebuild()
{
    // The rows change between begin and end of the reset, so views drop their old indexes.
    // `changed` follows, so that a binding to `collectionCount` reads the new size. Without a
    // state the list is left empty.
    beginResetModel();
    m_rows.clear();
    if (AppState* state = AppScope::maybeOf(this, &FocusPickerController::rebuild)) {
        for (const Conversation& focus : state->messages().focusConversations())
            m_rows.push_back(
                { focus.contact().id(), state->contacts().contactDisplay(focus), focus.contact().initials() });
    }
    endResetModel();
    Q_EMIT changed();
}

} // namespace velkani
