// The franking stamp against the local relay's board key: the commitment and
// the binding checked by an independent script that holds the board's
// private half, the member order, and the pacing of abuse-key fetches.

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/net/relay/board_api.h"
#include "app/net/transport/deployment.h"
#include "app/state/wire/envelope_stamp.h"
#include "app/state/wire/frank_check.h"
#include "app/state/wire/message_payload.h"
#include "app/state/wire/wire_json.h"
#include "relay/board_routes.h"
#include "relay/relay_server.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace velkani {
namespace {

using namespace std::chrono_literals;
using test::await;

const QString kMe = QStringLiteral("acct-me");
const QString kBob = QStringLiteral("acct-bob");
const QString kKeyPath = QStringLiteral("/api/board/abuse/key");

// Names in the order the object holds them. The tests compare them as lists, because the tag
// depends on member order and a set would hide a swap.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// Runs a relay on a local port and points a real stamper at it, so key fetches go over HTTP and
// can be counted, refused or delayed at the server. Each test gets a new fixture, and with it new
// board and identity keys and a stamper that has not fetched anything yet.
class EnvelopeStampTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The routes are in place before the server listens, and the origin can be built just
        // after listen has returned the port. Port 0 means that listening failed.
        relay::registerBoardRoutes(server, board);
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
        const QString origin = QStringLiteral("http://127.0.0.1:") + QString::number(port);
        // The stamper asks these callbacks for the own account, the identity key pair and the
        // board's key. The private key is cloned, so the fixture keeps its own pair, whose public
        // half the oracle needs later.
        stamper = std::make_unique<EnvelopeStamper>(EnvelopeStamper::Sources {
            [] { return std::optional<QString>(kMe); },
            [this] { return std::optional<X25519KeyPair>(X25519KeyPair::fromPrivate(identity.privateKey().clone())); },
            [origin] { return BoardApi(origin).abuseKey(); },
        });
    }

    // Counts requests in the server's log, adding 1 for each line whose path matches. Refused
    // requests count too, which the test of failed fetches relies on.
    size_t keyFetches() const
    {
        size_t n = 0;
        for (const Json& line : server.logOf(QStringLiteral("http")))
            n += line.value("path", std::string()) == kKeyPath.toStdString();
        return n;
    }

    // Answers key requests with 503. Returning nullopt for other paths leaves them to the normal
    // handling.
    void failKeyFetches()
    {
        server.addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path == kKeyPath)
                return relay::HookAction::refuse(503);
            return std::nullopt;
        });
    }

    QByteArray stamp(const QByteArray& payload, const QString& to) { return await(stamper->stamp(payload, to)); }

    // What the independent script makes of each stamp: {"t", "s"}.
    Json oracle(const std::vector<std::pair<QByteArray, QByteArray>>& payloadAndStamp, const QString& to)
    {
        // The script gets the board's private key and the sender's public key, the opposite halves
        // to those the stamper works with. Equal results therefore show that the board can
        // recompute the binding without the sender's private key. Results come back in the order
        // of the cases passed in.
        Json cases = Json::array();
        for (const auto& [payload, stamped] : payloadAndStamp) {
            cases.push_back({ { "payload", payload.toStdString() }, { "stamped", stamped.toStdString() },
                { "board_priv", board.privateKey.toBase64().toStdString() },
                { "sender_pub", base64(ByteView(identity.publicKey())) }, { "sender", kMe }, { "recipient", to } });
        }
        const test::OracleRun run
            = test::runPythonOracle(QStringLiteral("tests/state/wire/oracle/stamp_oracle.py"), { { "cases", cases } });
        // An EXPECT, because the fatal ASSERT macros return without a value and cannot be used in
        // a function that returns Json.
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return run.output["cases"];
    }

    // Not handed to the stamper. As the first member it exists before the others are built and is
    // destroyed after them.
    test::ManualClock clock;
    relay::BoardAbuseKey board = relay::BoardAbuseKey::generate();
    relay::RelayServer server;
    quint16 port = 0;
    X25519KeyPair identity = X25519KeyPair::generate();
    // Declared after the server, the board key and the identity, so it is destroyed before them
    // and its callbacks cannot outlive what they refer to.
    std::unique_ptr<EnvelopeStamper> stamper;
    // Holds text outside ASCII, so the commitment is also checked over multi-byte UTF-8. The
    // missing reply wire id adds no member: setSentTime contributes just sts and reply here.
    const QByteArray payload = MessagePayload()
                                   .set("mid", QStringLiteral("w5-dev"))
                                   .set("text", QStringLiteral("Grüße 👋"))
                                   .set("h", QStringLiteral("alice"))
                                   .setSentTime(1792666012000, QStringLiteral("re"), std::nullopt)
                                   .encode();
};

