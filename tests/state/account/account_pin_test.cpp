// The account PIN of a quick-started account against the local relay, whose
// PIN and login answers are scripted per error word where a test needs one:
// first PIN and queued change, refusals, confirming on the device or at the
// relay, finishing a reset too early, and the reminders around the PIN.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/app_pin.h"
#include "app/data/duress.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/account_control.h"
#include "app/state/account/account_family.h"
#include "app/state/backup/backup_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/credentials.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/account/account_test_pin.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Exercises setting, confirming and resetting the account PIN, comparing three records after a
// call: the device's secure store, the relay's account document and the event log. Tests begin
// with account(), which quick-starts a state and keeps its recovery phrase, because the verifier
// helpers derive from that phrase. Calls then go through ownAccount(), where std::nullopt means
// success and a string is the sentence shown to the user. Relay refusals come from a table that a
// request hook consults, so a test can switch between scripted and real answers midway.
const QString kNewPin = u"639175"_s;
const QString kTooEasy = u"That PIN is too easy to guess. Choose another."_s;

// Keeps the phrase and the scripted answers that the helpers share. Call account() before
// verifierOf() or storedVerifierOf(), since m_phrase is filled in there.
class AccountPinTest : public LifecycleTest {
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        // The base set-up runs first because the hook is added to its relay server. The lambda
        // looks at m_scripted on each request, so one hook serves the whole test however often the
        // script changes.
        relay().server->addHook([this](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
            const auto scripted = m_scripted.find({ request.method, request.path });
            // An empty result lets the relay handle the request itself, which keeps unscripted
            // paths real even while another path is refused.
            if (scripted == m_scripted.end())
                return std::nullopt;
            return relay::HookAction::answer(relay::RelayResponse::json(403, scripted->second));
        });
    }

    // The relay answers `method path` with 403 and this body from now on.
    void script(const QByteArray& method, const QString& path, Json body) { m_scripted[{ method, path }] = body; }
    // The hook stays installed; with an empty table it lets requests through again.
    void unscript() { m_scripted.clear(); }

    // The verifier depends on the phrase as well as the PIN, so the expected value has to be
    // derived with this account's own phrase.
    QString verifierOf(const QString& pin) { return await(VelkaniIdentity::derivePinVerifier(m_phrase, pin)); }
    bool appPinIs(const QString& pin) { return await(AppPin::verify(pin, stored(u"velkani.app_pin"_s))); }
    // Reads the relay's database directly instead of asking the app, so a wrong belief in the app
    // cannot hide. A document without "pin" gives std::nullopt; a state without an account id, or
    // an id the relay does not know, is a misuse of this helper.
    std::optional<QString> relayPin(AppState& s)
    {
        const Json doc = relay().db->account(s.values().accountId.value()).value();
        return doc.contains("pin") ? std::optional<QString>(QString::fromStdString(doc["pin"])) : std::nullopt;
    }
    // What the relay keeps of the verifier of `pin`: its keyed hash.
    QString storedVerifierOf(const QString& pin) { return relay().db->secrets().hashed(verifierOf(pin)); }

    // Starts the account and copies its phrase from the secure store for the verifier helpers.
    AppState& account()
    {
        AppState& s = quickStarted();
        m_phrase = stored(u"velkani.mnemonic"_s).value();
        return s;
    }

    // Keyed by exact method and path with one body each, so scripting the same pair again replaces
    // the earlier answer.
    std::map<std::pair<QByteArray, QString>, Json> m_scripted;
};

TEST_F(AccountPinTest, a_first_pin_reaches_the_relay_and_becomes_the_app_pin)
{
    AppState& s = account();
    EXPECT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
    EXPECT_EQ(stored(u"velkani.pin_verifier"_s), verifierOf(kPin));
    // The device stores the verifier itself while the relay stores a keyed hash of it, so the two
    // records are compared with different expected values.
    EXPECT_EQ(relayPin(s), storedVerifierOf(kPin));
    EXPECT_TRUE(stored(u"velkani.pin_share"_s));
    // The pending entry belongs to a change the relay has put off; an accepted PIN must not leave
    // one.
    EXPECT_FALSE(stored(u"velkani.pin_pending"_s));
    EXPECT_TRUE(appPinIs(kPin));
    EXPECT_TRUE(s.relay().accountPinSet());
    EXPECT_FALSE(s.values().pinSetupNeeded);
    EXPECT_EQ(stored(u"velkani.pin_last_typed"_s), QString::number(m_clock.nowMs()));
    EXPECT_EQ(logged(u"security"_s, u"account_pin_set"), std::vector<std::string> { R"({"first":true})" });
}

