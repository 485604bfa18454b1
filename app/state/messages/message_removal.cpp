/*
 * Takes back or rewrites messages the user has sent. unsend walks the album siblings and then the
 * message through unsendOne, which removes each one locally before the control goes out;
 * deleteForThem sends the same control but changes nothing here. editMessage updates the loaded
 * message, the store, the Focus references and then the other side, in that order. The coroutines
 * take their conversation and message by value, so both outlast a suspension, and they watch
 * m_life to stop before using members of an object that has gone.
 */
#include "app/state/messages/message_removal.h"

#include "app/data/message_store.h"
#include "app/l10n/lang.h"
#include "app/models/media_album.h"
#include "app/state/common/state_log.h"
#include "app/state/media_send/media_send_family.h"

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
    // The target is the wire id, so callers must have one before they build this control.
    return Json { { "op", "unsend" }, { "target", wire } };
}

// The peers of the chat who announced that they keep my originals, by
// their labels; a group's in member order.
QStringList keepingNames(const MessageSources& sources, const Conversation& conversation)
{
    const QSet<QString>& keeping = sources.peersKeepingOriginals();
    QStringList names;
    if (const std::optional<Group>& group = conversation.group()) {
        const QString me = sources.ownAccountId().value_or(QString());
        for (const QString& member : group->members()) {
            if (member != me && keeping.contains(member))
                names.append(sources.senderLabel(member));
        }
    } else if (const std::optional<QString>& peer = conversation.contact().accountId();
               peer && keeping.contains(*peer)) {
        // A chat without a group gives at most one name, which leads to the singular sentence in
        // keepsOriginalNote.
        names.append(sources.contactDisplay(conversation));
    }
    return names;
}

} // namespace

MessageRemoval::MessageRemoval(const MessageSources& sources, FocusRefs& focus) : m_sources(sources), m_focus(focus)
{
}

QList<Message> MessageRemoval::albumSiblings(
    const MessageSources& sources, const Conversation& conversation, const Message& message)
{
    if (sources.mediaSend().singleMediaItemMode() || !MediaAlbum::renders(message))
        return {};
    // The loaded list, which may have moved on from the caller's copy.
    const QList<Message>* list = &conversation.messages();
    // When the chat is not loaded, the caller's own list stays in use.
    if (const Conversation* loaded = sources.conversation(conversation.contact().id()))
        list = &loaded->messages();
    QList<Message> members = MediaAlbum::membersOf(*list, message);
    // The message is taken out here so that withAlbum can append it exactly once.
    members.removeIf([&](const Message& each) { return each.id() == message.id(); });
    return members;
}

QList<Message> MessageRemoval::withAlbum(const Conversation& conversation, const Message& message) const
{
    // For an album A, B, C and the message B this gives A, C, B. A message without siblings gives
    // a list of itself alone, so callers need no separate case for single messages.
    QList<Message> targets = albumSiblings(m_sources, conversation, message);
    targets.append(message);
    return targets;
}

QCoro::Task<> MessageRemoval::unsend(Conversation conversation, Message message)
{
    if (!removable(message))
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // The targets are gathered once, before the first removal. unsendOne takes messages out of the
    // loaded list, so asking for the siblings again midway would give a shrinking album.
    for (const Message& each : withAlbum(conversation, message)) {
        if (life.gone())
            co_return;
        // Only the tapped message was checked above; a sibling may already be deleted and is then
        // passed over without ending the walk.
        if (!removable(each))
            continue;
        auto removing = unsendOne(conversation, each);
        co_await std::move(removing);
    }
}

QCoro::Task<> MessageRemoval::unsendOne(Conversation conversation, Message message)
{
    const LifeToken::Watch life = m_life.watch();
    const QString chatId = conversation.contact().id();
    const std::optional<QString> wire = message.wireId();
    m_sources.deleteOwnFile(message);
    // The conversation parameter is a copy, so the loaded chat is looked up by id; removing from
    // the copy would leave the message on screen.
    if (Conversation* chat = m_sources.conversation(chatId))
        chat->messages().removeIf([&](const Message& each) { return each.id() == message.id(); });
    auto deleting = m_sources.messageStore().deleteMessage(chatId, message.id());
    co_await std::move(deleting);
    // m_focus and m_sources must not be used once the object has gone, so the walk ends here and
    // no control is sent.
    if (life.gone())
        co_return;
    m_focus.sourceGone(chatId, message);
    m_sources.notify();
    // Sending comes last: a store delete that throws never gets this far, and a message without a
    // wire id or an audience is finished once it is gone locally.
    if (!reachesSomeone(conversation) || !wire)
        co_return;
    auto sending = m_sources.sendControl(std::move(conversation), unsendControl(*wire));
    co_await std::move(sending);
}

