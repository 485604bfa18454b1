// The account's relay connection against the local relay over TLS: first
// registration, the token check and re-login, moves to a relay cell and the
// account check after refused handshakes.
#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_control.h"
#include "app/state/account/account_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Takes an account through sign-in at the local relay and then changes one thing, such as the
// stored token, the account's document, its home or the answer to a request, before connecting
// again. Most tests first call connectLive() to get a registered account, then restart() to begin
// anew with what was stored. Results are read from the secure store, the state, the app's log and
// the relay's record of requests. After restart() the request checks see only newer requests,
// while counts in the app's log run on.
class RelayConnectionTest : public RelayStateTest {
protected:
    // Empty until registration has stored an id, so moveTo() is of use only after a first
    // connection.
    QString account() const { return stored(u"velkani.account_id"_s).value_or(QString()); }
    // Every later /api/me for this test's account answers 421 naming `endpoint`.
    void moveTo(const QString& endpoint) { relay().control->moveAccount(account(), endpoint, relay().mainPort); }
};

TEST_F(RelayConnectionTest, a_phrase_without_an_account_registers_with_proof_of_work_and_post_quantum_keys)
{
    connectLive();

    EXPECT_EQ(logged(u"relay"_s, u"bootstrap_credentials"), std::vector<std::string> { R"({"why":"no_account"})" });
    // The order of sign-in shows in the answers: a login by phrase is tried first, the 404 says
    // the relay has no such account, and only then is the proof of work fetched and the
    // registration sent.
    EXPECT_EQ(statuses("POST", u"/api/login/challenge"_s), std::vector<int> { 404 });
    EXPECT_EQ(statuses("GET", u"/api/pow"_s), std::vector<int> { 200 });
    EXPECT_EQ(statuses("POST", u"/api/register"_s), std::vector<int> { 201 });
    ASSERT_FALSE(account().isEmpty());
    EXPECT_TRUE(stored(u"velkani.token"_s).has_value());
    // The token must be the same in the secure store and in the loaded settings, or later requests
    // and the next start would use different ones.
    EXPECT_EQ(state().settings().account.token, stored(u"velkani.token"_s));
    EXPECT_EQ(state().values().accountId, account());
    const std::optional<Json> doc = relay().db->account(account());
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE((*doc)["bundle"].contains("pq_signed_prekey"));
    EXPECT_TRUE((*doc)["bundle"].contains("pq_signing_key"));
    EXPECT_EQ(state().relayStatus(), RelayStatus::registered);
    EXPECT_EQ(count(u"relay"_s, u"bootstrap_ok"), 1u);
}

TEST_F(RelayConnectionTest, a_refused_token_is_replaced_by_a_challenge_login)
{
    connectLive();
    const QString first = *stored(u"velkani.token"_s);
    restart();
    // Put in after the restart and before the connection, so the token check is made with a text
    // the relay never issued.
    put(u"velkani.token"_s, u"not-a-token"_s);

    connectLive();

    // One check only: the token won by the login is not checked again through /api/me.
    EXPECT_EQ(statuses("GET", u"/api/me"_s), std::vector<int> { 401 });
    EXPECT_EQ(statuses("POST", u"/api/login/verify"_s), std::vector<int> { 200 });
    EXPECT_EQ(count(u"relay"_s, u"reauth_ok"), 1u);
    EXPECT_NE(stored(u"velkani.token"_s), u"not-a-token"_s);
    EXPECT_NE(stored(u"velkani.token"_s), first);
    EXPECT_EQ(state().settings().account.token, stored(u"velkani.token"_s));
    // The account is kept: replacing a token must not lead to a second registration.
    EXPECT_TRUE(statuses("POST", u"/api/register"_s).empty());
}

