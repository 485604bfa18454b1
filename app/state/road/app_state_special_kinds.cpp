// The incoming special kinds, with what the inbound road hands them.
#include "app/state/app_state.h"

namespace velkani {

SpecialKindsIn& AppState::specialKinds()
{
    if (!m_specialKinds)
        m_specialKinds = std::make_unique<SpecialKindsIn>(*this);
    return *m_specialKinds;
}

QCoro::Task<> AppState::_handleSpecialKind(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs)
{
    auto handling = specialKinds().handle(std::move(from), std::move(payload), relayAtMs);
    co_await std::move(handling);
}

QString AppState::encodeContactCard(const QString& acc, const QString& label)
{
    return SpecialKindsIn::encodeContactCard(acc, label);
}

} // namespace velkani
