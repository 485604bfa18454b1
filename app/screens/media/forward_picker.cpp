#include "app/screens/media/forward_picker.h"

#include "app/kit/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace velkani {

namespace {

// Every message to each chat in turn, one after another; refusals inside
// the forward do not stop it. An album goes once, however many of its
// members are in the list. The notice counts the messages that reached
// every chat and names the chats that missed some.
QCoro::Task<> forwardAll(
    QPointer<AppState> state, QList<Conversation> targets, QList<Message> messages, QPointer<QQuickItem> messenger)
{
    QSet<QString> missed;
    QStringList missedBy;
    for (const Conversation& target : targets) {
        QSet<QString> albumsSent;
        bool targetMissed = false;
        for (const Message& message : messages) {
            if (!state)
                co_return;
            const std::optional<QString> album = message.albumId();
            if (album && albumsSent.contains(*album))
                continue;
            if (album && state->_albumOf(message).size() >= 2)
                albumsSent.insert(*album);
            auto forwarding = state->forwardMessage(target, message);
            const ForwardOutcome outcome = co_await std::move(forwarding);
            if (outcome.sent == 0 || !outcome.left.isEmpty()) {
                missed.insert(message.id());
                targetMissed = true;
            }
        }
        if (targetMissed && state)
            missedBy << state->contactDisplay(target);
    }
    if (!state || !messenger)
        co_return;
    const int went = int(messages.size() - missed.size());
    if (went == 0) {
        NoticeSlot::instance()->messengerBrandSnack(messenger,
            tx(QStringLiteral("Could not forward to ")) + missedBy.join(QStringLiteral(", ")), QStringLiteral("error"));
        co_return;
    }
    QString text = forwardDoneText(*state, targets, went);
    if (!missed.isEmpty())
        text += QStringLiteral(" · ") + tx(QString::number(missed.size()) + QStringLiteral(" not forwarded to "))
            + missedBy.join(QStringLiteral(", "));
    NoticeSlot::instance()->messengerBrandSnack(messenger, text, QStringLiteral("success"));
}

} // namespace

void showForwardPickerMulti(QQuickItem* context, const QString& contactId, const QStringList& messageIds)
{
    if (messageIds.isEmpty())
        return;
    HomeRoutes::instance()->pushPage(context, QStringLiteral("ForwardPicker"),
        { { QStringLiteral("contactId"), contactId }, { QStringLiteral("messageIds"), messageIds } });
}

QString forwardDoneText(const AppState& state, const QList<Conversation>& picked, int messageCount)
{
    QString target;
    if (picked.size() == 1) {
        target = state.contactDisplay(picked.first());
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
    connect(&Lang::instance(), &Lang::revisionChanged, this, &ForwardPickerController::changed);
    rebuild();
}

int ForwardPickerController::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : targetCount();
}

QVariant ForwardPickerController::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Target& row = m_targets[size_t(index.row())];
    switch (role) {
    case ContactIdRole:
        return row.contactId;
    case DisplayRole:
        return row.display;
    case InitialsRole:
        return row.initials;
    case GroupRole:
        return row.group;
    case PickedRole:
        return m_picked.contains(row.contactId);
    default:
        return {};
    }
}

QHash<int, QByteArray> ForwardPickerController::roleNames() const
{
    return { { ContactIdRole, "contactId" }, { DisplayRole, "display" }, { InitialsRole, "initials" },
        { GroupRole, "group" }, { PickedRole, "picked" } };
}

void ForwardPickerController::setContactId(const QString& id)
{
    if (id == m_contactId)
        return;
    m_contactId = id;
    Q_EMIT changed();
}

void ForwardPickerController::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    Q_EMIT changed();
}

void ForwardPickerController::setMessageIds(const QStringList& ids)
{
    if (ids == m_messageIds)
        return;
    m_messageIds = ids;
    Q_EMIT changed();
}

QString ForwardPickerController::sendLabel() const
{
    if (m_picked.isEmpty())
        return tx(QStringLiteral("Pick :Handles"));
    const QString title = tx(m_verb);
    if (m_picked.size() == 1) {
        for (const Target& t : m_targets)
            if (t.contactId == m_picked.first())
                return title + u' ' + t.display;
    }
    return title + u' ' + QString::number(m_picked.size());
}

void ForwardPickerController::setVerb(const QString& verb)
{
    if (verb == m_verb)
        return;
    m_verb = verb;
    Q_EMIT changed();
}

void ForwardPickerController::toggle(const QString& contactId)
{
    if (!m_picked.removeOne(contactId))
        m_picked.append(contactId);
    if (!m_targets.empty())
        Q_EMIT dataChanged(index(0), index(targetCount() - 1), { PickedRole });
    Q_EMIT changed();
}

void ForwardPickerController::send(QQuickItem* page)
{
    AppState* state = AppScope::instance().state();
    if (!state || m_picked.isEmpty())
        return;
    QList<Conversation> targets;
    for (const Target& t : m_targets)
        if (m_picked.contains(t.contactId))
            if (const Conversation* c = state->loadedConversation(t.contactId))
                targets.append(*c);
    forwardAll(state, std::move(targets), messages(), NoticeSlot::messengerOf(page));
}

QList<Message> ForwardPickerController::messages() const
{
    QList<Message> found;
    AppState* state = AppScope::instance().state();
    if (!state)
        return found;
    const QStringList ids
        = m_messageIds.isEmpty() && !m_messageId.isEmpty() ? QStringList { m_messageId } : m_messageIds;
    for (const QString& id : ids)
        if (const Message* m = state->loadedMessage(m_contactId, id))
            found.append(*m);
    return found;
}

void ForwardPickerController::rebuild()
{
    beginResetModel();
    m_targets.clear();
    if (AppState* state = AppScope::maybeOf(this, &ForwardPickerController::rebuild)) {
        for (const Conversation& c : state->shareInTargets())
            m_targets.push_back(
                { c.contact().id(), state->contactDisplay(c), c.contact().initials(), c.contact().isGroup() });
    }
    endResetModel();
    Q_EMIT changed();
}

} // namespace velkani
