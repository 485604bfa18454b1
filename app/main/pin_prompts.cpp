/*
 * Prompts form a chain of turns: ask() waits for the turn before its own, shows its page under a
 * fresh id, and waits until pageClosed() resolves that id. Resolving its own turn lets the next
 * prompt go on.
 */
#include "app/main/pin_prompts.h"

#include <QPointer>

namespace velkani {

PinPrompts::PinPrompts(ShowPage show, QObject* parent) : QObject(parent), m_show(std::move(show))
{
}

PinPrompts::~PinPrompts()
{
    for (const auto& answer : std::as_const(m_open))
        answer->resolve(PinCancelled {});
}

QCoro::Task<PinAnswer> PinPrompts::ask(PinAsk ask)
{
    // The object may be destroyed during either wait, so members are touched afterwards only while
    // `self` holds.
    QPointer<PinPrompts> self(this);
    const std::shared_ptr<Turn> earlier = m_lastTurn;
    const auto mine = std::make_shared<Turn>();
    m_lastTurn = mine;
    if (earlier)
        co_await earlier->wait();
    PinAnswer answer = PinCancelled {};
    if (self) {
        const int id = m_nextId++;
        const auto page = std::make_shared<Pending<PinAnswer>>();
        m_open.insert(id, page);
        if (!m_show(id, ask))
            page->resolve(PinCancelled {});
        answer = co_await page->wait();
        if (self)
            m_open.remove(id);
    }
    mine->resolve(Done {});
    co_return answer;
}

void PinPrompts::pageClosed(int id, std::optional<PinAnswer> answer)
{
    if (const auto page = m_open.value(id))
        page->resolve(answer.value_or(PinAnswer(PinCancelled {})));
}

} // namespace velkani
