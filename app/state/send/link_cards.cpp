/*
 * Gets the card of a text's first link to the peer, either inside the message or after it.
 * sendWithCard starts cardFor behind a PendingCard, waits briefly, hands the text to the send road
 * and leaves a missing card to followWithCard. That one waits on the same fetch, finds the sent
 * message by its wire id and passes it to attachAndSendCard, which changes the loaded message
 * before it sends the control. After a wait, the coroutines of LinkCards ask their life watch
 * before they touch members again.
 */
#include "app/state/send/link_cards.h"

#include "app/data/message_store.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <algorithm>
#include <exception>

namespace velkani {

PendingCard::PendingCard(QCoro::Task<std::optional<LinkPreview>> fetch) : m_state(std::make_shared<State>())
{
    // The task handle is dropped at once. run holds its own reference to the state, so the fetch
    // can finish after this PendingCard and its copies are gone.
    auto running = run(m_state, std::move(fetch));
    Q_UNUSED(running);
}

QCoro::Task<> PendingCard::run(std::shared_ptr<State> state, QCoro::Task<std::optional<LinkPreview>> fetch)
{
    try {
        std::optional<LinkPreview> card = co_await std::move(fetch);
        state->card = std::move(card);
    } catch (const std::exception&) {
        // A failed fetch is no card, like a fetch that found nothing.
    }
    // Reached after a failure too, or waiters would sit out their whole limit. The card is stored
    // before this, so a waiter that wakes finds it in place.
    state->done.finish();
}

QCoro::Task<std::optional<LinkPreview>> PendingCard::wait(std::chrono::milliseconds limit) const
{
    // A reference of its own, since the PendingCard may be destroyed while this coroutine is
    // suspended.
    const std::shared_ptr<State> state = m_state;
    auto waiting = state->done.wait(limit);
    const bool done = co_await std::move(waiting);
    std::optional<LinkPreview> card = done ? state->card : std::nullopt;
    co_return card;
}

std::optional<LinkPreview> CardCache::find(const QString& url) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == url; });
    return it == m_entries.end() ? std::nullopt : std::optional(it->second);
}

void CardCache::insert(const QString& url, LinkPreview card)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == url; });
    if (it != m_entries.end()) {
        // Replaced where it stands, so a refreshed card does not become younger: with 32 entries
        // and the first one refreshed, the next new URL still pushes that one out.
        it->second = std::move(card);
        return;
    }
    m_entries.append({ url, std::move(card) });
    if (m_entries.size() > kCapacity)
        m_entries.removeFirst();
}

LinkCards::LinkCards(const SendHooks& hooks, CardSends sends) : m_hooks(hooks), m_sends(std::move(sends))
{
}

bool LinkCards::cardsAllowed() const
{
    return m_hooks.account.linkPreviews() && !m_hooks.account.duressActive();
}

Json LinkCards::lateCardControl(const QString& wire, const LinkPreview& card)
{
    return Json { { "op", "lp" }, { "target", wire }, { "lp", card.toJson() } };
}

QCoro::Task<> LinkCards::sendWithCard(
    Conversation conversation, QString text, std::optional<QString> replyToText, std::optional<QString> replyToWire)
{
    const LifeToken::Watch life = m_life.watch();
    const PendingCard pending(cardFor(text));
    auto waiting = pending.wait(kSendWait);
    std::optional<LinkPreview> card = co_await std::move(waiting);
    if (life.gone())
        co_return;
    const bool carried = card.has_value();
    const std::optional<QString> wire
        = m_sends.text(conversation, text, std::move(card), std::move(replyToText), std::move(replyToWire));
    // This also runs when the fetch already ended without a card, as for a text with no link;
    // followWithCard then gets nothing and ends. Otherwise its wait adds up to 30 s to the 2.5 s
    // spent above.
    if (!carried) {
        // The fetch runs on; its card follows the text when it comes.
        auto following = followWithCard(std::move(conversation), wire, pending);
        Q_UNUSED(following);
    }
}

QCoro::Task<std::optional<LinkPreview>> LinkCards::cardFor(QString text)
{
    const LifeToken::Watch life = m_life.watch();
    if (!cardsAllowed())
        co_return std::nullopt;
    const std::optional<QUrl> url = LinkPreviewFetcher::firstUrl(text);
    if (!url)
        co_return std::nullopt;
    const QString key = url->toString();
    if (std::optional<LinkPreview> cached = m_cache.find(key))
        co_return cached;
    const qint64 started = Clock::instance().nowMs();
    std::optional<LinkPreview> card;
    try {
        auto fetching = m_hooks.roads.fetchLinkPreview(*url);
        card = co_await std::move(fetching);
    } catch (const std::exception&) {
        card.reset();
    }
    if (life.gone())
        co_return std::nullopt;
    logState(u"ui", u"link_card",
        Json { { "ok", card.has_value() }, { "img", card && card->image().has_value() },
            { "ms", Clock::instance().nowMs() - started }, { "why", "auto" } });
    // Only found cards are kept, so a link whose fetch failed or gave nothing is fetched again for
    // the next text.
    if (card)
        m_cache.insert(key, *card);
    co_return card;
}