// The same relay refusal has two outcomes. Without an earlier PIN nothing is kept and the user
// gets a sentence; with one, the new PIN is queued and the call succeeds.
TEST_F(AccountPinTest, too_new_queues_a_change_but_refuses_a_first_pin)
{
    AppState& s = account();
    // 7201 seconds is two hours and one second, so the 3 hours expected below prove rounding up:
    // 7201 / 3600 is just over 2, and truncating or rounding to nearest would give 2.
    script("PUT", u"/api/pin"_s, Json { { "error", "device_too_new" }, { "settles_in", 7201 } });
    const std::optional<QString> refused = await(s.ownAccount().setVelkaniPin(kPin));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->endsWith(u"try here in 3 hours."_s)) << refused->toStdString();
    EXPECT_EQ(s.ownAccount().tooNewWaitS(), 7201);
    // A refused first PIN must leave no trace, or the device would hold a PIN that the relay has
    // never accepted.
    EXPECT_FALSE(stored(u"velkani.pin_verifier"_s));
    EXPECT_FALSE(stored(u"velkani.pin_pending"_s));
    EXPECT_FALSE(stored(u"velkani.app_pin"_s));
    EXPECT_EQ(logged(u"security"_s, u"pin_set_fail"), std::vector<std::string> { R"({"e":"device_too_new"})" });

    unscript();
    ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
    // A successful set also clears the wait left by the refusal before it.
    EXPECT_EQ(s.ownAccount().tooNewWaitS(), 0);
    script("PUT", u"/api/pin"_s, Json { { "error", "device_too_new" }, { "settles_in", 7201 } });
    // The relay refuses just as before, yet the result is success, because kPin is already in
    // place and the change can wait.
    EXPECT_EQ(await(s.ownAccount().setVelkaniPin(kNewPin)), std::nullopt);
    EXPECT_EQ(logged(u"security"_s, u"pin_change_queued"), std::vector<std::string> { R"({"h":3})" });
    EXPECT_EQ(stored(u"velkani.pin_pending"_s), verifierOf(kNewPin));
    // The relay still holds the old PIN, and so does the stored verifier.
    EXPECT_EQ(stored(u"velkani.pin_verifier"_s), verifierOf(kPin));
    EXPECT_EQ(relayPin(s), storedVerifierOf(kPin));
    // The app PIN moves to the new PIN at once while the relay's stays old, so the two differ
    // until the queued change goes through.
    EXPECT_TRUE(appPinIs(kNewPin));
    EXPECT_EQ(s.account().accountControl().pinChangeWaitS(), 7201);
    // Two entries for three calls: the refused first attempt logged pin_set_fail instead, and the
    // queued change carries its own flag.
    EXPECT_EQ(logged(u"security"_s, u"account_pin_set"),
        (std::vector<std::string> { R"({"first":true})", R"({"first":false,"queued":true})" }));
}

TEST_F(AccountPinTest, refused_pins_reach_neither_the_relay_nor_the_app_pin)
{
    const QString duress = u"460371"_s;
    const QString salt = Duress::newSalt();
    // The check value is made from the salt and the PIN together, so both entries are needed for a
    // typed PIN to be compared with the duress PIN.
    put(u"velkani.duress_salt"_s, salt);
    put(u"velkani.duress_check"_s, await(Duress::check(salt, duress)));
    AppState& s = account();
    EXPECT_TRUE(await(s.ownAccount()._duressCollides(duress)));
    EXPECT_FALSE(await(s.ownAccount()._duressCollides(kPin)));

    // The duress PIN gets the same sentence as an easily guessed one, so the wording does not
    // reveal that it matched. The collision check above shows which rule is at work here.
    EXPECT_EQ(await(s.ownAccount().setVelkaniPin(duress)), kTooEasy);
    EXPECT_EQ(await(s.ownAccount().setVelkaniPin(u"12345"_s)), u"Use exactly 6 digits."_s);
    EXPECT_EQ(await(s.ownAccount().setVelkaniPin(u"123456"_s)), kTooEasy);
    // kPin passes the other rules, so going offline is the only reason left to refuse it.
    s.update([](AppStateValues& v) { v.connected = false; });
    EXPECT_EQ(await(s.ownAccount().setVelkaniPin(kPin)),
        u"Your Velkani PIN is kept with your account, so this needs a connection. Try again when you are online."_s);
    // Covers all four refusals at once: none of them sent a PUT, not even one that the relay
    // turned down.
    EXPECT_TRUE(statuses("PUT", u"/api/pin"_s).empty());
    EXPECT_FALSE(stored(u"velkani.app_pin"_s));
    EXPECT_FALSE(stored(u"velkani.pin_verifier"_s));
    EXPECT_EQ(count(u"security"_s, u"account_pin_set"), 0u);
}

