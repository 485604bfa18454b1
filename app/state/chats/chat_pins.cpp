/*
 * Keeps a map from chat id to the keys of its pinned messages and saves it whole as JSON text. The
 * map belongs to the sources: toggling and dropping change it in place, while the static lookups
 * read the map they are given. Pinning and lookup both name a message through keyOf, so they must
 * keep sharing it.
 */
#include "app/state/chats/chat_pins.h"

#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

QString ChatPins::keyOf(const Message& message)
{
    return message.wireId().value_or(message.id());
}

void ChatPins::toggle(const Conversation& conversation, const Message& message)
{
    const QString chatId = conversation.contact().id();
    PinMap& pins = m_sources.pins();
    // The lookup creates an empty entry for a chat without pins; the steps below either fill it or
    // erase it.
    QSet<QString>& keys = pins[chatId];
    // remove tells whether the key was there, so one call both unpins and decides if a pin must be
    // added.
    const bool added = !keys.remove(keyOf(message));
    if (added)
        keys.insert(keyOf(message));
    // `keys` refers into the erased entry and must not be used after this.
    if (keys.isEmpty())
        pins.erase(chatId);
    saveDetached(save());
    logState(u"msg", added ? u"pin_add"_s : u"pin_remove"_s);
    m_sources.notify();
}

bool ChatPins::dropChat(const QString& chatId)
{
    // toggle leaves no empty entries behind, so an erased entry means the chat had pins.
    return m_sources.pins().erase(chatId) > 0;
}

QCoro::Task<> ChatPins::save()
{
    auto writing = m_sources.store->savePins(mapText(m_sources.pins()));
    co_await std::move(writing);
}

QString ChatPins::mapText(const PinMap& pins)
{
    // Starts as an object so that a map without pins is written as {} and not as null.
    Json map = Json::object();
    for (const auto& [chatId, keys] : pins) {
        // Sorted so that the same pins give the same list whatever the set's hash order.
        QStringList sorted = keys.values();
        std::sort(sorted.begin(), sorted.end());
        Json list = Json::array();
        for (const QString& key : std::as_const(sorted))
            list.push_back(key);
        map[chatId.toStdString()] = std::move(list);
    }
    return qstr(map.dump());
}

QList<Message> ChatPins::pinnedIn(const PinMap& pins, const Conversation& conversation)
{
    const auto found = pins.find(conversation.contact().id());
    if (found == pins.end())
        return {};
    QList<Message> pinned;
    // Walking the messages instead of the keys leaves out pins whose message is not loaded.
    for (const Message& message : conversation.messages()) {
        if (found->second.contains(keyOf(message)))
            pinned.append(message);
    }
    return pinned;
}

bool ChatPins::isPinned(const PinMap& pins, const Conversation& conversation, const Message& message)
{
    const auto found = pins.find(conversation.contact().id());
    return found != pins.end() && found->second.contains(keyOf(message));
}

QString ChatPins::preview(const Conversation& conversation, const QString& wireId)
{
    for (const Message& message : conversation.messages()) {
        // A message without a wire id never matches here, even if the id asked for is empty.
        if (message.wireId() == wireId)
            return message.mediaKind() == MediaKind::none ? message.text() : message.preview();
    }
    return u"Pinned message"_s;
}

} // namespace velkani
