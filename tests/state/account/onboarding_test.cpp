// Quick start of an empty installation against the local relay and its
// account directory, registration with stored credentials, a secure store
// that keeps nothing, and the handle rules.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/data/secure_backend.h"
#include "app/data/secure_store.h"
#include "app/net/transport/deployment.h"
#include "app/state/account/account_family.h"
#include "app/state/account/onboarding.h"
#include "app/state/common/handle_rules.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/wait.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Boots an installation through the lifecycle fixture and compares what it leaves in the secure
// store, in the AppState and in the logs of the relay and its directory. A test that needs a
// prepared installation puts its entries before quickStarted() or boot(), because the state reads
// the store while it loads. Relay request counts are taken against a mark or after settle(), so
// that late requests still count. The handle rules at the end need no fixture: they call
// HandleRules directly.
class OnboardingTest : public LifecycleTest { };

TEST_F(OnboardingTest, quick_start_places_registers_names_and_onboards_an_empty_installation)
{
    AppState& s = quickStarted();
    const std::optional<QString> phrase = stored(u"velkani.mnemonic"_s);
    ASSERT_TRUE(phrase);
    EXPECT_TRUE(VelkaniIdentity::isValidMnemonic(*phrase));
    EXPECT_EQ(phrase->split(u' ').size(), 12);
    EXPECT_EQ(s.phraseWords(), phrase->split(u' '));
    EXPECT_EQ(stored(u"velkani.eula_accepted"_s), u"1"_s);
    // The directory is expected to place this account on cell 3. The same host has to appear in
    // the log, in the store and in the live base URL, so a placement that was used but not saved
    // fails here.
    const QString cell = relay().cellHost(3);
    EXPECT_EQ(logged(u"acd"_s, u"placed"),
        (std::vector<std::string> { R"({"cell":"cell3","host":")" + cell.toStdString() + R"("})" }));
    EXPECT_EQ(stored(u"velkani.relay_url"_s), u"https://"_s + cell);
    EXPECT_EQ(s.relayBaseUrl(), u"https://"_s + cell);
    EXPECT_EQ(s.relayStatus(), RelayStatus::registered);
    // A one-element vector: a second registration, or a refused try before the good one, would
    // fail this as well.
    EXPECT_EQ(statuses("POST", u"/api/register"_s), std::vector<int> { 201 });
    ASSERT_TRUE(stored(u"velkani.account_id"_s));
    EXPECT_EQ(s.values().accountId, stored(u"velkani.account_id"_s));
    EXPECT_EQ(s.settings().account.token, stored(u"velkani.token"_s)) << "blob fetches read the token in memory";
    EXPECT_TRUE(relay().db->accountExists(*stored(u"velkani.account_id"_s)));
    const std::optional<QString> handle = stored(u"velkani.handle"_s);
    ASSERT_TRUE(handle);
    // One capital, two to seven small letters and a number from 10 to 99, so five to ten
    // characters in all, which stays inside the 2–20 limit of typed handles.
    EXPECT_TRUE(QRegularExpression(u"^[A-Z][a-z]{2,7}[1-9][0-9]$"_s).match(*handle).hasMatch())
        << handle->toStdString();
    EXPECT_EQ(stored(u"velkani.tour_seen"_s), u"0"_s);
    EXPECT_EQ(stored(u"velkani.onboarded"_s), u"1"_s);
    // Exact equality works because the value comes from the fixture's clock, which nothing in this
    // test advances.
    EXPECT_EQ(stored(u"velkani.phrase_pending"_s), QString::number(m_clock.nowMs()));
    EXPECT_TRUE(s.onboarded());
    EXPECT_FALSE(s.values().tourSeen);
    // The event tells only that a handle was set, not which one.
    EXPECT_EQ(logged(u"lifecycle"_s, u"quick_start"), std::vector<std::string> { R"({"handle":true})" });
    EXPECT_TRUE(s.messageStore().isOpen());
}

TEST_F(OnboardingTest, a_directory_that_is_down_keeps_the_default_relay)
{
    // Only the directory refuses. The relay itself has no hook, so the registration can still
    // succeed at its main address.
    relay().directory->addHook([](const relay::RelayRequest&) { return relay::HookAction::refuse(503); });
    AppState& s = quickStarted();
    EXPECT_EQ(logged(u"acd"_s, u"fallback"), std::vector<std::string> { R"({"why":"http_503"})" });
    EXPECT_EQ(count(u"acd"_s, u"placed"), 0u);
    // The fallback address is used but not stored, so the store does not look as if a relay had
    // been chosen.
    EXPECT_EQ(stored(u"velkani.relay_url"_s), std::nullopt);
    EXPECT_EQ(s.relayBaseUrl(), relay().mainUrl());
    EXPECT_EQ(s.relayStatus(), RelayStatus::registered);
}

