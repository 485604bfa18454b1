/*
 * Carries a changed text through a delayed call into run, which awaits the searcher and hands the
 * grouped answer to setHits; run and clear share m_generation, so that either one outdates the
 * searches before it.
 */
#include "chat_message_search.h"

#include "app/diag/event_log.h"
#include "app/util/clock.h"

#include <QPointer>

namespace velkani {

ChatMessageSearch::ChatMessageSearch(Searcher searcher, QObject* parent)
    : QObject(parent), m_searcher(std::move(searcher))
{
}

ChatMessageSearch::~ChatMessageSearch() = default;

void ChatMessageSearch::textChanged(const QString& text)
{
    m_debounce.reset();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        clear();
        return;
    }
    m_debounce = Clock::instance().schedule(std::chrono::milliseconds(kDebounceMs), [this, trimmed] {
        // The call is destroyed by the next reschedule; run outlives it.
        run(trimmed);
    });
}

void ChatMessageSearch::clear()
{
    m_debounce.reset();
    // An answer still under way belongs to text whose hits were dropped.
    ++m_generation;
    setHits({});
}

QCoro::Task<> ChatMessageSearch::run(QString text)
{
    const int generation = ++m_generation;
    QPointer<ChatMessageSearch> alive(this);
    Answer answer;
    try {
        // A copy in the coroutine frame, so the function stays alive if this object is destroyed
        // during the wait.
        Searcher searcher = m_searcher;
        answer = co_await searcher(std::move(text));
    } catch (const std::exception& error) {
        // A failed search leaves the earlier hits standing.
        EventLog::instance().logError(u"chat_search", error);
        co_return;
    }
    if (!alive || generation != m_generation)
        co_return;
    setHits(groupContentHits(answer));
}

void ChatMessageSearch::setHits(QList<ContentHit> hits)
{
    const bool wasEmpty = m_hits.isEmpty();
    m_hits = std::move(hits);
    // Empty to empty is not a change, so clearing twice signals at most once.
    if (!(wasEmpty && m_hits.isEmpty()))
        Q_EMIT hitsChanged();
}

} // namespace velkani
