// The relay REST client against the local relay on loopback: real answers
// where the relay gives them, scripted answers (hooks) where a case needs one.

#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/random.h"
#include "app/models/message.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/net/relay/relay_retention.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/net_error.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"
#include "relay/turn_grants.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using velkani::test::await;

// Lets expectations compare texts with literals (the build forbids the implicit conversion).
template <size_t N> bool operator==(const QString& text, const char (&literal)[N])
{
    // The literal is read as UTF-8 up to its terminating null. The operator sits in the global
    // namespace beside QString, where argument-dependent lookup finds it from inside GoogleTest's
    // comparison templates.
    return text == QString::fromUtf8(literal);
}

namespace velkani {
namespace {

// Copies the bytes, so the result stays valid after the source is gone.
QByteArray bytesOf(std::span<const std::uint8_t> data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

// Built from the array's own pointer and size, without a copy. The array must stay alive and
// unchanged for as long as the view is used.
ByteView viewOf(const QByteArray& data)
{
    return ByteView(reinterpret_cast<const std::uint8_t*>(data.constData()), size_t(data.size()));
}

// An Ed25519 identity with a random seed, so two Signers are two different accounts or devices.
// Both the public key and the signatures come out as standard base64 text, the form the relay's
// JSON fields take here.
struct Signer {
    Ed25519KeyPair key = Ed25519KeyPair::fromSeed(randomSecret<32>());
    QString pub() const { return QString::fromLatin1(bytesOf(key.publicKey()).toBase64()); }
    QString sign(const QByteArray& message) const
    {
        return QString::fromLatin1(bytesOf(key.sign(viewOf(message))).toBase64());
    }
};

// Labels the body as JSON whatever it holds. Some tests rely on this to send text that does not
// parse under a JSON content type.
relay::RelayResponse answer(int status, const char* body)
{
    return relay::RelayResponse::text(status, QByteArray(body), "application/json");
}

// Runs a task while moving the manual clock 100 ms whenever the event loop
// has nothing left to do, so retry waits pass without real waiting.
template <typename T> T drive(QCoro::Task<T> task, test::ManualClock& clock)
{
    // These three locals are filled in by the wrapper coroutine through references, so this
    // function must not return while the task can still finish normally.
    bool done = false;
    std::optional<T> out;
    std::exception_ptr error;
    // The wrapper turns the task's outcome into plain variables that the loop below can poll. An
    // exception is stored rather than left in the coroutine, and done is set on both paths, so a
    // failing task ends the loop as promptly as a successful one.
    auto wrapper
        = [](QCoro::Task<T> t, bool& finished, std::optional<T>& result, std::exception_ptr& err) -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(t));
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper(std::move(task), done, out, error);
    // This guard measures real time, because the manual clock moves only when this loop moves it.
    // A task that hangs ends the loop after 20 real seconds.
    QElapsedTimer guard;
    guard.start();
    int idle = 0;
    while (!done && guard.elapsed() < 20000) {
        // Loopback traffic needs a little real time, so one empty pass does not mean that nothing
        // is coming. Only the fourth empty pass in a row moves the clock by 100 ms, and any
        // handled event restarts the count.
        if (QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
            idle = 0;
        } else if (++idle > 3) {
            clock.advance(100ms);
            idle = 0;
        }
    }
    if (!done)
        throw std::runtime_error("task did not finish");
    // Rethrowing here lets a caller wrap drive in caught and examine the task's own exception
    // type. Past this point out is set, since the wrapper ends with either a value or an error.
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

// Runs the client against a real relay in the same process, with its database in a temporary
// folder. Tests use the real routes where they can and add hooks for answers the relay would not
// give by itself.
class RelayApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        start();
    }

