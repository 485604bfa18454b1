// Views, reactions and replies to received Flashes, and taking own Flashes
// down with deletions that are redriven until they went out.

#include "app/data/message_store.h"
#include "app/state/common/state_log.h"
#include "app/state/social/flash_family.h"
#include "app/state/wire/message_payload.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The first prefix opens the quote text handed to sendQuoted, the second marks the reference that
// carries the story id. Reactions and replies must build both the same way.
const QString kQuotePrefix = u"Flash · "_s;
const QString kQuoteWirePrefix = u"story:"_s;

// A received item of someone the user can still write to.
bool answerable(const StoryItem& item)
{
    return !item.mine && !item.author.isEmpty();
}

} // namespace

QString FlashFamily::_storySnip(const StoryItem& item)
{
    // A text Flash without a body becomes "Flash", and an image one becomes "image Flash". The
    // ellipsis comes on top of the limit, so a cut result is one character longer than
    // kSnippetChars.
    const QString whole = item.kind == u"text"_s ? item.body.value_or(u"Flash"_s) : item.kind + u" Flash"_s;
    return whole.size() > kSnippetChars ? whole.left(kSnippetChars) + u"…"_s : whole;
}

QByteArray FlashFamily::controlBytes(
    const QString& op, const QString& target, const std::optional<QString>& emoji) const
{
    // The emoji and the own handle are left out when there is none, so a receiver finds no empty
    // members. Only reactions pass an emoji.
    Json ctl { { "op", op }, { "target", target } };
    if (emoji)
        ctl["emoji"] = *emoji;
    MessagePayload envelope;
    envelope.set("ctl", std::move(ctl));
    if (const QString handle = m_hooks.ownHandle(); !handle.isEmpty())
        envelope.set("h", handle);
    return envelope.encode();
}

QCoro::Task<> FlashFamily::sendControl(QString peer, QString op, QString target, std::optional<QString> emoji)
{
    // Dropped without a record when the channel is down or the peer is blocked. Callers get no
    // result, so they go on as if it had been sent.
    if (!m_hooks.channelUp() || m_hooks.isBlocked(peer))
        co_return;
    try {
        auto sending = sendTo(peer, controlBytes(op, target, emoji));
        co_await std::move(sending);
    } catch (const std::exception&) {
        // Views, reactions and replies are told once, at best.
    }
}

QCoro::Task<> FlashFamily::markStoryViewed(StoryItem item)
{
    if (!answerable(item))
        co_return;
    StoryItem* held = find(item.id);
    // An item already viewed ends here, so the author is told of a view no more than once while
    // the mark stands.
    if (!held || held->viewed)
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // Marked before the first await, so a second call during the store write stops at the test
    // above. The pointer is not used after that await, because the list may have changed and moved
    // its items by then.
    held->viewed = true;
    m_hooks.notify();
    if (MessageStore* store = m_hooks.store()) {
        auto marking = store->markStoryViewed(item.id);
        co_await std::move(marking);
        if (life.gone())
            co_return;
    }
    auto sending = sendControl(item.author, u"story_view"_s, item.id, std::nullopt);
    co_await std::move(sending);
}

QCoro::Task<> FlashFamily::reactToStory(StoryItem item, QString emoji)
{
    if (!answerable(item) || emoji.isEmpty() || m_hooks.isBlocked(item.author))
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // The reaction control goes first and the quoted chat message follows. sendControl swallows
    // its failures, so the message goes out even when the control did not.
    auto sending = sendControl(item.author, u"story_react"_s, item.id, emoji);
    co_await std::move(sending);
    if (life.gone())
        co_return;
    logState(u"story", u"react_sent", Json { { "emoji", emoji } });
    m_hooks.sendQuoted(item.author, emoji, kQuotePrefix + _storySnip(item), kQuoteWirePrefix + item.id);
}

void FlashFamily::replyToStory(StoryItem item, QString text)
{
    const QString trimmed = text.trimmed();
    if (!answerable(item) || trimmed.isEmpty() || m_hooks.isBlocked(item.author))
        return;
    m_hooks.sendQuoted(item.author, trimmed, kQuotePrefix + _storySnip(item), kQuoteWirePrefix + item.id);
    // A QCoro task starts when it is called and runs on after its handle is dropped, so this plain
    // function need not wait for the control.
    auto sending = sendControl(item.author, u"story_reply"_s, item.id, std::nullopt);
    Q_UNUSED(sending);
    logState(u"story", u"reply_sent");
}