TEST_F(OnboardingTest, a_relay_chosen_before_asks_no_directory)
{
    // Cell 7 differs from the cell 3 that the directory hands out, so an unwanted placement would
    // show in the address.
    const QString custom = u"https://"_s + relay().cellHost(7);
    put(u"velkani.relay_url"_s, custom);
    AppState& s = quickStarted();
    EXPECT_EQ(directoryRequests(), 0u);
    EXPECT_EQ(logged(u"acd"_s, u"skip"), std::vector<std::string> { R"({"why":"relay_already_set"})" });
    EXPECT_EQ(s.relayBaseUrl(), custom);
    EXPECT_EQ(stored(u"velkani.relay_url"_s), custom);
    EXPECT_EQ(s.relayStatus(), RelayStatus::registered);
}

TEST_F(OnboardingTest, an_interrupted_start_keeps_its_phrase_and_switches_the_connection_on)
{
    // A phrase without account id or token is what a start leaves when it stops between the two
    // steps. generateIdentity() has to take up this phrase; a new one would cut the user off from
    // the words already shown or saved.
    put(u"velkani.mnemonic"_s, m_phrase);
    put(u"velkani.connected"_s, u"0"_s);
    AppState& s = boot();
    await(s.account().generateIdentity());
    ASSERT_TRUE(s.identity());
    EXPECT_EQ(s.identity()->mnemonic(), m_phrase);
    EXPECT_EQ(stored(u"velkani.mnemonic"_s), m_phrase);
    EXPECT_EQ(s.phraseWords(), m_phrase.split(u' '));
    // The entry went in as "0": creating the identity needs the relay, so it turns the connection
    // on and logs why.
    EXPECT_EQ(stored(u"velkani.connected"_s), u"1"_s);
    EXPECT_EQ(logged(u"relay"_s, u"connect_on"), std::vector<std::string> { R"({"why":"identity_created"})" });
    EXPECT_EQ(s.relayStatus(), RelayStatus::registered);
    const std::optional<QString> accountId = stored(u"velkani.account_id"_s);
    ASSERT_TRUE(accountId);
    EXPECT_EQ(s.values().accountId, accountId);
    EXPECT_TRUE(relay().db->accountExists(*accountId));
}

TEST_F(OnboardingTest, stored_credentials_ask_the_relay_nothing)
{
    put(u"velkani.mnemonic"_s, m_phrase);
    put(u"velkani.account_id"_s, u"0b7c1f4e-6a2d-4c1b-9f3e-2d8a5b6c7e90"_s);
    put(u"velkani.token"_s, u"stored-token"_s);
    put(u"velkani.onboarded"_s, u"1"_s);
    // Locked, so that the launch does not sign in with them first.
    put(u"velkani.app_lock"_s, u"1"_s);
    AppState& s = boot();
    ASSERT_TRUE(s.locked());
    // Taken after the launch, so only requests made by generateIdentity() count.
    const size_t relayMark = relay().server->log().size();
    await(s.account().generateIdentity());
    EXPECT_EQ(s.identity()->mnemonic(), m_phrase);
    EXPECT_EQ(s.relayStatus(), RelayStatus::registered);
    EXPECT_EQ(s.values().accountId, u"0b7c1f4e-6a2d-4c1b-9f3e-2d8a5b6c7e90"_s);
    // Lets queued work run first; a request sent a moment later would otherwise slip past the
    // comparison.
    settle();
    EXPECT_EQ(relay().server->log().size(), relayMark) << "the relay was asked";
    EXPECT_EQ(directoryRequests(), 0u);
}

// Never answers: the store goes memory-only when the load gives up on it.
class SilentBackend : public SecureBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        // The wait is still pending when the test has moved on by four seconds, so the load sees a
        // backend that does not answer.
        co_await delayFor(24h);
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString key, QString) override
    {
        // Noted so that the test can prove that no write reached the backend.
        writes << key;
        co_return;
    }
    QCoro::Task<> remove(QString) override { co_return; }
    QCoro::Task<Entries> readAll() override
    {
        co_await delayFor(24h);
        co_return Entries {};
    }
    QStringList writes;
};

