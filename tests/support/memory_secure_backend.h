#pragma once

// Secure storage held in a map, for tests and fixtures: every operation
// answers at once and nothing survives the object.

#include "app/data/secure_backend.h"

#include <map>

namespace velkani::test {

class MemorySecureBackend : public SecureBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<Entries> readAll() override;

    // Direct access to the stored entries, by full key.
    std::map<QString, QString>& entries() { return m_entries; }

private:
    std::map<QString, QString> m_entries;
};

} // namespace velkani::test
