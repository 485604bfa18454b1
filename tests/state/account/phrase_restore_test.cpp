// Restoring an account from its 12 words into a second, empty profile
// against the local relay: the same account with a second device and the
// account PIN asked on the way, and the answers that end a restore early.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/app_pin.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/account/account_family.h"
#include "app/state/account/phrase_restore.h"
#include "app/state/backup/backup_family.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/state/account/account_test_pin.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The cloud regions serve profile snapshots in this binary.
const bool kCloudServed = (LocalRelay::serveCloud = true);

// Spelled out in full, so that any change to what the user reads when the PIN question is closed
// shows up here.
const QString kPinClosed = u"Your 12 words are right. This account also has a Velkani PIN: restore again and enter "
                           u"it, or tap \"Forgot PIN\" to start a reset."_s;

// Plays two devices in one process: a first state signs up, stop() puts it away, emptyProfile()
// swaps in a blank profile and a second state restores from the words. The relay and the cloud
// regions keep running in between, so the account, its devices and its PIN are still there for the
// second one. PIN questions go to the asker that bootAnswering() installs before the restore
// starts.
class PhraseRestoreTest : public LifecycleTest {
protected:
    // An account signed up on the first profile with `kPin` as its PIN;
    // then the first profile is put away and the test runs on an empty one.
    void signUpElsewhere()
    {
        // Phrase and account id are read before stop() and emptyProfile(), which take away the
        // state and the store they come from. A failed ASSERT leaves only this helper, not the
        // test that called it.
        AppState& s = quickStarted();
        ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
        m_phrase = stored(u"velkani.mnemonic"_s).value();
        m_accountId = s.values().accountId.value();
        stop();
        emptyProfile();
    }

    void emptyProfile()
    {
        // The open storage is dropped before the data directory changes, so the next open finds
        // the new place. No state may be running by then, which is why stop() comes first. The
        // secure store's entries are cleared too: left behind, they would hand the second device
        // the first one's phrase and token.
        VelkaniStorage::instance().reset();
        m_backend.entries().clear();
        qputenv("XDG_DATA_HOME", m_second.path().toUtf8());
    }

    // A fresh state whose PIN asker answers `answer` and records each ask.
    AppState& bootAnswering(PinAnswer answer)
    {
        AppState& s = boot();
        // The answer is copied into the lambda, since questions come after this function has
        // returned.
        s.pinAsker = [this, answer](PinAsk ask) -> QCoro::Task<PinAnswer> {
            // Recorded before answering, so tests can tell a question that was closed from one
            // never asked.
            m_asked.push_back(ask.kind);
            co_return answer;
        };
        return s;
    }

    size_t relayDevices() const
    {
        // Throws if the relay does not know the account; an account without a device list counts
        // as zero.
        const Json doc = LocalRelay::get().db->account(m_accountId).value();
        return doc.contains("devices") ? doc["devices"].size() : 0;
    }

    // The snapshot look-ups a region answered since `from` requests.
    static size_t lookUps(const relay::CloudService& cloud, size_t from = 0)
    {
        size_t n = 0;
        // `from` is an earlier size of the request list, so older look-ups, such as a test's own,
        // are left out.
        for (size_t i = from; i < cloud.requests().size(); ++i)
            n += cloud.requests()[i].operation == u"profile_get" ? 1 : 0;
        return n;
    }

    // A new directory for each test, removed together with the fixture.
    QTemporaryDir m_second;
    QString m_accountId;
    std::vector<PinAskKind> m_asked;
};

