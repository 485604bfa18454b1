/*
 * Serves avatar bytes by path, from memory or through one shared read. load() answers a hit inside
 * the call and otherwise queues the callback; the first one queued starts read(), which stores the
 * bytes and then calls everyone waiting. Reads that give no bytes are not stored, so a later load
 * tries again.
 */
#include "app/kit/avatars/avatar_photo_cache.h"

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"

#include <algorithm>

namespace velkani {
namespace {

AvatarPhotoCache::Reader storageReader()
{
    // The path is taken by value so that the coroutine's own frame holds it across the await.
    return [](QString path) -> QCoro::Task<std::optional<QByteArray>> {
        VelkaniStorage& storage = VelkaniStorage::instance();
        std::optional<QString> key = storage.avatarKeyFor(path);
        std::optional<QByteArray> bytes = co_await storage.readSealed(path, std::move(key));
        co_return bytes;
    };
}

} // namespace

AvatarPhotoCache::AvatarPhotoCache() : m_reader(storageReader())
{
}

AvatarPhotoCache& AvatarPhotoCache::instance()
{
    static AvatarPhotoCache cache;
    return cache;
}

std::optional<QByteArray> AvatarPhotoCache::cached(const QString& path) const
{
    const auto it = std::find_if(m_cache.begin(), m_cache.end(), [&](const auto& e) { return e.first == path; });
    if (it == m_cache.end())
        return std::nullopt;
    return it->second;
}

void AvatarPhotoCache::load(const QString& path, Done done)
{
    if (std::optional<QByteArray> bytes = cached(path)) {
        done(Result { std::move(bytes), false });
        return;
    }
    auto& waiting = m_inflight[path];
    waiting.push_back(std::move(done));
    // A size of 1 means no read was pending. The callback is queued first because a read that
    // finishes without suspending takes the list at once.
    if (waiting.size() == 1)
        read(path);
}

void AvatarPhotoCache::setReader(Reader reader)
{
    m_reader = reader ? std::move(reader) : storageReader();
}

QCoro::Task<> AvatarPhotoCache::read(QString path)
{
    Result result;
    try {
        // The copy keeps the callable alive through the await even if setReader() replaces
        // m_reader meanwhile.
        Reader reader = m_reader;
        auto task = reader(path);
        result.bytes = co_await std::move(task);
    } catch (const std::exception& error) {
        result.threw = true;
        EventLog::instance().logError(u"avatar_read", error);
    }
    if (result.bytes)
        put(path, *result.bytes);
    // The path leaves the pending loads before anyone hears the result, so a
    // waiter that asks again starts a fresh read.
    std::vector<Done> waiting = m_inflight.take(path);
    for (const Done& done : waiting)
        done(result);
}

void AvatarPhotoCache::put(const QString& path, QByteArray bytes)
{
    // With 96 photos held, the next one pushes out the front entry; a hit does not move an entry
    // back.
    if (int(m_cache.size()) >= kLimit)
        m_cache.erase(m_cache.begin());
    m_cache.emplace_back(path, std::move(bytes));
}

} // namespace velkani
