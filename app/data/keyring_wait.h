#pragma once

// Whether the app is waiting on the desktop's keyring: some secure-storage
// call has been outstanding for longer than a keyring that is already open
// takes (for example while the keyring asks the user for a password). The
// window says so while it holds. Main thread only.

#include <QObject>
#include <QTimer>

namespace velkani {

class KeyringWait : public QObject {
    Q_OBJECT
public:
    // How long a call may take before the wait is shown: an open keyring
    // answers within milliseconds.
    static constexpr int kQuietMs = 1500;

    static KeyringWait& instance();

    bool waiting() const { return m_waiting; }

    // One outstanding call for its lifetime.
    class Pending {
    public:
        Pending() { KeyringWait::instance().begin(); }
        ~Pending() { KeyringWait::instance().end(); }
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
    };

Q_SIGNALS:
    void waitingChanged();

private:
    KeyringWait();
    void begin();
    void end();
    void setWaiting(bool waiting);

    int m_pending = 0;
    bool m_waiting = false;
    QTimer m_quiet;
};

} // namespace velkani
