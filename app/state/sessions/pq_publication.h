#pragma once

// Publishes the account's post-quantum keys at the relay: the ML-DSA-65
// signing key with its proof over the signed prekey, the ML-KEM-1024
// prekey and the capability list. Done once per run; a publication that
// failed is tried again at the next join.

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class VelkaniIdentity;

// Held by a shared pointer: a publication keeps it alive across its waits.
class PqPublication : public std::enable_shared_from_this<PqPublication> {
public:
    // Nothing while one runs or after one succeeded in this run. `identity`
    // is the caller's and stays alive until the returned task completes: a
    // copy would mean deriving the account's keys from the phrase again.
    QCoro::Task<> publish(QString relayUrl, QString token, const VelkaniIdentity& identity);
    bool published() const { return m_published; }
    // The owner is going: a running publication uploads nothing more.
    void stop() { m_stopped = true; }

private:
    // Runs `call` unless stopped, and logs its outcome; false when the
    // relay did not take it or nothing was sent.
    QCoro::Task<bool> upload(std::function<QCoro::Task<bool>()> call, QStringView published, QStringView skipped);

    bool m_published = false;
    bool m_running = false;
    bool m_stopped = false;
};

} // namespace velkani
