#include "app/screens/conversation/list/chat_hits.h"

#include "app/diag/event_log.h"
#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/messages/messages_family.h"
#include "app/util/clock.h"

#include <QCoro/QCoroTask>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

bool isLoaded(const Conversation& conversation, const QString& messageId)
{
    const QList<Message>& messages = conversation.messages();
    return std::any_of(messages.begin(), messages.end(), [&](const Message& m) { return m.id() == messageId; });
}

} // namespace

ChatHits::ChatHits(ConversationController& controller) : QObject(&controller), m_controller(controller)
{
}

ChatHits::~ChatHits() = default;

int ChatHits::current() const
{
    return m_hits.isEmpty() ? 0 : std::clamp(m_current, 0, count() - 1);
}

bool ChatHits::showHits(QList<Message> hits, std::optional<QString> fromId)
{
    if (hits.isEmpty())
        return false;
    if (AppState* state = m_controller.state()) {
        std::stable_sort(hits.begin(), hits.end(), [state](const Message& a, const Message& b) {
            return state->chats().orderTime(a) < state->chats().orderTime(b);
        });
    }
    int start = int(hits.size()) - 1;
    if (fromId) {
        const auto from = std::find_if(hits.begin(), hits.end(), [&](const Message& m) { return m.id() == *fromId; });
        if (from != hits.end())
            start = int(from - hits.begin());
    }
    m_blinkCall.reset();
    m_hits = std::move(hits);
    m_ids.clear();
    for (const Message& m : std::as_const(m_hits))
        m_ids.insert(m.id());
    m_current = start;
    Q_EMIT hitsChanged();
    scheduleTick();
    goToHit();
    return true;
}

void ChatHits::scheduleTick()
{
    QPointer<ChatHits> self(this);
    m_blinkCall = Clock::instance().schedule(std::chrono::milliseconds(kBlinkMs), [self] {
        if (self)
            self->tick();
    });
}

void ChatHits::tick()
{
    if (!shown())
        return;
    m_blink = !m_blink;
    Q_EMIT blinkChanged();
    m_controller.setHighlightId(m_blink ? m_hits.at(current()).id() : QString());
    scheduleTick();
}

QCoro::Task<> ChatHits::goToHit()
{
    if (m_hits.isEmpty())
        co_return;
    const Message hit = m_hits.at(current());
    QPointer<ChatHits> self(this);
    try {
        for (int page = 0; page < kMaxPages; ++page) {
            if (!self)
                co_return;
            const Conversation* conversation = self->m_controller.conversation();
            AppState* state = self->m_controller.state();
            if (!conversation || !state || isLoaded(*conversation, hit.id()) || conversation->historyComplete())
                break;
            auto loading = state->chats().loadOlderMessages(self->m_controller.contactId());
            const int loaded = co_await std::move(loading);
            if (loaded == 0)
                break;
        }
        if (!self)
            co_return;
        co_await delayFor(std::chrono::milliseconds(kSettleMs));
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"chat_hits"_s, error);
    }
    if (self)
        self->m_controller.jumpToMessage(hit.wireId().value_or(hit.id()));
}

void ChatHits::stepHit(int delta)
{
    if (!shown())
        return;
    const int next = std::clamp(current() + delta, 0, count() - 1);
    if (next == current())
        return;
    m_current = next;
    Q_EMIT hitsChanged();
    goToHit();
}

void ChatHits::clearHits()
{
    m_blinkCall.reset();
    const bool had = shown() || m_blink;
    m_hits.clear();
    m_ids.clear();
    m_current = 0;
    m_blink = false;
    m_controller.setHighlightId({});
    if (had) {
        Q_EMIT hitsChanged();
        Q_EMIT blinkChanged();
    }
}

void ChatHits::searchLabelFrom(const QString& label, const QString& fromId)
{
    searchLabel(label, fromId);
}

QCoro::Task<> ChatHits::searchLabel(QString label, QString fromId)
{
    AppState* state = m_controller.state();
    const Conversation* shown = m_controller.conversation();
    if (!state || !shown)
        co_return;
    const Conversation conversation = *shown;
    QPointer<ChatHits> self(this);
    try {
        auto searching = state->messages().searchChat(conversation, QString(), label);
        QList<Message> found = co_await std::move(searching);
        if (self)
            self->showHits(std::move(found), fromId);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"chat_hits"_s, error);
    }
}

} // namespace velkani