TEST_F(EnvelopeStampTest, a_stamp_commits_to_the_exact_payload_bytes_after_the_payloads_own_members)
{
    // No abuse key yet: the first stamps go unbound.
    const QByteArray first = stamp(payload, kBob);
    const QByteArray second = stamp(payload, kBob);
    const Json stamped = *decodeWire(first);
    // The payload's members keep their order and the stamp's v and fr follow them. Taking those
    // two off again must give the payload byte for byte, since the tag is checked against those
    // bytes.
    EXPECT_EQ(keysOf(stamped), (std::vector<std::string> { "mid", "text", "h", "sts", "reply", "v", "fr" }));
    EXPECT_EQ(stamped["v"], 1);
    EXPECT_EQ(keysOf(stamped["fr"]), (std::vector<std::string> { "k", "t" }));
    EXPECT_EQ(unstampedBytes(stamped), payload);
    EXPECT_TRUE(frankTagMatches(stamped));

    const Json again = *decodeWire(second);
    // Stamping the same payload twice gives another k and so another t, which means equal messages
    // cannot be matched by their tags.
    EXPECT_NE(stamped["fr"]["k"], again["fr"]["k"]);
    EXPECT_NE(stamped["fr"]["t"], again["fr"]["t"]);

    // The commitment covers the bytes as handed in, not a re-encoding of them.
    const QByteArray spaced = "{ \"text\": \"spaced\",  \"mid\": \"w6-dev\" }";
    // The extra blanks would be lost in a re-encoding. The script is given this spaced text as it
    // stands, so its tag agrees just when the stamper hashed the same bytes.
    const QByteArray third = stamp(spaced, kBob);

    const Json checked = oracle({ { payload, first }, { payload, second }, { spaced, third } }, kBob);
    EXPECT_EQ(checked[0]["t"], stamped["fr"]["t"]);
    EXPECT_EQ(checked[1]["t"], again["fr"]["t"]);
    EXPECT_EQ(checked[2]["t"], (*decodeWire(third))["fr"]["t"]);
}

TEST_F(EnvelopeStampTest, once_the_board_key_is_in_stamps_to_others_carry_a_binding_the_board_can_check)
{
    // This stamp sets off the key fetch but does not wait for the result, so the test has to wait
    // for the key before it can expect a binding.
    stamp(payload, kBob);
    VELKANI_WAIT_TRUE(stamper->abuseKey().has_value());
    EXPECT_EQ(stamper->abuseKey()->kid, board.kid);
    EXPECT_EQ(stamper->abuseKey()->pub, board.publicKey);

    const QByteArray bound = stamp(payload, kBob);
    const Json stamped = *decodeWire(bound);
    // With a key at hand fr gains b, the id of the board key used, and s, the value the script
    // recomputes.
    EXPECT_EQ(keysOf(stamped["fr"]), (std::vector<std::string> { "k", "t", "b", "s" }));
    EXPECT_EQ(stamped["fr"]["b"], board.kid.toStdString());
    const Json checked = oracle({ { payload, bound } }, kBob);
    EXPECT_EQ(checked[0]["t"], stamped["fr"]["t"]);
    EXPECT_EQ(checked[0]["s"], stamped["fr"]["s"]);

    // Own devices and the official account are never bound.
    for (const QString& to : { kMe, Deployment::current().officialAccountId }) {
        SCOPED_TRACE(to.toStdString());
        // The key is already loaded here, so the missing b and s come from the choice of
        // recipient. The commitment itself is still made and still verifies.
        const Json unbound = *decodeWire(stamp(payload, to));
        EXPECT_EQ(keysOf(unbound["fr"]), (std::vector<std::string> { "k", "t" }));
        EXPECT_TRUE(frankTagMatches(unbound));
    }
    // Four stamps have been made by now, and the key from the first fetch served the later ones.
    EXPECT_EQ(keyFetches(), 1u);
}