    // Builds the database first, then the server and its routes, and listens last, so no request
    // can arrive before its route exists. The options are handed over here, so a derived fixture
    // has to change them before calling SetUp.
    void start()
    {
        db = std::make_unique<relay::RelayDb>(dir.path());
        server = std::make_unique<relay::RelayServer>();
        server->addStandardRoutes();
        relay::registerPowRoute(*server, pow);
        relay::registerRestRoutes(*server, *db, pow, options);
        port = server->listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // The server goes before the database that its routes were given. The folder stays, so the new
    // relay opens the same stored data, while scripted hooks go away with the old server object.
    // The port may change, which is why base() reads it on each call.
    void restart()
    {
        server.reset();
        db.reset();
        start();
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }
    // Gives a new client whose proof-of-work solver makes up an answer and counts how often it was
    // asked. The relay accepts this because the fixture asks for zero bits of work. The count
    // doubles as the nonce, so a second proof differs from the first.
    RelayApi api() const
    {
        return RelayApi(base(), [this](QString) -> QCoro::Task<std::optional<Json>> {
            // The method is const so that const helpers can call it, but the count still has to
            // change, hence the cast. The fixture object itself is not const, so writing through
            // it is well defined.
            ++const_cast<RelayApiTest*>(this)->solves;
            co_return Json { { "challenge", "c" }, { "sig", "s" }, { "nonce", std::to_string(solves) } };
        });
    }

    // Scripts one answer for every request to `path` (or all starting with it).
    void script(const QString& path, relay::RelayResponse response, bool prefix = false)
    {
        // Path, response and flag are captured by value because the hook outlives this call. It
        // stays until clearHooks, so a test that scripts the same path again clears the hooks
        // first.
        server->addHook([path, response, prefix](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (prefix ? r.path.startsWith(path) : r.path == path)
                return relay::HookAction::answer(response);
            return std::nullopt;
        });
    }

    // Reads the server's own HTTP log in order of arrival. Requests answered by a hook are logged
    // too, which lets tests count attempts against scripted answers. The match is by prefix, so a
    // trailing slash decides whether the parent route is included.
    std::vector<Json> requestsTo(const QString& prefix) const
    {
        std::vector<Json> out;
        for (const Json& line : server->logOf(QStringLiteral("http"))) {
            if (qstr(line["path"].get<std::string>()).startsWith(prefix))
                out.push_back(line);
        }
        return out;
    }

    // The signer's key serves as both identity and signing key, and the prekeys are placeholders.
    // There are exactly two one-time prekeys, with ids 1 and 2, and the bundle test counts on
    // running out after the second.
    Json bundleFor(const Signer& signer) const
    {
        return Json { { "identity_key", signer.pub() }, { "signing_key", signer.pub() }, { "registration_id", 7 },
            { "signed_prekey", Json { { "key_id", 1 }, { "public_key", "AA==" }, { "signature", "AA==" } } },
            { "one_time_prekeys",
                Json::array({ Json { { "key_id", 1 }, { "public_key", "AQ==" } },
                    Json { { "key_id", 2 }, { "public_key", "Ag==" } } }) } };
    }

    // Registers and signs in; the account's credentials.
    RegistrationResult signUp(const Signer& signer) { return await(api().registerAccount(bundleFor(signer))); }

    // The login proof is a signature over the decoded nonce bytes, not over their base64 text.
    // When the account has a PIN, the options carry the verifier.
    LoginResult signIn(const Signer& signer, LoginVerifyOptions options = {})
    {
        const LoginChallenge challenge = await(api().loginChallenge(signer.pub()));
        const QByteArray nonce = QByteArray::fromBase64(challenge.nonce.toLatin1());
        return await(api().loginVerify(challenge.challenge, signer.sign(nonce), std::move(options)));
    }

    // Registers this installation's device for the account; its device token.
    QString addDevice(const Signer& account, const RegistrationResult& creds, const Signer& device,
        std::optional<QString> spk = std::nullopt)
    {
        DeviceRegistration reg;
        const QByteArray pubRaw = QByteArray::fromBase64(device.pub().toLatin1());
        reg.devicePub = device.pub();
        // The device id is derived from the key: the first 9 bytes of the SHA-256 of the raw
        // public key, in URL-safe base64. Nine bytes give exactly 12 characters.
        reg.deviceId
            = QString::fromLatin1(QCryptographicHash::hash(pubRaw, QCryptographicHash::Sha256)
                                      .left(9)
                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        reg.label = QStringLiteral("Linux PC");
        // The device proof below repeats this number inside its signed text, so the two must be
        // changed together.
        reg.deviceTs = 1792666012;
        // Two signatures tie the device to the account. The account signs the device's id, key and
        // label, and the device signs the lower-case account id with its own id and the timestamp.
        // Field order and separators are part of the signed bytes.
        reg.signature = account.sign(
            (QStringLiteral("velkani.device.v1|") + reg.deviceId + u'|' + reg.devicePub + u'|' + reg.label).toUtf8());
        reg.deviceProof = device.sign((QStringLiteral("velkani.device-auth.v1|") + creds.accountId.toLower() + u'|'
            + reg.deviceId + QStringLiteral("|1792666012"))
                                          .toUtf8());
        reg.spk = spk;
        // Holds only the latest device's id. A test that adds two devices copies the first id
        // before adding the second.
        deviceId = reg.deviceId;
        const Json answer = await(api().registerDevice(creds.token, reg));
        return qstr(answer["device_token"].get<std::string>());
    }

    QTemporaryDir dir;
    // Zero bits of work let the made-up proofs from api() pass. The one test of real solving
    // raises this itself.
    relay::RelayPow pow { 0 };
    relay::TurnGrants turn { relay::TurnSettings {
        .secret = "turn-secret", .uris = { QStringLiteral("turn:127.0.0.1:3478") } } };
    // The lambda looks at turn on each request instead of keeping a copy, so a test can clear the
    // secret while the relay is running and see the effect at once.
    relay::RestOptions options { .turn = [this](const QString& account) { return turn.answerFor(account); } };
    // Declared before the server so that teardown destroys the server first, while the database
    // its routes were given still exists.
    std::unique_ptr<relay::RelayDb> db;
    std::unique_ptr<relay::RelayServer> server;
    quint16 port = 0;
    int solves = 0;
    QString deviceId;
};

// Runs fn and returns a copy of the expected exception so its fields can be checked. Asking for a
// base type also accepts derived ones, but cuts the copy down to the base. Another exception, or
// none, records a test failure and then throws, since there is no E to return.
template <typename E, typename Fn> E caught(Fn fn)
{
    try {
        fn();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected failure: " << other.what();
        throw;
    }
    ADD_FAILURE() << "no failure";
    throw std::runtime_error("no failure");
}

// --- Account ------------------------------------------------------------------

TEST_F(RelayApiTest, registration_login_and_me_round_trip_and_survive_a_relay_restart)
{
    const Signer signer;
    const RegistrationResult creds = signUp(signer);
    EXPECT_FALSE(creds.accountId.isEmpty());
    EXPECT_EQ(await(api().me(creds.token)), creds.accountId);
    const LoginResult login = signIn(signer);
    EXPECT_EQ(login.accountId, creds.accountId);
    EXPECT_FALSE(login.share.has_value());

    EXPECT_EQ(caught<RelayAlreadyRegistered>([&] { signUp(signer); }).message(), "identity already registered");

    restart();
    EXPECT_EQ(await(api().me(creds.token)), creds.accountId);
    EXPECT_EQ(await(api().me(login.token)), creds.accountId);
}

// The first 428 makes the client ask its solver for a new proof and post again. The second 428
// ends the matter: two solves, two posts, and the relay's body quoted word for word in the error.
TEST_F(RelayApiTest, relay_that_wants_a_fresh_proof_twice_gets_two_posts_then_the_generic_failure)
{
    script(QStringLiteral("/api/register"), answer(428, R"({"error":"pow_required"})"));
    const auto error = caught<RelayException>([&] { signUp(Signer()); });
    EXPECT_EQ(error.message(), R"(register failed (428): {"error":"pow_required"})");
    EXPECT_EQ(solves, 2);
    const auto posts = requestsTo(QStringLiteral("/api/register"));
    EXPECT_EQ(posts.size(), 2u);
}

TEST_F(RelayApiTest, registration_without_a_fresh_proof_posts_once)
{
    script(QStringLiteral("/api/register"), answer(428, R"({"error":"pow_required"})"));
    int calls = 0;
    RelayApi once(base(), [&calls](QString) -> QCoro::Task<std::optional<Json>> {
        ++calls;
        // The first call supplies the proof for the first post. The second call, made after the
        // 428, gives nothing, and without a new proof the client must not repeat the request.
        if (calls == 1)
            co_return Json { { "nonce", "1" } };
        co_return std::nullopt;
    });
    EXPECT_THROW(await(once.registerAccount(bundleFor(Signer()))), RelayException);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/register")).size(), 1u);
}

TEST_F(RelayApiTest, relay_proof_of_work_is_solved_and_checked_for_real)
{
    pow.setBits(8);
    // Built without the fixture's solver, so the client fetches and solves the relay's challenge
    // by itself. The relay now asks for 8 bits, and the registration succeeds only if both sides
    // agree on how the work is checked.
    RelayApi real(base());
    const RegistrationResult creds = await(real.registerAccount(bundleFor(Signer())));
    EXPECT_FALSE(creds.token.isEmpty());
}

TEST_F(RelayApiTest, registration_answers_map_to_their_failures)
{
    script(QStringLiteral("/api/register"), answer(422, R"({"errors":{"name":["is invalid"]}})"));
    EXPECT_EQ(caught<RelayException>([&] { signUp(Signer()); }).message(),
        R"(register failed (422): {"errors":{"name":["is invalid"]}})");
    server->clearHooks();
    // The status says success, but the body has no token. That is reported as a malformed answer,
    // not as a refusal by the relay.
    script(QStringLiteral("/api/register"), answer(201, R"({"account_id":"a"})"));
    EXPECT_THROW(signUp(Signer()), RelayTypeError);
}

TEST_F(RelayApiTest, me_answers_map_to_moved_gone_or_the_generic_failure)
{
    struct Row {
        const char* name;
        int status;
        const char* body;
        const char* message;
    };
    // A move needs both status 421 and an endpoint that is not blank after trimming. When either
    // is lacking, as with blanks only or the same word on a 400, the error falls back to the
    // generic text with the body quoted.
    const Row rows[] = {
        { "moved trimmed", 421, R"({"error":"account_moved","endpoint":"  cell2.relay.test \n"})",
            "account_moved:cell2.relay.test" },
        { "moved without endpoint", 421, R"({"error":"account_moved","endpoint":"  "})",
            R"(me failed (421): {"error":"account_moved","endpoint":"  "})" },
        { "moved word on 400", 400, R"({"error":"account_moved","endpoint":"x"})",
            R"(me failed (400): {"error":"account_moved","endpoint":"x"})" },
        { "gone", 401, R"({"error":"account_gone"})", "account_gone" },
        { "other 401", 401, R"({"error":"nope"})", R"(me failed (401): {"error":"nope"})" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server->clearHooks();
        script(QStringLiteral("/api/me"), answer(row.status, row.body));
        const auto error = caught<RelayException>([&] { await(api().me(QStringLiteral("t"))); });
        EXPECT_EQ(error.message(), QString::fromUtf8(row.message));
    }
    server->clearHooks();
    // The table compares messages only. These last checks pin the exception types and the trimmed
    // endpoint field, which callers need in order to follow a move.
    script(QStringLiteral("/api/me"), answer(421, R"({"error":"account_moved","endpoint":" cell2.relay.test "})"));
    try {
        await(api().me(QStringLiteral("t")));
        FAIL();
    } catch (const RelayAccountMoved& moved) {
        EXPECT_EQ(moved.endpoint, "cell2.relay.test");
    }
    server->clearHooks();
    script(QStringLiteral("/api/me"), answer(401, R"({"error":"account_gone"})"));
    EXPECT_THROW(await(api().me(QStringLiteral("t"))), RelayAccountGone);
}

TEST(RelayApiPinErrors, error_words_raise_their_typed_failures_with_fields)
{
    // Calls the mapping directly, without a relay. A normal return means that the answer holds no
    // known PIN error, leaving the caller to raise its own failure.
    const auto raise = [](int status, const char* body) { RelayApi::throwPinError(status, QByteArray(body)); };
    EXPECT_EQ(caught<RelayPinWrong>([&] { raise(403, R"({"error":"pin_wrong","tries_left":2})"); }).triesLeft, 2);
    // A missing count is read as 0 tries, and fractions are cut, not rounded: 3.9 becomes 3, and
    // 30.7 seconds below become 30.
    EXPECT_EQ(caught<RelayPinWrong>([&] { raise(403, R"({"error":"pin_wrong"})"); }).triesLeft, 0);
    EXPECT_EQ(caught<RelayPinWrong>([&] { raise(401, R"({"error":"pin_wrong","tries_left":3.9})"); }).triesLeft, 3);
    EXPECT_EQ(
        caught<RelayDeviceTooNew>([&] { raise(403, R"({"error":"device_too_new","settles_in":30.7})"); }).settlesIn,
        30);
    const auto locked
        = caught<RelayPinLocked>([&] { raise(403, R"({"error":"pin_locked","until":"2026-10-22T11:46:52Z"})"); });
    ASSERT_TRUE(locked.until.has_value());
    EXPECT_EQ(locked.until->toSecsSinceEpoch(), 1792669612);
    // An unreadable time must not hide the lock. The typed failure is still raised, only without a
    // time.
    EXPECT_FALSE(caught<RelayPinLocked>([&] { raise(403, R"({"error":"pin_locked","until":"soon"})"); }).until);
    const auto started
        = caught<RelayPinResetStarted>([&] { raise(202, R"({"reset_due_at":"2026-10-29T10:46:52Z"})"); });
    EXPECT_TRUE(started.resetDueAt.has_value());
    // The same body raises nothing on a 200: a started reset is recognised by the status 202
    // together with its due date.
    EXPECT_NO_THROW(raise(200, R"({"reset_due_at":"2026-10-29T10:46:52Z"})"));
    EXPECT_THROW(raise(202, R"({"error":"pin_required"})"), RelayPinRequired);
    EXPECT_THROW(raise(403, R"({"error":"reset_not_due"})"), RelayPinResetNotDue);
    EXPECT_THROW(raise(403, R"({"error":"no_reset"})"), RelayPinNoReset);
    EXPECT_THROW(raise(403, R"({"error":"device_auth_required"})"), RelayDeviceAuthRequired);
    EXPECT_THROW(raise(403, R"({"error":"device_blocked"})"), RelayDeviceBlocked);
    EXPECT_THROW(raise(403, R"({"error":"no_recovery"})"), RelayPinNoRecovery);
    EXPECT_THROW(raise(403, R"({"error":"device_after_reset"})"), RelayDeviceAfterReset);
    EXPECT_EQ(caught<RelayException>([&] { raise(400, R"({"error":"bad_new_pin"})"); }).message(), "pin_invalid");
    // An unknown word, text that is not JSON, and JSON that is not an object all return quietly,
    // even when, as in the array, a known word appears somewhere inside.
    EXPECT_NO_THROW(raise(403, R"({"error":"other"})"));
    EXPECT_NO_THROW(raise(403, "not json"));
    EXPECT_NO_THROW(raise(403, R"(["pin_wrong"])"));
}

// Once a PIN is set, a correct signature alone no longer signs in. One wrong verifier leaves 4
// tries, and the right one returns the same share that putPin gave out, so a new sign-in can
// recover it.
TEST_F(RelayApiTest, relay_pin_guards_sign_in_and_counts_wrong_tries)
{
    const Signer account;
    const Signer device;
    const RegistrationResult creds = signUp(account);
    const QString deviceToken = addDevice(account, creds, device);
    const QString share = await(api().putPin(creds.token, deviceToken, QStringLiteral("verifier-1")));
    EXPECT_FALSE(share.isEmpty());

    EXPECT_THROW(signIn(account), RelayPinRequired);
    EXPECT_EQ(caught<RelayPinWrong>([&] { signIn(account, { QStringLiteral("wrong") }); }).triesLeft, 4);
    const LoginResult login = signIn(account, { QStringLiteral("verifier-1") });
    EXPECT_EQ(login.share, share);

    // A wrong answer on an unauthenticated device is refused as such.
    EXPECT_THROW(
        await(api().putPin(creds.token, QStringLiteral("nope"), QStringLiteral("v"))), RelayDeviceAuthRequired);
}

// --- Devices and keys -------------------------------------------------------

TEST_F(RelayApiTest, device_registration_sends_json_types_and_bundles_hand_out_each_prekey_once)
{
    const Signer account;
    const RegistrationResult creds = signUp(account);
    const QString token = addDevice(account, creds, Signer());
    EXPECT_FALSE(token.isEmpty());

    const Json devices = await(api().listDevices(creds.token));
    ASSERT_EQ(devices["devices"].size(), 1u);
    EXPECT_EQ(devices["devices"][0]["device_id"], deviceId.toStdString());
    EXPECT_FALSE(devices["devices"][0].contains("spk"));
    EXPECT_FALSE(devices["devices"][0].contains("token"));

    // The account has two one-time prekeys, so the first fetch gets id 1, the second id 2, and the
    // third a bundle without the field. Running out is not an error.
    const Json first = await(api().fetchBundle(creds.accountId));
    const Json second = await(api().fetchBundle(creds.accountId));
    const Json third = await(api().fetchBundle(creds.accountId));
    EXPECT_EQ(first["one_time_prekey"]["key_id"], 1);
    EXPECT_EQ(second["one_time_prekey"]["key_id"], 2);
    EXPECT_FALSE(third.contains("one_time_prekey"));
    EXPECT_EQ(first["devices"][0]["device_id"], deviceId.toStdString());

    // Revoking an unknown device fails with the bare status, and the real device must still be
    // listed afterwards for the next revocation to work.
    EXPECT_EQ(caught<RelayException>([&] {
        await(api().revokeDevice(creds.token, QStringLiteral("absent"), token));
    }).message(),
        "revoke failed (404)");
    await(api().revokeDevice(creds.token, deviceId, token));
    EXPECT_TRUE(await(api().listDevices(creds.token))["devices"].empty());
}

TEST_F(RelayApiTest, device_registration_body_has_boolean_number_and_only_given_optional_fields)
{
    Json body;
    // The hook only records the body and returns no value, so the relay still handles the
    // registration. A later request to the path overwrites the earlier body, which the second half
    // of the test uses.
    server->addHook([&body](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == u"/api/devices")
            body = Json::parse(r.body.toStdString());
        return std::nullopt;
    });
    const Signer account;
    const RegistrationResult creds = signUp(account);
    addDevice(account, creds, Signer());
    // The relay needs real JSON types here; a "true" or a number sent as a string would fail these
    // checks. An optional field that was not given is left out entirely rather than sent as null.
    EXPECT_TRUE(body["is_primary"].is_boolean());
    EXPECT_TRUE(body["device_ts"].is_number_integer());
    EXPECT_FALSE(body.contains("spk"));
    EXPECT_FALSE(body.contains("spk_sig"));
    addDevice(account, creds, Signer(), QStringLiteral("c3Br"));
    EXPECT_EQ(body["spk"], "c3Br");
    EXPECT_FALSE(body.contains("spk_sig"));
}

TEST_F(RelayApiTest, devices_and_keys_failures_have_their_exact_texts)
{
    // For a 404 on a bundle the client puts its own fixed text in place of the relay's body, so
    // the message is the same whatever the relay wrote. Other statuses quote the body as it came.
    script(QStringLiteral("/api/keys/"), answer(404, R"({"error":"whatever"})"), true);
    EXPECT_EQ(caught<AccountGoneException>([&] { await(api().fetchBundle(QStringLiteral("acc"))); }).message(),
        R"(fetchBundle failed (404): {"error":"account_not_found"})");
    server->clearHooks();
    script(QStringLiteral("/api/keys/"), answer(500, "oops"), true);
    EXPECT_EQ(caught<RelayException>([&] { await(api().fetchBundle(QStringLiteral("acc"))); }).message(),
        "fetchBundle failed (500): oops");

    script(QStringLiteral("/api/devices"), answer(403, R"({"error":"device_blocked"})"));
    EXPECT_THROW(await(api().registerDevice(QStringLiteral("t"), {})), RelayDeviceBlocked);
    server->clearHooks();
    // The word "device_blocked" has its typed meaning only with status 403. On a 401 the same body
    // gives the plain error with the status.
    script(QStringLiteral("/api/devices"), answer(401, R"({"error":"device_blocked"})"));
    const auto plain = caught<RelayPlainError>([&] { await(api().registerDevice(QStringLiteral("t"), {})); });
    EXPECT_STREQ(plain.what(), "device 401");
    server->clearHooks();
    script(QStringLiteral("/api/devices"), answer(403, R"({"error":"other"})"));
    EXPECT_STREQ(
        caught<RelayPlainError>([&] { await(api().registerDevice(QStringLiteral("t"), {})); }).what(), "device 403");
    EXPECT_STREQ(caught<RelayPlainError>([&] { await(api().listDevices(QStringLiteral("t"))); }).what(), "devices 403");
}

// These uploads report failure as false and do not throw, both when the relay rejects the token
// and when the connection fails. Callers can carry on without them.
TEST_F(RelayApiTest, post_quantum_uploads_never_fail_and_reach_the_bundle)
{
    const Signer account;
    const RegistrationResult creds = signUp(account);
    EXPECT_TRUE(await(api().putPqPrekey(creds.token, Json { { "key_id", 3 }, { "alg", "ml-kem-1024" } })));
    EXPECT_TRUE(await(api().putCaps(creds.token)));
    EXPECT_EQ(await(api().fetchBundle(creds.accountId))["caps"], Json::array({ "sealed" }));
    EXPECT_FALSE(await(api().putPqAuth(QStringLiteral("bad token"), Json::object())));
    RelayApi nowhere(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_FALSE(await(nowhere.putCaps(creds.token)));
}

TEST_F(RelayApiTest, ids_from_outside_cannot_change_the_endpoint)
{
    // The dot-dot and empty ids are rejected before anything is sent, which the single log line
    // below confirms. An id with a slash does go out, but as data within one path segment, and the
    // keys route simply finds no such account.
    EXPECT_THROW(await(api().fetchBundle(QStringLiteral(".."))), RelayTypeError);
    EXPECT_THROW(await(api().fetchBundle(QString())), RelayTypeError);
    EXPECT_THROW(await(api().fetchBundle(QStringLiteral("../me"))), AccountGoneException);
    // The id stays inside its segment: the request reaches the keys route, not "/api/me".
    const auto lines = requestsTo(QStringLiteral("/api/"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["path"], "/api/keys/../me");
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/me")).empty());
}

// --- Blobs ---------------------------------------------------------------------

TEST(RelayApiBlobs, capability_ids_need_a_dot_inside)
{
    // A capability id needs text on both sides of a dot. A leading or trailing dot does not count,
    // and further dots inside do no harm.
    for (const char* id : { "abc.def", "a.b.c" })
        EXPECT_TRUE(RelayApi::hasBlobCap(QString::fromLatin1(id))) << id;
    for (const char* id : { "abc", ".abc", "abc.", "" })
        EXPECT_FALSE(RelayApi::hasBlobCap(QString::fromLatin1(id))) << id;
}

TEST_F(RelayApiTest, v1_blob_round_trips_and_capability_ids_go_without_a_token)
{
    const RegistrationResult creds = signUp(Signer());
    // The length is given explicitly because the data starts with a null byte, at which a plain C
    // string would end. The 9 bytes are null, 0x01, the six letters and 0xff.
    const QByteArray bytes("\x00\x01sealed\xff", 9);
    const QString id = await(api().uploadBlob(creds.token, QStringLiteral("image/jpeg; q=1"), bytes));
    const BlobDownload down = await(api().downloadBlob(creds.token, id));
    EXPECT_EQ(down.ciphertext, bytes);
    EXPECT_EQ(down.contentType, "image/jpeg; q=1");

    // An id with a dot is fetched from a different route, where the id itself grants access. The
    // account token must not be sent along, even though the caller passes one.
    script(QStringLiteral("/api/b/"), relay::RelayResponse::text(200, "raw", "application/octet-stream"), true);
    const BlobDownload capped = await(api().downloadBlob(creds.token, QStringLiteral("abc.cap/x")));
    EXPECT_EQ(capped.ciphertext, "raw");
    EXPECT_EQ(capped.contentType, "application/octet-stream");
    const auto lines = requestsTo(QStringLiteral("/api/b/"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["path"], "/api/b/abc.cap/x");
    EXPECT_FALSE(lines[0]["headers"].contains("authorization"));
}

TEST_F(RelayApiTest, raw_upload_answered_400_is_sent_again_once_as_json)
{
    const RegistrationResult creds = signUp(Signer());
    server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        // Only the first request to the path is refused, so the repeat as JSON reaches the real
        // route. The later download by id proves that this second form stored the same bytes.
        if (r.path == u"/api/blobs" && r.count == 1)
            return relay::HookAction::answer(answer(400, R"({"error":"raw"})"));
        return std::nullopt;
    });
    const QString id = await(api().uploadBlob(creds.token, QStringLiteral("audio/ogg"), "voice"));
    EXPECT_EQ(await(api().downloadBlob(creds.token, id)).ciphertext, "voice");
    const auto posts = requestsTo(QStringLiteral("/api/blobs"));
    ASSERT_EQ(posts.size(), 3u); // raw, JSON, download
    EXPECT_EQ(posts[1]["headers"]["content-type"], "application/json");

    server->clearHooks();
    server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == u"/api/blobs")
            return relay::HookAction::answer(answer(
                400, r.header("content-type") == "application/json" ? R"({"error":"json"})" : R"({"error":"raw"})"));
        return std::nullopt;
    });
    EXPECT_EQ(caught<RelayException>([&] { await(api().uploadBlob(creds.token, QStringLiteral("a"), "b")); }).message(),
        R"(uploadBlob failed (400): {"error":"json"})");
}

// Adds a signed-up account and a sealed file of 2500 bytes, on a relay that announces parts of
// 1000 bytes. An upload therefore takes three parts: 1000, 1000 and 500.
class RelayApiV2 : public RelayApiTest {
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which passes the options to the routes when it starts
        // the relay.
        options.partSize = 1000;
        RelayApiTest::SetUp();
        creds = signUp(Signer());
        sealed.resize(2500);
        // The pattern repeats every 256 bytes, which does not divide the part size. Part 2 starts
        // with the value 88 where part 1 starts with 0, so swapped or repeated parts would show in
        // the comparison.
        for (int i = 0; i < sealed.size(); ++i)
            sealed[i] = char(i * 7);
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sealed);
    }
    QString path() const { return dir.filePath(QStringLiteral("sealed.bin")); }
    // 2,484 bytes of plaintext in one chunk: 2,500 sealed.
    QCoro::Task<QString> upload(RelayApi::Progress progress = {})
    {
        // The client is a temporary that is gone once this returns, while the upload is still
        // running. The task therefore must not depend on the client object staying alive.
        return api().uploadBlobV2(
            creds.token, QStringLiteral("video/mp4"), 1, std::move(progress), path(), QStringLiteral("root"), 2484);
    }

    RegistrationResult creds;
    QByteArray sealed;
};

