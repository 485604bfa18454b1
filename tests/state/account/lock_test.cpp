// The app lock of a quick-started account against the local relay, the real
// encrypted database and the manual clock: locking tears the session down,
// the PIN or the phrase opens it again, the limiter's lockout stops every
// PIN check, and concurrent unlocks run once.

#include "app/data/app_pin.h"
#include "app/data/duress.h"
#include "app/data/message_store.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/chats/chats_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/social/public_echo_family.h"
#include "app/state/wire/wire_json.h"
#include "tests/state/account/account_test_pin.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Must differ from kPin and from the wrong PINs typed below: a match would open the decoy, or with
// kPin the real session, where a test expects a counted miss.
const QString kDuress = u"736251"_s;
// The board's abuse key lets sent payloads bind their franking stamp.
const bool kLockBoardServed = (LocalRelay::serveBoard = true);

// Whether a payload stamped for `peer` now carries the binding made with the
// key derived from the identity.
bool stampBinds(AppState& s, const QString& peer)
{
    // A stamp can be present without the binding, so the payload is decoded and the "b" inside
    // "fr" is looked for. The operands run left to right: a payload that does not decode, or has
    // no "fr", gives false before the lookup.
    const QByteArray stamped = await(s.sessionLayer().sessions.stamp(QByteArray(R"({"t":"hi"})"), peer));
    const std::optional<Json> payload = decodeWire(stamped);
    return payload && payload->contains("fr") && (*payload)["fr"].contains("b");
}

// Brings a state to the point where a lock test begins: signed in with PIN and lock switched on,
// or already locked. The order of the setup matters, because the lock switch is ignored while no
// app PIN exists.
class LockTest : public LifecycleTest {
protected:
    // A quick-started account with an app PIN, the app lock on and, when
    // given, a duress secret (stored before the start, as an earlier run left it).
    AppState& account(std::optional<QString> duress = std::nullopt)
    {
        if (duress) {
            const QString salt = Duress::newSalt();
            put(u"velkani.duress_salt"_s, salt);
            put(u"velkani.duress_check"_s, await(Duress::check(salt, *duress)));
        }
        AppState& s = quickStarted();
        // Kept while the session is open, for tests that later type the phrase into a locked app.
        m_phrase = stored(u"velkani.mnemonic"_s).value();
        EXPECT_EQ(await(s.account().setAppPin(kPin)), std::nullopt);
        await(s.ownAccount().setAppLockEnabled(true));
        EXPECT_TRUE(s.chats().appLockOn());
        // Proves that the seeded salt and check really match the secret. Without this, a decoy
        // test could fail for a bad setup rather than for the unlock path.
        if (duress) {
            EXPECT_TRUE(await(s.ownAccount()._duressCollides(*duress)));
        }
        return s;
    }

    AppState& locked(std::optional<QString> duress = std::nullopt)
    {
        AppState& s = account(std::move(duress));
        await(s.ownAccount().lockNow());
        EXPECT_TRUE(s.locked());
        return s;
    }
};

// Follows one full cycle of lock and unlock. The same facts are read on both sides, so a part that
// the lock leaves open or the unlock fails to restore shows up by itself.
TEST_F(LockTest, locking_drops_store_keys_and_sockets_and_the_pin_brings_them_back)
{
    AppState& s = account();
    ASSERT_TRUE(s.channelLive());
    ASSERT_TRUE(s.messageStore().isOpen());
    // Taken before the lock, which empties the list; the unlock has to load the same number back
    // from the reopened store.
    const qint64 conversations = s.conversations().size();

    await(s.ownAccount().lockNow());
    EXPECT_TRUE(s.locked());
    EXPECT_EQ(stored(u"velkani.locked"_s), u"1"_s);
    EXPECT_EQ(logged(u"security"_s, u"locked"), std::vector<std::string> { R"({"store":"closed","keys":"dropped"})" });
    EXPECT_FALSE(s.messageStore().isOpen());
    EXPECT_FALSE(s.identity());
    EXPECT_TRUE(s.phraseWords().isEmpty());
    EXPECT_TRUE(s.conversations().isEmpty());
    EXPECT_FALSE(s.relay().channel());
    EXPECT_FALSE(s.channelLive());
    EXPECT_TRUE(s.account().lostDevice().lockedTickArmed());
    // The relay notices closed sockets in its own time, so its count is polled instead of read
    // once.
    VELKANI_WAIT_EQ(relay().live->liveSockets(), 0);

    // Spaces around the typed PIN are ignored.
    EXPECT_TRUE(await(s.ownAccount().tryUnlockWithPin(u"  "_s + kPin + u" "_s)));
    EXPECT_FALSE(s.locked());
    EXPECT_EQ(stored(u"velkani.locked"_s), u"0"_s);
    EXPECT_TRUE(s.messageStore().isOpen());
    EXPECT_TRUE(s.identity());
    EXPECT_EQ(s.phraseWords().size(), 12);
    EXPECT_EQ(qint64(s.conversations().size()), conversations);
    EXPECT_EQ(logged(u"security"_s, u"unlocked"), std::vector<std::string> { R"({"store":"reopened"})" });
    // An exact match is possible because the clock is moved by hand and stands still between the
    // unlock and this check.
    EXPECT_EQ(stored(u"velkani.pin_last_typed"_s), QString::number(m_clock.nowMs()));
    VELKANI_WAIT_TRUE(s.channelLive());
    // Not locked: true at once, nothing checked.
    EXPECT_TRUE(await(s.ownAccount().tryUnlockWithPin(u"000000"_s)));
    EXPECT_EQ(count(u"security"_s, u"pin_wrong"), 0u);
}

