/*
 * Keeps Focus references matched to their source messages. An entry is tied to its source by
 * filed-from chat and reference key, and refKey makes that key both when an entry is filed and
 * when a source is looked for. sourceChanged and sourceGone push one event into the loaded
 * references through refsTo. hydrate works the other way: it gathers the source of each reference
 * in one Focus, suspending for the store where needed, then finds the live entries again and fills
 * or removes them. hydrateAll runs it for one Focus after another.
 */
#include "app/state/messages/focus_refs.h"

#include "app/data/message_store.h"
#include "app/state/common/state_log.h"
#include "app/state/messages/focus_entries.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Both fields are needed: copies carry a filed-from chat too, so the key is what tells a reference
// from a copy.
bool isRef(const Message& entry)
{
    return entry.refWire() && entry.filedFromChat();
}

// What a hydration found for one reference.
struct Lookup {
    QString entryId;
    // Empty is a finding of its own: the store answered and has no such message. A question that
    // failed leaves no Lookup at all.
    std::optional<Message> source;
};

} // namespace

FocusRefs::FocusRefs(const MessageSources& sources) : m_sources(sources)
{
}

QString FocusRefs::refKey(const Message& message)
{
    // A message with wire id "ab12" gives "ab12"; one without a wire id and with local id "7"
    // gives "local:7".
    return message.wireId() ? *message.wireId() : u"local:"_s + message.id();
}

// Returns values, not pointers, so hydrateAll can suspend between them while the live list
// changes.
QList<Conversation> FocusRefs::focusConversations() const
{
    QList<Conversation> found;
    if (const QList<Conversation>* conversations = m_sources.conversations()) {
        for (const Conversation& c : *conversations) {
            if (c.contact().isFocus())
                found.append(c);
        }
    }
    return found;
}

// Without a key, every reference to the chat matches. The results point into the live lists, so
// use them before anything is added or removed and do not keep them across a suspension.
std::vector<FocusRefs::Found> FocusRefs::refsTo(const QString& sourceChat, const std::optional<QString>& key)
{
    std::vector<Found> found;
    QList<Conversation>* conversations = m_sources.conversations();
    if (!conversations)
        return found;
    for (Conversation& conversation : *conversations) {
        if (!conversation.contact().isFocus())
            continue;
        for (Message& entry : conversation.messages()) {
            if (isRef(entry) && *entry.filedFromChat() == sourceChat && (!key || *entry.refWire() == *key))
                found.emplace_back(&conversation, &entry);
        }
    }
    return found;
}

void FocusRefs::sourceChanged(const QString& sourceChat, const Message& source)
{
    for (const auto& [focus, entry] : refsTo(sourceChat, refKey(source)))
        FocusEntries::mirrorIntoRef(*entry, source);
}

void FocusRefs::sourceGone(const QString& sourceChat, const std::optional<Message>& source)
{
    // No source message means the whole chat went, and the empty key then selects all references
    // to it.
    const std::optional<QString> key = source ? std::optional<QString>(refKey(*source)) : std::nullopt;
    // Ids are gathered first because the removals below shift the message lists and would leave
    // the other pointers from refsTo dangling.
    std::vector<std::pair<QString, QString>> gone;
    for (const auto& [focus, entry] : refsTo(sourceChat, key))
        gone.emplace_back(focus->contact().id(), entry->id());
    if (gone.empty())
        return;
    for (const auto& [focusId, entryId] : gone) {
        if (Conversation* focus = m_sources.conversation(focusId))
            focus->messages().removeIf([&](const Message& m) { return m.id() == entryId; });
        auto deleting = m_sources.messageStore().deleteMessage(focusId, entryId);
        // The result is not awaited, so the screen is notified without waiting for the store.
        Q_UNUSED(deleting);
    }
    m_sources.notify();
}