TEST_F(RelayApiV2, parts_of_the_announced_size_round_trip_through_a_ranged_download)
{
    std::vector<double> progress;
    const QString id = await(upload([&progress](double p) { progress.push_back(p); }));
    EXPECT_TRUE(RelayApi::hasBlobCap(id));
    std::vector<qint64> sizes;
    // The trailing slash leaves out the opening request, and the PUT filter leaves out any other
    // request below the path, so only the parts are measured.
    for (const Json& line : requestsTo(QStringLiteral("/api/blobs/v2/"))) {
        if (line["method"] == "PUT")
            sizes.push_back(std::stoll(line["headers"]["content-length"].get<std::string>()));
    }
    EXPECT_EQ(sizes, (std::vector<qint64> { 1000, 1000, 500 }));
    // Progress is reported after each part as a share of the sealed size: 1000/2500, 2000/2500 and
    // 2500/2500.
    EXPECT_EQ(progress, (std::vector<double> { 0.4, 0.8, 1.0 }));

    const QString out = dir.filePath(QStringLiteral("down.bin"));
    await(api().downloadBlobV2(id, out, {}, sealed.size()));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), sealed);
    // Both ends of a range are inclusive, so 10 to 19 is ten bytes.
    EXPECT_EQ(await(api().fetchRange(id, 10, 19)), sealed.mid(10, 10));
}