// Takes three values that depend on the identity, a ballot token, a franking binding and an Echo
// poster key, and asks for each before, during and after a lock. None may be had while locked. The
// token and the poster key must come back equal, which shows that they are derived again from the
// same identity and not made at random.
TEST_F(LockTest, locking_forgets_every_key_derived_from_the_identity)
{
    AppState& s = account();
    const std::optional<QString> ballot = await(s.messages()._ballotToken(u"poll1"_s));
    ASSERT_TRUE(ballot);
    // The binding also needs the abuse key, which arrives some time after the start. Waiting for
    // it here means that a missing binding after the lock is due to the lock and not to a key
    // still on its way.
    VELKANI_WAIT_TRUE(stampBinds(s, u"peer1"_s)) << "the abuse key never arrived";
    const QString echo = u"echo1"_s;
    ASSERT_NE(s.publicEchoes()._pnPair(echo), nullptr);
    const std::optional<QString> poster = s.publicEchoes().posterKey(echo);
    ASSERT_TRUE(poster);

    await(s.ownAccount().lockNow());
    EXPECT_EQ(await(s.messages()._ballotToken(u"poll1"_s)), std::nullopt);
    EXPECT_FALSE(stampBinds(s, u"peer1"_s));
    EXPECT_EQ(s.publicEchoes()._pnPair(echo), nullptr) << "the Echo poster key outlived the lock";
    EXPECT_EQ(s.publicEchoes().posterKey(echo), std::nullopt);

    EXPECT_TRUE(await(s.ownAccount().tryUnlockWithPin(kPin)));
    EXPECT_EQ(await(s.messages()._ballotToken(u"poll1"_s)), ballot);
    EXPECT_TRUE(stampBinds(s, u"peer1"_s));
    ASSERT_NE(s.publicEchoes()._pnPair(echo), nullptr);
    EXPECT_EQ(s.publicEchoes().posterKey(echo), poster);
}

// Drives the limiter into its lockout and then tries each way in. During the lockout the right PIN
// and the duress secret are refused like a wrong PIN, and none of them raises the count; the
// recovery phrase is the one entry that still opens the app.
TEST_F(LockTest, in_a_lockout_no_pin_is_checked_or_counted_but_the_phrase_still_unlocks)
{
    AppState& s = locked(kDuress);
    // Types 111111, 111112 and 111113. The third miss starts the lockout.
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(await(s.ownAccount().tryUnlockWithPin(u"11111"_s + QString::number(n))));
    EXPECT_EQ(
        logged(u"security"_s, u"pin_wrong"), (std::vector<std::string> { R"({"n":1})", R"({"n":2})", R"({"n":3})" }));
    const qint64 wait = s.ownAccount().pinLockoutRemainingMs();
    // Equal to the millisecond, since the manual clock has not moved since the third miss.
    EXPECT_EQ(wait, PinLimiter::lockoutSecondsFor(3) * 1000);
    EXPECT_TRUE(PinLimiter::decode(stored(u"velkani.app_pin_fail"_s)).until() > 0);

    for (const QString& typed : { kPin, kDuress, u"999999"_s }) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_FALSE(await(s.ownAccount().tryUnlockWithPin(typed)));
        EXPECT_FALSE(await(s.ownAccount().verifyAppPin(typed)));
    }
    // Six more tries, three entries through two methods each, leave the count at the three misses
    // from before the lockout.
    EXPECT_EQ(count(u"security"_s, u"pin_wrong"), 3u);
    EXPECT_TRUE(s.locked());
    // The duress secret in the phrase field is no PIN try during the lockout.
    EXPECT_FALSE(await(s.ownAccount().tryUnlockWithPhrase(kDuress)));
    EXPECT_TRUE(s.locked());
    EXPECT_FALSE(s.values().duressActive);
    EXPECT_EQ(count(u"security"_s, u"pin_wrong"), 3u);

    // Upper case, a tab in front and a line break between words must all be normalised away before
    // the phrase is compared.
    const QString shouted = u" \t"_s + m_phrase.toUpper().replace(u' ', u"  \n "_s) + u"\n"_s;
    EXPECT_TRUE(await(s.ownAccount().tryUnlockWithPhrase(shouted)));
    EXPECT_FALSE(s.locked());
    // Unlocking with the phrase also ends the lockout and resets the stored count, so the next
    // wrong PIN starts again from one.
    EXPECT_EQ(s.ownAccount().pinLockoutRemainingMs(), 0);
    EXPECT_EQ(PinLimiter::decode(stored(u"velkani.app_pin_fail"_s)).n(), 0);
}

