/*
 * Turns the two stored ends into positions in the message list and moves them by pages. Every move
 * reads the current place through span(), works out new positions and, except for newest(), stores
 * them with setEnds(). The messages are passed in on each call and not kept, so positions are
 * resolved afresh each time.
 */
#include "app/screens/conversation/list/row_window.h"

#include <algorithm>

namespace velkani {

// Tries the remembered position first, then searches by id, as pages put in front shift positions.
// The clamp needs a non-empty list, which span() ensures.
qsizetype RowWindow::resolve(const QList<Message>& messages, const End& end)
{
    if (end.at < messages.size() && messages.at(end.at).id() == end.id)
        return end.at;
    const auto found
        = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.id() == end.id; });
    if (found != messages.end())
        return found - messages.begin();
    return std::clamp<qsizetype>(end.at, 0, messages.size() - 1);
}

RowWindow::Span RowWindow::span(const QList<Message>& messages) const
{
    if (messages.isEmpty())
        return {};
    const qsizetype last = m_newest ? resolve(messages, *m_newest) : messages.size() - 1;
    const qsizetype first = m_oldest ? resolve(messages, *m_oldest) : std::max<qsizetype>(0, last - kMaxMessages + 1);
    // Fallback positions can leave the ends crossed; min keeps at least one message in the span.
    return { std::min(first, last), last };
}

void RowWindow::setEnds(const QList<Message>& messages, qsizetype first, qsizetype last)
{
    m_oldest = endAt(messages, first);
    // An end on the last message is stored as none, which makes the window live again.
    if (last == messages.size() - 1)
        m_newest.reset();
    else
        m_newest = endAt(messages, last);
}

bool RowWindow::older(const QList<Message>& messages)
{
    const Span now = span(messages);
    if (now.first == 0)
        return false;
    const qsizetype first = std::max<qsizetype>(0, now.first - kPage);
    // With 1000 messages, 760 to 999 becomes 680 to 919: one page in, one page out.
    setEnds(messages, first, std::min(now.last, first + kMaxMessages - 1));
    return true;
}

bool RowWindow::newer(const QList<Message>& messages)
{
    if (live() || messages.isEmpty())
        return false;
    const Span now = span(messages);
    const qsizetype last = std::min(messages.size() - 1, now.last + kPage);
    setEnds(messages, std::max(now.first, last - kMaxMessages + 1), last);
    return true;
}

void RowWindow::around(const QList<Message>& messages, qsizetype at)
{
    if (at < 0 || at >= messages.size())
        return;
    // Near the end the window slides back to stay full: at 990 of 1000 gives 760 to 999.
    const qsizetype last
        = std::min(messages.size() - 1, std::max<qsizetype>(0, at - kMaxMessages / 2) + kMaxMessages - 1);
    setEnds(messages, std::max<qsizetype>(0, last - kMaxMessages + 1), last);
}

bool RowWindow::newest(const QList<Message>& messages)
{
    const Span before = span(messages);
    m_oldest.reset();
    m_newest.reset();
    const Span after = span(messages);
    // Compares positions only, so going live over the same span answers false.
    return before.first != after.first || before.last != after.last;
}

} // namespace velkani