TEST_F(RelayApiV2, part_answered_429_is_retried_after_2_4_and_6_seconds_then_fails)
{
    test::ManualClock clock;
    std::vector<qint64> at;
    server->addHook([&at](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.method == "PUT") {
            // Records the time on the app's clock, which the test drives, so the 12 seconds of
            // waiting are measured without being spent.
            at.push_back(Clock::instance().nowMs());
            return relay::HookAction::answer(answer(429, "{}"));
        }
        return std::nullopt;
    });
    const auto error = caught<RelayException>([&] { drive(upload(), clock); });
    EXPECT_EQ(error.message(), "blob part 1 failed (429)");
    ASSERT_EQ(at.size(), 4u);
    // One first try and three repeats make four requests with three waits between them. A wait may
    // run over by less than a second, because drive moves the clock in steps of 100 ms and only
    // when the event loop is idle.
    const qint64 waits[] = { 2000, 4000, 6000 };
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(at[i + 1] - at[i], waits[i]) << i;
        EXPECT_LT(at[i + 1] - at[i], waits[i] + 1000) << i;
    }
}

TEST_F(RelayApiV2, part_refused_with_403_stops_after_one_attempt)
{
    server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.method == "PUT" && r.path.endsWith(u"/parts/2"))
            return relay::HookAction::answer(answer(403, R"({"error":"quota"})"));
        return std::nullopt;
    });
    EXPECT_EQ(
        caught<RelayException>([&] { await(upload()); }).message(), R"(blob part 2 refused (403): {"error":"quota"})");
    // Two requests mean part 1 and the refused part 2. There is no second try and no part 3,
    // because a 403 is final, unlike the 429 above.
    EXPECT_EQ(requestsTo(QStringLiteral("/api/blobs/v2/")).size(), 2u);
}

