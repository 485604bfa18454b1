#pragma once

// Secure storage over the desktop's Secret Service (through libsecret): one
// item per key in the default collection, under the application's own
// schema, with the full key in the attribute "velkani_key". The blocking
// libsecret calls run one at a time on a thread of their own, so the main
// loop never waits for the keyring daemon.

#include "app/data/secure_backend.h"
#include "app/util/worker.h"

#include <memory>

namespace velkani {

class LibsecretBackend final : public SecureBackend {
public:
    // Name of the schema of every item and of the attribute holding the key.
    static constexpr const char* kSchemaName = "org.ostrafen.Velkani";
    static constexpr const char* kKeyAttribute = "velkani_key";

    LibsecretBackend();
    ~LibsecretBackend() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<Entries> readAll() override;

private:
    struct Connection; // the Secret Service proxy, used on m_queue's thread only
    std::unique_ptr<Connection> m_connection;
    SerialQueue m_queue;
};

} // namespace velkani
