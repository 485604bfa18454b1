// The relay under bad input: every refusal is a 4xx with an error word, a
// failing handler is a 500, and after each the relay still answers everyone.

#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"
#include "tests/support/await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using velkani::test::await;

namespace velkani {
namespace {

// The accepted shape is an object with a numeric key_id and two strings. The registration cases
// below break one of these at a time.
const Json kSignedPrekey { { "key_id", 1 }, { "public_key", "AA==" }, { "signature", "AA==" } };

struct Answer {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // Parsing is told not to throw, so a body that is not JSON yields an empty word, as does a
    // missing or non-string "error". A malformed refusal then shows up as a failed expectation
    // rather than an exception.
    std::string errorWord() const
    {
        const Json json = Json::parse(body.toStdString(), nullptr, false);
        return json.is_object() && json.contains("error") && json["error"].is_string()
            ? json["error"].get<std::string>()
            : std::string();
    }
};

// A relay over a real database holding one account "acc" (relay token "tok")
// with one device "dev1" (device token "devtok").
class RelayUnderBadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<relay::RelayDb>(dir.path());
        // The account is written straight into the database, so these tests do not depend on
        // registration working. The bundle is what a later fetch of the account's keys reads, and
        // the device token matches the header that send adds.
        db->saveAccount(QStringLiteral("acc"), QStringLiteral("idkey"),
            Json { { "identity_key", "idkey" }, { "signing_key", "AA==" },
                { "bundle", Json { { "identity_key", "idkey" }, { "signed_prekey", kSignedPrekey } } },
                { "devices", Json::array({ Json { { "device_id", "dev1" }, { "token", "devtok" } } }) },
                { "notices", Json::array() } });
        db->addToken(QStringLiteral("tok"), QStringLiteral("acc"));
        server.addStandardRoutes();
        // The routes receive references to the database and pow, so both must outlive the server;
        // the member order below sees to that.
        relay::registerRestRoutes(server, *db, pow);
        // The port is whatever listen returns, with 0 meaning that it failed; send builds its URLs
        // from it.
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // Sends one request as the fixture's account and device and waits for the whole answer. Extra
    // headers are applied last, so a test can replace the authorization and act as another
    // account.
    Answer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
        std::vector<std::pair<QByteArray, QByteArray>> headers = {})
    {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + path);
        request.headers.set("authorization", "Bearer tok");
        request.headers.set("x-velkani-device", "devtok");
        // An empty body goes out without a content type, which is how the bare post to the v2 blob
        // route below is sent.
        if (!body.isEmpty())
            request.headers.set("content-type", "application/json");
        for (const auto& [name, value] : headers)
            request.headers.set(name, value);
        request.body = body;
        HttpResponse response = await(client.send(request));
        // Braced initialisers are evaluated left to right, so status and headers are taken before
        // the body is awaited.
        return Answer { response.status(), response.headers(), await(response.readAll()) };
    }

    // Asked after a bad request to show that the relay still serves others and was not brought
    // down or blocked by it.
    bool healthy() { return send("GET", QStringLiteral("/api/health")).status == 200; }

    // Members are destroyed in reverse order: first the client, then the server whose routes use
    // pow and the database, and last the directory that holds the database file.
    QTemporaryDir dir;
    std::unique_ptr<relay::RelayDb> db;
    relay::RelayPow pow { 0 };
    relay::RelayServer server;
    quint16 port = 0;
    HttpClient client { std::make_shared<DirectConnectionFactory>(Resolver::system()) };
};

// Holds bare pointers, so the text behind each entry has to stay alive until the requests are
// sent.
struct BadBody {
    const char* method;
    const char* path;
    const char* body;
};

