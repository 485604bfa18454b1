/*
 * Fetches a newer answer corpus, lays it over the built-in answers and saves the whole document as
 * it came. The object may be destroyed during either wait, so the life watch is asked after each
 * one before a member is touched.
 */
#include "app/state/support/assistant_corpus.h"

#include "app/assistant/velkani_assistant.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/support/support_hooks.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

AssistantCorpus::AssistantCorpus(const SupportHooks& hooks) : m_hooks(hooks)
{
}

QCoro::Task<> AssistantCorpus::refresh()
{
    const LifeToken::Watch life = m_life.watch();
    const qint64 now = Clock::instance().nowMs();
    // For a fetch at 1'000'000 ms, a call at 22'599'999 returns here, and one at 22'600'000 asks
    // again.
    if (m_fetchedAtMs && now - *m_fetchedAtMs < kRefreshEvery.count())
        co_return;
    const qint64 have = VelkaniAssistant::overlayVersion();
    try {
        auto fetching = RelayApi(m_hooks.relayBaseUrl()).corpus(have);
        const std::optional<Json> document = co_await std::move(fetching);
        if (life.gone())
            co_return;
        if (!document) {
            logState(u"corpus", u"refresh_skip", Json { { "have", have } });
            co_return;
        }
        // Set before the document is parsed or saved, so a failure in those steps also waits out
        // the interval.
        m_fetchedAtMs = Clock::instance().nowMs();
        const qint64 version = (*document)["version"].get<qint64>();
        const Json& published = (*document)["entries"];
        const int took = VelkaniAssistant::applyOverlay(version, CorpusEntry::mapFromJson(published));
        const auto publishedCount = qint64(published.size());
        // This copy keeps the store alive until the save ends, even if the hooks go first.
        const std::shared_ptr<SecureStore> store = m_hooks.settings;
        auto saving = store->saveCorpus(QString::fromStdString(document->dump()));
        co_await std::move(saving);
        if (life.gone())
            co_return;
        logState(u"corpus", u"applied", Json { { "v", version }, { "published", publishedCount }, { "took", took } });
        m_hooks.notify();
    } catch (const std::exception&) {
        if (!life.gone())
            logState(u"corpus", u"refresh_skip", Json { { "why", "fetch_fail" } });
    }
}

} // namespace velkani
