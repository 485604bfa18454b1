// Abuse reports to the local relay's support board: the board's own check of
// each evidence item (commitment under "k", binding under the board's key
// and the accused's registered identity key), its proof of work, and the
// refusals the client turns into board errors.

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/franking.h"
#include "app/net/relay/board_api.h"
#include "app/net/transport/net_error.h"
#include "relay/board_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_server.h"
#include "tests/support/await.h"

#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace velkani {
namespace {

using test::await;

const QString kAccused = QStringLiteral("acct-accused");
const QString kReporter = QStringLiteral("acct-reporter");
const QString kReportPath = QStringLiteral("/api/board/abuse/report");

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Runs the real report board on a loopback relay with one known account. The board is built from
// references to the server and the database, so both are declared before it and outlive it on
// teardown, and the temporary folder goes last.
class BoardReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        db = std::make_unique<relay::RelayDb>(folder.path());
        // The accused is registered under the public half of the same key pair that later signs
        // for the evidence. That match is what lets the board accept the binding in an untouched
        // item.
        const QString identity = b64(toByteArray(ByteView(accused.publicKey())));
        db->saveAccount(kAccused, identity, Json { { "id", kAccused }, { "identity_key", identity } });
        board = std::make_unique<relay::BoardReports>(server, *db, relay::BoardAbuseKey::generate(), 8);
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // Each call builds a new client from the current port, so it is usable only after SetUp has
    // started the server.
    BoardApi api() const { return BoardApi(QStringLiteral("http://127.0.0.1:") + QString::number(port)); }

    // What the reporter keeps of a message the sender stamped and bound for it.
    Json material(const X25519KeyPair& sender, const QString& senderId, const QString& text) const
    {
        // The commitment is an HMAC-SHA256 over these exact serialized bytes, so "p" has to carry
        // the same string. Dumping the object again with other spacing or key order would break
        // the check.
        const QByteArray payload = QByteArray::fromStdString(Json { { "mid", "w1-d" }, { "text", text } }.dump());
        const QByteArray key = randomBytes(32);
        const QByteArray commitment = QMessageAuthenticationCode::hash(payload, key, QCryptographicHash::Sha256);
        const relay::BoardAbuseKey& abuse = board->key();
        // The binding key comes from the sender's key pair and the board's public key. Passing a
        // pair other than the registered one therefore gives a well-formed tag that does not
        // verify. The key is then moved into bindTag and cannot be used again here.
        Secret<32> bindKey = await(Frank::bindKey(sender, abuse.publicKey, abuse.kid));
        const QByteArray tag = await(Frank::bindTag(std::move(bindKey), abuse.kid, senderId, kReporter, commitment));
        return Json { { "p", payload.toStdString() }, { "k", b64(key) }, { "t", b64(commitment) }, { "b", abuse.kid },
            { "s", b64(tag) }, { "wire", "w1-d" }, { "at", 1000 } };
    }

    AbuseReportRequest request(Json evidence, Json context = Json::array()) const
    {
        return AbuseReportRequest { kAccused, kReporter, QStringLiteral("spam"), QStringLiteral("chat"),
            std::move(evidence), std::move(context) };
    }

    // Only the report path gets the scripted action. Returning no value lets other requests, such
    // as the one for the proof-of-work challenge, reach their real routes, so the client gets as
    // far as sending its report.
    void answerReports(relay::HookAction action)
    {
        server.addHook([action](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path == kReportPath)
                return action;
            return std::nullopt;
        });
    }

    QTemporaryDir folder;
    std::unique_ptr<relay::RelayDb> db;
    relay::RelayServer server;
    std::unique_ptr<relay::BoardReports> board;
    X25519KeyPair accused = X25519KeyPair::generate();
    quint16 port = 0;
};