TEST_F(RelayUnderBadInput, every_route_refuses_missing_mistyped_and_malformed_members_and_stays_up)
{
    // A registration whose members all have the expected types. Each variant departs from it in
    // one member, so a refusal can be put down to that member.
    const Json registration { { "identity_key", "new" }, { "signing_key", "AA==" }, { "registration_id", 1 },
        { "signed_prekey", kSignedPrekey } };
    // A null value removes the key and anything else replaces it, so one helper makes both the
    // missing and the mistyped cases.
    const auto registrationWith = [&](const char* key, const Json& value) {
        Json body = registration;
        if (value.is_null())
            body.erase(key);
        else
            body[key] = value;
        return body.dump();
    };
    const std::vector<std::string> registrations { registrationWith("identity_key", nullptr),
        registrationWith("identity_key", 5), registrationWith("signing_key", nullptr),
        registrationWith("signed_prekey", nullptr), registrationWith("signed_prekey", "AA=="),
        registrationWith(
            "signed_prekey", Json { { "key_id", "1" }, { "public_key", "AA==" }, { "signature", "AA==" } }),
        registrationWith("signed_prekey", Json { { "key_id", 1 }, { "signature", "AA==" } }),
        registrationWith("one_time_prekeys", "x"), registrationWith("one_time_prekeys", Json::array({ 1 })) };
    // The entries point into the strings of registrations, which is const and so does not
    // reallocate while they are in use.
    std::vector<BadBody> cases;
    for (const std::string& body : registrations)
        cases.push_back({ "POST", "/api/register", body.c_str() });
    // For the other routes the bodies come in three kinds: JSON cut off in the middle, a member
    // left out, and a member of the wrong type, such as "yes" for a boolean or "1" for a number.
    // The array "[1]" parses well but is not an object.
    const std::vector<BadBody> others {
        { "POST", "/api/register", R"({"identity_key":)" },
        { "POST", "/api/register", "[1]" },
        { "POST", "/api/login/challenge", R"({"identity_key":)" },
        { "POST", "/api/login/challenge", R"({"identity_key":5})" },
        { "POST", "/api/login/verify", R"({"challenge":)" },
        { "POST", "/api/devices", "{}" },
        { "POST", "/api/devices", R"({"device_id":"x","device_pub":"AA==","is_primary":"yes","device_ts":1})" },
        { "POST", "/api/devices", R"({"device_id":"x","device_pub":"AA==","is_primary":true,"device_ts":"1"})" },
        { "POST", "/api/devices", R"({"device_id":"x","device_pub":5,"is_primary":true,"device_ts":1})" },
        { "POST", "/api/devices", R"({"device_id":)" },
        { "POST", "/api/keys/pq", "{}" },
        { "POST", "/api/keys/pq", R"({"key_id":"3"})" },
        { "POST", "/api/keys/pq", R"({"key_id":)" },
        { "POST", "/api/keys/pqauth", "{}" },
        { "POST", "/api/keys/pqauth", R"({"pq_signing_key":"PK","spk_pq_signature":5})" },
        { "POST", "/api/keys/pqauth", R"({"pq_signing_key":)" },
        { "POST", "/api/keys/caps", "{}" },
        { "POST", "/api/keys/caps", R"({"caps":"sealed"})" },
        { "POST", "/api/keys/caps", R"({"caps":[1]})" },
        { "POST", "/api/blobs", R"({"ciphertext":)" },
        { "POST", "/api/blobs", "{}" },
        { "POST", "/api/blobs", R"({"ciphertext":5})" },
        { "POST", "/api/blobs", R"({"ciphertext":"AA==","content_type":5})" },
        { "POST", "/api/blobs/v2", "" },
        { "POST", "/api/blobs/v2", "{}" },
        { "POST", "/api/blobs/v2", R"({"size":"1","n":1})" },
        { "POST", "/api/blobs/v2", R"({"size":1,"n":1,"ct":5})" },
        { "POST", "/api/blobs/v2", R"({"size":)" },
        { "PUT", "/api/pin", "{}" },
        { "PUT", "/api/pin", R"({"pin":5})" },
        { "PUT", "/api/pin", R"({"pin":)" },
        { "DELETE", "/api/recovery/key1", R"({"tag":)" },
        { "PUT", "/api/lost/verifier", "{}" },
        { "PUT", "/api/lost/verifier", R"({"verifier":[]})" },
        { "POST", "/api/lost/erased", "{}" },
        { "POST", "/api/lost/erased", R"({"device":5})" },
        { "POST", "/api/lost/report", R"({"proof":)" },
        { "DELETE", "/api/lost/report", R"({"pin":)" },
        { "PUT", "/api/account/data_region", "{}" },
        { "PUT", "/api/account/data_region", R"({"region":)" },
        { "POST", "/api/security/not-me", R"({"new_pin":"n"})" },
        { "POST", "/api/security/not-me", R"({"device_id":5,"new_pin":"n"})" },
        { "POST", "/api/security/not-me", R"({"device_id":"d2"})" },
        { "DELETE", "/api/account", R"({"pin":)" },
    };
    cases.insert(cases.end(), others.begin(), others.end());
    for (const BadBody& bad : cases) {
        SCOPED_TRACE(std::string(bad.method) + ' ' + bad.path + ' ' + bad.body);
        const Answer answer = send(bad.method, QString::fromLatin1(bad.path), QByteArray(bad.body));
        // Both bounds matter: a 200 would mean the body was accepted, and a 500 that it got past
        // validation and failed inside the handler.
        EXPECT_GE(answer.status, 400);
        EXPECT_LT(answer.status, 500);
        EXPECT_FALSE(answer.errorWord().empty()) << answer.body.toStdString();
        // An assertion and not an expectation, so the loop stops at the body that did the damage,
        // named by the trace, instead of failing for all that follow.
        ASSERT_TRUE(healthy());
    }
    // None of them changed the account.
    const Json stored = db->account(QStringLiteral("acc")).value();
    // These are entries the routes above would add to the document. Their absence shows that a
    // refused request did not write part of its change first.
    for (const char* key : { "pq", "pqauth", "caps", "pin", "lost", "lost_verifier", "region", "blocked" })
        EXPECT_FALSE(stored.contains(key)) << key;
    EXPECT_EQ(stored["devices"].size(), 1u);
    EXPECT_FALSE(db->accountByIdentity(QStringLiteral("new")).has_value());
}

