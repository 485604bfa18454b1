/*
 * Lets the user pick chats in a modal sheet, forwards messages and an optional text to them, and
 * supplies a list model of candidate chats and circles. showForwardPickerMulti starts a coroutine
 * that waits for the sheet's route to close, turns the returned ids into loaded conversations and
 * hands them to forwardAll, which sends chat by chat and reports in one notice.
 * ForwardPickerController keeps tab, search and ticks in one TargetPick and derives flat rows from
 * it: a new tab, search or candidate set refills the rows, while a tick only refreshes the picked
 * role. The coroutines never touch the controller; they see only the answer with which the route
 * closes.
 */
#include "app/screens/media/forward_picker.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/send/send_family.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>

#include <algorithm>

namespace velkani {

namespace {

// Every message to each chat in turn, one after another, then the text to
// that chat; refusals inside the forward do not stop it. An album goes
// once, however many of its members are in the list. The notice, shown
// while the opening screen is, counts the messages that reached every chat
// and names the chats that missed some.
QCoro::Task<> forwardAll(QPointer<AppState> state, QList<Conversation> targets, QList<Message> messages, QString text,
    QPointer<QQuickItem> opener)
{
    // Keyed by message id across the chats, so a message refused by two chats counts once: of
    // three messages with one such refusal, `went` is 2.
    QSet<QString> missed;
    QStringList missedBy;
    for (const Conversation& target : targets) {
        // Starts empty for each chat, since every chat needs the album once.
        QSet<QString> albumsSent;
        bool targetMissed = false;
        for (const Message& message : messages) {
            // The state can go away while a forward is awaited, so it is tested again before each
            // use that follows a wait.
            if (!state)
                co_return;
            const std::optional<QString> album = message.albumId();
            if (album && albumsSent.contains(*album))
                continue;
            // Only an album of two or more members is marked; a message whose album holds just
            // itself does not hold back others with the same album id. The mark is set before the
            // outcome is known, so a refused album is not tried again through its next member.
            if (album && state->mediaSend()._albumOf(message).size() >= 2)
                albumsSent.insert(*album);
            auto forwarding = state->messages().forwardMessage(target, message);
            const ForwardOutcome outcome = co_await std::move(forwarding);
            // A partial forward counts as missed too: something sent but `left` not empty still
            // puts the message in the set.
            if (outcome.sent == 0 || !outcome.left.isEmpty()) {
                missed.insert(message.id());
                targetMissed = true;
            }
        }
        // Needed besides the test in the loop: the last forward may have outlived the state, and
        // with no messages the loop tests nothing.
        if (!state)
            co_return;
        if (!text.isEmpty())
            state->send().sendMessage(target, text);
        // The flag names a chat once, however many messages it missed.
        if (targetMissed)
            missedBy << state->contacts().contactDisplay(target);
    }
    // Only the notice depends on the opener; by now the forwarding has been done whether or not
    // the screen is still there.
    if (!state || !opener || !opener->window() || !opener->isVisible())
        co_return;
    QQuickItem* messenger = NoticeSlot::messengerOf(opener);
    const int went = int(messages.size() - missed.size());
    // Zero with an empty message list is a text sent alone, not a failure, and goes on to the
    // success notice.
    if (went == 0 && !messages.isEmpty()) {
        NoticeSlot::instance()->messengerBrandSnack(messenger,
            tx(QStringLiteral("Could not forward to ")) + missedBy.join(QStringLiteral(", ")), QStringLiteral("error"));
        co_return;
    }
    QString done = forwardDoneText(*state, targets, went);
    // With three messages to Ada and a group, one of them missed by Ada, the notice reads "2
    // forwarded to 2 chats · 1 not forwarded to Ada".
    if (!missed.isEmpty())
        done += QStringLiteral(" · ") + tx(QString::number(missed.size()) + QStringLiteral(" not forwarded to "))
            + missedBy.join(QStringLiteral(", "));
    NoticeSlot::instance()->messengerBrandSnack(messenger, done, QStringLiteral("success"));
}

// The picker sheet closes with the picked chats' ids; the forwarding then
// runs over the messages as they are at that moment.
QCoro::Task<> pickAndForward(QPointer<QQuickItem> opener, QList<ForwardItem> items, QString text)
{
    QQmlEngine* engine = opener ? qmlEngine(opener) : nullptr;
    if (!engine)
        co_return;
    auto* content
        = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Screens/media/ForwardPicker.qml")));
    KitSheets sheets;
    QObject* route = sheets.showModal(opener, content);
    // Without a route nothing owns the component yet, so it is deleted here; otherwise the route
    // becomes its parent and it lives as long as the sheet.
    if (!route) {
        delete content;
        co_return;
    }
    content->setParent(route);
    auto closing = routeClosed(route);
    const QVariant answer = co_await std::move(closing);
    // Fetched after the wait, because the sheet may stay open for long and the state from before
    // could be gone.
    const QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    // Conversations are copied, as pointers into the state might not survive the awaits to come.
    // Ids that are no longer loaded are dropped, and an answer without ids ends the run below.
    QList<Conversation> targets;
    for (const QString& id : answer.toStringList())
        if (const Conversation* c = state->loadedConversation(id))
            targets.append(*c);
    if (targets.isEmpty())
        co_return;
    // The loaded message wins over the caller's copy. An item with neither is left out, so the
    // notice counts only the messages gathered here.
    QList<Message> messages;
    for (const ForwardItem& item : items) {
        if (const Message* m = state->loadedMessage(item.contactId, item.messageId))
            messages.append(*m);
        else if (item.message)
            messages.append(*item.message);
    }
    auto forwarding = forwardAll(state, std::move(targets), std::move(messages), std::move(text), opener);
    co_await std::move(forwarding);
}

} // namespace

// The text is sent as trimmed here. The returned task is dropped on purpose of returning at once:
// a QCoro task keeps running without its Task object, which is why pickAndForward takes its
// arguments by value and guards the opener with a QPointer.
void showForwardPickerMulti(QQuickItem* context, const QList<ForwardItem>& items, const QString& extraText)
{
    const QString text = extraText.trimmed();
    if (items.isEmpty() && text.isEmpty())
        return;
    pickAndForward(context, items, text);
}

// These items carry no copy, so messages not loaded when the sheet closes are skipped.
void showForwardPickerMulti(QQuickItem* context, const QString& contactId, const QStringList& messageIds)
{
    QList<ForwardItem> items;
    for (const QString& id : messageIds)
        items.append({ contactId, id });
    showForwardPickerMulti(context, items);
}

// A count of 0 selects the wording for a text alone. Two messages to three chats give "2 forwarded
// to 3 chats" if at least one is a group, else "2 forwarded to 3 :Handles".
QString forwardDoneText(const AppState& state, const QList<Conversation>& picked, int messageCount)
{
    QString target;
    if (picked.size() == 1) {
        target = state.contacts().contactDisplay(picked.first());
    } else {
        const bool anyGroup = std::ranges::any_of(picked, [](const Conversation& c) { return c.contact().isGroup(); });
        target = QString::number(picked.size())
            + (anyGroup ? tx(QStringLiteral(" chats")) : tx(QStringLiteral(" :Handles")));
    }
    if (messageCount == 0)
        return tx(QStringLiteral("Sent to ")) + target;
    if (messageCount == 1)
        return tx(QStringLiteral("Forwarded to ")) + target;
    return QString::number(messageCount) + tx(QStringLiteral(" forwarded to ")) + target;
}

ForwardPickerController::ForwardPickerController(QObject* parent) : QAbstractListModel(parent)
{
    // The properties all notify through `changed`, so this one signal makes bound texts read their
    // translation again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &ForwardPickerController::changed);
    rebuild();
}

int ForwardPickerController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ForwardPickerController::data(const QModelIndex& index, int role) const
{
    // Also rejects rows out of range, so the lookup below stays within m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case RowIdRole:
        return row.id;
    case DisplayRole:
        return row.display;
    case InitialsRole:
        return row.initials;
    case GroupRole:
        return row.group;
    case CircleRole:
        return row.circle;
    case PickedRole:
        // Ticks are not stored in the row but asked of m_pick on each read, so a tick needs no
        // refill of the rows.
        return row.circle ? m_pick.isCirclePicked(row.id) : m_pick.isPicked(row.id);
    case SubtitleRole:
        return row.subtitle;
    case EnabledRole:
        return row.enabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> ForwardPickerController::roleNames() const
{
    return { { RowIdRole, "rowId" }, { DisplayRole, "display" }, { InitialsRole, "initials" }, { GroupRole, "group" },
        { CircleRole, "circle" }, { PickedRole, "picked" }, { SubtitleRole, "subtitle" }, { EnabledRole, "enabled" } };
}

void ForwardPickerController::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT changed();
}

void ForwardPickerController::setVerb(const QString& verb)
{
    if (verb == m_verb)
        return;
    m_verb = verb;
    Q_EMIT changed();
}

void ForwardPickerController::setTab(int tab)
{
    // Values outside the tabs are pulled in before the comparison: 7 becomes 2, and does nothing
    // if that tab is already open.
    const auto chosen = TargetPick::Tab(std::clamp(tab, 0, 2));
    if (chosen == m_pick.tab())
        return;
    m_pick.setTab(chosen);
    showRows();
}

void ForwardPickerController::setSearch(const QString& text)
{
    if (text == m_pick.search())
        return;
    m_pick.setSearch(text);
    showRows();
}

QString ForwardPickerController::pickedText() const
{
    return QString::number(m_pick.pickedCount()) + tx(QStringLiteral(" picked"));
}

QString ForwardPickerController::tabLabel(int tab) const
{
    // The order must match the numbers of TargetPick::Tab, as one index serves both the name and
    // the count.
    static const QString names[] = { QStringLiteral("Handles"), QStringLiteral("Groups"), QStringLiteral("Circles") };
    const int at = std::clamp(tab, 0, 2);
    return tx(names[at]) + u' ' + QString::number(m_pick.count(TargetPick::Tab(at)));
}

void ForwardPickerController::toggle(const QString& rowId)
{
    // A disabled row, a circle without members, ignores the call. An id that has no row at the
    // moment is treated as a chat's.
    const auto row = std::ranges::find(m_rows, rowId, &Row::id);
    if (row != m_rows.end() && !row->enabled)
        return;
    if (row != m_rows.end() && row->circle)
        m_pick.toggleCircle(rowId);
    else
        m_pick.toggle(rowId);
    picksChanged();
}

void ForwardPickerController::toggleAllShown()
{
    m_pick.toggleAllShown();
    picksChanged();
}

void ForwardPickerController::picksChanged()
{
    // The range covers every row, since ticking one circle can alter several. An empty list is
    // skipped because index(0) would be invalid there.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { PickedRole });
    Q_EMIT changed();
}

void ForwardPickerController::showRows()
{
    // Every change to m_rows has to lie between the begin and end of the reset, or attached views
    // would hold stale rows; `changed` follows once the new rows can be read.
    beginResetModel();
    m_rows.clear();
    // Circles list the circles themselves; their members count for Select all.
    if (m_pick.tab() != TargetPick::Tab::circles)
        for (const TargetPick::Chat& c : m_pick.shownChats())
            m_rows.append({ c.contactId, c.display, c.initials, c.group, false });
    for (const TargetPick::Circle& c : m_pick.shownCircles())
        m_rows.append({ c.id, c.name, Contact::initialsOf(c.name), false, true,
            TargetPick::circleSubtitle(c.members.size()), !c.members.isEmpty() });
    endResetModel();
    Q_EMIT changed();
}

void ForwardPickerController::rebuild()
{
    TargetPick fresh;
    if (AppState* state = AppScope::maybeOf(this, &ForwardPickerController::rebuild))
        fresh = TargetPick::of(*state);
    // The choices must be carried over before the assignment replaces the old pick, or they would
    // be lost whenever the candidates are rebuilt.
    fresh.takeChoicesOf(m_pick);
    m_pick = std::move(fresh);
    showRows();
}

} // namespace velkani