TEST_F(PhraseRestoreTest, the_words_bring_the_same_account_onto_an_empty_profile_with_its_pin)
{
    signUpElsewhere();
    AppState& s = bootAnswering(PinTyped { kPin });
    // Typed as people type: capitals and loose blanks.
    const QString typed = u"  "_s + m_phrase.toUpper().replace(u' ', u"   "_s) + u"\n"_s;
    EXPECT_EQ(await(s.account().restoreFromPhrase(typed)), std::nullopt);
    // Exactly one question: a PIN accepted at once is not asked for again.
    EXPECT_EQ(m_asked, std::vector<PinAskKind> { PinAskKind::restore });
    // Stored in its plain form, not as it was typed.
    EXPECT_EQ(stored(u"velkani.mnemonic"_s), m_phrase);
    EXPECT_EQ(s.values().accountId, m_accountId);
    EXPECT_EQ(stored(u"velkani.account_id"_s), m_accountId);
    EXPECT_EQ(s.relayStatus(), RelayStatus::registered);
    // The PIN typed for the account also becomes the app PIN of this device, without a second
    // question.
    EXPECT_TRUE(await(AppPin::verify(kPin, stored(u"velkani.app_pin"_s)))) << "the account PIN opens the app";
    // The offer stands both in memory and in the store, so it would survive a restart before the
    // user has answered.
    EXPECT_TRUE(s.values().restoreOfferDue);
    EXPECT_EQ(stored(u"velkani.restore_offer_due"_s), u"1"_s);
    EXPECT_TRUE(s.messageStore().isOpen());
    EXPECT_TRUE(waitUntil([&s] { return s.channelLive(); })) << "the restore did not connect";
    // The first profile's device plus this one. Registration goes on after the restore has
    // returned, so both this and the channel are waited for.
    EXPECT_TRUE(waitUntil([this] { return relayDevices() == 2; })) << relayDevices() << " devices at the relay";

    // Starting fresh drops the offer and shows the home's notice.
    await(s.account().setRestoreOfferDue(false));
    await(s.account().markPostRestoreNotice());
    EXPECT_EQ(stored(u"velkani.restore_offer_due"_s), std::nullopt);
    EXPECT_EQ(stored(u"velkani.post_restore_notice"_s), u"1"_s);
    EXPECT_EQ(count(u"ui"_s, u"restore_notice_shown"), 1u);
    const QStringList words = m_phrase.split(u' ');
    // Only events from the fixture's mark on are searched. Pairs of neighbouring words are looked
    // for, eleven in a phrase of twelve, because a single one is an ordinary word that a log line
    // may well contain.
    const auto events = EventLog::instance().events();
    for (size_t i = m_mark; i < events.size(); ++i)
        for (qsizetype w = 0; w + 1 < words.size(); ++w)
            EXPECT_FALSE(events[i].line().contains(words[w] + u' ' + words[w + 1]))
                << "the phrase was logged: " << events[i].line().toStdString();
}

TEST_F(PhraseRestoreTest, a_closed_pin_question_ends_with_the_pin_sentence_and_keeps_the_identity)
{
    signUpElsewhere();
    AppState& s = bootAnswering(PinCancelled {});
    // The words are already accepted by then, so the sentence says so and the phrase stays; only
    // the sign-in is missing.
    EXPECT_EQ(await(s.account().restoreFromPhrase(m_phrase)), kPinClosed);
    // Offline and not error: the user closed the question, nothing failed.
    EXPECT_EQ(s.relayStatus(), RelayStatus::offline);
    EXPECT_EQ(count(u"security"_s, u"restore_pin_closed"), 1u);
    EXPECT_EQ(stored(u"velkani.mnemonic"_s), m_phrase);
    EXPECT_EQ(stored(u"velkani.account_id"_s), std::nullopt);
    EXPECT_FALSE(s.values().restoreOfferDue);
    // Still only the first profile's device, since the sign-in did not complete.
    EXPECT_EQ(relayDevices(), 1u);
}

TEST_F(PhraseRestoreTest, forgetting_the_pin_starts_a_reset_and_answers_its_marker)
{
    signUpElsewhere();
    AppState& s = bootAnswering(PinForgot {});
    // The result is a marker for the caller to recognise, not a sentence to show.
    EXPECT_EQ(await(s.account().restoreFromPhrase(m_phrase)), PhraseRestore::kPinResetPending.toString());
    EXPECT_EQ(s.relayStatus(), RelayStatus::offline);
    EXPECT_EQ(count(u"security"_s, u"restore_reset_waiting"), 1u);
    // No account id is stored while the reset is pending, so the device does not count as signed
    // in.
    EXPECT_EQ(stored(u"velkani.account_id"_s), std::nullopt);
    EXPECT_FALSE(s.values().restoreOfferDue);
}

TEST_F(PhraseRestoreTest, another_sign_in_failure_keeps_the_identity_and_shows_the_relay_text_scrubbed)
{
    signUpElsewhere();
    AppState& s = bootAnswering(PinTyped { kPin });
    // Fails only the login challenge; other paths get an empty answer and go on to the real relay.
    relay().server->addHook([](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path != u"/api/login/challenge")
            return std::nullopt;
        return relay::HookAction::answer(
            relay::RelayResponse::text(500, "moved to https://relay.test/new?token=f00dcafe1234567890abcdef"));
    });
    const std::optional<QString> result = await(s.account().restoreFromPhrase(m_phrase));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->startsWith(u"Restored on-device, but relay login failed: "_s)) << result->toStdString();
    // Looks for just the start of the token, so a shortened token in the sentence would be caught
    // too.
    EXPECT_FALSE(result->contains(u"f00dcafe"_s)) << "the token reached the sentence: " << result->toStdString();
    // A real failure, so the status is error, unlike the closed or forgotten PIN. The phrase is
    // kept for another try.
    EXPECT_EQ(s.relayStatus(), RelayStatus::error);
    EXPECT_EQ(stored(u"velkani.mnemonic"_s), m_phrase);
    EXPECT_EQ(stored(u"velkani.account_id"_s), std::nullopt);
}

