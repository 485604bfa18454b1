#pragma once

// The official account answers on this device: a question sent to it shows
// the account typing from 650 ms on, and at 1,800 ms the built-in
// assistant's answer arrives as a read message, with the card of its first
// link to the maker's web site when link previews are on. The steps run on
// timers of the process clock owned here, so they end with the send family.
// Main thread only.

#include "app/assistant/velkani_assistant.h"
#include "app/models/conversation.h"
#include "app/models/link_preview.h"
#include "app/state/common/life_token.h"
#include "app/state/send/send_hooks.h"
#include "app/util/clock.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class LinkCards;

class OfficialAssistant {
public:
    static constexpr std::chrono::milliseconds kTypingAfter { 650 };
    static constexpr std::chrono::milliseconds kAnswerAfter { 1800 };
    // The longest the answer waits for its card.
    static constexpr std::chrono::seconds kCardLimit { 4 };

    // `cards` tells whether the answer may carry a card.
    OfficialAssistant(const SendHooks& hooks, const LinkCards& cards);

    // Schedules the typing and the answer to `text` in that conversation.
    void reply(const Conversation& conversation, const QString& text);
    // The card, the end of the typing and the answer's message.
    QCoro::Task<> finish(Conversation conversation, AssistantAnswer answer);
    // The card of the answer's first https link to the maker's web host;
    // none when cards are off, there is no such link or the fetch failed.
    QCoro::Task<std::optional<LinkPreview>> card(QString answerText);
    // Places and stores the answer as a read message of the account; the
    // unread count rises unless that chat is open.
    QCoro::Task<> post(Conversation conversation, AssistantAnswer answer, std::optional<LinkPreview> card);

    // A link the answer's card may show: https on the maker's web host.
    static bool isGuideLink(const QUrl& url);

private:
    void after(std::chrono::milliseconds delay, std::function<void()> step);
    void setTyping(const QString& contactId, bool on);

    const SendHooks& m_hooks;
    const LinkCards& m_cards;
    const LifeToken m_life;
    quint64 m_nextStep = 0;
    std::map<quint64, std::unique_ptr<ScheduledCall>> m_steps;
    // The handle of the step that runs, kept until the next one runs.
    std::unique_ptr<ScheduledCall> m_running;
};

} // namespace velkani