TEST_F(AccountPinTest, a_stored_verifier_confirms_offline_and_the_relay_judges_the_rest)
{
    AppState& s = account();
    ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
    // Only the app PIN is erased. The stored verifier remains, so confirming can succeed offline
    // and has to write the app PIN again.
    m_backend.entries().erase(SecureStore::_k(u"velkani.app_pin"_s));
    s.update([](AppStateValues& v) { v.connected = false; });
    // Taken as a baseline, because only logins made by the confirmations below matter.
    const size_t logins = statuses("POST", u"/api/login/verify"_s).size();

    EXPECT_EQ(await(s.ownAccount().confirmVelkaniPin(kPin)), std::nullopt);
    EXPECT_TRUE(appPinIs(kPin));
    // Five digits while offline gives the length sentence and not the connection one, so the
    // format is checked first.
    EXPECT_EQ(await(s.ownAccount().confirmVelkaniPin(u"24680"_s)), u"Use exactly 6 digits."_s);
    // A mismatch with the stored verifier is not reported as a wrong PIN. The relay has the last
    // word, and offline it cannot be asked.
    EXPECT_EQ(await(s.ownAccount().confirmVelkaniPin(kNewPin)),
        u"Your Velkani PIN is checked with your account, so this needs a connection. Try again when you are online."_s);
    EXPECT_EQ(statuses("POST", u"/api/login/verify"_s).size(), logins);

    s.update([](AppStateValues& v) { v.connected = true; });
    // One try left also checks the singular wording, "1 try" and not "1 tries".
    script("POST", u"/api/login/verify"_s, Json { { "error", "pin_wrong" }, { "tries_left", 1 } });
    EXPECT_EQ(await(s.ownAccount().confirmVelkaniPin(kNewPin)),
        u"That Velkani PIN is not right. 1 try left before it locks."_s);
    // A PIN the relay rejects must not replace the app PIN that was confirmed earlier.
    EXPECT_TRUE(appPinIs(kPin));
}

TEST_F(AccountPinTest, finishing_a_reset_too_early_names_the_local_due_time_and_stores_it)
{
    AppState& s = account();
    // Fixed in UTC, while the expected sentence is built through toLocalTime(), so the test holds
    // in any time zone. Where local time is UTC it reads "at 14:07 on 5/1/2027": minutes are
    // padded, day and month are not.
    const QDateTime due(QDate(2027, 1, 5), QTime(14, 7), Qt::UTC);
    script("POST", u"/api/login/verify"_s,
        Json { { "error", "reset_not_due" }, { "reset_due_at", due.toString(Qt::ISODate).toStdString() } });
    std::vector<PinAsk> asked;
    // A coroutine lambda's captures live in the lambda object, not in the coroutine frame, so the
    // lambda is a named local that outlives the awaited call.
    const auto typing = [&asked](PinAsk ask) -> QCoro::Task<PinAnswer> {
        asked.push_back(ask);
        co_return PinTyped { kNewPin };
    };
    const QDateTime local = due.toLocalTime();
    const QString expected = u"Your PIN reset is under way. You can choose a new PIN at "_s + local.toString(u"HH:mm"_s)
        + u" on "_s + local.toString(u"d/M/yyyy"_s) + u"."_s;
    EXPECT_EQ(await(s.ownAccount().completePinResetHere(typing)), expected);
    // The refusal must not bring up a second prompt: the user is asked once, and to choose a PIN,
    // not to enter the old one.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, PinAskKind::choose);
    EXPECT_EQ(stored(u"velkani.pin_reset_due"_s), QString::number(due.toMSecsSinceEpoch()));
    EXPECT_FALSE(stored(u"velkani.app_pin"_s));

    // The relay would still answer reset_not_due, so "Cancelled." shows that the abandoned prompt
    // decides the outcome.
    const auto cancelling = [](PinAsk) -> QCoro::Task<PinAnswer> { co_return PinCancelled {}; };
    EXPECT_EQ(await(s.ownAccount().completePinResetHere(cancelling)), u"Cancelled."_s);
}

