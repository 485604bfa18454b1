#pragma once

// A private D-Bus session bus with an unlocked throwaway keyring serving
// the Secret Service, for one installation's HOME. It outlives the programs
// run on it, so a program killed and started again finds its keyring as it
// left it. Both daemons are ended when it goes.

#include <QProcess>
#include <QString>

namespace velkani::test {

class PrivateSessionBus {
public:
    // `home` holds the keyring (under .local/share) and the runtime folder.
    explicit PrivateSessionBus(const QString& home);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the bus and its Secret Service are up; otherwise what is missing.
    const QString& failure() const { return m_failure; }
    const QString& address() const { return m_address; }

private:
    void start(const QString& home);

    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    QString m_failure;
};

} // namespace velkani::test
