#include "app/state/inbound/incoming_story.h"

#include "app/data/message_store.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/state/groups/outside_ids.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> IncomingStory::handle(QString from, Json story)
{
    const std::optional<QString> id = jsonread::text(jsonread::member(story, "id"));
    const std::optional<QString> kind = jsonread::text(jsonread::member(story, "kind"));
    if (!id || !kind || !isValidStoryId(*id))
        co_return;
    // The blob id ends up in relay URLs and the id in file names.
    const std::optional<QString> blobId = jsonread::text(jsonread::member(story, "blobId"));
    if (blobId && !isValidBlobId(*blobId)) {
        logState(u"story", u"recv_refused", Json { { "from", from } });
        co_return;
    }
    std::vector<StoryItem>& loaded = m_sources.stories();
    if (std::any_of(loaded.begin(), loaded.end(), [&](const StoryItem& s) { return s.id == *id; }))
        co_return;
    const qint64 now = Clock::instance().nowMs();
    const qint64 expires = jsonread::integer(jsonread::member(story, "exp")).value_or(now + kDefaultLifetimeMs);
    if (expires < now)
        co_return;
    StoryItem item;
    item.id = *id;
    item.author = from;
    item.mine = false;
    item.kind = *kind;
    item.body = jsonread::text(jsonread::member(story, "text"));
    item.blobId = blobId;
    item.blobKey = jsonread::text(jsonread::member(story, "key"));
    item.contentType = jsonread::text(jsonread::member(story, "ct"));
    item.ts = jsonread::integer(jsonread::member(story, "ts")).value_or(now);
    item.expires = expires;
    const auto column = [](const std::optional<QString>& value) { return value ? Json(*value) : Json(); };
    Json row { { "id", item.id }, { "author", from }, { "mine", 0 }, { "kind", item.kind },
        { "body", column(item.body) }, { "blob_id", column(item.blobId) }, { "blob_key", column(item.blobKey) },
        { "content_type", column(item.contentType) }, { "ts", item.ts }, { "expires", item.expires } };
    loaded.push_back(std::move(item));
    logState(u"story", u"recv", Json { { "from", from }, { "kind", *kind } });
    m_sources.notify();
    auto inserting = m_sources.messageStore().insertStory(std::move(row));
    co_await std::move(inserting);
}

} // namespace velkani