// Takes the conversation by value: the loop below suspends, and it walks this copy while the live
// list is free to change.
QCoro::Task<> FocusRefs::hydrate(Conversation focus)
{
    if (!focus.contact().isFocus())
        co_return;
    const QString focusId = focus.contact().id();
    const LifeToken::Watch life = m_life.watch();
    // Each source chat's loaded messages, by reference key, made on first need.
    QHash<QString, QHash<QString, Message>> loadedByChat;
    std::vector<Lookup> found;
    for (const Message& entry : focus.messages()) {
        if (!isRef(entry))
            continue;
        const QString& chat = *entry.filedFromChat();
        auto index = loadedByChat.find(chat);
        if (index == loadedByChat.end()) {
            // Inserted before the chat is looked up, so a chat that is not loaded leaves an empty
            // index and is not searched for again at its next reference.
            index = loadedByChat.insert(chat, {});
            life.check();
            if (const Conversation* source = m_sources.conversation(chat)) {
                for (const Message& m : source->messages())
                    index->insert(refKey(m), m);
            }
        }
        // A loaded message is preferred to the stored one, which also saves a question to the
        // store.
        if (const auto loaded = index->constFind(*entry.refWire()); loaded != index->constEnd()) {
            found.push_back({ entry.id(), *loaded });
            continue;
        }
        // Without a database nothing can be told gone.
        life.check();
        if (!m_sources.messageStore().isOpen())
            continue;
        auto asking = m_sources.messageStore().messageRef(chat, *entry.refWire());
        const MessageStore::MessageRef stored = co_await std::move(asking);
        // A failed question must not count as a missing source, or a passing store error would
        // delete the reference for good.
        if (!stored.ok)
            continue;
        found.push_back({ entry.id(), stored.m });
    }

    life.check();
    // The Focus may have gone or changed during the suspensions, so the results are applied to the
    // live conversation, not to the copy.
    Conversation* now = m_sources.conversation(focusId);
    if (!now || found.empty())
        co_return;
    // Holds pointers into found, which must not grow from here on. Entries without a finding, such
    // as copies or ones filed meanwhile, are passed over below.
    QHash<QString, const std::optional<Message>*> byEntry;
    for (const Lookup& lookup : found)
        byEntry.insert(lookup.entryId, &lookup.source);
    QStringList gone;
    bool mirrored = false;
    for (Message& entry : now->messages()) {
        const auto it = byEntry.constFind(entry.id());
        if (it == byEntry.constEnd())
            continue;
        const std::optional<Message>& source = **it;
        // A source still stored but marked deleted is treated like a missing one. Ids are only
        // noted here, since removing inside the loop would upset the iteration.
        if (source && !source->deleted()) {
            FocusEntries::mirrorIntoRef(entry, *source);
            mirrored = true;
        } else {
            gone.append(entry.id());
        }
    }
    if (!gone.isEmpty()) {
        const QSet<QString> goneIds(gone.begin(), gone.end());
        now->messages().removeIf([&](const Message& m) { return goneIds.contains(m.id()); });
        for (const QString& id : gone) {
            life.check();
            auto deleting = m_sources.messageStore().deleteMessage(focusId, id);
            co_await std::move(deleting);
        }
        life.check();
        logState(u"msg", u"focus_ref_gone", Json { { "n", gone.size() } });
    }
    // One notification covers all changes of this Focus, and there is none when nothing changed.
    if (mirrored || !gone.isEmpty()) {
        life.check();
        m_sources.notify();
    }
}

QCoro::Task<> FocusRefs::hydrateAll()
{
    const LifeToken::Watch life = m_life.watch();
    const QList<Conversation> focuses = focusConversations();
    for (const Conversation& focus : focuses) {
        try {
            // Inside the try so that an ended state stops the whole run, while another failure
            // costs just its own Focus: if the second of three fails, the third is still hydrated.
            life.check();
            auto hydrating = hydrate(focus);
            co_await std::move(hydrating);
        } catch (const StateGone&) {
            co_return;
        } catch (const std::exception& error) {
            if (!life.gone())
                logState(
                    u"error", u"focus_hydrate_fail", Json { { "err", QString::fromUtf8(error.what()).left(120) } });
        }
    }
}

} // namespace velkani
