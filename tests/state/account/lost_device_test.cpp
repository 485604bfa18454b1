// The lost-device procedure against the local relay: which flags are
// refused, the owner's proof checked against an independent HMAC, the final
// backup's attempts on the manual clock, the marker between processes, the
// quiet check, the live flag and the verifier upload.
#include "app/data/secure_store.h"
#include "tests/state/account/lost_profile_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

QString proofOf(const Json& oracle)
{
    return qstr(oracle["proof"].get<std::string>());
}

// Each case carries the right proof, so the targets alone can cause the refusal. A flag that gets
// past this test by mistake would go on to erase, which the empty backup and wipe lists would
// show.
TEST_F(LostDeviceTest, a_flag_that_does_not_name_this_device_changes_nothing_but_the_log)
{
    const QString proof = proofOf(oracle());
    const std::string me = m_thisDevice.toStdString();
    // The object case has this device's id as a key with the value true, so a plain lookup by key
    // would find it. Only an array that lists the id counts as naming the device.
    const std::vector<std::pair<std::string, Json>> cases {
        { "targets missing", Json { { "proof", proof } } },
        { "targets a text", Json { { "targets", me }, { "proof", proof } } },
        { "targets an object", Json { { "targets", Json { { me, true } } }, { "proof", proof } } },
        { "another device", Json { { "targets", Json::array({ m_reporter.toStdString() }) }, { "proof", proof } } },
    };
    for (const auto& [name, flag] : cases) {
        SCOPED_TRACE(name);
        // The log keeps growing through the loop, so each case compares with its own starting
        // count. One flag must add exactly one line.
        const size_t before = count(u"lost"_s, u"flag_not_me");
        runFlag(flag);
        EXPECT_EQ(count(u"lost"_s, u"flag_not_me"), before + 1);
    }
    EXPECT_EQ(lost().phase(), LostPhase::none);
    EXPECT_TRUE(m_backupStarts.empty());
    EXPECT_TRUE(m_wipes.empty());
    EXPECT_EQ(count(u"lost"_s, u"flag_unproven"), 0u);
    EXPECT_EQ(requests("POST", u"/api/lost/erased"_s), 0u);
}

// All five flags name this device correctly, so they get as far as the proof and fail there. Each
// leaves one log line, no phase change and no marker.
TEST_F(LostDeviceTest, a_proof_of_63_or_65_characters_a_number_or_another_accounts_is_unproven)
{
    const QString proof = proofOf(oracle());
    QString flipped = proof;
    // Swapping a '0' for '1' and anything else for '0' always changes the character, while the
    // text keeps its length and stays made of digits a proof can hold. Only the comparison itself
    // can refuse it.
    flipped[10] = flipped[10] == u'0' ? u'1' : u'0';
    const std::vector<std::pair<std::string, Json>> proofs {
        { "63 characters", proof.left(63) },
        { "65 characters", proof + u'0' },
        { "a number", 12345 },
        { "one character off", flipped },
        { "missing", nullptr },
    };
    for (const auto& [name, given] : proofs) {
        SCOPED_TRACE(name);
        Json flag { { "targets", Json::array({ m_thisDevice.toStdString() }) } };
        // A null in the table means the key is left out altogether, so the "missing" case sends a
        // flag with no proof field rather than one holding null.
        if (!given.is_null())
            flag["proof"] = given;
        const size_t before = count(u"lost"_s, u"flag_unproven");
        runFlag(flag);
        EXPECT_EQ(count(u"lost"_s, u"flag_unproven"), before + 1);
    }
    EXPECT_EQ(lost().phase(), LostPhase::none);
    EXPECT_TRUE(m_wipes.empty());
    EXPECT_FALSE(QFile::exists(markerPath()));
}