// The counterpart to the refusals: well-formed bodies on the same three key routes must still be
// accepted.
TEST_F(RelayUnderBadInput, valid_key_publications_still_land)
{
    EXPECT_EQ(send("POST", QStringLiteral("/api/keys/pq"), R"({"key_id":3,"alg":"ml-kem-1024"})").status, 200);
    EXPECT_EQ(
        send("POST", QStringLiteral("/api/keys/pqauth"), R"({"pq_signing_key":"PK","spk_pq_signature":"S"})").status,
        200);
    EXPECT_EQ(send("POST", QStringLiteral("/api/keys/caps"), R"({"caps":["sealed"]})").status, 200);
    // The three publications come back merged into one bundle. The PQ document appears as
    // pq_prekey, and spk_pq_signature is placed inside signed_prekey under the name pq_signature,
    // which requires signed_prekey to be an object.
    const Json bundle = Json::parse(send("GET", QStringLiteral("/api/keys/acc")).body.toStdString());
    EXPECT_EQ(bundle["pq_prekey"]["key_id"], 3);
    EXPECT_EQ(bundle["signed_prekey"]["pq_signature"], "S");
    EXPECT_EQ(bundle["caps"], Json::array({ "sealed" }));
}

TEST_F(RelayUnderBadInput, poisoned_signed_prekey_is_refused_at_registration)
{
    // The signed prekey is a string where an object is needed. It has to be stopped here, because
    // once stored beside a published "pqauth" it makes reads of that account's keys fail, as the
    // next test shows.
    const Json poisoned { { "identity_key", "stranger" }, { "signing_key", "AA==" }, { "signed_prekey", "AA==" } };
    const Answer answer = send("POST", QStringLiteral("/api/register"), QByteArray::fromStdString(poisoned.dump()));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.errorWord(), "bad_bundle");
    EXPECT_FALSE(db->accountByIdentity(QStringLiteral("stranger")).has_value());
}

