/*
 * Applies the story controls that contacts send to the shared story list. retracted() removes a
 * story of the sender, and answered() notes a reaction, reply or view on one of the user's own.
 * Both change memory and notify first and write to the database last, so the screen does not wait
 * for the write. Without an open store the change stays in memory alone.
 */
#include "app/state/contacts/peer_stories.h"

#include "app/data/message_store.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

PeerStories::PeerStories(PeerStoriesHooks hooks) : m_hooks(std::move(hooks))
{
}

// The parameters are taken by value because the coroutine may outlive the caller's variables while
// it is suspended.
QCoro::Task<> PeerStories::retracted(QString peer, Json ctl)
{
    const std::optional<QString> target = jsonread::textAt(ctl, "target");
    if (!target)
        co_return;
    // The author must be the sender, so naming the id of someone else's story removes nothing.
    const auto removed = std::erase_if(
        m_hooks.stories(), [&](const StoryItem& story) { return story.id == *target && story.author == peer; });
    if (removed == 0)
        co_return;
    logState(u"story", u"retracted_in", Json { { "from", peer } });
    m_hooks.notify();
    if (MessageStore* store = m_hooks.store()) {
        auto deleting = store->deleteStory(*target);
        co_await std::move(deleting);
    }
}

QCoro::Task<> PeerStories::answered(QString peer, QString name, QString op, Json ctl)
{
    const std::optional<QString> target = jsonread::textAt(ctl, "target");
    if (!target)
        co_return;
    std::vector<StoryItem>& stories = m_hooks.stories();
    const auto story
        = std::find_if(stories.begin(), stories.end(), [&](const StoryItem& s) { return s.mine && s.id == *target; });
    if (story == stories.end())
        co_return;
    // The list may change during a wait, so neither the iterator nor anything reached through it
    // is used after one.
    const QString storyId = story->id;
    MessageStore* store = m_hooks.store();
    if (op == u"story_react") {
        // A missing emoji becomes empty and is dropped. The length counts UTF-16 units, so one
        // visible emoji can take several.
        const QString emoji = jsonread::textAt(ctl, "emoji").value_or(QString());
        if (emoji.isEmpty() || emoji.size() > kMaxReactionLength)
            co_return;
        // Keyed by name, so a second reaction from the same name replaces the first.
        story->reactions.insert(name, emoji);
        logState(u"story", u"react_recv", Json { { "from", peer } });
        m_hooks.notify();
        if (store) {
            auto storing = store->setStoryReactions(storyId, textMapText(story->reactions.toStdMap()));
            co_await std::move(storing);
        }
        co_return;
    }
    const bool reply = op == u"story_reply";
    if (!reply && op != u"story_view")
        co_return;
    QStringList& names = reply ? story->repliers : story->viewers;
    if (names.contains(name))
        co_return;
    names.append(name);
    const QString joined = names.join(u',');
    logState(u"story", reply ? u"reply_recv" : u"view_receipt", Json { { "from", peer } });
    m_hooks.notify();
    if (store) {
        auto storing = reply ? store->setStoryRepliers(storyId, joined) : store->setStoryViewers(storyId, joined);
        co_await std::move(storing);
    }
}

} // namespace velkani