TEST_F(RelayApiV2, open_answers_are_checked_before_any_part_is_sent)
{
    struct Row {
        const char* name;
        int status;
        const char* body;
        const char* message;
    };
    // The sealed size of 2500 at 1000 bytes per part needs exactly 3 parts, so an answer
    // announcing 2 or 4 is refused, as is a part size of zero, which could never cover the file.
    const Row rows[] = {
        { "too large", 413, R"({"max_bytes":1000.5})", "too_large" },
        { "other status", 500, "down", "openBlobV2 failed (500): down" },
        { "zero part size", 201, R"({"upload":"u","part_size":0,"parts":3,"cap":"c"})",
            "openBlobV2 failed (bad part geometry)" },
        { "too few parts", 201, R"({"upload":"u","part_size":1000,"parts":2,"cap":"c"})",
            "openBlobV2 failed (bad part geometry)" },
        { "too many parts", 201, R"({"upload":"u","part_size":1000,"parts":4,"cap":"c"})",
            "openBlobV2 failed (bad part geometry)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server->clearHooks();
        script(QStringLiteral("/api/blobs/v2"), answer(row.status, row.body));
        EXPECT_EQ(caught<RelayException>([&] { await(upload()); }).message(), QString::fromUtf8(row.message));
    }
    server->clearHooks();
    // The size limit is advisory: a fraction is cut to 1000, and a 413 whose body does not parse
    // is still reported as too large, only without a limit.
    script(QStringLiteral("/api/blobs/v2"), answer(413, R"({"max_bytes":1000.5})"));
    EXPECT_EQ(caught<RelayTooLarge>([&] { await(upload()); }).maxBytes, 1000);
    server->clearHooks();
    script(QStringLiteral("/api/blobs/v2"), answer(413, "no json"));
    EXPECT_FALSE(caught<RelayTooLarge>([&] { await(upload()); }).maxBytes.has_value());
    // Checked over the whole log: none of the answers above led to a request below the opening
    // path.
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/blobs/v2/")).empty());
}

TEST_F(RelayApiTest, resumed_download_asks_from_the_held_length_and_rejects_an_overlong_range)
{
    const QString path = dir.filePath(QStringLiteral("partial.bin"));
    {
        // The inner scope closes the file, which writes out its buffer, before the client looks at
        // the length on disk.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(6000000, 'a'));
    }
    QByteArray range;
    server->addHook([&range](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (!r.path.startsWith(u"/api/b/"))
            return std::nullopt;
        range = r.header("range").value_or(QByteArray());
        // The requested range holds 11242959 - 6000000 + 1 = 5242960 bytes, and this answer
        // carries one more. Taking it would shift what follows, so the client refuses it and the
        // file keeps its 6000000 bytes.
        return relay::HookAction::answer(
            relay::RelayResponse::text(206, QByteArray(5242961, 'b'), "application/octet-stream"));
    });
    EXPECT_EQ(caught<RelayException>([&] {
        await(api().downloadBlobV2(QStringLiteral("id.cap"), path, {}, 12000000));
    }).message(),
        "downloadBlobV2 failed (bad range length)");
    EXPECT_EQ(range, "bytes=6000000-11242959");
    EXPECT_EQ(QFile(path).size(), 6000000);

    // A file longer than the blob is no prefix of it: the download starts over.
    server->clearHooks();
    script(QStringLiteral("/api/b/"), answer(404, "{}"), true);
    EXPECT_EQ(
        caught<RelayException>([&] { await(api().downloadBlobV2(QStringLiteral("id.cap"), path, {}, 100)); }).message(),
        "downloadBlobV2 failed (404)");
    // The held 6000000 bytes exceed the expected 100, so the file is emptied before the request.
    // It stays empty when the relay then answers 404.
    EXPECT_EQ(QFile(path).size(), 0);
}

TEST_F(RelayApiTest, range_fetch_one_byte_short_is_retried_and_then_fails)
{
    test::ManualClock clock;
    script(QStringLiteral("/api/b/"), relay::RelayResponse::text(206, "123456789", "application/octet-stream"), true);
    // The coroutine uses its captures after it is first suspended, so the closure is kept in a
    // named variable that outlives the run. It returns an empty string only because drive needs a
    // value.
    auto fetch = [&]() -> QCoro::Task<QString> {
        co_await api().fetchRange(QStringLiteral("id.cap"), 0, 9);
        co_return QString();
    };
    // Nine bytes came for a range of ten. The error quotes status 206, since the relay itself
    // reported success and only the length was wrong, and the fetch gives up after three requests.
    EXPECT_EQ(caught<RelayException>([&] { drive(fetch(), clock); }).message(), "fetchRange failed (206)");
    EXPECT_EQ(requestsTo(QStringLiteral("/api/b/")).size(), 3u);
}

// The two ranged reads: the one-range fetch for playback and the resumable
// download, each on its own retry plan.
struct RangedRead {
    // Also the first word of the operation's error message, which the tests use to build the
    // expected text.
    const char* op;
    bool download;
    // Counts the first attempt, so it is one more than the number of waits.
    int tries;
    std::vector<qint64> waitsMs; // after each failed try but the last
};
const RangedRead kRangedReads[] = {
    { "fetchRange", false, 3, { 1000, 2000 } },
    { "downloadBlobV2", true, 4, { 2000, 4000, 6000 } },
};

// The parameters are taken by value so that the coroutine owns them, since callers pass
// temporaries that are gone before the task ends. The returned value means nothing and only gives
// drive something to hand back.
QCoro::Task<bool> readRange(RelayApi api, RangedRead read, QString path)
{
    if (read.download)
        co_await api.downloadBlobV2(QStringLiteral("id.cap"), path, {}, 100);
    else
        co_await api.fetchRange(QStringLiteral("id.cap"), 0, 9);
    co_return true;
}

TEST_F(RelayApiTest, range_refused_by_the_relay_fails_after_one_try)
{
    test::ManualClock clock;
    for (const RangedRead& read : kRangedReads) {
        for (const int status : { 400, 401, 403, 410 }) {
            SCOPED_TRACE(std::string(read.op) + " " + std::to_string(status));
            // Clearing first also drops the hook of the previous round, which refers to a counter
            // that no longer exists.
            server->clearHooks();
            int requests = 0;
            server->addHook([&requests, status](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
                if (!r.path.startsWith(u"/api/b/"))
                    return std::nullopt;
                ++requests;
                return relay::HookAction::answer(answer(status, R"({"error":"refused"})"));
            });
            const auto error = caught<RelayException>(
                [&] { drive(readRange(api(), read, dir.filePath(QStringLiteral("range.bin"))), clock); });
            EXPECT_EQ(error.message(), QStringLiteral("%1 failed (%2)").arg(QString::fromLatin1(read.op)).arg(status));
            // Repeating the request cannot change these four statuses, so neither read may spend a
            // retry on them, whatever its plan allows.
            EXPECT_EQ(requests, 1);
        }
    }
}

TEST_F(RelayApiTest, range_answered_503_or_429_or_cut_off_is_tried_again_after_growing_waits)
{
    test::ManualClock clock;
    struct Row {
        const char* name;
        std::optional<int> status; // none: the connection is dropped without an answer
    };
    const Row rows[] = { { "503", 503 }, { "429", 429 }, { "dropped", std::nullopt } };
    for (const RangedRead& read : kRangedReads) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(read.op) + " " + row.name);
            server->clearHooks();
            std::vector<qint64> at;
            server->addHook([&at, &row](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
                if (!r.path.startsWith(u"/api/b/"))
                    return std::nullopt;
                at.push_back(Clock::instance().nowMs());
                // Without a status the connection is closed unanswered, which stands for a
                // transfer cut off on the way. It has to follow the same retry plan as a 503 or
                // 429.
                return row.status ? relay::HookAction::answer(answer(*row.status, "{}")) : relay::HookAction::drop();
            });
            const auto run = [&] { drive(readRange(api(), read, dir.filePath(QStringLiteral("range.bin"))), clock); };
            // After the last try the caller sees the final cause: the relay's status as
            // RelayException, or the transport's own NetError when there was never an answer.
            if (row.status)
                EXPECT_EQ(caught<RelayException>(run).message(),
                    QStringLiteral("%1 failed (%2)").arg(QString::fromLatin1(read.op)).arg(*row.status));
            else
                caught<NetError>(run);
            // Stops the test on a wrong count, because the loop below reads at[i + 1] and would
            // run past the end if a try were missing.
            ASSERT_EQ(at.size(), size_t(read.tries));
            for (size_t i = 0; i < read.waitsMs.size(); ++i) {
                EXPECT_GE(at[i + 1] - at[i], read.waitsMs[i]) << i;
                EXPECT_LT(at[i + 1] - at[i], read.waitsMs[i] + 1000) << i;
            }
        }
    }
}

