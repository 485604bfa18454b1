#include "app/state/messages/message_removal.h"

#include "app/data/message_store.h"
#include "app/l10n/lang.h"
#include "app/models/media_album.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/stored_control_effects.h"
#include "app/state/media_send/media_send_family.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Only the user's own messages that still show can be taken back.
bool removable(const Message& message)
{
    return message.mine() && !message.deleted();
}

// Focus collections, the notes chat and sample chats reach nobody.
bool reachesSomeone(const Conversation& conversation)
{
    return conversation.contact().accountId().has_value() || conversation.contact().isGroup();
}

Json unsendControl(const QString& wire)
{
    return Json { { "op", "unsend" }, { "target", wire } };
}

// The peers of the chat who announced that they keep my originals, by
// their labels; a group's in member order.
QStringList keepingNames(const AppState& state, const Conversation& conversation)
{
    const QSet<QString>& keeping = state.collections().peersKeepOriginals;
    QStringList names;
    if (const std::optional<Group>& group = conversation.group()) {
        const QString me = state.values().accountId.value_or(QString());
        for (const QString& member : group->members()) {
            if (member != me && keeping.contains(member))
                names.append(state.groupSenderLabel(member));
        }
    } else if (const std::optional<QString>& peer = conversation.contact().accountId();
               peer && keeping.contains(*peer)) {
        names.append(state.contacts().contactDisplay(conversation));
    }
    return names;
}

} // namespace

MessageRemoval::MessageRemoval(AppState& state) : m_state(state)
{
}

QList<Message> MessageRemoval::albumSiblings(
    const AppState& state, const Conversation& conversation, const Message& message)
{
    if (state.mediaSend().singleMediaItemMode() || !MediaAlbum::renders(message))
        return {};
    // The loaded list, which may have moved on from the caller's copy.
    const QList<Message>* list = &conversation.messages();
    if (const Conversation* loaded = state.loadedConversation(conversation.contact().id()))
        list = &loaded->messages();
    QList<Message> members = MediaAlbum::membersOf(*list, message);
    members.removeIf([&](const Message& each) { return each.id() == message.id(); });
    return members;
}

QList<Message> MessageRemoval::withAlbum(const Conversation& conversation, const Message& message) const
{
    QList<Message> targets = albumSiblings(m_state, conversation, message);
    targets.append(message);
    return targets;
}

QCoro::Task<> MessageRemoval::unsend(Conversation conversation, Message message)
{
    if (!removable(message))
        co_return;
    const QPointer<AppState> alive(&m_state);
    for (const Message& each : withAlbum(conversation, message)) {
        if (!alive)
            co_return;
        if (!removable(each))
            continue;
        auto removing = unsendOne(conversation, each);
        co_await std::move(removing);
    }
}

QCoro::Task<> MessageRemoval::unsendOne(Conversation conversation, Message message)
{
    const QPointer<AppState> alive(&m_state);
    AppState& s = m_state;
    const QString chatId = conversation.contact().id();
    const std::optional<QString> wire = message.wireId();
    StoredControlEffects::deleteOwnFile(message);
    if (Conversation* chat = s.loadedConversation(chatId))
        chat->messages().removeIf([&](const Message& each) { return each.id() == message.id(); });
    auto deleting = s.messageStore().deleteMessage(chatId, message.id());
    co_await std::move(deleting);
    if (!alive)
        co_return;
    s._focusSourceGone(chatId, message);
    s.notifyListeners();
    if (!reachesSomeone(conversation) || !wire)
        co_return;
    auto sending = s._sendControl(std::move(conversation), unsendControl(*wire));
    co_await std::move(sending);
}

QCoro::Task<> MessageRemoval::deleteForThem(Conversation conversation, Message message)
{
    if (!removable(message) || !reachesSomeone(conversation))
        co_return;
    const QPointer<AppState> alive(&m_state);
    for (const Message& each : withAlbum(conversation, message)) {
        if (!alive)
            co_return;
        const std::optional<QString> wire = each.wireId();
        if (!removable(each) || !wire)
            continue;
        auto sending = m_state._sendControl(conversation, unsendControl(*wire));
        co_await std::move(sending);
        if (alive)
            m_state._log(u"msg"_s, u"delete_for_them"_s, Json { { "wire", *wire } });
    }
}

QCoro::Task<> MessageRemoval::editMessage(Conversation conversation, Message message, QString newText)
{
    AppState& s = m_state;
    const QString chatId = conversation.contact().id();
    Message* loaded = s.loadedMessage(chatId, message.id());
    Message edited = loaded ? *loaded : message;
    const QString text = newText.trimmed();
    if (!removable(edited) || edited.viewOnce() || edited.mediaKind() != MediaKind::none || text.isEmpty()
        || text == edited.text())
        co_return;
    const QPointer<AppState> alive(&s);
    edited.setText(text);
    edited.setEdited(true);
    if (loaded)
        *loaded = edited;
    auto storing = s.messageStore().updateMessageText(chatId, edited.id(), text);
    co_await std::move(storing);
    if (!alive)
        co_return;
    s._focusSourceChanged(chatId, edited);
    s.notifyListeners();
    const std::optional<QString> wire = edited.wireId();
    if (reachesSomeone(conversation) && wire) {
        const Json ctl { { "op", "edit" }, { "target", *wire }, { "text", text } };
        const std::optional<QString> peer
            = conversation.contact().isGroup() ? std::nullopt : conversation.contact().accountId();
        auto sending = s._sendControl(std::move(conversation), ctl);
        co_await std::move(sending);
        if (!alive)
            co_return;
        if (peer) {
            auto syncing = s._selfSyncSent(*peer, Json { { "ctl", ctl } });
            co_await std::move(syncing);
            if (!alive)
                co_return;
        }
    }
    s._log(u"msg"_s, u"edit"_s, Json { { "wire", wire ? Json(*wire) : Json(nullptr) } });
}

std::optional<QString> MessageRemoval::keepsOriginalNote(
    const AppState& state, const Conversation& conversation, const Message& message)
{
    if (!message.readAt() && message.status() != MessageStatus::read)
        return std::nullopt;
    const QStringList names = keepingNames(state, conversation);
    if (names.isEmpty())
        return std::nullopt;
    if (names.size() == 1)
        return tx(u"%1 keeps the original of messages you send them, so their copy stays as it was."_s).arg(names[0]);
    return tx(u"%1 keep the original of messages you send them, so their copies stay as they were."_s)
        .arg(names.join(u", "_s));
}

} // namespace velkani