// The first attempt runs out its 600 s; the second starts 5 s later.
TEST_F(LostDeviceTest, the_owners_proof_upper_cased_secures_backs_up_confirms_and_wipes)
{
    // The fixture hands these out by attempt number: the first never answers and can only end by
    // its time limit, the second succeeds at once.
    m_backups = { &hanging, [] { return answering(true); } };
    const qint64 start = m_clock.nowMs();
    // The oracle's proof is sent in upper case and must still be accepted, so the comparison may
    // not depend on the case of the letters.
    runFlag(
        Json { { "targets", Json::array({ m_thisDevice.toStdString() }) }, { "proof", proofOf(oracle()).toUpper() } });
    // The hanging backup keeps the procedure in this phase when runFlag returns. Flag log, marker
    // and first backup attempt are therefore all in place before the clock has moved.
    EXPECT_EQ(lost().phase(), LostPhase::securing);
    EXPECT_EQ(count(u"lost"_s, u"flag_received"), 1u);
    ASSERT_TRUE(QFile::exists(markerPath()));
    EXPECT_EQ(m_backupStarts, std::vector<qint64> { start });
    m_clock.advance(600s);
    drainEvents();
    // At 600 s the first attempt has ended but the pause is still running, so no second start is
    // recorded. After 5 s more it comes at 600,000 + 5,000 = 605,000 ms from the start.
    EXPECT_EQ(m_backupStarts.size(), 1u);
    m_clock.advance(5s);
    // The confirmation travels to the relay over a real request, which the manual clock does not
    // drive, so the test has to wait for the phase instead of reading it at once.
    VELKANI_WAIT_EQ(lost().phase(), LostPhase::erased);
    EXPECT_EQ(m_backupStarts, (std::vector<qint64> { start, start + 605'000 }));
    EXPECT_TRUE(lost().backupOk());
    // The log gets one line for the outcome of the whole backup stage, not one for each attempt:
    // the timed-out first try leaves no line of its own.
    EXPECT_EQ(logged(u"lost"_s, u"backup"), std::vector<std::string> { R"({"ok":true})" });
    const Json erased { { "device", m_thisDevice.toStdString() } };
    EXPECT_EQ(bodiesOf("POST", u"/api/lost/erased"_s), std::vector<Json> { erased });
    // The relay no longer lists this device; the wipe ran with the marker there.
    const Json account = m_db->account(*m_accountId).value();
    for (const Json& device : account.at("devices"))
        EXPECT_NE(device["device_id"], m_thisDevice.toStdString());
    EXPECT_EQ(m_wipes, std::vector<bool> { true });
    // The marker outlives the wipe and is gone by the time the phase reads erased, so another
    // process sees it for as long as the wipe runs.
    EXPECT_FALSE(QFile::exists(markerPath()));
    EXPECT_FALSE(await(m_store->readMnemonic()));
}

// A store that answers reads one turn of the event loop later, as the
// system keyring does.
class YieldingBackend : public MemorySecureBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Even a sleep of zero suspends the coroutine until the event loop runs, which gives a
        // second caller the chance to start before the first one has its value. The key is taken
        // by value so that it survives the suspension.
        co_await QCoro::sleepFor(0ms);
        auto reading = MemorySecureBackend::read(std::move(key));
        co_return co_await std::move(reading);
    }
};

// Serves the test from `backend` until the end of the scope.
class BackendSwap {
public:
    // Only references are kept, so both backends must outlive this object. The caller names the
    // backend to go back to; the one in place before is not looked up.
    BackendSwap(SecureBackend& backend, SecureBackend& after) : m_after(after) { SecureBackend::setInstance(&backend); }
    ~BackendSwap() { SecureBackend::setInstance(&m_after); }

private:
    SecureBackend& m_after;
};

// Both flags pass the phase test before either proof is checked.
TEST_F(LostDeviceTest, two_flags_arriving_together_start_one_procedure)
{
    m_backups = { [] { return answering(true); } };
    const Json flag { { "targets", Json::array({ m_thisDevice.toStdString() }) }, { "proof", proofOf(oracle()) } };
    YieldingBackend yielding;
    // The entries are copied before the swap, so the procedure finds the same account secrets in
    // the yielding store and can check the proof.
    yielding.entries() = m_backend.entries();
    // Declared after the yielding store and so destroyed before it: the fixture's backend is back
    // in place before the temporary one goes away.
    const BackendSwap swap(yielding, m_backend);
    // Called directly because runFlag drains the event loop, which would let the first flag go
    // ahead before the second arrives. Here the second call starts while the first is still
    // waiting for its read.
    auto first = lost().onLostFlag(flag);
    auto second = lost().onLostFlag(flag);
    Q_UNUSED(first);
    Q_UNUSED(second);
    VELKANI_WAIT_EQ(lost().phase(), LostPhase::erased);
    drainEvents();
    EXPECT_EQ(m_wipes.size(), 1u);
    EXPECT_EQ(m_backupStarts.size(), 1u);
    // The flag that loses the race drops out before it is logged as received, so a single line
    // stands for both.
    EXPECT_EQ(count(u"lost"_s, u"flag_received"), 1u);
}

// The first attempt hangs and is cut off when the 20 s are spent. The second script would succeed,
// but it is never started, so the backup counts as failed and the wipe goes ahead all the same.
TEST_F(LostDeviceTest, with_a_20_second_budget_there_is_one_attempt_of_at_most_20_seconds)
{
    m_backups = { &hanging, [] { return answering(true); } };
    runFlag(Json { { "targets", Json::array({ m_thisDevice.toStdString() }) }, { "proof", proofOf(oracle()) } },
        LostRunOptions { 20s, true });
    m_clock.advance(19s);
    drainEvents();
    EXPECT_EQ(lost().phase(), LostPhase::securing);
    m_clock.advance(1s);
    VELKANI_WAIT_EQ(lost().phase(), LostPhase::erased);
    EXPECT_EQ(m_backupStarts.size(), 1u);
    EXPECT_FALSE(lost().backupOk());
    EXPECT_EQ(logged(u"lost"_s, u"backup"), std::vector<std::string> { R"({"ok":false})" });
    EXPECT_EQ(m_wipes.size(), 1u);
}

// The fixture's initStore opens nothing, so the store stays closed even if the procedure tries to
// open it. The backup is then skipped rather than attempted, yet still logged as not ok.
TEST_F(LostDeviceTest, without_a_backup_or_an_open_store_the_erase_still_happens)
{
    m_storeOpen = false;
    runFlag(Json { { "targets", Json::array({ m_thisDevice.toStdString() }) }, { "proof", proofOf(oracle()) } });
    VELKANI_WAIT_EQ(lost().phase(), LostPhase::erased);
    EXPECT_TRUE(m_backupStarts.empty());
    EXPECT_EQ(logged(u"lost"_s, u"backup"), std::vector<std::string> { R"({"ok":false})" });
}

TEST_F(LostDeviceTest, a_marker_10_minutes_old_stops_a_new_procedure_one_16_minutes_old_does_not)
{
    const Json flag { { "targets", Json::array({ m_thisDevice.toStdString() }) }, { "proof", proofOf(oracle()) } };
    // The refused case has to come first: both rounds use the same procedure object, and once it
    // has reached erased the phase could no longer show a refusal.
    for (const auto& [minutes, runs] : std::vector<std::pair<int, bool>> { { 10, false }, { 16, true } }) {
        SCOPED_TRACE(minutes);
        QFile marker(markerPath());
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("1");
        // Written out first: a write at close would stamp the file anew.
        marker.flush();
        // The age is set against the manual clock, not the system time, so 10 and 16 minutes are
        // exact. They lie on either side of the age at which a marker no longer counts as a
        // running procedure.
        marker.setFileTime(
            QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() - minutes * 60'000LL), QFileDevice::FileModificationTime);
        marker.close();
        runFlag(flag, LostRunOptions { std::nullopt, false });
        // The count covers both rounds. The 10-minute marker adds the one line, and the 16-minute
        // marker must not add a second.
        EXPECT_EQ(count(u"lost"_s, u"already_running"), 1u);
        EXPECT_EQ(lost().phase() == LostPhase::erased, runs);
    }
}

// No live channel is open here, so the report can reach the procedure only through the check. No
// backup is scripted, so an attempt fails at once and the erase follows without moving the clock.
TEST_F(LostDeviceTest, the_quiet_check_finds_the_report_holds_the_device_and_erases_it)
{
    reportFromOtherDevice(proofOf(oracle()));
    auto checking = lost().checkLostQuietly(u"push"_s, LostRunOptions { 20s, true });
    Q_UNUSED(checking);
    VELKANI_WAIT_EQ(lost().phase(), LostPhase::erased);
    EXPECT_EQ(logged(u"lost"_s, u"check"), std::vector<std::string> { R"({"why":"push","open":true,"held":true})" });
    // The relay's erase time is taken over: 24 hours, or 86,400,000 ms, after the report, which
    // was made at the same reading of the manual clock.
    EXPECT_EQ(m_eraseAt, m_clock.nowMs() + 24LL * 3600 * 1000);
    EXPECT_FALSE(lost().checkBusy());
}

TEST_F(LostDeviceTest, a_pending_report_without_a_time_holds_48_hours_and_its_withdrawal_reconnects)
{
    reportFromOtherDevice(std::nullopt);
    // With the relay's erase time taken out, the procedure has to fall back on its own hold of 48
    // hours, which is 172,800,000 ms from now.
    editAccount([](Json& doc) { doc["lost"].erase("erase_at"); });
    await(lost().checkLostQuietly(u"held"_s));
    EXPECT_EQ(m_eraseAt, m_clock.nowMs() + 48LL * 3600 * 1000);
    // The report was sent without a proof, so the check holds the device but may not erase it.
    EXPECT_EQ(count(u"lost"_s, u"flag_unproven"), 1u);
    EXPECT_EQ(lost().phase(), LostPhase::none);

    // Taking the report out of the account document stands for its withdrawal. The next check
    // finds nothing open, drops the erase time and asks for a connection exactly once.
    editAccount([](Json& doc) { doc.erase("lost"); });
    await(lost().checkLostQuietly(u"held"_s));
    EXPECT_FALSE(m_eraseAt);
    EXPECT_EQ(m_connects, 1);
    EXPECT_EQ(logged(u"lost"_s, u"check").back(), R"({"why":"held","open":false,"held":false})");
}

TEST_F(LostDeviceTest, a_report_from_another_device_erases_this_one_live)
{
    m_backups = { [] { return answering(true); } };
    // The channel has to be joined before the report is made, so that the relay can push the flag
    // to it. The request count at the end shows that no check was involved.
    connectThisDevice();
    reportFromOtherDevice(proofOf(oracle()));
    VELKANI_WAIT_EQ(lost().phase(), LostPhase::erased);
    EXPECT_EQ(m_wipes, std::vector<bool> { true });
    EXPECT_EQ(requests("GET", u"/api/lost/check/"_s + m_thisDevice), 0u);
}

TEST_F(LostDeviceTest, while_locked_a_resume_5_minutes_after_a_check_asks_nothing_the_900_second_tick_does)
{
    m_locked = true;
    const QString path = u"/api/lost/check/"_s + m_thisDevice;
    lost().lostWhileLocked(u"resume_locked"_s);
    VELKANI_WAIT_EQ(requests("GET", path), 1u);
    // Armed at the same clock reading as the first check, so the tick falls due 900 s after it.
    // The steps of 5 and 10 minutes below add up to just that.
    lost().armLostLockedTick();
    m_clock.advance(5min);
    lost().lostWhileLocked(u"resume_locked"_s);
    drainEvents();
    EXPECT_EQ(requests("GET", path), 1u);
    m_clock.advance(10min);
    VELKANI_WAIT_EQ(requests("GET", path), 2u);
    EXPECT_EQ(logged(u"lost"_s, u"check").back(), R"({"why":"locked_tick","open":false,"held":false})");
    // Unlocked, the tick goes on but asks nothing.
    m_locked = false;
    // Another full 900 s, so the tick falls due once more. The unchanged count shows that it looks
    // at the lock when it fires, not when it was armed.
    m_clock.advance(15min);
    drainEvents();
    EXPECT_EQ(requests("GET", path), 2u);
}

TEST_F(LostDeviceTest, the_verifier_is_an_independent_sha256_of_the_code_and_goes_up_once_per_account)
{
    const Json expected = oracle();
    await(lost().ensureLostVerifier());
    // The second call finds the account id stored by the first and sends nothing, hence one
    // request and one log line for two calls.
    await(lost().ensureLostVerifier());
    const Json uploaded { { "verifier", expected["verifier"] } };
    EXPECT_EQ(bodiesOf("PUT", u"/api/lost/verifier"_s), std::vector<Json> { uploaded });
    EXPECT_EQ(count(u"lost"_s, u"verifier_registered"), 1u);
    EXPECT_EQ(stored(u"velkani.lost_verifier_for"_s), m_accountId);
    EXPECT_EQ(await(lost().lostDeviceCode())->size(), 29);
}

TEST_F(LostDeviceTest, the_decoy_session_neither_checks_nor_uploads_the_verifier_and_erases_without_a_backup)
{
    m_backups = { [] { return answering(true); } };
    m_decoy = true;
    // A proven report is really waiting at the relay, so a check made by mistake would find it and
    // start the erase.
    reportFromOtherDevice(proofOf(oracle()));
    await(lost().checkLostQuietly(u"push"_s));
    await(lost().ensureLostVerifier());
    EXPECT_EQ(requests("GET", u"/api/lost/check/"_s + m_thisDevice), 0u);
    EXPECT_EQ(requests("PUT", u"/api/lost/verifier"_s), 0u);
    EXPECT_EQ(lost().phase(), LostPhase::none);

    // A flag handed in directly still erases in the decoy session. The scripted backup would
    // succeed, so the empty list of starts shows that it was passed over on purpose.
    runFlag(Json { { "targets", Json::array({ m_thisDevice.toStdString() }) }, { "proof", proofOf(oracle()) } });
    VELKANI_WAIT_EQ(lost().phase(), LostPhase::erased);
    EXPECT_TRUE(m_backupStarts.empty());
    EXPECT_EQ(m_wipes.size(), 1u);
}

// The join housekeeping starts the upload without waiting; the state may
// shut down or go while the relay answers.
TEST_F(LostDeviceTest, a_verifier_upload_in_flight_when_the_procedure_stops_or_goes_touches_nothing)
{
    // The order matters: the destroyed round comes first and lost() then builds a new procedure,
    // so the one left after the loop is the stopped one that the last checks need.
    for (const bool destroyed : { true, false }) {
        SCOPED_TRACE(destroyed ? "destroyed" : "stopped");
        m_backend.entries().erase(SecureStore::_k(u"velkani.lost_verifier_for"_s));
        const size_t uploads = requests("PUT", u"/api/lost/verifier"_s);
        // Not awaited: the call runs to its first suspension and returns, so the procedure can be
        // stopped or destroyed while the upload is under way.
        auto uploading = lost().ensureLostVerifier();
        Q_UNUSED(uploading);
        lost().armLostLockedTick();
        if (destroyed) {
            m_lost.reset();
        } else {
            lost().stop();
            EXPECT_FALSE(lost().lockedTickArmed());
        }
        // The request still reaches the relay after the procedure has gone. What must not happen
        // is that its answer is stored or logged.
        VELKANI_WAIT_EQ(requests("PUT", u"/api/lost/verifier"_s), uploads + 1);
        // Past the locked tick (and any request's time limit): no check runs.
        m_clock.advance(901s);
        drainEvents();
        EXPECT_EQ(requests("GET", u"/api/lost/check/"_s + m_thisDevice), 0u);
        EXPECT_FALSE(stored(u"velkani.lost_verifier_for"_s));
        EXPECT_EQ(count(u"lost"_s, u"verifier_registered"), 0u);
    }
    // Stopped, it starts nothing new.
    await(lost().checkLostQuietly(u"push"_s));
    runFlag(Json { { "targets", Json::array({ m_thisDevice.toStdString() }) }, { "proof", proofOf(oracle()) } });
    EXPECT_EQ(requests("GET", u"/api/lost/check/"_s + m_thisDevice), 0u);
    EXPECT_EQ(lost().phase(), LostPhase::none);
}

} // namespace
} // namespace velkani::test