// --- PIN, recovery, lost device, security ---------------------------------------

TEST_F(RelayApiTest, pin_endpoint_answers_map_as_documented)
{
    // A 425 always means that the old share is not available yet. The time is a bonus: a body that
    // does not parse leaves it empty, and a valid date fills it in.
    script(QStringLiteral("/api/pin/previous-share"), answer(425, "later"));
    EXPECT_FALSE(caught<RelayOldBackupsNotYet>([&] { await(api().previousShare(QStringLiteral("t"))); }).availableAt);
    server->clearHooks();
    script(QStringLiteral("/api/pin/previous-share"), answer(425, R"({"available_at":"2026-10-23T10:46:52Z"})"));
    EXPECT_TRUE(caught<RelayOldBackupsNotYet>([&] { await(api().previousShare(QStringLiteral("t"))); }).availableAt);
    server->clearHooks();
    script(QStringLiteral("/api/pin/previous-share"), answer(200, "{}"));
    EXPECT_FALSE(await(api().previousShare(QStringLiteral("t"))).has_value());

    script(QStringLiteral("/api/account"), answer(403, R"({"error":"pin_wrong","tries_left":1})"));
    EXPECT_EQ(caught<RelayPinWrong>([&] {
        await(api().deleteAccount(QStringLiteral("t"), QStringLiteral("d"), std::nullopt));
    }).triesLeft,
        1);
    server->clearHooks();
    // A plain 200 does not count as a deletion, so an unexpected answer is never taken as proof
    // that the account is gone.
    script(QStringLiteral("/api/account"), answer(200, "{}"));
    EXPECT_EQ(caught<RelayException>([&] {
        await(api().deleteAccount(QStringLiteral("t"), QStringLiteral("d"), std::nullopt));
    }).message(),
        "delete account failed (200)");
    server->clearHooks();
    // A 503 gets a full sentence of its own, telling the user that nothing was changed.
    script(QStringLiteral("/api/account"), answer(503, "{}"));
    EXPECT_EQ(caught<RelayException>([&] {
        await(api().deleteAccount(QStringLiteral("t"), QStringLiteral("d"), std::nullopt));
    }).message(),
        "The relay could not delete the account just now. Nothing was changed; try again in a moment.");

    // A recovery blob that is already absent counts as deleted, so the call can be repeated. Other
    // failures are still raised.
    script(QStringLiteral("/api/recovery/"), answer(404, "{}"), true);
    EXPECT_NO_THROW(await(api().deleteRecoveryBlob(QStringLiteral("k"), QStringLiteral("tag"))));
    server->clearHooks();
    script(QStringLiteral("/api/recovery/"), answer(500, "{}"), true);
    EXPECT_STREQ(caught<RelayPlainError>([&] {
        await(api().deleteRecoveryBlob(QStringLiteral("k"), QStringLiteral("tag")));
    }).what(),
        "recovery 500");

    // Starts as JSON null, which differs from an empty object. The comparison at the end therefore
    // also proves that the request was sent, with an empty object and no null field.
    Json cancelBody;
    server->addHook([&cancelBody](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == u"/api/lost/report") {
            cancelBody = Json::parse(r.body.toStdString());
            return relay::HookAction::answer(answer(200, "{}"));
        }
        return std::nullopt;
    });
    await(api().cancelLostReport(QStringLiteral("t"), std::nullopt));
    EXPECT_EQ(cancelBody, Json::object());
}

