#pragma once

// The assistant's answer corpus from the relay: at most every six hours, when
// the live channel has joined, newer answers are fetched, laid over the
// built-in ones (each only where written against the same built-in text)
// and saved as "velkani.corpus", which the next start applies again. Main
// thread only.

#include <QPointer>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class AssistantCorpus {
public:
    static constexpr std::chrono::milliseconds kRefreshEvery { 21'600'000 };

    explicit AssistantCorpus(AppState& state);

    // Asks the relay with the version in use unless a fetch succeeded less
    // than six hours ago. An answer without news changes nothing, so the
    // next join asks again. Never fails: failures are logged.
    QCoro::Task<> refresh();

private:
    QPointer<AppState> m_state;
    std::optional<qint64> m_fetchedAtMs; // the last successful fetch, this run only
};

} // namespace velkani
