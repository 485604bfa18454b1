#include "app/l10n/lang.h"

namespace velkani {

Lang& Lang::instance()
{
    static Lang* lang = new Lang; // lives for the process, like its users
    return *lang;
}

void Lang::use(std::shared_ptr<const LangPack> pack)
{
    if (pack == m_pack)
        return;
    m_pack = std::move(pack);
    m_cache.clear();
    m_cacheOrder.clear();
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

QString Lang::t(const QString& text)
{
    if (!m_pack || text.isEmpty())
        return text;
    // Exact strings are one lookup already; caching them again would only
    // push template results out of the cache.
    if (const QString* exact = m_pack->exactFor(text))
        return *exact;
    if (const auto hit = m_cache.constFind(text); hit != m_cache.cend())
        return *hit;
    auto translated = m_pack->match(text);
    if (!translated)
        translated = m_pack->segments(text);
    const QString result = translated.value_or(text);
    if (m_cache.size() >= kCacheLimit) {
        m_cache.remove(m_cacheOrder.front());
        m_cacheOrder.pop_front();
    }
    m_cache.insert(text, result);
    m_cacheOrder.push_back(text);
    return result;
}

QString tx(const QString& text)
{
    return Lang::instance().t(text);
}

QString plural(qint64 n, const QString& one, const QString& other)
{
    return tx(n == 1 ? one : other);
}

} // namespace velkani