TEST_F(RelayApiTest, lost_report_flags_the_other_devices_and_previous_share_waits)
{
    const Signer account;
    const RegistrationResult creds = signUp(account);
    const QString staying = addDevice(account, creds, Signer());
    // Copied now because the next addDevice overwrites deviceId.
    const QString stayingId = deviceId;
    addDevice(account, creds, Signer());
    const QString lostId = deviceId;

    QString lane;
    // The report is made from the staying device and flags the others, here just one. The lane
    // reaches the caller through the callback, not through the return value.
    const qint64 count = await(api().reportOtherDevicesLost(
        creds.token, stayingId, staying, [&lane](QString l, std::optional<QDateTime>) { lane = l; }, std::nullopt));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(lane, "fast");
    std::optional<QDateTime> eraseAt;
    const auto flag
        = await(api().lostCheck(creds.token, lostId, [&eraseAt](std::optional<QDateTime> t) { eraseAt = t; }));
    EXPECT_TRUE(flag.has_value());
    EXPECT_TRUE(eraseAt.has_value());
    // The reporting device must not be flagged itself, or it would be told to erase its own data.
    EXPECT_FALSE(await(api().lostCheck(creds.token, stayingId, {})).has_value());

    // The second PIN replaces the first, and only that creates a previous share. It is held back
    // for a waiting time, so asking at once is refused, and the notices below show when it opens.
    await(api().putPin(creds.token, staying, QStringLiteral("v1")));
    await(api().putPin(creds.token, staying, QStringLiteral("v2")));
    EXPECT_THROW(await(api().previousShare(creds.token)), RelayOldBackupsNotYet);
    const SecurityNotices notices = await(api().securityNotices(creds.token, staying));
    EXPECT_TRUE(notices.pinSet);
    EXPECT_FALSE(notices.recoverySet);
    EXPECT_TRUE(notices.oldBackupsAt.has_value());
    EXPECT_FALSE(notices.notices.empty());

    // The old verifier no longer works, which proves that the second PIN is the one in force. The
    // refused attempt leaves the account intact for the deletion that follows.
    EXPECT_THROW(await(api().deleteAccount(creds.token, staying, QStringLiteral("v1"))), RelayPinWrong);
    await(api().deleteAccount(creds.token, staying, QStringLiteral("v2")));
    EXPECT_THROW(await(api().me(creds.token)), RelayAccountGone);
}