TEST_F(RelayUnderBadInput, malformed_stored_records_fail_their_own_request_only)
{
    // As an older relay could have stored them: a string signed prekey with a
    // published "pqauth", and a document that is not JSON at all.
    db->saveAccount(QStringLiteral("poison"), QStringLiteral("poisonkey"),
        Json { { "identity_key", "poisonkey" }, { "bundle", Json { { "signed_prekey", "AA==" } } },
            { "pqauth", Json::object() }, { "one_time_prekeys", Json::array({ Json { { "key_id", 1 } } }) } });
    {
        // Written through a second SQLite connection because saveAccount takes a parsed document
        // and so cannot store text that is not JSON. The row's doc stops after the "bundle" key.
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(dir.filePath(QStringLiteral("relay.db")).toUtf8().constData(), &file), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(file,
                      "INSERT INTO accounts(id, identity_key, doc) VALUES('garbled', 'garbledkey', '{\"bundle\":');",
                      nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(file);
    }
    // Gives the broken account a token, so that a request can also meet the bad document while
    // acting as its owner, not just when asking for its keys.
    db->addToken(QStringLiteral("garbledtok"), QStringLiteral("garbled"));
    // The second round shows that the failures repeat in the same way and leave nothing behind,
    // such as an open transaction, that would change later answers.
    for (int round = 0; round < 2; ++round) {
        const Answer poisoned = send("GET", QStringLiteral("/api/keys/poison"));
        EXPECT_EQ(poisoned.status, 500);
        // A damaged record has its own error word, apart from the "internal" of a handler that
        // throws something unexpected.
        EXPECT_EQ(poisoned.errorWord(), "bad_record");
        EXPECT_EQ(send("GET", QStringLiteral("/api/keys/garbled")).status, 500);
        // The replaced authorization makes this a request by the garbled account itself.
        EXPECT_EQ(
            send("GET", QStringLiteral("/api/devices"), {}, { { "authorization", "Bearer garbledtok" } }).status, 500);
        ASSERT_TRUE(healthy());
        // An intact account is fetched between the failures, through the same route that just
        // failed.
        EXPECT_EQ(send("GET", QStringLiteral("/api/keys/acc")).status, 200);
    }
    // The failed reads handed out no one-time prekey.
    EXPECT_EQ(db->account(QStringLiteral("poison")).value()["one_time_prekeys"].size(), 1u);
}

TEST_F(RelayUnderBadInput, throwing_handler_answers_500_and_logs_no_secret)
{
    // The exception text plays the part of a secret that a handler's error message might carry.
    server.route("POST", QStringLiteral("/boom"),
        [](const relay::RelayRequest&) -> relay::RelayResponse { throw relay::RelayDbError("secret-token-value"); });
    const Answer answer = send("POST", QStringLiteral("/boom"), R"({"ciphertext":"c2VjcmV0"})");
    EXPECT_EQ(answer.status, 500);
    // The caller is given a fixed word and not the exception's text.
    EXPECT_EQ(answer.errorWord(), "internal");
    EXPECT_TRUE(healthy());
    const auto failures = server.logOf(QStringLiteral("handler_failed"));
    ASSERT_EQ(failures.size(), 1u);
    const std::string line = failures[0].dump();
    // The path has to be in the entry, or a logged failure could not be traced to its route.
    EXPECT_NE(line.find("/boom"), std::string::npos);
    // Covers the exception text, the request's ciphertext, the authorization header and the device
    // token, which are all at hand when the failure is logged.
    for (const char* secret : { "secret-token-value", "c2VjcmV0", "Bearer", "devtok" })
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;
}

TEST_F(RelayUnderBadInput, key_documents_are_capped_in_size_and_each_account_in_publications)
{
    const QByteArray caps = R"({"caps":["sealed"]})";
    // The fixture registers its routes without passing options, so these defaults are the limits
    // in force.
    const relay::RestOptions defaults;
    // The run of k alone is as long as the limit, so the JSON around it is enough to take the
    // document over.
    const QByteArray oversize
        = R"({"pq_signing_key":")" + QByteArray(defaults.maxKeyDocumentBytes, 'k') + R"(","spk_pq_signature":"S"})";
    const Answer tooLarge = send("POST", QStringLiteral("/api/keys/pqauth"), oversize);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.errorWord(), "too_large");
    EXPECT_FALSE(db->account(QStringLiteral("acc")).value().contains("pqauth"));

    // The full burst still succeeds after the oversize post, so that refusal did not use up any of
    // it. With a burst of n, posts 1 to n return 200 and the next one 429.
    for (int i = 0; i < defaults.keyPublishBurst; ++i)
        ASSERT_EQ(send("POST", QStringLiteral("/api/keys/caps"), caps).status, 200) << i;
    const Answer limited = send("POST", QStringLiteral("/api/keys/caps"), caps);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.errorWord(), "rate_limited");
    // Another account's budget is its own.
    db->saveAccount(QStringLiteral("acc2"), QStringLiteral("idkey2"),
        Json { { "identity_key", "idkey2" }, { "bundle", Json { { "signed_prekey", kSignedPrekey } } } });
    db->addToken(QStringLiteral("tok2"), QStringLiteral("acc2"));
    // Sent right after the first account was limited, so a budget shared between accounts would
    // give 429 here.
    EXPECT_EQ(send("POST", QStringLiteral("/api/keys/caps"), caps, { { "authorization", "Bearer tok2" } }).status, 200);
}

