#pragma once

// The assistant's answer corpus from the relay: at most every six hours, when
// the live channel has joined, newer answers are fetched, laid over the
// built-in ones (each only where written against the same built-in text)
// and saved as "velkani.corpus", which the next start applies again. Main
// thread only.

#include "app/state/common/life_token.h"

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct SupportHooks;

class AssistantCorpus {
public:
    static constexpr std::chrono::milliseconds kRefreshEvery { 21'600'000 };

    // The hooks outlive the corpus.
    explicit AssistantCorpus(const SupportHooks& hooks);

    // Asks the relay with the version in use unless a fetch succeeded less
    // than six hours ago. An answer without news changes nothing, so the
    // next join asks again. Never fails: failures are logged.
    QCoro::Task<> refresh();

private:
    const SupportHooks& m_hooks;
    std::optional<qint64> m_fetchedAtMs; // the last successful fetch, this run only
    const LifeToken m_life;
};

} // namespace velkani