// --- Directory and lookups --------------------------------------------------------

TEST(RelayApiLookups, directory_answers_place_only_on_the_named_cell_host)
{
    const auto parse = [](const char* body) { return RelayApi::acdParse(QByteArray(body)); };
    // The endpoint is wrong here too, yet the reason is "bad_answer" and not "refused_host", so
    // the cell id is judged before the host.
    for (const char* cell : { "cell0", "cell12345", "Cell7" }) {
        const QByteArray body = QByteArray(R"({"cell_id":")") + cell + R"(","endpoint":"x"})";
        EXPECT_EQ(RelayApi::acdParse(body).why, "bad_answer") << cell;
    }
    // The expected host is computed from the cell id, then sent in capitals with a trailing space.
    // It must still match, and the result holds the normal form rather than the text as received.
    const QByteArray good = R"({"cell_id":"cell7","endpoint":")"
        + RelayApi::acdEndpointFor(QStringLiteral("cell7")).toUpper().toUtf8() + R"( "})";
    const AcdPlacement placed = RelayApi::acdParse(good);
    EXPECT_EQ(placed.why, "ok");
    EXPECT_EQ(placed.endpoint, RelayApi::acdEndpointFor(QStringLiteral("cell7")));
    const AcdPlacement refused = parse(R"({"cell_id":"cell7","endpoint":"evil.example"})");
    EXPECT_EQ(refused.why, "refused_host");
    // A refused answer leaves both fields empty, so a caller that ignores the reason still has no
    // foreign host to connect to.
    EXPECT_FALSE(refused.cellId || refused.endpoint);
    EXPECT_EQ(parse("not json").why, "bad_answer");

    // Region words are matched exactly: capitals and unknown regions give no value instead of a
    // guess.
    EXPECT_FALSE(RelayApi::regionIn(R"({"region":"EU"})"));
    EXPECT_FALSE(RelayApi::regionIn(R"({"region":"us"})"));
    EXPECT_EQ(RelayApi::regionIn(R"({"region":"in"})"), "in");
}

TEST_F(RelayApiTest, lookups_read_the_relay_and_skip_what_is_malformed)
{
    const RegistrationResult creds = signUp(Signer());
    EXPECT_FALSE(await(api().dataRegion(creds.token)).has_value());
    EXPECT_EQ(await(api().tagDataRegion(creds.token, QStringLiteral("eu"))), "eu");
    EXPECT_EQ(await(api().tagDataRegion(creds.token, QStringLiteral("in"))), "eu"); // 409: the region that holds
    // Put straight into the database, since the test covers only the taking side. Taking an entry
    // consumes it, so the second try finds nothing and reports that without an error.
    db->putProvision(QStringLiteral("link1"), QStringLiteral("sealed"));
    EXPECT_EQ(await(api().takeProvision(QStringLiteral("link1"))), "sealed");
    EXPECT_FALSE(await(api().takeProvision(QStringLiteral("link1"))).has_value());
    const std::optional<Json> turnAnswer = await(api().turnCredentials(creds.token));
    ASSERT_TRUE(turnAnswer);
    EXPECT_EQ((*turnAnswer)["ttl"], 3600);
    // Without a secret the relay offers no TURN.
    turn.settings.secret.clear();
    EXPECT_FALSE(await(api().turnCredentials(creds.token)).has_value());
    EXPECT_TRUE(await(api().health()));
    EXPECT_FALSE(await(api().corpus(0)).has_value()); // unchanged

    script(QStringLiteral("/api/provision/"), answer(500, "{}"), true);
    EXPECT_STREQ(
        caught<RelayPlainError>([&] { await(api().takeProvision(QStringLiteral("x"))); }).what(), "provision 500");
    // The entries cover the merging rules: a later entry replaces an earlier one with the same id,
    // so "a" ends as "later", while a blank answer and an item that is not an object are skipped.
    script(QStringLiteral("/api/corpus"), answer(200, R"({"version":3,"book":{"entries":[
        {"id":"a","answer":" hi ","base":"b"},{"id":"b","answer":"   ","base":"b"},{"id":"a","answer":"later","base":"c"},7]}})"));
    const auto corpus = await(api().corpus(1));
    ASSERT_TRUE(corpus.has_value());
    // Comparing the dumped text also fixes the order of the keys, with "version" ahead of
    // "entries".
    EXPECT_EQ(corpus->dump(), R"({"version":3,"entries":{"a":{"answer":"later","base":"c"}}})");
    // Empty and non-text addresses are dropped one by one, and a host left with none, like "g", is
    // dropped as a whole. Only "h" with its one usable address remains.
    script(QStringLiteral("/api/frontends"), answer(200, R"({"frontends":[
        {"host":"h","ips":["",5,"10.0.0.1"]},{"host":"g","ips":[""]}]})"));
    const auto fronts = await(api().frontends());
    ASSERT_TRUE(fronts.has_value());
    EXPECT_EQ(fronts->size(), 1u);
    EXPECT_EQ(fronts->at(QStringLiteral("h")), QStringList { QStringLiteral("10.0.0.1") });
}

// --- Retention ------------------------------------------------------------------

TEST(RelayRetentionTest, only_own_sent_messages_at_least_720_hours_old_are_expired)
{
    // Holds time still, so a message aged exactly 720 hours is still exactly at the limit when
    // isExpired reads the clock.
    test::ManualClock clock;
    const qint64 now = clock.nowMs();
    // The product is 2592000000, more than a 32-bit int can hold, so the arithmetic has to start
    // in long long.
    const qint64 window = 720LL * 3600 * 1000;
    struct Row {
        const char* name;
        bool mine;
        MessageStatus status;
        qint64 age;
        bool deleted;
        bool expired;
    };
    // The limit itself counts as expired, and a minute less does not. Most of the other rows are
    // twice the required age, so only the status, the sender or the deleted mark can be what keeps
    // them. The last row lies in the future and has a negative age.
    const Row rows[] = {
        { "exactly 720 h", true, MessageStatus::sent, window, false, true },
        { "one minute younger", true, MessageStatus::sent, window - 60000, false, false },
        { "delivered", true, MessageStatus::delivered, 2 * window, false, false },
        { "read", true, MessageStatus::read, 2 * window, false, false },
        { "sending", true, MessageStatus::sending, 2 * window, false, false },
        { "received", false, MessageStatus::sent, 2 * window, false, false },
        { "deleted", true, MessageStatus::sent, 2 * window, true, false },
        { "future", true, MessageStatus::sent, -window, false, false },
    };
    for (const Row& row : rows) {
        Message message(QStringLiteral("m"), row.mine, QStringLiteral("x"), now - row.age);
        message.setStatus(row.status);
        message.setDeleted(row.deleted);
        EXPECT_EQ(RelayRetention::isExpired(message), row.expired) << row.name;
    }
    EXPECT_EQ(RelayRetention::windowFor(), std::chrono::microseconds(720LL * 3600 * 1000000));
}

} // namespace
} // namespace velkani
