#pragma once

// A private TURN server (coturn) on a free loopback port, with one
// long-term user or, given a static auth secret, the time-limited users of
// the TURN REST scheme; its state in a folder of its own. Stopped on
// destruction.

#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace velkani::test {

class TurnServer {
public:
    ~TurnServer();
    // False (with why()) when turnserver is missing or does not listen.
    bool start(const QByteArray& authSecret = {});
    const QString& why() const { return m_why; }
    quint16 port() const { return m_port; }
    // Relayed addresses take ports from this range only; set before start.
    void setRelayPorts(quint16 first, quint16 last) { m_relayPorts = { first, last }; }
    // What the server logged so far, its sessions' usage among it.
    QString log() const;
    static constexpr const char* kUser = "velkani";
    static constexpr const char* kPassword = "relay-test-secret";

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    std::optional<std::pair<quint16, quint16>> m_relayPorts;
    QString m_why;
};

} // namespace velkani::test
