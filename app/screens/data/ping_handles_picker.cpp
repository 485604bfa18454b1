/*
 * Supplies the chats that hold Pings and keeps which of them are ticked. The chats are gathered
 * once, on construction, from the application state; without a state the list stays empty. Ticks
 * are kept apart as ids, and the rows are put together from both at each read, so a toggle needs
 * only the change signal to refresh them.
 */
#include "app/screens/data/ping_handles_picker.h"

#include "app/l10n/lang.h"
#include "app/models/ping.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

PingHandlesPicker::PingHandlesPicker(QObject* parent) : QObject(parent)
{
    if (AppState* state = AppScope::instance().state())
        readChats(*state);
}

void PingHandlesPicker::readChats(AppState& state)
{
    // The list beside the counts holds each chat id once, by its first Ping, since a QHash has no
    // dependable order.
    QHash<QString, int> counts;
    QStringList order;
    for (const Ping& ping : state.chats().pings()) {
        if (!counts.contains(ping.conversationId))
            order.append(ping.conversationId);
        // operator[] inserts a missing count as 0, so the contains check has to come before it.
        ++counts[ping.conversationId];
    }
    for (const QString& id : order) {
        const Conversation* chat = state.messages().focusConvoFor(id);
        if (!chat)
            continue;
        m_chats.append({ id, state.contacts().contactDisplay(*chat), Contact::initialsOf(chat->contact().nickname()),
            state.chats().peerAvatarPathFor(chat->contact().accountId()).value_or(QString()), counts.value(id) });
    }
    // Names that differ only in case compare equal; the stable sort leaves them in the order of
    // their first Pings.
    std::stable_sort(m_chats.begin(), m_chats.end(),
        [](const Chat& a, const Chat& b) { return a.name.toLower() < b.name.toLower(); });
}

void PingHandlesPicker::setPicked(const QStringList& picked)
{
    if (picked == m_picked)
        return;
    m_picked = picked;
    Q_EMIT changed();
}

QVariantList PingHandlesPicker::chats() const
{
    QVariantList rows;
    for (const Chat& chat : m_chats)
        rows.append(QVariantMap { { u"id"_s, chat.id }, { u"name"_s, chat.name }, { u"initials"_s, chat.initials },
            { u"avatar"_s, chat.avatar }, { u"group"_s, chat.id.startsWith(u"g:"_s) },
            { u"focus"_s, chat.id.startsWith(u"f:"_s) }, { u"count"_s, chat.count },
            { u"on"_s, m_picked.contains(chat.id) } });
    return rows;
}

QString PingHandlesPicker::doneLabel() const
{
    if (m_picked.isEmpty())
        return tx(u"Show every :Handle"_s);
    if (m_picked.size() == 1)
        return tx(u"Show 1 :Handle"_s);
    return tx(u"Show "_s) + QString::number(m_picked.size()) + tx(u" :Handles"_s);
}

void PingHandlesPicker::toggle(const QString& chatId)
{
    // removeOne is false when the id was not ticked: from a, b, toggling a leaves b, and toggling
    // it again gives b, a.
    if (!m_picked.removeOne(chatId))
        m_picked.append(chatId);
    Q_EMIT changed();
}

} // namespace velkani
