// The support pass and the assistant's corpus behind AppState.

#include "app/net/relay/board_api.h"
#include "app/state/app_state.h"
#include "app/state/support/support_families.h"

namespace velkani {

SupportFamilies& AppState::support()
{
    if (!m_support)
        m_support = std::make_unique<SupportFamilies>(*this);
    return *m_support;
}

QCoro::Task<QString> AppState::boardPassForTicket(BoardApi api)
{
    return support().pass.passForTicket(std::move(api));
}

QCoro::Task<> AppState::_refreshCorpus()
{
    return support().corpus.refresh();
}

} // namespace velkani
