// Reporting the other devices lost, withdrawing a report and "Not me"
// against the local relay: what is sent, what the answers change, and that
// a refusal or an early sentence leaves the stored credentials alone.
#include "app/data/app_pin.h"
#include "app/data/duress.h"
#include "app/state/account/account_control.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/account/account_test_pin.h"
#include "tests/state/account/own_account_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kReport = u"/api/lost/report"_s;
const QString kNotMe = u"/api/security/not-me"_s;
const QString kNewPin = u"639175"_s;

class LostReportsTest : public OwnAccountTest {
protected:
    // The credentials "Not me" replaces, as stored now.
    std::vector<std::optional<QString>> credentials() const
    {
        // One entry per name in a fixed order, with an empty one for a value that is not stored,
        // so two snapshots compare equal only if nothing was replaced, added or removed.
        std::vector<std::optional<QString>> out;
        for (const char* name :
            { "velkani.token", "velkani.device_token", "velkani.pin_verifier", "velkani.pin_share" })
            out.push_back(stored(QString::fromLatin1(name)));
        return out;
    }
};

// boot() leaves the app without an account session. The report then gives up silently, with no
// failure logged, while the withdrawal answers with a sentence for the user.
TEST_F(LostReportsTest, without_a_relay_session_nothing_is_reported_or_logged)
{
    AppState& s = boot();
    EXPECT_EQ(await(s.ownAccount().reportOtherDevicesLost()), std::nullopt);
    EXPECT_EQ(count(u"lost"_s, u"report_fail"), 0u);
    EXPECT_EQ(count(u"lost"_s, u"reported_others"), 0u);
    EXPECT_TRUE(bodies("POST", kReport).empty());
    EXPECT_EQ(await(s.ownAccount().cancelLostReport()),
        u"This device holds no account session, so the relay cannot be asked."_s);
}

TEST_F(LostReportsTest, a_report_sends_the_owners_proof_and_keeps_the_lane_the_relay_names)
{
    AppState& s = account();
    // A result of 0 is a success: the relay took the report but the account has no other device.
    // Failure is the empty optional, as the 500 answer further down shows.
    EXPECT_EQ(await(s.ownAccount().reportOtherDevicesLost()), 0);
    ASSERT_EQ(bodies("POST", kReport).size(), 1u);
    const Json& sent = bodies("POST", kReport).front();
    const QString code = VelkaniIdentity::deriveLostCode(m_phrase);
    EXPECT_EQ(sent["proof"], VelkaniIdentity::lostProof(code, *s.values().accountId).toStdString());
    EXPECT_EQ(sent["device"], s.account().ownDevices().deviceId().value().toStdString());
    EXPECT_EQ(logged(u"lost"_s, u"reported_others").back(), R"({"n":0})");

    struct Case {
        Json answer;
        QString lane;
        int devices;
    };
    // The second answer names no lane and must be read as "fast". It follows the "slow" one, so a
    // lane left over from the earlier report would be noticed.
    for (const Case& c : { Case { Json { { "lane", "slow" }, { "devices", 2 } }, u"slow"_s, 2 },
             Case { Json { { "devices", 3 } }, u"fast"_s, 3 } }) {
        SCOPED_TRACE(c.answer.dump());
        script("POST", kReport, relay::RelayResponse::json(200, c.answer));
        EXPECT_EQ(await(s.ownAccount().reportOtherDevicesLost()), c.devices);
        EXPECT_EQ(s.ownAccount().lostLane(), c.lane);
    }
    // A server error yields no device count and logs one failure. The count of 1 also shows that
    // none of the three reports before it was logged as failed.
    script("POST", kReport, relay::RelayResponse::json(500, Json { { "error", "boom" } }));
    EXPECT_EQ(await(s.ownAccount().reportOtherDevicesLost()), std::nullopt);
    EXPECT_EQ(count(u"lost"_s, u"report_fail"), 1u);
}

