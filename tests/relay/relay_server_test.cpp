// The local relay server's own behaviour: its JSON-lines log file and the
// delay and drop hooks, seen through the app's HTTP client.

#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"
#include "relay/relay_server.h"
#include "tests/support/await.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velkani::test::await;

namespace velkani {
namespace {

class LocalRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.addStandardRoutes();
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }
    QCoro::Task<HttpResponse> get(const QString& path)
    {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + path);
        return client.send(request);
    }

    relay::RelayServer server;
    quint16 port = 0;
    HttpClient client { std::make_shared<DirectConnectionFactory>(Resolver::system()) };
};

TEST_F(LocalRelay, every_request_lands_in_the_json_lines_file)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("relay.jsonl"));
    server.setLogFile(logPath);
    EXPECT_EQ(await(get(QStringLiteral("/api/health"))).status(), 200);
    EXPECT_EQ(await(get(QStringLiteral("/generate_204"))).status(), 204);
    EXPECT_EQ(await(get(QStringLiteral("/nowhere?x=1"))).status(), 404);
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const Json last = Json::parse(lines[2].toStdString());
    EXPECT_EQ(last["path"], "/nowhere");
    EXPECT_EQ(last["query"], "x=1");
    EXPECT_EQ(last["status"], 404);
}

TEST_F(LocalRelay, delay_hook_answers_later_and_drop_hook_cuts_the_connection)
{
    server.addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == u"/api/health")
            return relay::HookAction::delay(30);
        if (r.path == u"/robots.txt")
            return relay::HookAction::drop();
        return std::nullopt;
    });
    HttpResponse delayed = await(get(QStringLiteral("/api/health")));
    EXPECT_EQ(delayed.status(), 200);
    EXPECT_EQ(await(delayed.readAll()), R"({"ok":true})");
    try {
        await(get(QStringLiteral("/robots.txt")));
        FAIL() << "a dropped connection gave an answer";
    } catch (const NetError& error) {
        EXPECT_STREQ(error.what(), "connection reset by peer");
    }
}

} // namespace
} // namespace velkani