TEST_F(RelayUnderBadInput, wrong_method_on_a_known_path_is_405)
{
    EXPECT_EQ(send("DELETE", QStringLiteral("/api/health")).status, 405);
    EXPECT_EQ(send("PATCH", QStringLiteral("/api/devices")).status, 405);
    EXPECT_EQ(send("GET", QStringLiteral("/api/register")).status, 405);
    EXPECT_EQ(send("POST", QStringLiteral("/api/keys/acc")).status, 405); // under a prefix route
    const Answer answer = send("PUT", QStringLiteral("/api/login/verify"));
    EXPECT_EQ(answer.errorWord(), "method_not_allowed");
    // The refusal also names the method that the path does accept.
    EXPECT_EQ(answer.headers.get("allow"), QByteArray("POST"));
    // A path no route knows stays a 404, so 405 is kept for paths that exist.
    EXPECT_EQ(send("GET", QStringLiteral("/api/nowhere")).status, 404);
}

TEST_F(RelayUnderBadInput, unsatisfiable_range_names_the_size)
{
    // Ten bytes, so the valid positions run from 0 to 9.
    db->putBlob(QStringLiteral("b1.cap"), relay::StoredBlob { QStringLiteral("acc"), {}, QByteArray(10, 'x') });
    // One range starts beyond the last byte, one uses a unit other than bytes, and one ends before
    // it starts. All three get the same answer, with the size 10 in place of a range.
    for (const QByteArray& range : { QByteArray("bytes=20-30"), QByteArray("items=0-1"), QByteArray("bytes=5-2") }) {
        SCOPED_TRACE(range.toStdString());
        const Answer answer = send("GET", QStringLiteral("/api/b/b1.cap"), {}, { { "range", range } });
        EXPECT_EQ(answer.status, 416);
        EXPECT_EQ(answer.headers.get("content-range"), QByteArray("bytes */10"));
    }
    // An open end runs to the last byte: from 8 that is positions 8 and 9, hence two characters.
    EXPECT_EQ(send("GET", QStringLiteral("/api/b/b1.cap"), {}, { { "range", "bytes=8-" } }).body, "xx");
}

} // namespace
} // namespace velkani