TEST_F(LostReportsTest, withdrawing_asks_for_the_pin_the_relay_wants_and_sends_its_verifier)
{
    AppState& s = account();
    // Without an account PIN the body carries none.
    EXPECT_EQ(await(s.ownAccount().cancelLostReport()), std::nullopt);
    ASSERT_EQ(bodies("DELETE", kReport).size(), 1u);
    EXPECT_FALSE(bodies("DELETE", kReport).back().contains("pin"));
    EXPECT_EQ(count(u"lost"_s, u"report_cancelled"), 1u);

    // The PIN is set at the relay only, so the app does not know of it yet. It learns that from
    // the relay's refusal of the next call.
    setRelayPin(*s.values().accountId, kPin);
    const size_t opens = liveOpens();
    EXPECT_EQ(await(s.ownAccount().cancelLostReport()), u"Enter your Velkani PIN."_s);
    EXPECT_TRUE(s.relay().accountPinSet());
    // Known to be set now: the next call asks the user before the relay.
    EXPECT_EQ(await(s.ownAccount().cancelLostReport()), u"Enter your Velkani PIN."_s);
    // Two requests for three calls: the first without a PIN, the second refused for lack of one.
    // The third was answered on the device and never sent.
    EXPECT_EQ(bodies("DELETE", kReport).size(), 2u);

    EXPECT_EQ(await(s.ownAccount().cancelLostReport(kPin)), std::nullopt);
    // What travels is the verifier derived from the PIN, not the digits the user typed.
    EXPECT_EQ(bodies("DELETE", kReport).back()["pin"], verifierOf(kPin).toStdString());
    EXPECT_TRUE(stored(u"velkani.pin_last_typed"_s).has_value());
    // This device was not held: the channel stays as it was.
    settle();
    EXPECT_EQ(liveOpens(), opens);

    // An error the app has no sentence for falls back to the general one, with the details in
    // brackets after it. Only the fixed beginning is compared.
    script("DELETE", kReport, relay::RelayResponse::json(409, Json { { "error", "odd" } }));
    EXPECT_TRUE(await(s.ownAccount().cancelLostReport(kPin))
                    .value_or(QString())
                    .startsWith(u"The relay did not cancel it ("_s));
    unscript();
    // Dropping the request leaves the app with no answer at all, a different case from a refusal,
    // and it must lead to the sentence about being offline.
    relay().server->addHook([](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.method == "DELETE" && request.path == kReport)
            return relay::HookAction::drop();
        return std::nullopt;
    });
    EXPECT_EQ(
        await(s.ownAccount().cancelLostReport(kPin)), u"Could not reach the relay. Try again when you are online."_s);
    // Only the two accepted withdrawals count, the one before the PIN was set and the one that
    // sent it. The refused, odd and dropped ones add nothing.
    EXPECT_EQ(count(u"lost"_s, u"report_cancelled"), 2u);
}

TEST_F(LostReportsTest, withdrawing_on_a_held_device_clears_the_erase_time_and_connects_afresh)
{
    AppState& s = account();
    const QString eraseAt = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() + 3'600'000).toString(Qt::ISODateWithMs);
    // The held event is handed straight to the handler, with an erase time 3,600,000 ms (one hour)
    // ahead as ISO text. It sets the erase time and takes the channel down, which is the state the
    // withdrawal has to undo.
    await(
        s.relay()._onRelayEvent(RelayEvent::of(RelayEventType::held, Json { { "erase_at", eraseAt.toStdString() } })));
    ASSERT_TRUE(s.eraseAtMs().has_value());
    ASSERT_FALSE(s.channelLive());
    // Taken while the channel is down, so a higher count later means that a new connection was
    // opened after the withdrawal.
    const size_t opens = liveOpens();
    EXPECT_EQ(await(s.ownAccount().cancelLostReport()), std::nullopt);
    EXPECT_EQ(s.eraseAtMs(), std::nullopt);
    EXPECT_FALSE(s.values().eraseAt);
    VELKANI_WAIT_TRUE(s.channelLive());
    EXPECT_GT(liveOpens(), opens);
}

TEST_F(LostReportsTest, not_me_refuses_before_sending_and_does_nothing_in_the_decoy)
{
    const QString salt = u"00112233445566778899aabbccddeeff"_s;
    // Salt and check value are stored before the app starts, so 471036 is the duress secret of the
    // account under test.
    put(u"velkani.duress_salt"_s, salt);
    put(u"velkani.duress_check"_s, await(Duress::check(salt, u"471036"_s)));
    AppState& s = account();
    const auto before = credentials();
    struct Case {
        const char* name;
        QString newPin;
        bool decoy;
        std::optional<QString> sentence;
    };
    // The duress secret gets the same sentence as a PIN that is easy to guess, so the answer does
    // not give it away. The decoy case uses valid PINs and answers as a success would, though
    // nothing is sent.
    for (const Case& c : { Case { "five digits", u"63917"_s, false, u"Use exactly 6 digits."_s },
             Case { "the duress secret", u"471036"_s, false, u"That PIN is too easy to guess. Choose another."_s },
             Case { "decoy", kNewPin, true, std::nullopt } }) {
        SCOPED_TRACE(c.name);
        s.update([&](AppStateValues& v) { v.duressActive = c.decoy; });
        EXPECT_EQ(await(s.ownAccount().notMe(u"dev-intruder"_s, kPin, c.newPin)), c.sentence);
    }
    s.update([](AppStateValues& v) { v.duressActive = false; });
    EXPECT_TRUE(bodies("POST", kNotMe).empty());
    EXPECT_EQ(credentials(), before);
}

