/*
 * Gives screens a message's media as a local path, as plain bytes or as a list for a whole chat.
 * ensureBytes() chains the other two readers: ensureLocal() finds the sealed file or has m_fetch
 * bring it, and bytes() then opens it. conversationMedia() merges the database with the loaded
 * messages, while rename() and buildCardForSent() act on a single message. Coroutines that need
 * members after a wait check m_life first.
 */
#include "app/state/media/media_access.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/media/media_fetch.h"
#include "app/state/media/media_hooks.h"
#include "app/util/optional_text.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace velkani {

namespace {

bool isPhotoOrVideo(const Message& message)
{
    return message.mediaKind() == MediaKind::image || message.mediaKind() == MediaKind::video;
}

} // namespace

// The hooks, fetcher, copies and life token are passed in by reference, and the ones kept here
// must outlive this object.
MediaAccess::MediaAccess(const MediaHooks& hooks, MediaFetch& fetch, MediaTmpCopies& copies, const LifeToken& life)
    : m_hooks(hooks), m_fetch(fetch), m_life(life), m_streams(hooks, life), m_downloads(copies, life)
{
}

QCoro::Task<std::optional<QByteArray>> MediaAccess::bytes(Message message)
{
    if (!hasText(message.mediaPath()))
        co_return std::nullopt;
    // The recorded path goes through resolve() before use, here and in ensureLocal(), so both look
    // for the same file.
    auto reading = VelkaniStorage::instance().readSealed(
        m_hooks.sources.paths().resolve(*message.mediaPath()), message.mediaKey());
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<QString>> MediaAccess::ensureLocal(Conversation conversation, Message message)
{
    if (hasText(message.mediaPath())) {
        const QString path = m_hooks.sources.paths().resolve(*message.mediaPath());
        // A recorded path whose file is missing does not end the search; it falls through to a new
        // fetch.
        if (QFileInfo::exists(path))
            co_return path;
    }
    if (!hasText(message.mediaKey()) || message.mediaGone())
        co_return std::nullopt;
    // Copied out first, because the message is moved in the same call that takes the key.
    const QString key = *message.mediaKey();
    auto fetching = m_fetch.fetch(std::move(conversation), std::move(message), key);
    co_return co_await std::move(fetching);
}

QCoro::Task<std::optional<QByteArray>> MediaAccess::ensureBytes(Conversation conversation, Message message)
{
    const LifeToken::Watch life = m_life.watch();
    // The message is copied here, not moved, since it is needed again after the wait.
    auto making = ensureLocal(std::move(conversation), message);
    const std::optional<QString> path = co_await std::move(making);
    if (!path || life.gone())
        co_return std::nullopt;
    // Sets the path on this coroutine's own copy, which may have had none before the fetch;
    // bytes() would return nothing without it.
    message.setMediaPath(*path);
    auto reading = bytes(std::move(message));
    co_return co_await std::move(reading);
}

QCoro::Task<QList<Message>> MediaAccess::conversationMedia(Conversation conversation)
{
    const LifeToken::Watch life = m_life.watch();
    const QSet<QString> pending = m_hooks.sources.pendingDeleteIds();
    const QString contactId = conversation.contact().id();
    QList<Message> stored;
    try {
        auto loading = m_hooks.sources.messageStore().loadMediaFor(contactId);
        stored = co_await std::move(loading);
    } catch (const std::exception&) {
        // A read failure counts as no stored media.
    }
    if (life.gone())
        co_return QList<Message>();
    // Looked up after the wait, so messages that arrived or changed during the database read
    // count. The conversation passed in serves when it is not loaded.
    const Conversation* live = m_hooks.sources.loadedConversation(contactId);
    const QList<Message>& loaded = (live ? *live : conversation).messages();
    // Points into `loaded`; there is no wait from here to the end, so the list cannot change under
    // these pointers.
    QHash<QString, const Message*> loadedById;
    for (const Message& message : loaded)
        loadedById.insert(message.id(), &message);

    QList<Message> media;
    QSet<QString> taken;
    // The one gate into the result: it refuses pending deletes and ids already taken, so the two
    // passes below may overlap.
    const auto take = [&](const Message& message) {
        if (pending.contains(message.id()) || taken.contains(message.id()))
            return;
        taken.insert(message.id());
        media.append(message);
    };
    // Stored rows come first but give way to the loaded object of the same id, which may hold
    // newer values.
    for (const Message& message : std::as_const(stored)) {
        const Message* same = loadedById.value(message.id());
        take(same ? *same : message);
    }
    // Adds loaded photos and videos that the database did not return; after a failed read, these
    // are the whole result.
    for (const Message& message : loaded) {
        if (isPhotoOrVideo(message))
            take(message);
    }
    // Oldest first, the reverse of dataItems(); equal times keep the order in which they were
    // taken.
    std::stable_sort(media.begin(), media.end(), [](const Message& a, const Message& b) { return a.t() < b.t(); });
    co_return media;
}

void MediaAccess::rename(const QString& conversationId, const Message& message, const QString& name)
{
    const QString trimmed = name.trimmed();
    Message* live = m_hooks.sources.loadedMessage(conversationId, message.id());
    // The loaded message's name takes precedence over that of the passed message, which may be an
    // older copy.
    const std::optional<QString>& current = live ? live->mediaName() : message.mediaName();
    // " trip " and a current name "trip" count as equal and change nothing. A message with no name
    // yet differs from any text, so it can be given one.
    if (trimmed.isEmpty() || trimmed == current)
        return;
    if (live)
        live->setMediaName(trimmed);
    auto storing = m_hooks.sources.messageStore().updateMediaName(conversationId, message.id(), trimmed);
    // The write is not awaited; the loaded message already shows the new name when the listeners
    // are told.
    Q_UNUSED(storing);
    m_hooks.notify();
}

QCoro::Task<bool> MediaAccess::buildCardForSent(Conversation conversation, Message message)
{
    const LifeToken::Watch life = m_life.watch();
    // Requires a wire id and refuses a message that already has a card, so no second one is built
    // for it.
    if (!message.mine() || !hasText(message.wireId()) || message.linkPreview())
        co_return false;
    auto asking = m_hooks.seams.cardFor(message.text());
    const std::optional<LinkPreview> card = co_await std::move(asking);
    // No card for the text, or a state that went away while it was made, means nothing is sent.
    if (!card || life.gone())
        co_return false;
    auto sending = m_hooks.seams.attachAndSendCard(std::move(conversation), std::move(message), *card);
    co_return co_await std::move(sending);
}

} // namespace velkani
