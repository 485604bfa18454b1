#pragma once

// A loopback port held for a server about to be started on it. A port
// drawn and given back can be taken by any process's next outgoing
// connection or listener before the server binds it; held bound (not
// listening) with address reuse, no other bind or outgoing connection
// draws it, while a server that binds with address reuse (sshd, vsftpd,
// Apache, Python's asyncio and Qt's servers all do) still can.

#include <QtGlobal>

namespace velkani::test {

class ReservedLoopbackPort {
public:
    ReservedLoopbackPort();
    ~ReservedLoopbackPort();
    ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
    ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;

    // Zero when no port could be reserved.
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace velkani::test
