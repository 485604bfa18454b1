#pragma once

// A loopback port where nothing listens: taken from the system and given
// back at once, so a connection to it is refused.

#include <QHostAddress>
#include <QTcpServer>

namespace velkani::test {

inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace velkani::test