TEST_F(OnboardingTest, a_memory_only_store_creates_no_identity_and_says_why)
{
    static SilentBackend silent; // its waits may outlive the test
    // The backend has to be in place before the AppState starts loading from it.
    SecureBackend::setInstance(&silent);
    m_state = std::make_unique<AppState>(StateRole::headless);
    // Built by hand and not awaited: the load hangs on the silent backend until time moves, so
    // waiting for it here would never reach the advance below.
    auto loading = m_state->loadSettings();
    // Lets the load reach its waits on the backend before the clock moves.
    settle();
    advance(4s);
    VELKANI_WAIT_TRUE(m_state->values().dataReady);
    ASSERT_EQ(count(u"lifecycle"_s, u"vault_unresponsive_degraded"), 1u);
    // The refusal comes back as the sentence to show. An identity that exists only in memory would
    // be lost at the next launch, hence the checks that nothing was made, written or registered.
    EXPECT_EQ(await(m_state->account().quickStart()), Onboarding::memoryOnlySentence());
    EXPECT_FALSE(m_state->identity());
    EXPECT_TRUE(m_state->phraseWords().isEmpty());
    EXPECT_FALSE(m_state->onboarded());
    EXPECT_TRUE(silent.writes.isEmpty());
    EXPECT_TRUE(statuses("POST", u"/api/register"_s).empty());
    EXPECT_EQ(directoryRequests(), 0u);
}

TEST_F(OnboardingTest, a_typed_handle_is_saved_without_its_colons_and_a_refused_one_keeps_the_old)
{
    AppState& s = boot();
    // Blanks go from both ends and the colons from the front: "  ::ab " becomes "ab", which at two
    // characters is just long enough.
    EXPECT_EQ(await(s.account().setHandle(u"  ::ab "_s)), std::nullopt);
    EXPECT_EQ(stored(u"velkani.handle"_s), u"ab"_s);
    EXPECT_EQ(await(s.account().setHandle(u"Velkani"_s)), HandleRules::reservedSentence());
    EXPECT_EQ(stored(u"velkani.handle"_s), u"ab"_s);
    EXPECT_EQ(s.settings().account.handle, u"ab"_s);
}

} // namespace

// A missing sentence in a row means that the handle is accepted. The sentences are spelled out
// instead of taken from HandleRules, so a change of wording shows.
TEST(HandleRules, refuse_with_the_sentence_of_the_first_rule_broken)
{
    const QString empty = u"Pick a Velkani-Handle so people know who you are."_s;
    const QString shape = u"A Velkani-Handle is 2–20 letters, numbers, or _ (no spaces or symbols)."_s;
    const QString reserved
        = u"\"Velkani\" is reserved for the official account, so it cannot be part of a handle. Please choose another name."_s;
    struct Row {
        const char* name;
        QString text;
        std::optional<QString> sentence;
    };
    // The rows fix the order of the rules: empty, then shape, then reserved. Leading colons are
    // dropped before counting; 10 + 1 + 9 characters pass and 10 + 1 + 10 do not. For the reserved
    // word, case is ignored and 3 and 1 read as e and i, so "V3lkan1" is caught. The Cyrillic
    // letter fails the shape rule first and never gets to the reserved one.
    const Row rows[] = {
        { "leading colons", u"::ab"_s, std::nullopt },
        { "twenty characters", u"abcdefghij_123456789"_s, std::nullopt },
        { "one letter", u"a"_s, shape },
        { "a blank inside", u"a b"_s, shape },
        { "twenty-one characters", u"abcdefghij_1234567890"_s, shape },
        { "a symbol", u"ab-c"_s, shape },
        { "nothing", u""_s, empty },
        { "only blanks and colons", u"  :: "_s, empty },
        { "the product word", u"velkani"_s, reserved },
        { "upper case", u"VELKANI"_s, reserved },
        { "inside a name", u"my_Velkani_fan"_s, reserved },
        { "look-alike digits", u"V3lkan1"_s, reserved },
        { "a look-alike letter outside the pattern", u"V\u0435lkani"_s, shape },
        { "after colons", u":velKani2"_s, reserved },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HandleRules::validate(row.text), row.sentence);
    }
    EXPECT_EQ(HandleRules::normalized(u" ::ab"_s), u"ab"_s);
}

TEST(HandleRules, automatic_handles_are_a_capitalised_list_word_and_two_digits)
{
    const QRegularExpression pattern(u"^[A-Z][a-z]{2,7}[1-9][0-9]$"_s);
    QSet<QString> seen;
    // The set drops repeats, so more than 190 entries allows at most nine in 200 draws. With N
    // equally likely handles, 200 draws hold about 19,900 / N equal pairs, so a word list that
    // leaves N near 2,000 would already fail; each word brings 90 numbers.
    for (int i = 0; i < 200; ++i) {
        const QString handle = HandleRules::autoHandle();
        EXPECT_TRUE(pattern.match(handle).hasMatch()) << handle.toStdString();
        // Automatic handles have to pass the rules for typed ones, including the reserved word.
        EXPECT_EQ(HandleRules::validate(handle), std::nullopt) << handle.toStdString();
        seen.insert(handle);
    }
    EXPECT_GT(seen.size(), 190) << "the draws repeat far more often than chance allows";
}

} // namespace velkani::test