// Outside a lockout the phrase field feeds the same limiter as the PIN field. An empty entry is a
// miss too: the wrong words count as 1 and the empty text as 2.
TEST_F(LockTest, the_phrase_field_counts_an_entry_that_matches_neither_phrase_nor_duress)
{
    AppState& s = locked(kDuress);
    EXPECT_FALSE(await(s.ownAccount().tryUnlockWithPhrase(u"twelve wrong words"_s)));
    EXPECT_FALSE(await(s.ownAccount().tryUnlockWithPhrase(u""_s)));
    EXPECT_EQ(logged(u"security"_s, u"pin_wrong"), (std::vector<std::string> { R"({"n":1})", R"({"n":2})" }));
    EXPECT_TRUE(s.locked());
}

// Sets up one secret that matches both checks and shows that the app PIN takes precedence over the
// duress secret.
TEST_F(LockTest, a_pin_that_is_also_the_duress_secret_opens_the_real_session)
{
    // Only a secret set when the PIN already existed can equal it; the
    // app starts locked over what was stored.
    account();
    stop();
    // Written between two runs, with the salt already stored, so that the next start finds a
    // duress check made from the PIN itself.
    put(u"velkani.duress_check"_s, await(Duress::check(stored(u"velkani.duress_salt"_s).value(), kPin)));
    AppState& s = boot();
    ASSERT_TRUE(s.locked());
    // Without this the test would also pass if the rewritten check did not match the PIN, and
    // would prove nothing about precedence.
    ASSERT_TRUE(await(s.ownAccount()._duressCollides(kPin)));
    EXPECT_TRUE(await(s.ownAccount().tryUnlockWithPin(kPin)));
    EXPECT_FALSE(s.values().duressActive);
    EXPECT_TRUE(s.messageStore().isOpen());
}

// Opening the decoy reports success to the caller but writes neither an unlock nor a miss to the
// security log. The trailing space shows that the secret is trimmed like a PIN.
TEST_F(LockTest, the_duress_secret_in_the_pin_field_opens_the_decoy_uncounted)
{
    AppState& s = locked(kDuress);
    EXPECT_TRUE(await(s.ownAccount().tryUnlockWithPin(kDuress + u" "_s)));
    EXPECT_TRUE(s.values().duressActive);
    EXPECT_EQ(count(u"security"_s, u"unlocked"), 0u);
    EXPECT_EQ(count(u"security"_s, u"pin_wrong"), 0u);
}

// The phrase field accepts the duress secret as well, with the same silence in the log, as long as
// no lockout is running.
TEST_F(LockTest, the_duress_secret_in_the_phrase_field_opens_the_decoy_uncounted)
{
    AppState& s = locked(kDuress);
    EXPECT_TRUE(await(s.ownAccount().tryUnlockWithPhrase(u" "_s + kDuress)));
    EXPECT_TRUE(s.values().duressActive);
    EXPECT_EQ(count(u"security"_s, u"unlocked"), 0u);
    EXPECT_EQ(count(u"security"_s, u"pin_wrong"), 0u);
}

// Overlapping unlocks share one run. A PIN typed in the meantime is not checked but receives the
// result of that run, which is why the wrong one here returns true and is not counted.
TEST_F(LockTest, concurrent_unlocks_run_once_and_a_wrong_pin_meanwhile_gets_their_result)
{
    AppState& s = locked();
    // Both tasks start before either is awaited; awaiting the first one here would let it finish
    // and leave nothing to overlap.
    auto first = s.ownAccount().unlock();
    auto second = s.ownAccount().unlock();
    EXPECT_TRUE(s.ownAccount().unlocking());
    auto wrong = s.ownAccount().tryUnlockWithPin(u"000000"_s);
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_TRUE(await(std::move(wrong)));
    EXPECT_FALSE(s.ownAccount().unlocking());
    EXPECT_EQ(count(u"security"_s, u"unlocked"), 1u);
    EXPECT_EQ(count(u"security"_s, u"pin_wrong"), 0u);
    // Once open, a further unlock returns true and logs nothing.
    EXPECT_TRUE(await(s.ownAccount().unlock()));
    EXPECT_EQ(count(u"security"_s, u"unlocked"), 1u);
}

