#pragma once

// What the relay benchmarks share: the relay on its own thread over a real
// database with two accounts, "a" (relay token "tok-a") and "b" ("tok-b"),
// and a blocking keep-alive HTTP client on loopback.

#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"

#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace velkani::bench {

// A blocking connection to the relay on loopback.
class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return m_fd; }

    void sendAll(const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send failed");
            sent += size_t(n);
        }
    }

    // Some bytes, waiting for them; empty once the relay closed.
    std::string receive()
    {
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }

    // Sends one request and reads its whole answer; returns the status.
    int exchange(const std::string& request)
    {
        sendAll(request);
        std::string answer;
        size_t headEnd = std::string::npos;
        size_t total = 0;
        while (headEnd == std::string::npos || answer.size() < total) {
            const std::string more = receive();
            if (more.empty())
                throw std::runtime_error("connection closed");
            answer += more;
            if (headEnd == std::string::npos && (headEnd = answer.find("\r\n\r\n")) != std::string::npos) {
                const size_t length = answer.find("content-length: ");
                total = headEnd + 4 + std::stoul(answer.substr(length + 16));
            }
        }
        return std::stoi(answer.substr(9, 3));
    }

private:
    int m_fd = -1;
};

// The relay on its own thread; `routes` adds the routes under test there.
class RelayThread {
public:
    using Routes = std::function<void(relay::RelayServer&, relay::RelayDb&, relay::RelayPow&)>;

    explicit RelayThread(const Routes& routes)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this, &routes] {
                m_db = std::make_unique<relay::RelayDb>(m_dir.path());
                const Json prekey { { "key_id", 1 }, { "public_key", "AA==" }, { "signature", "AA==" } };
                for (const char* id : { "a", "b" }) {
                    const QString account = QString::fromLatin1(id);
                    m_db->saveAccount(account, account + QStringLiteral("-identity"),
                        Json { { "identity_key", account.toStdString() + "-identity" }, { "signing_key", "AA==" },
                            { "bundle", Json { { "signed_prekey", prekey } } }, { "devices", Json::array() },
                            { "notices", Json::array() } });
                    m_db->addToken(QStringLiteral("tok-") + account, account);
                }
                m_server = std::make_unique<relay::RelayServer>();
                routes(*m_server, *m_db, m_pow);
                m_port = m_server->listen(QHostAddress::LocalHost);
            },
            Qt::BlockingQueuedConnection);
        if (m_port == 0)
            throw std::runtime_error("relay did not listen");
    }
    ~RelayThread()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server.reset();
                m_db.reset();
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    RelayThread(const RelayThread&) = delete;
    RelayThread& operator=(const RelayThread&) = delete;

    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    QObject m_context; // lives on the relay's thread: what runs there is queued to it
    QTemporaryDir m_dir;
    std::unique_ptr<relay::RelayDb> m_db;
    relay::RelayPow m_pow { 0 };
    std::unique_ptr<relay::RelayServer> m_server;
    quint16 m_port = 0;
};

// B's bundle fetch, signed in: the request whose time the benchmarks compare.
inline std::string bundleRequest()
{
    return "GET /api/keys/b HTTP/1.1\r\nhost: relay\r\nauthorization: Bearer tok-b\r\n\r\n";
}

} // namespace velkani::bench
