// Link cards and the official assistant behind the state's facade, with
// what they hand to the send road.
#include "app/state/app_state.h"

#include "app/state/send/family/send_family.h"
#include "app/state/send/family/text_send.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

const Conversation* AppState::loadedConversation(const QString& contactId) const
{
    if (!m_conversations)
        return nullptr;
    const auto it = std::find_if(m_conversations->cbegin(), m_conversations->cend(),
        [&](const Conversation& c) { return c.contact().id() == contactId; });
    return it == m_conversations->cend() ? nullptr : &*it;
}

Conversation* AppState::loadedConversation(const QString& contactId)
{
    return const_cast<Conversation*>(std::as_const(*this).loadedConversation(contactId));
}

Message* AppState::loadedMessage(const QString& contactId, const QString& messageId)
{
    Conversation* chat = loadedConversation(contactId);
    if (!chat)
        return nullptr;
    QList<Message>& messages = chat->messages();
    const auto it
        = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.id() == messageId; });
    return it == messages.end() ? nullptr : &*it;
}

LinkCards& AppState::linkCards()
{
    if (m_linkCards)
        return *m_linkCards;
    m_linkCards = std::make_unique<LinkCards>(*this);
    m_linkCards->sends = {
        .text =
            [this](const Conversation& conversation, const QString& text, std::optional<LinkPreview> card,
                std::optional<QString> replyToText, std::optional<QString> replyToWire) {
                return send().sendMessage(conversation, text,
                    SendOptions { .linkPreview = std::move(card),
                        .replyToText = std::move(replyToText),
                        .replyToWire = std::move(replyToWire) });
            },
        .control = [this](Conversation to, Json ctl) { return send()._sendControl(std::move(to), std::move(ctl)); },
        .selfSync = [this](QString peer, Json map) { return send()._selfSyncSent(std::move(peer), std::move(map)); },
    };
    return *m_linkCards;
}

OfficialAssistant& AppState::officialAssistant()
{
    if (!m_assistant)
        m_assistant = std::make_unique<OfficialAssistant>(*this);
    return *m_assistant;
}

QCoro::Task<> AppState::sendMessageWithCard(
    Conversation conversation, QString text, std::optional<QString> replyToText, std::optional<QString> replyToWire)
{
    return linkCards().sendWithCard(
        std::move(conversation), std::move(text), std::move(replyToText), std::move(replyToWire));
}

QCoro::Task<std::optional<LinkPreview>> AppState::cardFor(QString text)
{
    return linkCards().cardFor(std::move(text));
}

QCoro::Task<> AppState::followWithCard(Conversation conversation, std::optional<QString> sentWire, PendingCard card)
{
    return linkCards().followWithCard(std::move(conversation), std::move(sentWire), std::move(card));
}

bool AppState::attachLateCard(Conversation& conversation, Message& message, const LinkPreview& card)
{
    return linkCards().attachLateCard(conversation, message, card);
}

QCoro::Task<bool> AppState::_attachAndSendCard(
    Conversation conversation, Message message, LinkPreview card, bool repair)
{
    return linkCards().attachAndSendCard(std::move(conversation), std::move(message), std::move(card), repair);
}

QCoro::Task<std::optional<Message>> AppState::_sentMessageFor(Conversation conversation, std::optional<QString> wire)
{
    return linkCards().sentMessageFor(std::move(conversation), std::move(wire));
}

void AppState::logLinkPreviewBuilt(bool ok)
{
    _log(u"ui"_s, u"link_card"_s, Json { { "ok", ok } });
}

void AppState::_assistantReply(const Conversation& conversation, const QString& text)
{
    officialAssistant().reply(conversation, text);
}

QCoro::Task<> AppState::_finishAssistant(Conversation conversation, AssistantAnswer answer)
{
    return officialAssistant().finish(std::move(conversation), std::move(answer));
}

QCoro::Task<> AppState::_postAssistantBubble(
    Conversation conversation, AssistantAnswer answer, std::optional<LinkPreview> card)
{
    return officialAssistant().post(std::move(conversation), std::move(answer), std::move(card));
}

QCoro::Task<std::optional<LinkPreview>> AppState::_assistantCard(QString answerText)
{
    return officialAssistant().card(std::move(answerText));
}

} // namespace velkani
