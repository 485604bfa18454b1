#include "app/state/send/official_assistant.h"

#include "app/data/message_store.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/net/transport/deployment.h"
#include "app/state/app_state.h"
#include "app/state/send/family/link_cards.h"
#include "app/state/send/family/send_family.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

OfficialAssistant::OfficialAssistant(AppState& state) : m_state(&state)
{
}

bool OfficialAssistant::isGuideLink(const QUrl& url)
{
    const QString webHost = QUrl(Deployment::current().webOrigin).host();
    return url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 && !webHost.isEmpty()
        && url.host().compare(webHost, Qt::CaseInsensitive) == 0;
}

void OfficialAssistant::after(std::chrono::milliseconds delay, std::function<void()> step)
{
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
    if (Conversation* c = m_state->loadedConversation(contactId))
        c->setTyping(on);
}

void OfficialAssistant::reply(const Conversation& conversation, const QString& text)
{
    const QString contactId = conversation.contact().id();
    after(kTypingAfter, [this, contactId] {
        setTyping(contactId, true);
        m_state->notifyListeners();
    });
    after(kAnswerAfter, [this, conversation, text] {
        auto finishing = m_state->_finishAssistant(conversation, VelkaniAssistant::answer(text));
        Q_UNUSED(finishing);
    });
}

QCoro::Task<> OfficialAssistant::finish(Conversation conversation, AssistantAnswer answer)
{
    const QPointer<AppState> state = m_state;
    auto carding = state->_assistantCard(answer.text);
    std::optional<LinkPreview> card = co_await std::move(carding);
    if (!state)
        co_return;
    setTyping(conversation.contact().id(), false);
    auto posting = state->_postAssistantBubble(std::move(conversation), std::move(answer), std::move(card));
    co_await std::move(posting);
}

QCoro::Task<std::optional<LinkPreview>> OfficialAssistant::card(QString answerText)
{
    const QPointer<AppState> state = m_state;
    if (!state->send().linkCards().cardsAllowed())
        co_return std::nullopt;
    const QList<QUrl> links = LinkPreviewFetcher::allUrls(answerText);
    const auto guide = std::find_if(links.begin(), links.end(), isGuideLink);
    if (guide == links.end())
        co_return std::nullopt;
    std::optional<LinkPreview> card;
    try {
        const PendingCard fetching(state->linkPreviewFetch(*guide));
        auto waiting = fetching.wait(kCardLimit);
        card = co_await std::move(waiting);
    } catch (const std::exception&) {
        card.reset();
    }
    if (!state)
        co_return std::nullopt;
    state->_log(u"ui"_s, u"link_card"_s, Json { { "ok", card.has_value() } });
    co_return card;
}

QCoro::Task<> OfficialAssistant::post(
    Conversation conversation, AssistantAnswer answer, std::optional<LinkPreview> card)
{
    const QPointer<AppState> state = m_state;
    const QString contactId = conversation.contact().id();
    Conversation* live = state->loadedConversation(contactId);
    if (!live)
        co_return;
    Message message(state->ids().nextLocalId(u"oa"), false, answer.text, Clock::instance().nowMs());
    message.setStatus(MessageStatus::read);
    message.setLinkPreview(std::move(card));
    state->placement().placeMessage(*live, message);
    MessageStore& store = state->messageStore();
    std::optional<QCoro::Task<bool>> storing;
    if (store.isOpen())
        storing.emplace(store.insertMessage(contactId, message));
    if (state->openChatId() != contactId) {
        live->setUnread(live->unread() + 1);
        if (store.isOpen()) {
            auto counting = store.setUnread(contactId, live->unread());
            Q_UNUSED(counting);
        }
    }
    state->_log(u"assistant"_s, u"answer"_s,
        Json { { "hit", answer.hit }, { "answered", VelkaniAssistant::answeredCount() },
            { "missed", VelkaniAssistant::missedCount() }, { "corpus_v", VelkaniAssistant::overlayVersion() } });
    state->notifyListeners();
    if (storing)
        co_await std::move(*storing);
}

} // namespace velkani