TEST_F(PhraseRestoreTest, unknown_words_ask_first_and_register_a_new_account_when_allowed)
{
    emptyProfile();
    AppState& s = bootAnswering(PinCancelled {});
    // A valid phrase that the relay has never seen.
    const QString fresh = VelkaniIdentity::generate().mnemonic();
    // The first call only reports the unknown identity and registers nothing. A mistyped phrase
    // can be valid by chance, and would otherwise silently open an empty account.
    EXPECT_EQ(await(s.account().restoreFromPhrase(fresh)), PhraseRestore::kUnknownIdentity.toString());
    EXPECT_EQ(stored(u"velkani.account_id"_s), std::nullopt);
    EXPECT_FALSE(s.values().accountId);
    EXPECT_EQ(s.relayStatus(), RelayStatus::offline);
    EXPECT_EQ(count(u"security"_s, u"restore_unknown_identity"), 1u);
    // The second argument is the user's consent: the same words now register a new account.
    EXPECT_EQ(await(s.account().restoreFromPhrase(fresh, true)), std::nullopt);
    const std::optional<QString> accountId = stored(u"velkani.account_id"_s);
    ASSERT_TRUE(accountId);
    EXPECT_TRUE(relay().db->accountExists(*accountId));
    EXPECT_TRUE(m_asked.empty()) << "a new account has no PIN to ask";
    EXPECT_EQ(logged(u"relay"_s, u"restore_register_new"), std::vector<std::string> { "null" });
}

TEST_F(PhraseRestoreTest, words_that_are_no_phrase_change_nothing)
{
    emptyProfile();
    AppState& s = boot();
    // Two words swapped keep the checksum once in sixteen: such a phrase is
    // a valid one of another account.
    QStringList words;
    // Draws until the swapped phrase is invalid. This also covers a phrase whose first two words
    // are equal, where the swap changes nothing.
    do {
        words = VelkaniIdentity::generate().mnemonic().split(u' ');
        std::swap(words[0], words[1]);
    } while (VelkaniIdentity::isValidMnemonic(words.join(u' ')));
    const QString sentence = u"That doesn't look like a valid 12-word recovery phrase."_s;
    // Three ways to be wrong, one sentence: a bad checksum, eleven words instead of twelve, and
    // text that is no word list.
    for (const QString& text : { words.join(u' '), words.mid(0, 11).join(u' '), u"not words at all"_s })
        EXPECT_EQ(await(s.account().restoreFromPhrase(text)), sentence) << text.toStdString();
    // The check comes before anything is saved, so the profile is as empty as before.
    EXPECT_EQ(stored(u"velkani.mnemonic"_s), std::nullopt);
    EXPECT_FALSE(s.identity());
}

TEST_F(PhraseRestoreTest, the_handle_comes_back_from_the_snapshot_the_first_region_holds)
{
    AppState& s = quickStarted();
    const QString phrase = stored(u"velkani.mnemonic"_s).value();
    // Only the "eu" region is added as a backup place, so the snapshot goes there.
    await(s.backup().addBackupPlace(u"cloud"_s, { { u"region"_s, u"eu"_s } }, std::nullopt));
    // The handle change is what triggers the snapshot; it is written in the background and
    // therefore waited for.
    ASSERT_EQ(await(s.account().setHandle(u"snapper"_s)), std::nullopt);
    ASSERT_TRUE(waitUntil([this] { return count(u"backup"_s, u"profile_snapshot_ok") == 1; }))
        << "the handle change wrote no snapshot: "
        << ::testing::PrintToString(logged(u"backup"_s, u"profile_snapshot_fail"));
    const std::unique_ptr<CloudDestination> cloud = await(s.backup().cloudIn(u"eu"_s));
    const std::optional<QByteArray> sealed = await(cloud->getProfile());
    ASSERT_TRUE(sealed);
    // Opened with the phrase alone, which is all that a new device has. The exact bytes also show
    // that fields without a value are left out.
    EXPECT_EQ(await(s.backup()._openBackupSealed(*sealed, phrase)), QByteArray(R"({"v":1,"handle":"snapper"})"))
        << "no status set, so none written";
    stop();
    emptyProfile();

    // Taken after the test's own look-up above, so only those of the restore count.
    const size_t euMark = relay().cloudEu->requests().size();
    const size_t inMark = relay().cloudIn->requests().size();
    // The account has no PIN. Were one asked for all the same, this answer would end the restore
    // with a sentence and fail the next check.
    AppState& fresh = bootAnswering(PinCancelled {});
    EXPECT_EQ(await(fresh.account().restoreFromPhrase(phrase)), std::nullopt);
    // The restore returns before the handle is fetched, so it shows up a little later.
    EXPECT_TRUE(waitUntil([&fresh] { return fresh.settings().account.handle == u"snapper"_s; }));
    EXPECT_EQ(stored(u"velkani.handle"_s), u"snapper"_s);
    // The restore logs once the handle is in place: waited for, not assumed in the same turn.
    EXPECT_TRUE(waitUntil([this] { return !logged(u"backup"_s, u"profile_restored").empty(); }));
    EXPECT_EQ(logged(u"backup"_s, u"profile_restored"), std::vector<std::string> { R"({"r":"eu"})" });
    EXPECT_EQ(lookUps(*relay().cloudEu, euMark), 1u);
    EXPECT_EQ(lookUps(*relay().cloudIn, inMark), 0u) << "\"eu\" had one, so \"in\" was not asked";
}

