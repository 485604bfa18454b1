/*
 * Tracks whether the link is metered and fetches the media held back meanwhile. A change to
 * unmetered runs drain(), which picks the held messages by isHeld() and passes them to the fetch
 * hook one at a time.
 */
#include "app/state/media/held_media.h"

#include "app/diag/event_log.h"

#include <utility>
#include <vector>

namespace velkani {

namespace {

bool presentText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

HeldMedia::HeldMedia(HeldMediaHooks hooks) : m_hooks(std::move(hooks))
{
}

// Both the blob id and the key must be non-empty; drain() relies on this when it dereferences the
// key.
bool HeldMedia::isHeld(const Message& message)
{
    return !message.mine() && !presentText(message.mediaPath()) && !message.mediaGone() && presentText(message.blobId())
        && presentText(message.mediaKey());
}

QCoro::Task<> HeldMedia::noteLinkType(bool metered)
{
    // The state starts as unmetered, so a first reading of "not metered" changes nothing and
    // starts no drain.
    if (metered == m_metered)
        co_return;
    m_metered = metered;
    EventLog::instance().log(u"media", metered ? u"link_metered" : u"link_free");
    m_hooks.notify();
    if (!metered) {
        auto draining = drain();
        co_await std::move(draining);
    }
}

QCoro::Task<> HeldMedia::drain()
{
    // Held weakly, so it shows after a wait whether this object still exists without keeping it
    // alive.
    const std::weak_ptr<const bool> life = m_life;
    const QList<Conversation>* loaded = m_hooks.conversations();
    if (!loaded)
        co_return;
    // Copies: the list changes while the fetches wait.
    std::vector<std::pair<Conversation, Message>> held;
    for (const Conversation& conversation : *loaded) {
        for (const Message& message : conversation.messages()) {
            if (isHeld(message))
                held.emplace_back(conversation, message);
        }
    }
    for (auto& [conversation, message] : held) {
        try {
            auto fetching = m_hooks.fetch(conversation, message, *message.mediaKey());
            co_await std::move(fetching);
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"held_media_fetch_failed", EventLog::errorType(error));
        }
        // Reached after a failed fetch too; the next round would use m_hooks, which is gone with
        // the object.
        if (life.expired())
            co_return;
    }
}

} // namespace velkani
