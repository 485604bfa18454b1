/*
 * Runs a fetch ahead of need and keeps its outcome for later callers. start launches fetchInto,
 * which passes the servers, or none after an exception, to finish; that stores them and emits
 * ready, waking each result() still waiting.
 */
#include "app/calls/ice_prefetch.h"

#include <QCoro/QCoroSignal>

namespace velkani {

namespace {

QCoro::Task<> fetchInto(std::weak_ptr<IcePrefetch> prefetch, std::function<QCoro::Task<Json>()> fetch,
    std::function<void(IcePrefetch&, std::optional<Json>)> finish)
{
    std::optional<Json> servers;
    try {
        auto fetching = fetch();
        servers = co_await std::move(fetching);
    } catch (...) {
        servers.reset();
    }
    // Only a weak pointer is held during the fetch, so once the owners let go the outcome is
    // dropped.
    if (auto alive = prefetch.lock())
        finish(*alive, std::move(servers));
}

} // namespace

std::shared_ptr<IcePrefetch> IcePrefetch::start(std::function<QCoro::Task<Json>()> fetch)
{
    auto prefetch = std::make_shared<IcePrefetch>();
    if (!fetch) {
        prefetch->finish(std::nullopt);
        return prefetch;
    }
    // Dropping the task does not cancel the coroutine, which runs on by itself.
    auto running = fetchInto(prefetch, std::move(fetch),
        [](IcePrefetch& self, std::optional<Json> servers) { self.finish(std::move(servers)); });
    Q_UNUSED(running);
    return prefetch;
}

QCoro::Task<std::optional<Json>> IcePrefetch::result()
{
    if (!m_done)
        co_await qCoro(this, &IcePrefetch::ready);
    std::optional<Json> servers = m_servers;
    co_return servers;
}

void IcePrefetch::finish(std::optional<Json> servers)
{
    m_servers = std::move(servers);
    // Set before the signal, so a result() called from a slot returns at once.
    m_done = true;
    Q_EMIT ready();
}

} // namespace velkani