TEST_F(PhraseRestoreTest, without_a_snapshot_in_eu_in_is_asked_and_a_handle_already_there_asks_neither)
{
    AppState& first = quickStarted();
    const QString phrase = stored(u"velkani.mnemonic"_s).value();
    stop();
    emptyProfile();
    size_t euMark = relay().cloudEu->requests().size();
    size_t inMark = relay().cloudIn->requests().size();
    AppState& s = boot();
    // This account never wrote a snapshot, so "eu" has none to give.
    EXPECT_EQ(await(s.account().restoreFromPhrase(phrase)), std::nullopt);
    // "in" is the last region to be asked, so once its look-up is there the one in "eu" is done as
    // well.
    EXPECT_TRUE(waitUntil([&] { return lookUps(*relay().cloudIn, inMark) == 1; })) << "\"in\" asked after \"eu\"";
    EXPECT_EQ(lookUps(*relay().cloudEu, euMark), 1u);
    EXPECT_EQ(count(u"backup"_s, u"profile_restored"), 0u);
    Q_UNUSED(first);

    stop();
    emptyProfile();
    // A handle is put before the launch, so the snapshot would have nothing to fill in.
    put(u"velkani.handle"_s, u"kept"_s);
    euMark = relay().cloudEu->requests().size();
    inMark = relay().cloudIn->requests().size();
    AppState& withHandle = boot();
    EXPECT_EQ(await(withHandle.account().restoreFromPhrase(phrase)), std::nullopt);
    // Absence cannot be waited for; the queued work gets its chance to run before the look-ups are
    // counted.
    settle();
    // Both counts are unsigned, so a sum of zero means neither region was asked.
    EXPECT_EQ(lookUps(*relay().cloudEu, euMark) + lookUps(*relay().cloudIn, inMark), 0u);
    EXPECT_EQ(withHandle.settings().account.handle, u"kept"_s);
}

TEST_F(PhraseRestoreTest, with_the_relay_off_the_restore_stays_on_the_device_and_a_linked_one_gets_no_offer)
{
    AppState& first = quickStarted();
    const QString phrase = stored(u"velkani.mnemonic"_s).value();
    Q_UNUSED(first);
    stop();
    emptyProfile();
    // The switch is put before boot(), so the state starts with the relay off.
    put(u"velkani.connected"_s, u"0"_s);
    AppState& offline = boot();
    // Marked after the launch, so that only requests of the restore itself would show.
    const size_t relayMark = relay().server->log().size();
    // Succeeds without the relay: phrase and message store are local, while the PIN and the backup
    // offer belong to a sign-in that does not take place.
    EXPECT_EQ(await(offline.account().restoreFromPhrase(phrase)), std::nullopt);
    EXPECT_EQ(relay().server->log().size(), relayMark) << "no request reached the relay";
    EXPECT_EQ(stored(u"velkani.mnemonic"_s), phrase);
    EXPECT_TRUE(offline.messageStore().isOpen());
    EXPECT_FALSE(offline.values().restoreOfferDue);

    stop();
    emptyProfile();
    // A linked device signs in like any other and ends up registered, yet gets no offer, neither
    // in memory nor in the store.
    put(u"velkani.is_linked"_s, u"1"_s);
    AppState& linked = boot();
    EXPECT_EQ(await(linked.account().restoreFromPhrase(phrase)), std::nullopt);
    EXPECT_EQ(linked.relayStatus(), RelayStatus::registered);
    EXPECT_FALSE(linked.values().restoreOfferDue);
    EXPECT_EQ(stored(u"velkani.restore_offer_due"_s), std::nullopt);
}

} // namespace

} // namespace velkani::test
