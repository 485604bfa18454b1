/*
 * Binds a TCP socket to a loopback port of the system's choice and keeps it open, never listening,
 * until the object is destroyed. If any step fails the port stays zero.
 */
#include "tests/support/reserved_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velkani::test {

ReservedLoopbackPort::ReservedLoopbackPort()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;
    const int reuse = 1;
    // Zeroed, so the port is 0 and the system picks a free one; `getsockname` then reads back
    // which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Address reuse has to be set before the bind to apply to it.
    if (::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0
        && ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

ReservedLoopbackPort::~ReservedLoopbackPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

} // namespace velkani::test