TEST_F(RelayConnectionTest, a_pin_login_that_brings_a_share_is_known_to_account_control)
{
    connectLive();
    const VelkaniIdentity identity = VelkaniIdentity::fromMnemonic(m_phrase);
    const QString verifier = await(VelkaniIdentity::derivePinVerifier(m_phrase, u"482916"_s));
    // The PIN is set at the relay alone, behind the running app's back. The login below must
    // therefore bring both the share and the knowledge that a PIN exists.
    Json doc = *relay().db->account(account());
    doc["pin"] = verifier.toStdString();
    doc["share"] = "c2hhcmU=";
    relay().db->saveAccount(account(), QString::fromStdString(doc.value("identity_key", std::string())), doc);

    LoginOptions options;
    // The same verifier that was saved in the account's document, so the relay accepts the login.
    options.pinVerifier = verifier;
    await(state().relay()._loginExisting(RelayApi(relay().mainUrl()), identity, options));

    EXPECT_EQ(stored(u"velkani.pin_share"_s), u"c2hhcmU="_s);
    EXPECT_TRUE(state().relay().accountPinSet());
    // Asked through account control as well, because it must agree with the relay family without a
    // restart.
    EXPECT_TRUE(state().account().accountControl().accountPinSet());
}

TEST_F(RelayConnectionTest, an_unreachable_token_check_still_opens_the_socket_with_the_stored_token)
{
    connectLive();
    const QString token = *stored(u"velkani.token"_s);
    restart();
    // Added after the first connection, which needs the relay whole. Only the token check is
    // dropped; nullopt lets every other request through.
    relay().server->addHook([](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path == u"/api/me")
            return relay::HookAction::drop();
        return std::nullopt;
    });

    connectLive();

    EXPECT_EQ(count(u"relay"_s, u"token_check_skipped_offline"), 1u);
    // No answer is not a refusal: the stored token is neither replaced nor given up, unlike after
    // a 401.
    EXPECT_TRUE(statuses("POST", u"/api/login/challenge"_s).empty());
    EXPECT_EQ(stored(u"velkani.token"_s), token);
    EXPECT_EQ(liveOpens(), 1u);
}

TEST_F(RelayConnectionTest, a_pin_prompt_cancelled_during_bootstrap_leaves_the_registration_error)
{
    connectLive();
    const QString id = account();
    Json doc = *relay().db->account(id);
    // The text need not match any PIN, since the prompt is cancelled before one is given.
    doc["pin"] = "a-verifier";
    relay().db->saveAccount(id, QString::fromStdString(doc["identity_key"].get<std::string>()), doc);
    restart();
    // Without id and token the app has only its phrase, so it must bootstrap and meets the PIN of
    // the account the relay already has.
    m_backend.entries().erase(SecureStore::_k(u"velkani.account_id"_s));
    m_backend.entries().erase(SecureStore::_k(u"velkani.token"_s));
    state().pinAsker = [](PinAsk) -> QCoro::Task<PinAnswer> { co_return PinCancelled {}; };

    await(state().relay().connectChannel());

    EXPECT_EQ(state().relayStatus(), RelayStatus::error);
    EXPECT_EQ(state().relay().relayError(), u"Could not register with the relay: pin_required"_s);
    EXPECT_EQ(state().relay().channel(), nullptr);
    EXPECT_EQ(count(u"error"_s, u"bootstrap_fail"), 1u);
}

// A home that must be refused; `name` labels the row in a failure.
struct RefusedMove {
    const char* name;
    QString endpoint;
};

TEST_F(RelayConnectionTest, a_move_to_an_unknown_home_is_refused)
{
    // The rows use the port the cells really listen on, so the host name is the only ground for
    // refusal.
    connectLive();
    const QString port = QString::number(relay().cellPort);
    const std::vector<RefusedMove> rows {
        { "cell0", u"cell0.relay.test:"_s + port },
        { "leading zero", u"cell03.relay.test:"_s + port },
        { "five digits", u"cell12345.relay.test:"_s + port },
        { "foreign host", u"cell3.evil.test:"_s + port },
    };
    for (const RefusedMove& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row begins with a new state, so an error left by the row before cannot satisfy the
        // checks.
        restart();
        moveTo(row.endpoint);
        await(state().relay().connectChannel());
        EXPECT_EQ(state().relayStatus(), RelayStatus::error);
        EXPECT_EQ(state().relay().relayError(), u"The relay named a home this app does not know."_s);
        EXPECT_EQ(state().relay().channel(), nullptr);
        // A refused home must not be stored, or the next start would go there.
        EXPECT_FALSE(stored(u"velkani.relay_url"_s).has_value());
    }
    // The app's log runs on across the restarts, hence one line for each row.
    EXPECT_EQ(count(u"acd"_s, u"moved_refused"), rows.size());
}