// Case and the space around or between words do not matter, but the words must all be there and
// stay separate. A mismatch here is not an unlock try, so the limiter is not touched.
TEST_F(LockTest, the_recovery_phrase_check_normalises_the_typed_words_only)
{
    AppState& s = account();
    struct Case {
        QString typed;
        bool matches;
    };
    for (const Case& c : {
             // The cases below edit a copy, because replace and remove change the string in place
             // and would spoil the phrase for the cases after them. Sections 0 to 10 are the first
             // eleven of the twelve words, so that case fails for one missing word.
             Case { m_phrase, true },
             Case { u"\t"_s + QString(m_phrase).replace(u' ', u"\n  "_s).toUpper() + u"  "_s, true },
             Case { QString(m_phrase).remove(u' '), false },
             Case { QString(m_phrase).section(u' ', 0, 10), false },
             Case { u"   "_s, false },
             Case { QString(), false },
         }) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(await(s.ownAccount().checkRecoveryPhrase(c.typed)), c.matches);
    }
    EXPECT_EQ(count(u"security"_s, u"pin_wrong"), 0u);
}

// Checking the PIN in an open app uses the same stored count as unlocking: the miss brings it to 1
// and the match back to 0.
TEST_F(LockTest, verifying_the_pin_counts_a_miss_and_a_match_clears_the_count)
{
    AppState& s = account();
    EXPECT_FALSE(await(s.ownAccount().verifyAppPin(u"123450"_s)));
    EXPECT_EQ(PinLimiter::decode(stored(u"velkani.app_pin_fail"_s)).n(), 1);
    EXPECT_TRUE(await(s.ownAccount().verifyAppPin(kPin)));
    EXPECT_EQ(PinLimiter::decode(stored(u"velkani.app_pin_fail"_s)).n(), 0);
    EXPECT_FALSE(s.locked());
}

TEST_F(LockTest, the_switch_needs_an_app_pin_and_off_clears_the_lock)
{
    AppState& s = quickStarted();
    // The whole store is compared, so a refused switch may not leave even an unrelated key behind.
    const auto before = m_backend.entries();
    await(s.ownAccount().setAppLockEnabled(true));
    EXPECT_FALSE(s.chats().appLockOn());
    EXPECT_EQ(m_backend.entries(), before);
    EXPECT_EQ(count(u"security"_s, u"app_lock_on"), 0u);

    EXPECT_EQ(await(s.account().setAppPin(kPin)), std::nullopt);
    await(s.ownAccount().setAppLockEnabled(true));
    EXPECT_EQ(stored(u"velkani.app_lock"_s), u"1"_s);
    await(s.ownAccount().lockNow());
    EXPECT_TRUE(s.locked());
    // Switching off while locked has to clear the stored locked flag along with the switch, or the
    // two would disagree at the next start.
    await(s.ownAccount().setAppLockEnabled(false));
    EXPECT_FALSE(s.locked());
    EXPECT_EQ(stored(u"velkani.app_lock"_s), u"0"_s);
    EXPECT_EQ(stored(u"velkani.locked"_s), u"0"_s);
    EXPECT_EQ(count(u"security"_s, u"app_lock_on"), 1u);
    EXPECT_EQ(count(u"security"_s, u"app_lock_off"), 1u);
    // With the switch off, locking does nothing.
    await(s.ownAccount().lockNow());
    EXPECT_FALSE(s.locked());
    // Still the single entry from the lock made while the switch was on.
    EXPECT_EQ(count(u"security"_s, u"locked"), 1u);
}

// The first run is never locked by hand, so the locked start comes from the stored switch alone. A
// wrong PIN before the right one must not block it, since one miss is below the lockout.
TEST_F(LockTest, an_app_started_locked_opens_its_store_only_after_the_pin)
{
    // The returned reference is dropped on purpose: stop() destroys that state, and boot() returns
    // a new one.
    account();
    stop();
    AppState& s = boot();
    EXPECT_TRUE(s.locked());
    EXPECT_FALSE(s.messageStore().isOpen());
    EXPECT_FALSE(await(s.ownAccount().tryUnlockWithPin(u"000001"_s)));
    EXPECT_TRUE(await(s.ownAccount().tryUnlockWithPin(kPin)));
    EXPECT_TRUE(s.messageStore().isOpen());
    VELKANI_WAIT_TRUE(s.channelLive());
}

} // namespace

} // namespace velkani::test