QCoro::Task<> LinkCards::followWithCard(Conversation conversation, std::optional<QString> sentWire, PendingCard card)
{
    const LifeToken::Watch life = m_life.watch();
    auto waiting = card.wait(kLateWait);
    const std::optional<LinkPreview> late = co_await std::move(waiting);
    if (life.gone() || !late)
        co_return;
    auto finding = sentMessageFor(conversation, sentWire);
    const std::optional<Message> sent = co_await std::move(finding);
    if (life.gone())
        co_return;
    if (!sent || sent->linkPreview() || !sent->wireId()) {
        logState(u"ui", u"link_card_late", Json { { "ok", false }, { "why", sent ? "has_card" : "no_msg" } });
        co_return;
    }
    auto attaching = attachAndSendCard(std::move(conversation), *sent, *late, false);
    co_await std::move(attaching);
}

QCoro::Task<std::optional<Message>> LinkCards::sentMessageFor(Conversation conversation, std::optional<QString> wire)
{
    const LifeToken::Watch life = m_life.watch();
    // Without this, an empty wire would compare equal to the missing wire id of an own message
    // that has none.
    if (!wire)
        co_return std::nullopt;
    const QString contactId = conversation.contact().id();
    // Eight rounds with a pause before all but the first: seven pauses of 200 ms, so about 1.4 s
    // before giving up.
    for (int round = 0; round < kSearchRounds; ++round) {
        if (round > 0) {
            co_await delayFor(kSearchPause);
            if (life.gone())
                co_return std::nullopt;
        }
        // Asked anew in each round, as the loaded conversation may change during a pause. The
        // search runs from the newest message back, where a text just sent is found soonest.
        if (const Conversation* c = m_hooks.chats.loadedConversation(contactId)) {
            const QList<Message>& messages = c->messages();
            const auto it = std::find_if(messages.crbegin(), messages.crend(),
                [&](const Message& m) { return m.mine() && m.wireId() == wire && !m.deleted(); });
            if (it != messages.crend()) {
                std::optional<Message> found = *it;
                co_return found;
            }
        }
    }
    co_return std::nullopt;
}

bool LinkCards::attachLateCard(Conversation& conversation, Message& message, const LinkPreview& card)
{
    if (message.linkPreview() || message.viewOnce() || message.deleted())
        return false;
    // If the text's first link is no longer the one the card was made for, the card is refused.
    const std::optional<QUrl> first = LinkPreviewFetcher::firstUrl(message.text());
    if (!first || first->toString() != card.url())
        return false;
    // Memory first, then the store, whose write is not awaited. Nothing here suspends, so the
    // caller's reference into the message list stays valid throughout.
    message.setLinkPreview(card);
    MessageStore* store = m_hooks.chats.store();
    if (store && store->isOpen()) {
        auto storing = store->setPreview(conversation.contact().id(), message.id(), card);
        Q_UNUSED(storing);
    }
    m_hooks.notify();
    return true;
}

QCoro::Task<bool> LinkCards::attachAndSendCard(
    Conversation conversation, Message message, LinkPreview card, bool repair)
{
    const LifeToken::Watch life = m_life.watch();
    Conversation* live = m_hooks.chats.loadedConversation(conversation.contact().id());
    if (!live)
        co_return false;
    QList<Message>& messages = live->messages();
    // The given message is a copy; the card has to go onto the one in the live list, matched by id
    // and side.
    const auto it = std::find_if(messages.begin(), messages.end(),
        [&](const Message& m) { return m.id() == message.id() && m.mine() == message.mine(); });
    if (it == messages.end() || !attachLateCard(*live, *it, card))
        co_return false;
    logState(u"ui", u"link_card_late", Json { { "ok", true }, { "repair", repair } });
    const Contact& contact = live->contact();
    // Saved and focus chats have nobody else to tell, so there the attached card is the whole
    // result and the answer is still true.
    const bool toOthers = !contact.isSaved() && !contact.isFocus() && (contact.accountId() || live->group());
    // A message without a wire id is not known by the peer's side.
    if (!toOthers || !message.wireId())
        co_return true;
    const Json ctl = lateCardControl(*message.wireId(), card);
    // Copied before the awaits below, after which live may no longer be valid.
    const Conversation to = *live;
    auto sending = m_sends.control(to, ctl);
    co_await std::move(sending);
    if (!life.gone() && !to.group() && to.contact().accountId()) {
        auto syncing = m_sends.selfSync(*to.contact().accountId(), Json { { "ctl", ctl } });
        co_await std::move(syncing);
    }
    co_return true;
}

} // namespace velkani
