#include "tests/support/memory_secure_backend.h"

namespace velkani::test {

QCoro::Task<std::optional<QString>> MemorySecureBackend::read(QString key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        co_return std::nullopt;
    // A copy: QCoro 0.8's co_return would move out of the map entry.
    co_return std::optional<QString>(it->second);
}

QCoro::Task<> MemorySecureBackend::write(QString key, QString value)
{
    m_entries[key] = value;
    co_return;
}

QCoro::Task<> MemorySecureBackend::remove(QString key)
{
    m_entries.erase(key);
    co_return;
}

QCoro::Task<SecureBackend::Entries> MemorySecureBackend::readAll()
{
    co_return Entries(m_entries.begin(), m_entries.end());
}

} // namespace velkani::test
