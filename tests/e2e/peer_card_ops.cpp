/*
 * Answers the two link-card requests. One hands a text to the state's send code with a page fetch
 * that accepts loopback addresses, and replies without waiting for the send. The other walks the
 * chat's messages and pairs each stored card with what BubbleBodyFacts reports for it, lending
 * that class a state while it reads.
 */
#include "tests/e2e/peer_card_ops.h"

#include "app/net/preview/link_preview_fetcher.h"
#include "app/screens/conversation/bodies/bubble_body_facts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/send/send_family.h"
#include "tests/e2e/peer_json.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace velkani::test {

bool PeerCardOps::handles(const std::string& op)
{
    return op == "sendWithCard" || op == "cards";
}

Json PeerCardOps::answer(const Json& request, const Conversation& chat)
{
    if (request.value("op", "") == "sendWithCard")
        return sendWithCard(chat, qstr(request.value("text", "")));
    return cards(chat);
}

Json PeerCardOps::sendWithCard(const Conversation& chat, const QString& text)
{
    // The replacement stays in the state after this call, so later fetches through
    // linkPreviewFetch use it too.
    m_state->linkPreviewFetch = [](QUrl url) {
        return LinkPreviewFetcher::fetch(std::move(url), [](const QHostAddress& a) { return a.isLoopback(); });
    };
    // The task is not awaited: "ok" says the send was begun, not that it finished.
    auto sending = m_state->send().sendMessageWithCard(chat, text);
    Q_UNUSED(sending);
    return Json { { "ok", true } };
}

Json PeerCardOps::cards(const Conversation& chat)
{
    // The bubble's facts read the state in scope; a peer without windows has none.
    AppScope& scope = AppScope::instance();
    // Remembered so that release below undoes only a setState made here; a state already in scope
    // stays.
    const bool scoped = scope.state() == nullptr;
    if (scoped)
        scope.setState(m_state.data());
    Json cards = Json::array();
    for (const Message& m : chat.messages()) {
        BubbleBodyFacts facts;
        facts.setContactId(chat.contact().id());
        facts.setMessageId(m.id());
        const std::optional<LinkPreview>& card = m.linkPreview();
        cards.push_back(Json { { "id", m.id().toStdString() }, { "wireId", optionalText(m.wireId()) },
            { "text", m.text().toStdString() }, { "card", card ? card->toJson() : Json() },
            { "shown", facts.linkCardShown() }, { "host", facts.linkHost().toStdString() },
            { "title", facts.linkTitle().toStdString() } });
    }
    if (scoped)
        scope.release(m_state.data());
    return Json { { "cards", std::move(cards) } };
}

} // namespace velkani::test
