// Link cards between two installations over the local relay: A sends a text
// whose page, on a page server of this process, answers slowly; the text
// reaches B first without a card, and the card A built on its own device
// follows once the page answered and shows in B's bubble, with the page's
// picture and the host read from the card's own address.

#include "tests/e2e/installations_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// A page server on loopback whose page at "/slow" starts its answer at once
// and then trickles a blank every 500 ms until the test lets it finish, so
// the fetch neither fails nor ends before then; "/pic.png" answers a small
// picture straight away.
class SlowPage : public QObject {
public:
    SlowPage()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        });
        m_trickle.setInterval(500);
        connect(&m_trickle, &QTimer::timeout, this, [this] {
            for (QTcpSocket* socket : std::as_const(m_waiting))
                socket->write(" ");
        });
        m_trickle.start();
    }

    QString url(const char* path) const
    {
        return u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(QLatin1StringView(path));
    }
    int asked() const { return m_asked; }

    void finish()
    {
        m_finished = true;
        for (QTcpSocket* socket : std::exchange(m_waiting, {}))
            end(socket);
    }

private:
    void serve(QTcpSocket* socket)
    {
        m_heads[socket] += socket->readAll();
        if (!m_heads[socket].contains("\r\n\r\n"))
            return;
        const QByteArray head = m_heads.take(socket);
        if (head.startsWith("GET /pic.png ")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(picture().size()) + "\r\n\r\n" + picture());
            socket->disconnectFromHost();
            return;
        }
        ++m_asked;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
                      "<!doctype html><html><head>");
        if (m_finished)
            end(socket);
        else
            m_waiting.append(socket);
    }

    void end(QTcpSocket* socket)
    {
        socket->write("<meta property=\"og:title\" content=\"Slow page\">"
                      "<meta property=\"og:description\" content=\"It took its time\">"
                      "<meta property=\"og:image\" content=\"/pic.png\"></head></html>");
        socket->disconnectFromHost();
    }

    static QByteArray picture()
    {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    QTcpServer m_server;
    QTimer m_trickle;
    QMap<QTcpSocket*, QByteArray> m_heads;
    QList<QTcpSocket*> m_waiting;
    bool m_finished = false;
    int m_asked = 0;
};

class TwoInstallationsCardsTest : public InstallationsTest {
protected:
    void SetUp() override
    {
        startInstallations(2);
        if (HasFatalFailure() || IsSkipped())
            return;
        m_accountA = m_onboarded[0];
        m_accountB = m_onboarded[1];
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    // B's loaded message of `text` as its bubble shows it; null while B has none.
    Json atB(const QString& text)
    {
        for (const Json& row : ask(b(), "cards", chatWith(m_accountA.account)).value("cards", Json::array()))
            if (row.value("text", "") == text.toStdString())
                return row;
        return nullptr;
    }

    Onboarded m_accountA;
    Onboarded m_accountB;
    SlowPage m_page;
};

TEST_F(TwoInstallationsCardsTest, a_slow_page_s_card_follows_its_text_and_shows_at_the_peer_with_its_picture)
{
    const QString link = m_page.url("/slow");
    const QString text = uniqueText() + u" read "_s + link;
    const Json sent = ask(a(), "sendWithCard", Json { { "to", m_accountB.account.toStdString() } },
        Json { { "text", text.toStdString() } });
    ASSERT_FALSE(sent.contains("error")) << sent.dump();

    // The page has not answered: the text goes on its own.
    ASSERT_TRUE(eventually([&] { return !atB(text).is_null(); })) << "the text never reached B";
    EXPECT_EQ(m_page.asked(), 1);
    const Json bare = atB(text);
    EXPECT_TRUE(bare["card"].is_null()) << bare.dump();
    EXPECT_FALSE(bare["shown"]);

    m_page.finish();
    ASSERT_TRUE(eventually([&] { return atB(text).value("shown", false); })) << atB(text).dump();
    const Json shown = atB(text);
    EXPECT_EQ(shown["card"]["u"], link.toStdString());
    EXPECT_EQ(shown["title"], "Slow page");
    EXPECT_EQ(shown["card"]["d"], "It took its time");
    EXPECT_EQ(shown["host"], "127.0.0.1");
    EXPECT_FALSE(shown["card"].value("i", "").empty()) << "the card came without the page's picture";
    EXPECT_EQ(shown["wireId"], bare["wireId"]);
    // One text, and the page was read once, on A's device only.
    EXPECT_EQ(storedWithText(b(), m_accountA.account, text).size(), 1u);
    EXPECT_EQ(m_page.asked(), 1);
}

} // namespace
} // namespace velkani::test