QCoro::Task<> FlashFamily::removeMyStory(StoryItem item)
{
    StoryItem* held = find(item.id);
    if (!item.mine || !held || !held->mine)
        co_return;
    const LifeToken::Watch life = m_life.watch();
    const qint64 now = Clock::instance().nowMs();
    // The true expiry and the live state must be read before expires is overwritten. Otherwise the
    // Flash would look expired and tookDown would not retract it.
    const qint64 until = held->expires;
    const bool live = !_expired(*held, now);
    // One millisecond back, because _expired tests for strictly less: with expires equal to now
    // the Flash would still be shown. The item stays in the list, so myStoryHistory still returns
    // it.
    held->expires = now - 1;
    if (MessageStore* store = m_hooks.store()) {
        auto expiring = store->expireStory(item.id, now - 1);
        co_await std::move(expiring);
        if (life.gone())
            co_return;
    }
    tookDown(u"removed_mine"_s, item.id, live, until);
}

QCoro::Task<> FlashFamily::deleteMyStory(StoryItem item)
{
    StoryItem* held = find(item.id);
    if (!item.mine || !held || !held->mine)
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // Copied out before the erase below, which leaves the held pointer dangling.
    const qint64 until = held->expires;
    const bool live = !_expired(*held, Clock::instance().nowMs());
    std::vector<StoryItem>& stories = m_hooks.stories();
    std::erase_if(stories, [&](const StoryItem& s) { return s.id == item.id; });
    if (MessageStore* store = m_hooks.store()) {
        auto deleting = store->deleteStory(item.id);
        co_await std::move(deleting);
        if (life.gone())
            co_return;
    }
    tookDown(u"deleted_mine"_s, item.id, live, until);
}

void FlashFamily::tookDown(const QString& action, const QString& id, bool live, qint64 until)
{
    logState(u"story", action);
    m_hooks.notify();
    // A Flash that had already run out needs no retraction. For a live one the retraction runs on
    // by itself, with the original expiry as the limit of its pending records.
    if (live) {
        auto retracting = _retractStory(id, until);
        Q_UNUSED(retracting);
    }
}

QCoro::Task<> FlashFamily::_retractStory(QString id, qint64 until)
{
    const LifeToken::Watch life = m_life.watch();
    const QStringList peers = targets();
    // Every peer is recorded before the first deletion is sent. If sending stops half-way, the
    // rows left over are what _redriveStoryDeletes works from. Without a store nothing is recorded
    // and nothing is sent.
    for (const QString& peer : peers) {
        MessageStore* store = m_hooks.store();
        if (!store)
            co_return;
        auto recording = store->addPendingStoryDel(id, peer, until);
        co_await std::move(recording);
        if (life.gone())
            co_return;
    }
    int sent = 0;
    for (const QString& peer : peers) {
        auto sending = _sendStoryDel(id, peer);
        const bool ok = co_await std::move(sending);
        if (life.gone())
            co_return;
        // With five peers and three deletions handed over, the log gives 3 sent and 2 pending.
        sent += ok ? 1 : 0;
    }
    logState(u"story", u"retracted", Json { { "to", sent }, { "pending", peers.size() - sent } });
}

QCoro::Task<bool> FlashFamily::_sendStoryDel(QString id, QString peer)
{
    const LifeToken::Watch life = m_life.watch();
    if (!m_hooks.channelJoined())
        co_return false;
    try {
        auto sending = sendTo(peer, controlBytes(u"story_del"_s, id, std::nullopt));
        const bool sent = co_await std::move(sending);
        // The pending row is removed only after the message was handed over. Any false answer
        // leaves the row in place, so a deletion may go out twice but is not forgotten.
        if (life.gone() || !sent)
            co_return false;
        if (MessageStore* store = m_hooks.store()) {
            auto removing = store->removePendingStoryDel(id, peer);
            co_await std::move(removing);
        }
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<> FlashFamily::_redriveStoryDeletes()
{
    const LifeToken::Watch life = m_life.watch();
    MessageStore* store = m_hooks.store();
    if (!store || !m_hooks.channelJoined())
        co_return;
    auto purging = store->purgeStalePendingStoryDel(Clock::instance().nowMs());
    co_await std::move(purging);
    // The store is asked for again because the hook may answer null after the suspension.
    if (life.gone() || !(store = m_hooks.store()))
        co_return;
    auto loading = store->loadPendingStoryDel();
    const std::vector<Json> rows = co_await std::move(loading);
    if (life.gone())
        co_return;
    int sent = 0;
    for (const Json& row : rows) {
        // A member that is missing or not a string becomes empty, and the row is passed over below
        // instead of throwing and ending the whole run.
        const QString id = row.value("story_id", Json()).is_string() ? row["story_id"].get<QString>() : QString();
        const QString peer = row.value("peer", Json()).is_string() ? row["peer"].get<QString>() : QString();
        // Rows of a blocked peer are skipped but not removed here, so they can still go out after
        // an unblock.
        if (id.isEmpty() || peer.isEmpty() || m_hooks.isBlocked(peer))
            continue;
        auto sending = _sendStoryDel(id, peer);
        const bool ok = co_await std::move(sending);
        if (life.gone())
            co_return;
        sent += ok ? 1 : 0;
    }
    if (sent > 0)
        logState(u"story", u"retract_redrive", Json { { "n", sent } });
}

} // namespace velkani
