/*
 * Keeps failed items in one queue and the relay ids already handed back in another, both capped by
 * dropping the oldest. A caller notes the sender's start count before opening an item and passes
 * it to hold, so missedStart can tell whether a start came in between.
 */
#include "app/state/inbound/session_waits.h"

#include <algorithm>

namespace velkani {

void SessionWaits::hold(const QString& relayId, const QString& sender, Json data, quint64 startsBefore)
{
    // Removed before the push, so an item held again moves to the newest end.
    std::erase_if(m_held, [&relayId](const Held& held) { return held.relayId == relayId; });
    m_held.push_back(Held { relayId, sender, std::move(data), startsBefore });
    if (m_held.size() > kCap)
        m_held.pop_front();
}

const SessionWaits::Held* SessionWaits::find(const QString& relayId) const
{
    const auto it
        = std::find_if(m_held.begin(), m_held.end(), [&relayId](const Held& held) { return held.relayId == relayId; });
    return it == m_held.end() ? nullptr : &*it;
}

bool SessionWaits::missedStart(const QString& relayId) const
{
    const Held* held = find(relayId);
    // Held with a count of 2 while the sender now stands at 3 means a start was missed; an id not
    // held gives false.
    return held && startsFrom(held->sender) != held->startsBefore;
}

QString SessionWaits::senderOf(const QString& relayId) const
{
    const Held* held = find(relayId);
    return held ? held->sender : QString();
}

bool SessionWaits::triedAfterStart(const QString& relayId) const
{
    return std::ranges::find(m_tried, relayId) != m_tried.end();
}

std::vector<Json> SessionWaits::take(const QString& sender)
{
    std::vector<Json> taken;
    for (Held& held : m_held) {
        if (held.sender != sender)
            continue;
        // Only the data is moved out; the sender must stay intact for the erase after the loop.
        taken.push_back(std::move(held.data));
        m_tried.push_back(held.relayId);
        if (m_tried.size() > kCap)
            m_tried.pop_front();
    }
    std::erase_if(m_held, [&sender](const Held& held) { return held.sender == sender; });
    return taken;
}

} // namespace velkani