TEST_F(BoardReportTest, each_evidence_item_verifies_only_with_its_commitment_and_binding_intact)
{
    const Json good = material(accused, kAccused, QStringLiteral("pay me or else"));
    const X25519KeyPair stranger = X25519KeyPair::generate();
    const struct {
        const char* name;
        std::function<void(Json&)> change;
        bool verified;
    } rows[] = {
        { "untouched", [](Json&) {}, true },
        { "payload changed", [](Json& m) { m["p"] = "{\"mid\":\"w1-d\",\"text\":\"hello\"}"; }, false },
        { "franking key changed", [](Json& m) { m["k"] = b64(randomBytes(32)).toStdString(); }, false },
        { "binding tag changed", [](Json& m) { m["s"] = b64(randomBytes(32)).toStdString(); }, false },
        { "other key id", [](Json& m) { m["b"] = "local-other"; }, false },
        { "t not base64", [](Json& m) { m["t"] = "*"; }, false },
        { "s missing", [](Json& m) { m.erase("s"); }, false },
        { "not an object", [](Json& m) { m = Json::array({ 1 }); }, false },
    };
    // Each row edits its own copy of the good item, so the damages do not add up. All items travel
    // in one report, which also shows that a malformed item does not make the board refuse the
    // rest.
    Json items = Json::array();
    for (const auto& row : rows) {
        Json item = good;
        row.change(item);
        items.push_back(item);
    }
    // Bound by someone else's identity key: the commitment holds, the binding does not.
    items.push_back(material(stranger, kAccused, QStringLiteral("forged")));
    const Json context = Json::array(
        { Json { { "dir", "sent" }, { "text", "stop" }, { "at", 900 }, { "wire", nullptr }, { "kind", "text" } } });

    // The client object is gone before the report is answered.
    auto reporting = api().abuseReport(request(items, context));
    const AbuseReportResult result = await(std::move(reporting));
    EXPECT_TRUE(result.kept);
    // Eight rows and the forged item make 9 evidence items, and the single context entry brings
    // the total to 10. Only the untouched row verifies.
    EXPECT_EQ(result.total, int(items.size()) + 1);
    EXPECT_EQ(result.verified, 1);
    ASSERT_EQ(board->kept().size(), 1u);
    EXPECT_EQ(board->kept()[0].about, kAccused);
    EXPECT_EQ(board->kept()[0].evidence, int(items.size()));
    EXPECT_EQ(board->kept()[0].context, 1);

    // An account the board does not know verifies nothing.
    AbuseReportRequest unknown = request(Json::array({ good }));
    unknown.about = QStringLiteral("acct-nobody");
    EXPECT_EQ(await(api().abuseReport(std::move(unknown))).verified, 0);
}

TEST_F(BoardReportTest, refusals_reach_the_caller_as_board_errors_with_their_code)
{
    // Gives the board's error code as text, or "no error" when the report goes through. Only
    // BoardError is caught, so a transport failure escapes and fails the test instead of passing
    // for a refusal.
    const auto codeOf = [this](AbuseReportRequest report) -> std::string {
        try {
            await(api().abuseReport(std::move(report)));
        } catch (const BoardError& error) {
            return error.code().toStdString();
        }
        return "no error";
    };
    // Without a challenge the client sends no proof, which the board refuses.
    server.addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == QStringLiteral("/api/board/pow"))
            return relay::HookAction::refuse(404);
        return std::nullopt;
    });
    EXPECT_EQ(codeOf(request(Json::array())), "pow");
    // With the challenge hook still in place, the later reports would also go out without a proof
    // and be refused as "pow" before reaching the case under test.
    server.clearHooks();

    AbuseReportRequest noScope = request(Json::array());
    noScope.scope.clear();
    EXPECT_EQ(codeOf(std::move(noScope)), "bad_report");

    // A bare HTTP refusal has no error word to pass on, so the code is built from the status.
    answerReports(relay::HookAction::refuse(503));
    EXPECT_EQ(codeOf(request(Json::array())), "http_503");
    server.clearHooks();
    // Status 200 alone is not success: with "ok" false, the word in "error" becomes the code.
    answerReports(relay::HookAction::answer(
        relay::RelayResponse::text(200, "{\"ok\":false,\"error\":\"busy\"}", "application/json")));
    EXPECT_EQ(codeOf(request(Json::array())), "busy");
    server.clearHooks();
    // A dropped connection yields no board answer at all, so it surfaces as NetError, which codeOf
    // would not catch.
    answerReports(relay::HookAction::drop());
    EXPECT_THROW(await(api().abuseReport(request(Json::array()))), NetError);
}

TEST_F(BoardReportTest, an_answer_without_counts_counts_what_was_sent)
{
    // Without counts the total falls back to what was sent, 3 + 4 = 7, with nothing verified.
    // Without an "id" the report does not count as kept.
    EXPECT_EQ(BoardApi::parseReportAnswer("{\"ok\":true}", 3, 4), (AbuseReportResult { false, 7, 0 }));
    // Counts in the answer win over the sent ones: 2 + 1 = 3 in total, although 3 and 4 were sent.
    EXPECT_EQ(BoardApi::parseReportAnswer("{\"ok\":true,\"id\":\"r9\",\"total\":2,\"context\":1,\"verified\":2}", 3, 4),
        (AbuseReportResult { true, 3, 2 }));
    EXPECT_THROW(BoardApi::parseReportAnswer("not json", 1, 1), BoardError);
}

} // namespace
} // namespace velkani