QCoro::Task<> MessageRemoval::deleteForThem(Conversation conversation, Message message)
{
    if (!removable(message) || !reachesSomeone(conversation))
        co_return;
    const LifeToken::Watch life = m_life.watch();
    for (const Message& each : withAlbum(conversation, message)) {
        if (life.gone())
            co_return;
        // Each album member is its own message with its own wire id, so each needs its own
        // control. One that has no wire id is skipped and the rest still go.
        const std::optional<QString> wire = each.wireId();
        if (!removable(each) || !wire)
            continue;
        auto sending = m_sources.sendControl(conversation, unsendControl(*wire));
        co_await std::move(sending);
        if (!life.gone())
            logState(u"msg", u"delete_for_them", Json { { "wire", *wire } });
    }
}

QCoro::Task<> MessageRemoval::editMessage(Conversation conversation, Message message, QString newText)
{
    const QString chatId = conversation.contact().id();
    Message* loaded = m_sources.loadedMessage(chatId, message.id());
    // The loaded message wins over the caller's copy, which may be older: the checks below and the
    // write back then work on the current text and state.
    Message edited = loaded ? *loaded : message;
    const QString text = newText.trimmed();
    // The comparison uses the trimmed text, so turning "hi" into " hi " counts as no change and
    // sends nothing.
    if (!removable(edited) || edited.viewOnce() || edited.mediaKind() != MediaKind::none || text.isEmpty()
        || text == edited.text())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    edited.setText(text);
    edited.setEdited(true);
    // Written back before the first suspension, while the pointer is still valid; the steps after
    // it use the copy in edited.
    if (loaded)
        *loaded = edited;
    auto storing = m_sources.messageStore().updateMessageText(chatId, edited.id(), text);
    co_await std::move(storing);
    if (life.gone())
        co_return;
    // The references and the screens follow only after the store has taken the new text.
    m_focus.sourceChanged(chatId, edited);
    m_sources.notify();
    const std::optional<QString> wire = edited.wireId();
    if (reachesSomeone(conversation) && wire) {
        const Json ctl { { "op", "edit" }, { "target", *wire }, { "text", text } };
        // Read now because the conversation is moved into sendControl below. A group gives no
        // peer, which skips the selfSyncSent step.
        const std::optional<QString> peer
            = conversation.contact().isGroup() ? std::nullopt : conversation.contact().accountId();
        auto sending = m_sources.sendControl(std::move(conversation), ctl);
        co_await std::move(sending);
        if (life.gone())
            co_return;
        if (peer) {
            auto syncing = m_sources.selfSyncSent(*peer, Json { { "ctl", ctl } });
            co_await std::move(syncing);
            if (life.gone())
                co_return;
        }
    }
    // Reached for local-only edits too, where a missing wire id is logged as null.
    logState(u"msg", u"edit", Json { { "wire", wire ? Json(*wire) : Json(nullptr) } });
}

std::optional<QString> MessageRemoval::keepsOriginalNote(
    const MessageSources& sources, const Conversation& conversation, const Message& message)
{
    // Either sign of reading is enough: a read time or the read status. With neither there is no
    // note.
    if (!message.readAt() && message.status() != MessageStatus::read)
        return std::nullopt;
    const QStringList names = keepingNames(sources, conversation);
    if (names.isEmpty())
        return std::nullopt;
    if (names.size() == 1)
        return tx(u"%1 keeps the original of messages you send them, so their copy stays as it was."_s).arg(names[0]);
    return tx(u"%1 keep the original of messages you send them, so their copies stay as they were."_s)
        .arg(names.join(u", "_s));
}

} // namespace velkani