TEST_F(RelayConnectionTest, a_move_to_a_valid_cell_signs_in_there_over_tls_and_keeps_its_url)
{
    connectLive();
    restart();
    moveTo(relay().cellHost(3));

    connectLive();

    const QString home = u"https://"_s + relay().cellHost(3);
    EXPECT_EQ(stored(u"velkani.relay_url"_s), home);
    EXPECT_EQ(state().relayBaseUrl(), home);
    // The log carries only the first six characters of the account id.
    EXPECT_EQ(logged(u"acd"_s, u"moved"),
        std::vector<std::string> {
            R"({"where":"me","cell":"cell3","acct":")" + account().left(6).toStdString() + R"("})" });
    // The login and the live socket went to the cell's listener.
    const auto& log = relay().server->log();
    bool cellLogin = false;
    // Entries before the mark belong to the time before the restart. Path and port must match in
    // the same entry, as a login at the main listener would prove nothing.
    for (size_t i = m_relayMark; i < log.size(); ++i)
        cellLogin |= log[i]["path"] == "/api/login/verify" && log[i]["port"] == relay().cellPort;
    EXPECT_TRUE(cellLogin);
}

TEST_F(RelayConnectionTest, two_refused_handshakes_within_a_minute_check_the_account_once)
{
    connectLive();
    restart();
    // Only the socket is refused; /api/me still answers, so the account checks can be counted.
    relay().server->addHook([](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path == u"/socket/websocket")
            return relay::HookAction::refuse(403);
        return std::nullopt;
    });
    await(state().relay().connectChannel());
    // Connecting may itself ask /api/me, so the later checks are counted from here.
    const size_t checksAtStart = statuses("GET", u"/api/me"_s).size();
    VELKANI_WAIT_EQ(count(u"relay"_s, u"channel_error"), 1u);
    VELKANI_WAIT_EQ(statuses("GET", u"/api/me"_s).size(), checksAtStart + 1);

    // The channel keeps reconnecting and is refused each time; the account
    // is checked again only once a minute has passed. Under load the
    // sockets answer later on the moving clock, so the refusals are waited
    // for, well inside that minute.
    std::chrono::seconds waited(0);
    // Moves the clock in steps of one second and stops at the third refusal, or after 50 seconds.
    while (count(u"relay"_s, u"channel_error") < 3 && waited < std::chrono::seconds(50)) {
        advanceLive(std::chrono::seconds(1));
        ++waited;
    }
    EXPECT_GE(count(u"relay"_s, u"channel_error"), 3u);
    EXPECT_EQ(statuses("GET", u"/api/me"_s).size(), checksAtStart + 1);

    // Past the minute the next refusal checks again. The reconnect delay
    // runs on the moving clock, so it keeps moving until that refusal came:
    // a backoff armed late in the minute may reach past the first 70 s.
    advanceLive(std::chrono::seconds(70) - waited);
    // At most 60 further steps, so a check that never comes fails the test instead of hanging it.
    for (int more = 0; statuses("GET", u"/api/me"_s).size() < checksAtStart + 2 && more < 60; ++more)
        advanceLive(std::chrono::seconds(1));
    EXPECT_EQ(statuses("GET", u"/api/me"_s).size(), checksAtStart + 2);
}

TEST_F(RelayConnectionTest, a_refused_handshake_of_a_moved_account_reconnects_at_its_cell)
{
    connectLive();
    restart();
    await(state().relay().connectChannel());
    VELKANI_WAIT_TRUE(state().channelLive());
    // The move is set while the channel is live, so it is found on reconnecting and not by the
    // token check of the first connection.
    moveTo(relay().cellHost(7));
    relay().live->closeSockets();

    VELKANI_WAIT_EQ(count(u"relay"_s, u"channel_reconnecting"), 1u);
    // Nothing reconnects until the manual clock moves past the delay.
    advance(std::chrono::seconds(2));
    VELKANI_WAIT_EQ(count(u"acd"_s, u"moved"), 1u);
    VELKANI_WAIT_TRUE(state().channelLive());
    EXPECT_EQ(state().relayBaseUrl(), u"https://"_s + relay().cellHost(7));
}

} // namespace
} // namespace velkani::test