TEST_F(AccountPinTest, a_reset_finished_here_holds_the_cloud_place_until_the_old_backups_open_and_serves_a_folder)
{
    AppState& s = account();
    ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
    // The user forgot the PIN on another device, which began a reset there...
    EXPECT_THROW(await(s.relay()._loginExisting(RelayApi(relay().mainUrl()), *s.identity(),
                     LoginOptions { std::nullopt, std::nullopt, u"start"_s })),
        RelayPinResetStarted);
    // ...and the relay's week of waiting has passed.
    const QString id = s.values().accountId.value();
    Json doc = relay().db->account(id).value();
    // Moves the due time one millisecond into the past by the system clock, not by m_clock, so the
    // reset can be finished without waiting.
    doc["reset_due"] = QDateTime::currentMSecsSinceEpoch() - 1;
    relay().db->saveAccount(id, QString::fromStdString(doc["identity_key"]), doc);
    const auto typing = [](PinAsk) -> QCoro::Task<PinAnswer> { co_return PinTyped { kNewPin }; };
    ASSERT_EQ(await(s.ownAccount().completePinResetHere(typing)), std::nullopt);
    // Stops the test here if the time is missing, because the next statement dereferences it and
    // the expected sentence is built from it.
    ASSERT_TRUE(s.account().accountControl().oldBackupsAt().has_value())
        << "the finished reset did not read when the old backups open";
    const QDateTime opensAt = *s.account().accountControl().oldBackupsAt();

    QTemporaryDir folder;
    const BackupPlace cloud = await(s.backup().addBackupPlace(u"cloud"_s, { { u"region"_s, u"eu"_s } }, std::nullopt));
    const BackupPlace local
        = await(s.backup().addBackupPlace(u"folder"_s, { { u"path"_s, folder.path() } }, std::nullopt));
    // A held cloud place does not make the backup fail: the folder still receives its copy and the
    // result is true.
    EXPECT_TRUE(await(s.backup().backupNow()));
    const std::map<QString, PlaceStatus> statuses = s.backup().statuses();
    EXPECT_EQ(statuses.at(cloud.id).code, u"held"_s);
    EXPECT_EQ(statuses.at(cloud.id).err,
        u"Your older backups are kept on Velkani Cloud until "_s + opensAt.toLocalTime().toString(u"d/M/yyyy HH:mm"_s)
            + u", when they open again. New backups go there after that."_s);
    EXPECT_EQ(statuses.at(local.id).ok, m_clock.nowMs());
    // The temporary folder starts empty, so exactly one file means one backup was written.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(logged(u"backup"_s, u"place_held"), std::vector<std::string> { R"({"kind":"cloud"})" });
}

TEST_F(AccountPinTest, reminders_and_marks_are_stored_once)
{
    AppState& s = account();
    EXPECT_TRUE(await(s.ownAccount().pinDueThisWeek()));
    ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
    EXPECT_FALSE(await(s.ownAccount().pinDueThisWeek()));
    // Tests the edge of the interval: at exactly kPinReminderMs after the PIN was set no reminder
    // is due, and one millisecond later it is.
    m_clock.advance(std::chrono::milliseconds(AccountPin::kPinReminderMs));
    EXPECT_FALSE(await(s.ownAccount().pinDueThisWeek()));
    m_clock.advance(1ms);
    EXPECT_TRUE(await(s.ownAccount().pinDueThisWeek()));

    // Not awaited, and the store is written in the background, so the stored mark is waited for
    // while the value in memory can be checked at once.
    s.ownAccount().requirePinChange();
    EXPECT_TRUE(s.values().pinMustChange);
    VELKANI_WAIT_EQ(stored(u"velkani.pin_must_change"_s), u"1"_s);
    EXPECT_EQ(count(u"security"_s, u"pin_forgot_here"), 1u);
    ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kNewPin)), std::nullopt);
    EXPECT_FALSE(s.values().pinMustChange);
    VELKANI_WAIT_EQ(stored(u"velkani.pin_must_change"_s), std::nullopt);

    ASSERT_TRUE(stored(u"velkani.phrase_pending"_s));
    await(s.ownAccount().markPhraseConfirmed());
    // The second call finds the mark already gone and must not log again, which the single log
    // entry below confirms.
    await(s.ownAccount().markPhraseConfirmed());
    EXPECT_FALSE(stored(u"velkani.phrase_pending"_s));
    EXPECT_EQ(logged(u"lifecycle"_s, u"phrase_confirmed"), std::vector<std::string> { "{}" });

    await(s.ownAccount().noteRecoveryCodeMade());
    EXPECT_EQ(stored(u"velkani.recovery_code_at"_s), QString::number(m_clock.nowMs()));
    await(s.ownAccount().dismissPhraseNudge());
    EXPECT_EQ(stored(u"velkani.phrase_nudge_off"_s), u"1"_s);
}

} // namespace

} // namespace velkani::test
