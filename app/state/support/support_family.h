#pragma once

// The support family: the pass that proves a support ticket or review comes
// from this account, and the assistant's corpus refresh at each join. Built
// by the state over its hooks. Main thread only.

#include "app/net/relay/board_api.h"
#include "app/state/support/assistant_corpus.h"
#include "app/state/support/support_hooks.h"
#include "app/state/support/support_pass.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SupportFamily {
public:
    explicit SupportFamily(SupportHooks hooks) : m_hooks(std::move(hooks)) { }
    SupportFamily(const SupportFamily&) = delete;
    SupportFamily& operator=(const SupportFamily&) = delete;

    // A pass for one post to the board; throws SupportPassError with the
    // user's sentence (support_pass.h).
    QCoro::Task<QString> boardPassForTicket(BoardApi api) { return m_pass.passForTicket(std::move(api)); }
    // A code of purpose "app" from the live channel; true when a wait took it.
    bool offerCode(const QString& code, const std::optional<QString>& gate) { return m_pass.offerCode(code, gate); }
    // The assistant's corpus from the relay; never fails (assistant_corpus.h).
    QCoro::Task<> refreshCorpus() { return m_corpus.refresh(); }

private:
    const SupportHooks m_hooks;
    SupportPass m_pass { m_hooks };
    AssistantCorpus m_corpus { m_hooks };
};

} // namespace velkani