TEST_F(EnvelopeStampTest, lists_texts_invalid_json_and_payloads_with_v_pass_unchanged)
{
    // A v member blocks stamping by being there, even when its value is null. Input that is not an
    // object, or not JSON at all, comes back as it was and raises no error.
    const QByteArray rows[]
        = { "[1,2]", "\"just text\"", "{\"v\":1,\"text\":\"x\"}", "{\"text\":\"x\",\"v\":null}", "not json", "" };
    for (const QByteArray& row : rows) {
        SCOPED_TRACE(row.toStdString());
        EXPECT_EQ(stamp(row, kBob), row);
    }
}

TEST_F(EnvelopeStampTest, the_tag_check_fails_on_reordered_members_and_a_cut_tag)
{
    const Json stamped = *decodeWire(stamp(payload, kMe));
    ASSERT_TRUE(frankTagMatches(stamped));

    Json reordered = Json::object();
    // Just text and mid change places. All values stay equal, yet the rebuilt bytes differ and the
    // tag no longer fits.
    for (const char* key : { "text", "mid", "h", "sts", "reply", "v", "fr" })
        reordered[key] = stamped[key];
    EXPECT_FALSE(frankTagMatches(reordered));

    Json cut = stamped;
    // The first 31 of the 32 tag bytes are correct, so this fails just if the length is compared
    // as well and a matching prefix is not enough.
    const QByteArray tag = *fromBase64(qstr(stamped["fr"]["t"].get<std::string>()));
    ASSERT_EQ(tag.size(), 32);
    cut["fr"]["t"] = base64(bytesOf(tag.left(31)));
    EXPECT_FALSE(frankTagMatches(cut));

    Json keyless = stamped;
    keyless["fr"].erase("k");
    EXPECT_FALSE(frankTagMatches(keyless));
}

TEST_F(EnvelopeStampTest, failed_abuse_key_fetches_are_ten_minutes_apart)
{
    // Must come before the first call, or that fetch would succeed and there would be no retry to
    // pace.
    failKeyFetches();
    await(stamper->ensureAbuseKey());
    EXPECT_EQ(keyFetches(), 1u);
    EXPECT_FALSE(stamper->abuseKey().has_value());

    // One millisecond short of the retry interval, neither a stamp nor a direct call may send a
    // request. Draining the events gives a stray request the chance to show up before the count.
    clock.advance(EnvelopeStamper::kAbuseKeyRetry - 1ms);
    stamp(payload, kBob);
    await(stamper->ensureAbuseKey());
    test::drainEvents();
    EXPECT_EQ(keyFetches(), 1u);

    // The clock now stands exactly at the interval, which already allows the next attempt: the
    // limit is inclusive.
    clock.advance(1ms);
    await(stamper->ensureAbuseKey());
    EXPECT_EQ(keyFetches(), 2u);
}

TEST_F(EnvelopeStampTest, callers_during_a_fetch_share_it)
{
    // The delay holds the first request open, so that the calls below arrive while it is still
    // running.
    server.addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == kKeyPath)
            return relay::HookAction::delay(200);
        return std::nullopt;
    });
    auto first = stamper->ensureAbuseKey();
    auto second = stamper->ensureAbuseKey();
    stamp(payload, kBob);
    // Awaiting the second caller first shows that it resumes with the key in place and does not
    // return early because someone else is fetching. Three callers end in one request.
    await(std::move(second));
    EXPECT_TRUE(stamper->abuseKey().has_value());
    await(std::move(first));
    EXPECT_EQ(keyFetches(), 1u);
}

} // namespace
} // namespace velkani
