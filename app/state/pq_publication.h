#pragma once

// Publishes the account's post-quantum keys at the relay: the ML-DSA-65
// signing key with its proof over the signed prekey, the ML-KEM-1024
// prekey and the capability list. Done once per run; a publication that
// failed is tried again at the next join.

#include <QString>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class VelkaniIdentity;

// Held by a shared pointer: a publication keeps it alive across its waits.
class PqPublication : public std::enable_shared_from_this<PqPublication> {
public:
    // `identity` is read before the first wait.
    QCoro::Task<> publish(QString relayUrl, QString token, const VelkaniIdentity& identity);
    bool published() const { return m_published; }

private:
    bool m_published = false;
    bool m_running = false;
};

} // namespace velkani
