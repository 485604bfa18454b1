/*
 * Fetches and decodes pack pictures, letting requests for one key wait on the same decode. A
 * request finds or starts a decode in one of three maps and then awaits it, while the free
 * coroutines above do the loading. Frame sets also carry a hold count and a place in the request
 * order. Eviction reads both, and runs on each request, each finished decode and each release.
 * Each call of frames() must be paired with one release() for the same pack and template ids.
 */
#include "app/expressive/mm_assets.h"

#include "app/expressive/mm_limits.h"

namespace velkani {

namespace {

// The largest character face picture: faces are small stills.
constexpr int kMaxCharacterFaceSide = 1024;

// The parameters are taken by value so that the coroutine's own frame keeps them across its
// suspensions.
QCoro::Task<QImage> loadFirstFrame(MmAssetLoader load, QString file, QSize size)
{
    auto loading = load(file);
    const QByteArray bytes = co_await std::move(loading);
    auto decoding = decodeFrames(bytes, size, 1);
    const MmFrames frames = co_await std::move(decoding);
    // There is an image to take: decodeFrames throws rather than return an empty list.
    QImage first = frames.images.front();
    co_return first;
}

QCoro::Task<QImage> loadStill(MmAssetLoader load, QString file)
{
    auto loading = load(file);
    const QByteArray bytes = co_await std::move(loading);
    auto decoding = decodeFirstWithin(bytes, kMaxCharacterFaceSide);
    QImage image = co_await std::move(decoding);
    co_return image;
}

QCoro::Task<MmAssets::FrameSet> loadFrameSet(MmAssetLoader load, QString file, QSize size, int count)
{
    auto loading = load(file);
    const QByteArray bytes = co_await std::move(loading);
    auto decoding = decodeFrames(bytes, size, count);
    MmFrames frames = co_await std::move(decoding);
    // One shared object serves every holder of the set, so a later dispose() empties it for all of
    // them.
    MmAssets::FrameSet set = std::make_shared<MmFrames>(std::move(frames));
    co_return set;
}

} // namespace

// The callback below keeps a reference to `map`, so `map` must be a member of this cache; the
// m_alive check then covers its lifetime too.
template <typename Decode>
std::shared_ptr<Decode> MmAssets::_shared(std::map<QString, std::shared_ptr<Decode>>& map, const QString& key,
    std::function<QCoro::Task<typename Decode::Value>()> work)
{
    // Tasks start at once: the work is made only for a key not yet there.
    if (const auto found = map.find(key); found != map.end())
        return found->second;
    std::shared_ptr<Decode> decode = Decode::start(work());
    // Stored before the callback is registered, so that even a callback run at once would find the
    // failed entry to erase.
    map[key] = decode;
    // A failure is not kept: the next request decodes again.
    decode->whenDone([alive = std::weak_ptr<int>(m_alive), &map, key, raw = decode.get()] {
        if (alive.expired() || raw->value())
            return;
        // The key may have been dropped and requested again meanwhile; comparing addresses keeps
        // an old failure from erasing the newer decode.
        if (const auto entry = map.find(key); entry != map.end() && entry->second.get() == raw)
            map.erase(entry);
    });
    return decode;
}

QCoro::Task<QImage> MmAssets::firstFrame(MmPack pack, MmTemplate tmpl)
{
    auto decode = _shared<ImageDecode>(
        m_firsts, _k(pack.id, tmpl.id), [&] { return loadFirstFrame(pack.load, tmpl.file, QSize(tmpl.w, tmpl.h)); });
    auto waiting = ImageDecode::get(std::move(decode));
    QImage image = co_await std::move(waiting);
    co_return image;
}

QCoro::Task<QImage> MmAssets::characterFace(MmPack pack, MmCharacter character)
{
    auto decode = _shared<ImageDecode>(
        m_characterFaces, _k(pack.id, character.id), [&] { return loadStill(pack.load, character.face); });
    auto waiting = ImageDecode::get(std::move(decode));
    QImage image = co_await std::move(waiting);
    co_return image;
}

QCoro::Task<MmAssets::FrameSet> MmAssets::frames(MmPack pack, MmTemplate tmpl)
{
    const QString key = _k(pack.id, tmpl.id);
    // Counted before any await and before _evict(), so the set requested here cannot be the one
    // evicted.
    ++m_holds[key];
    m_order.removeAll(key);
    m_order.append(key);
    std::shared_ptr<FramesDecode> decode;
    if (const auto found = m_frameSets.find(key); found != m_frameSets.end()) {
        // A reused decode already has its callbacks from the request that started it.
        decode = found->second;
    } else {
        decode = _shared<FramesDecode>(
            m_frameSets, key, [&] { return loadFrameSet(pack.load, tmpl.file, QSize(tmpl.w, tmpl.h), tmpl.n); });
        // A failed set leaves the order with its entry.
        decode->whenDone([this, alive = std::weak_ptr<int>(m_alive), key] {
            // Relies on the callback registered in _shared having erased the failed entry. A key
            // left in m_order without an entry would make m_frameSets.at(key) throw in _evict().
            if (!alive.expired() && !m_frameSets.contains(key))
                m_order.removeAll(key);
        });
        // Its size is known only now: the budget may have been passed.
        decode->whenDone([this, alive = std::weak_ptr<int>(m_alive)] {
            if (!alive.expired())
                _evict();
        });
    }
    _evict();
    auto waiting = FramesDecode::get(std::move(decode));
    FrameSet set = co_await std::move(waiting);
    co_return set;
}

void MmAssets::release(const MmPack& pack, const MmTemplate& tmpl)
{
    const QString key = _k(pack.id, tmpl.id);
    // A release without a hold changes no count; the last hold removes the key, because _evict()
    // takes mere presence in m_holds as held.
    if (const auto held = m_holds.find(key); held != m_holds.end()) {
        if (held->second <= 1)
            m_holds.erase(held);
        else
            --held->second;
    }
    _evict();
}

qint64 MmAssets::frameBytes() const
{
    qint64 total = 0;
    // A decode still running or failed has no value and adds nothing.
    for (const auto& [key, decode] : m_frameSets)
        if (const FrameSet* set = decode->value())
            total += (*set)->bytes();
    return total;
}

void MmAssets::_evict()
{
    const auto held = [this](const QString& key) { return m_holds.contains(key); };
    // Held sets count here but are skipped below: with 10 keys and a limit of 8 the excess is 2,
    // yet if 9 are held only one set leaves.
    qsizetype excess = m_order.size() - mm_limits::kCachedFrameSets;
    // Walks a copy, since _drop() removes keys from m_order.
    for (const QString& key : QStringList(m_order)) {
        if (excess <= 0)
            break;
        if (held(key))
            continue;
        _drop(key);
        --excess;
    }
    qint64 unheldBytes = 0;
    for (const QString& key : m_order)
        if (const FrameSet* set = held(key) ? nullptr : m_frameSets.at(key)->value())
            unheldBytes += (*set)->bytes();
    // Oldest first until the rest fits: unheld sets of 50, 40 and 30 MiB make 120, and dropping
    // the first leaves 70, under the limit of 96.
    for (const QString& key : QStringList(m_order)) {
        if (unheldBytes <= mm_limits::kCachedFrameBytes)
            break;
        if (held(key))
            continue;
        if (const FrameSet* set = m_frameSets.at(key)->value())
            unheldBytes -= (*set)->bytes();
        _drop(key);
    }
}

void MmAssets::_drop(const QString& key)
{
    m_order.removeAll(key);
    const auto found = m_frameSets.find(key);
    if (found == m_frameSets.end())
        return;
    // Keeps the decode alive after its map entry is erased; the callback's copy does so until a
    // running decode ends.
    const std::shared_ptr<FramesDecode> decode = found->second;
    m_frameSets.erase(found);
    // The images go as soon as they exist; a failed decode has none.
    decode->whenDone([decode] {
        if (const FrameSet* set = decode->value())
            (*set)->dispose();
    });
}

} // namespace velkani
