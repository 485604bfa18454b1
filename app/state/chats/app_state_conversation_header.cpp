#include "app/state/app_state.h"
#include "app/state/chats/chat_header_rules.h"
#include "app/state/inbound/inbound_layer.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString verdictName(ReachVerdict verdict)
{
    switch (verdict) {
    case ReachVerdict::relayOk:
        return u"relay_ok"_s;
    case ReachVerdict::relayDown:
        return u"relay_down"_s;
    case ReachVerdict::likelyBlocked:
        return u"likely_blocked"_s;
    case ReachVerdict::offline:
        break;
    }
    return u"offline"_s;
}

} // namespace

std::optional<QString> AppState::statusOf(const std::optional<QString>& accountId) const
{
    if (!accountId)
        return std::nullopt;
    const auto found = m_collections.peerStatuses.find(*accountId);
    if (found == m_collections.peerStatuses.end())
        return std::nullopt;
    return found->second;
}

std::optional<bool> AppState::postQuantumWith(const std::optional<QString>& accountId)
{
    return inboundLayer().status.postQuantumWith(accountId);
}

bool AppState::circleEligible(const Conversation& conversation) const
{
    return velkani::circleEligible(conversation);
}

bool AppState::groupCanSetDisappear(const Conversation& conversation) const
{
    return velkani::groupCanSetDisappear(conversation, m_values.accountId);
}

ReachWatch& AppState::reachWatch()
{
    if (!m_reachWatch)
        m_reachWatch = std::make_unique<ReachWatch>();
    return *m_reachWatch;
}

std::optional<ReachVerdict> AppState::reachVerdict() const
{
    return m_reachWatch ? m_reachWatch->verdict() : std::nullopt;
}

QCoro::Task<> AppState::probeReachability()
{
    if (!connectedMode() || channelLive())
        co_return;
    QPointer<AppState> self(this);
    auto probing = reachWatch().probe(m_relayBaseUrl);
    const bool changed = co_await std::move(probing);
    if (!changed || !self)
        co_return;
    _log(u"net"_s, u"reach_verdict"_s, Json { { "v", verdictName(*m_reachWatch->verdict()) } });
    notifyListeners();
}

} // namespace velkani
