/*
 * Plays out an answer of the built-in assistant as if the account were typing it. reply() puts two
 * steps on the process clock; the second computes the answer and starts finish(), which waits for
 * card(), ends the typing and lets post() place, store and count the message. The coroutines work
 * on a copy of the conversation, so the loaded one is looked up by id whenever it has to change.
 * After a wait the life watch tells whether members may still be touched.
 */
#include "app/state/send/official_assistant.h"

#include "app/data/message_store.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/net/transport/deployment.h"
#include "app/state/common/state_log.h"
#include "app/state/send/link_cards.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

OfficialAssistant::OfficialAssistant(const SendHooks& hooks, const LinkCards& cards) : m_hooks(hooks), m_cards(cards)
{
}

bool OfficialAssistant::isGuideLink(const QUrl& url)
{
    // An origin without a host must match nothing; otherwise a link that has no host either would
    // pass the comparison.
    const QString webHost = QUrl(Deployment::current().webOrigin).host();
    return url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 && !webHost.isEmpty()
        && url.host().compare(webHost, Qt::CaseInsensitive) == 0;
}

void OfficialAssistant::after(std::chrono::milliseconds delay, std::function<void()> step)
{
    // The key lets the callback find its own handle in the map while other steps are still
    // pending.
    const quint64 key = ++m_nextStep;
    m_steps[key] = Clock::instance().schedule(delay, [this, key, step = std::move(step)] {
        // Destroying the handle now would destroy the call while it runs.
        if (const auto it = m_steps.find(key); it != m_steps.end()) {
            m_running = std::move(it->second);
            m_steps.erase(it);
        }
        step();
    });
}

void OfficialAssistant::setTyping(const QString& contactId, bool on)
{
    if (Conversation* c = m_hooks.chats.loadedConversation(contactId))
        c->setTyping(on);
}

void OfficialAssistant::reply(const Conversation& conversation, const QString& text)
{
    const QString contactId = conversation.contact().id();
    after(kTypingAfter, [this, contactId] {
        setTyping(contactId, true);
        m_hooks.notify();
    });
    // The conversation and text are copied, since the caller's references need not last the 1,800
    // ms.
    after(kAnswerAfter, [this, conversation, text] {
        // A QCoro task starts at once and runs on after its handle is dropped, so nobody has to
        // await the answer.
        auto finishing = finish(conversation, VelkaniAssistant::answer(text));
        Q_UNUSED(finishing);
    });
}

QCoro::Task<> OfficialAssistant::finish(Conversation conversation, AssistantAnswer answer)
{
    const LifeToken::Watch life = m_life.watch();
    auto carding = card(answer.text);
    std::optional<LinkPreview> found = co_await std::move(carding);
    if (life.gone())
        co_return;
    // The typing stays on while the card is fetched: at the limit it ends about 1,800 + 4,000 =
    // 5,800 ms after the question.
    setTyping(conversation.contact().id(), false);
    auto posting = post(std::move(conversation), std::move(answer), std::move(found));
    co_await std::move(posting);
}

QCoro::Task<std::optional<LinkPreview>> OfficialAssistant::card(QString answerText)
{
    const LifeToken::Watch life = m_life.watch();
    if (!m_cards.cardsAllowed())
        co_return std::nullopt;
    const QList<QUrl> links = LinkPreviewFetcher::allUrls(answerText);
    const auto guide = std::find_if(links.begin(), links.end(), isGuideLink);
    if (guide == links.end())
        co_return std::nullopt;
    std::optional<LinkPreview> card;
    try {
        const PendingCard fetching(m_hooks.roads.fetchLinkPreview(*guide));
        auto waiting = fetching.wait(kCardLimit);
        card = co_await std::move(waiting);
    } catch (const std::exception&) {
        // A failed fetch costs only the card; the answer still goes out.
        card.reset();
    }
    if (life.gone())
        co_return std::nullopt;
    logState(u"ui", u"link_card", Json { { "ok", card.has_value() } });
    co_return card;
}

QCoro::Task<> OfficialAssistant::post(
    Conversation conversation, AssistantAnswer answer, std::optional<LinkPreview> card)
{
    const QString contactId = conversation.contact().id();
    // If the chat is no longer loaded, the answer is neither shown nor stored.
    Conversation* live = m_hooks.chats.loadedConversation(contactId);
    if (!live)
        co_return;
    Message message(m_hooks.account.nextLocalId(u"oa"), false, answer.text, Clock::instance().nowMs());
    message.setStatus(MessageStatus::read);
    message.setLinkPreview(std::move(card));
    m_hooks.chats.placeMessage(*live, message);
    MessageStore* store = m_hooks.chats.store();
    const bool open = store && store->isOpen();
    std::optional<QCoro::Task<bool>> storing;
    // The write starts here but is awaited last, so the unread count and the notify do not wait
    // for it.
    if (open)
        storing.emplace(store->insertMessage(contactId, message));
    if (m_hooks.chats.openChatId() != contactId) {
        live->setUnread(live->unread() + 1);
        if (open) {
            auto counting = store->setUnread(contactId, live->unread());
            Q_UNUSED(counting);
        }
    }
    logState(u"assistant", u"answer",
        Json { { "hit", answer.hit }, { "answered", VelkaniAssistant::answeredCount() },
            { "missed", VelkaniAssistant::missedCount() }, { "corpus_v", VelkaniAssistant::overlayVersion() } });
    m_hooks.notify();
    if (storing)
        co_await std::move(*storing);
}

} // namespace velkani
