#include "app/state/support/assistant_corpus.h"

#include "app/assistant/velkani_assistant.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/app_state.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

AssistantCorpus::AssistantCorpus(AppState& state) : m_state(&state)
{
}

QCoro::Task<> AssistantCorpus::refresh()
{
    const QPointer<AppState> state = m_state;
    const qint64 now = Clock::instance().nowMs();
    if (m_fetchedAtMs && now - *m_fetchedAtMs < kRefreshEvery.count())
        co_return;
    const qint64 have = VelkaniAssistant::overlayVersion();
    try {
        auto fetching = RelayApi(state->relayBaseUrl()).corpus(have);
        const std::optional<Json> document = co_await std::move(fetching);
        if (!state)
            co_return;
        if (!document) {
            state->_log(u"corpus"_s, u"refresh_skip"_s, Json { { "have", have } });
            co_return;
        }
        m_fetchedAtMs = Clock::instance().nowMs();
        const qint64 version = (*document)["version"].get<qint64>();
        const Json& published = (*document)["entries"];
        const int took = VelkaniAssistant::applyOverlay(version, CorpusEntry::mapFromJson(published));
        const auto publishedCount = qint64(published.size());
        const auto store = state->m_store;
        auto saving = store->saveCorpus(QString::fromStdString(document->dump()));
        co_await std::move(saving);
        if (!state)
            co_return;
        state->_log(
            u"corpus"_s, u"applied"_s, Json { { "v", version }, { "published", publishedCount }, { "took", took } });
        state->notifyListeners();
    } catch (const std::exception&) {
        if (state)
            state->_log(u"corpus"_s, u"refresh_skip"_s, Json { { "why", "fetch_fail" } });
    }
}

} // namespace velkani