TEST_F(LostReportsTest, a_refused_not_me_saves_nothing_and_answers_the_relays_sentence)
{
    AppState& s = account();
    setRelayPin(*s.values().accountId, kPin);
    const auto before = credentials();
    // The new PIN is acceptable, so the device sends the request and the refusal comes from the
    // relay over the wrong current PIN. The new credentials may be stored only after the relay
    // agrees.
    const std::optional<QString> sentence = await(s.ownAccount().notMe(u"dev-intruder"_s, u"111222"_s, kNewPin));
    ASSERT_TRUE(sentence.has_value());
    EXPECT_EQ(sentence, AccountFamily::accountControlSentence(RelayPinWrong(4)));
    // The request goes out once; a refused PIN is not tried again.
    EXPECT_EQ(bodies("POST", kNotMe).size(), 1u);
    EXPECT_EQ(credentials(), before);
    EXPECT_EQ(count(u"security"_s, u"not_me_fail"), 1u);
    EXPECT_EQ(count(u"security"_s, u"not_me"), 0u);
}

TEST_F(LostReportsTest, not_me_blocks_the_device_and_adopts_the_new_pin_and_credentials)
{
    AppState& s = account();
    const QString account = *s.values().accountId;
    setRelayPin(account, kPin);
    const std::optional<QString> oldToken = stored(u"velkani.token"_s);
    EXPECT_EQ(await(s.ownAccount().notMe(u"dev-intruder"_s, kPin, kNewPin)), std::nullopt);
    const Json& sent = bodies("POST", kNotMe).back();
    EXPECT_EQ(sent["pin"], verifierOf(kPin).toStdString());
    EXPECT_EQ(sent["new_pin"], verifierOf(kNewPin).toStdString());
    EXPECT_EQ(sent["device_id"], "dev-intruder");
    EXPECT_TRUE(sent.contains("proof"));

    const Json doc = relay().db->account(account).value();
    // The relay keeps a hash of the verifier, not the verifier itself, so the expected value goes
    // through the same hashing before the comparison.
    EXPECT_EQ(doc["pin"], relay().db->secrets().hashed(verifierOf(kNewPin)).toStdString());
    EXPECT_EQ(doc["blocked"].back()["device_id"], "dev-intruder");
    EXPECT_NE(stored(u"velkani.token"_s), oldToken);
    EXPECT_EQ(stored(u"velkani.pin_verifier"_s), verifierOf(kNewPin));
    EXPECT_TRUE(stored(u"velkani.pin_share"_s).has_value());
    // The new PIN has to open the app lock on this device as well, so relay and device end up with
    // the same one.
    EXPECT_TRUE(await(AppPin::verify(kNewPin, stored(u"velkani.app_pin"_s))));
    EXPECT_FALSE(s.account().accountControl().securityAlert().has_value());
    // The log holds only the first six characters of the device id: "dev-intruder" is cut to
    // "dev-in".
    EXPECT_EQ(logged(u"security"_s, u"not_me").back(), R"({"id":"dev-in"})");
    VELKANI_WAIT_TRUE(s.channelLive());
}

TEST_F(LostReportsTest, a_wipe_waits_for_a_running_device_registration_and_leaves_no_record_or_token)
{
    // The relay answers this device's registration late, so the wipe starts
    // while it runs.
    const QString devices = u"/api/devices"_s;
    // Added before the app starts, so the hook is there when the registration is sent. Only the
    // POST is delayed; other requests to the same path are answered as usual.
    relay().server->addHook([&](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.method == "POST" && request.path == devices)
            return relay::HookAction::delay(1500);
        return std::nullopt;
    });
    AppState& s = quickStarted();
    const QString account = *s.values().accountId;
    // The body has arrived but the answer is still held back, so the registration is certainly
    // under way. The device id is read now because the wipe comes next.
    ASSERT_TRUE(waitUntil([&] { return !bodies("POST", devices).empty(); }));
    const std::optional<QString> deviceId = s.account().ownDevices().deviceId();
    ASSERT_TRUE(deviceId.has_value());

    await(s.deleteIdentity());
    // The late answer must be out before the checks below. Looked at earlier, a missing token or
    // record would prove nothing, as the registration could still have added them.
    ASSERT_TRUE(waitUntil([&] { return !statuses("POST", devices).empty(); }));
    settle();
    EXPECT_FALSE(stored(u"velkani.device_token"_s).has_value());
    for (const Json& device : relay().db->account(account).value().value("devices", Json::array()))
        EXPECT_NE(device.value("device_id", ""), deviceId->toStdString()) << "the record outlived the wipe";
}

} // namespace
} // namespace velkani::test
