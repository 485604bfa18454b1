// The account's life on this device: removing a slot's data (exactly its
// files, keys and entry), deleting the account at the relay and only then
// here, the passkey sentence, and logging out.
#include "app/data/account_slots.h"
#include "app/data/secure_store.h"
#include "app/state/own_account/account_removal.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/account/account_test_pin.h"
#include "tests/state/account/own_account_fixture.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Checks what leaves this device and what leaves the relay when an account is removed, deleted or
// logged out. Removing a slot is tested on files and keys planted for two slots, so damage to the
// neighbour shows. Deleting runs against the local relay, with the DELETE answer scripted where a
// refusal is wanted, and the returned sentence, the log, the secure store and the relay's record
// must then agree. Where start-up has to see changed storage, the state is stopped and booted
// again. The last test checks credential decoding without a fixture.
const QString kAccount = u"/api/account"_s;
// Deleting everywhere wipes the account's backups in both cloud regions.
const bool kCloudServed = (LocalRelay::serveCloud = true);

// The app's own data location as Qt reports it, so planted files sit where the removal code looks.
// The slot test deletes this whole folder between rounds.
QString support()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The files a slot's data consists of, relative to the support folder.
QStringList slotFiles(const QString& slot)
{
    // The empty slot has no suffix. Slot s2 gives velkani-s2/media/a.enc and
    // velkani_messages_b-s2.db-wal: the suffix goes before .db, and the journal ending comes after
    // it.
    const QString suffix = slot.isEmpty() ? QString() : u"-"_s + slot;
    QStringList files { u"velkani"_s + suffix + u"/media/a.enc"_s, u"velkani"_s + suffix + u"/profile/p.enc"_s };
    for (const QString& db : { u"velkani_messages"_s, u"velkani_messages_b"_s }) {
        // SQLite can leave these companion files beside a database, and they may hold message
        // data, so removing the .db alone would not be enough.
        for (const QString& ending : { QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s })
            files << db + suffix + u".db"_s + ending;
    }
    return files;
}

void make(const QString& relative)
{
    const QString path = support() + u'/' + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // ASSERT_TRUE returns from this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class AccountRemovalTest : public OwnAccountTest { };

TEST_F(AccountRemovalTest, removing_a_slot_deletes_exactly_its_keys_files_and_entry)
{
    // Each slot takes a turn as the one removed and as the bystander. The unsuffixed slot is the
    // delicate one, as its names are beginnings of the other's: velkani and velkani-s2.
    for (const QString& slot : { u""_s, u"s2"_s }) {
        SCOPED_TRACE(slot.toStdString());
        const QString other = slot.isEmpty() ? u"s2"_s : QString();
        for (const QString& s : { slot, other }) {
            for (const QString& f : slotFiles(s))
                make(f);
        }
        const QString prefix = SecureStore::kFlavorPrefix.toString();
        // Builds the full backend key. The empty slot's key has only the flavour prefix before the
        // name, while s2 adds "acct:s2:" between them.
        const auto keyOf = [&](const QString& s) {
            return prefix + (s.isEmpty() ? QString() : u"acct:"_s + s + u':') + u"velkani.handle"_s;
        };
        m_backend.entries()[keyOf(slot)] = u"me"_s;
        m_backend.entries()[keyOf(other)] = u"them"_s;
        await(AccountSlots::remember(slot, u"me"_s, std::nullopt));
        await(AccountSlots::remember(other, u"them"_s, std::nullopt));

        // Called on the class without a booted state, so the entry alone has to identify what
        // goes.
        await(OwnAccountFamily::removeAccountFromPhone(AccountEntry { slot, u"me"_s, std::nullopt, 0 }));

        for (const QString& f : slotFiles(slot))
            EXPECT_FALSE(QFileInfo::exists(support() + u'/' + f)) << f.toStdString();
        // The slot's folder must go too, not just the files inside it.
        EXPECT_FALSE(QFileInfo::exists(support() + u"/velkani"_s + (slot.isEmpty() ? QString() : u"-"_s + slot)));
        for (const QString& f : slotFiles(other))
            EXPECT_TRUE(QFileInfo::exists(support() + u'/' + f)) << f.toStdString();
        EXPECT_FALSE(m_backend.entries().contains(keyOf(slot)));
        EXPECT_TRUE(m_backend.entries().contains(keyOf(other)));
        QStringList remembered;
        for (const AccountEntry& e : AccountSlots::entries())
            remembered << e.s;
        EXPECT_FALSE(remembered.contains(slot));
        EXPECT_TRUE(remembered.contains(other));
        // Clears the bystander's files and entry so that the second round starts clean with the
        // roles swapped.
        QDir(support()).removeRecursively();
        await(AccountSlots::forget(other));
    }
}

TEST_F(AccountRemovalTest, deleting_needs_a_session_and_the_pin_the_relay_wants)
{
    AppState& fresh = boot();
    EXPECT_EQ(await(fresh.ownAccount().deleteAccountEverywhere()),
        u"This device holds no account session, so the relay cannot be asked. Delete the identity on this device "
        u"instead."_s);
    stop();
    AppState& s = account();
    const QString id = *s.values().accountId;
    // Sets the PIN at the relay only, so the device does not know of it until the relay asks.
    setRelayPin(id, kPin);
    EXPECT_EQ(await(s.ownAccount().deleteAccountEverywhere()), u"Enter your Velkani PIN."_s);
    EXPECT_TRUE(s.relay().accountPinSet());
    // The first attempt taught the app that a PIN exists, so this one is refused locally. The
    // single DELETE counted below proves that it never left the device.
    EXPECT_EQ(await(s.ownAccount().deleteAccountEverywhere()), u"Enter your Velkani PIN."_s);
    EXPECT_EQ(bodies("DELETE", kAccount).size(), 1u);
    EXPECT_FALSE(relay().db->account(id).value().contains("deleted"));
}

TEST_F(AccountRemovalTest, a_relay_that_cannot_delete_changes_nothing_here)
{
    AppState& s = account();
    const QString id = *s.values().accountId;
    // Taken before the attempt, so the comparison below catches a file added as well as one
    // removed.
    const QStringList before = files();
    script("DELETE", kAccount, relay::RelayResponse::empty(503));
    EXPECT_EQ(await(s.ownAccount().deleteAccountEverywhere()),
        u"The relay could not delete the account just now. Nothing was changed; try again in a moment."_s);
    // The log keeps only the first six characters of the sentence: "The relay could..." becomes
    // "The re".
    EXPECT_EQ(logged(u"lifecycle"_s, u"account_delete_fail").back(), R"({"e":"The re"})");
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(stored(u"velkani.mnemonic"_s).has_value());
    EXPECT_TRUE(stored(u"velkani.token"_s).has_value());
    EXPECT_FALSE(relay().db->account(id).value().contains("deleted"));

    // The same state tries again, which shows that the failed attempt left the session and
    // identity usable.
    unscript();
    EXPECT_EQ(await(s.ownAccount().deleteAccountEverywhere()), std::nullopt);
    // The relay keeps the account's document and marks it deleted, so the lookup still finds it.
    EXPECT_EQ(relay().db->account(id).value()["deleted"], true);
    EXPECT_EQ(count(u"lifecycle"_s, u"account_deleted_everywhere"), 1u);
    EXPECT_FALSE(stored(u"velkani.mnemonic"_s).has_value());
}

TEST_F(AccountRemovalTest, deleting_everywhere_wipes_both_cloud_regions_and_a_failing_one_does_not_stop_the_next)
{
    AppState& s = account();
    // The cloud services live for the whole binary: only this test's requests count.
    const auto wipes = [](const relay::CloudService& cloud, size_t from) {
        return std::count_if(cloud.requests().begin() + qsizetype(from), cloud.requests().end(),
            [](const auto& request) { return request.operation == u"wipe"; });
    };
    // Marks how many requests each service has already seen; the count below starts from there.
    const size_t euMark = relay().cloudEu->requests().size();
    const size_t inMark = relay().cloudIn->requests().size();
    // Only the next wipe in this region fails. The other region answers normally.
    relay().cloudEu->answerOnce(u"wipe"_s, 500, "{}");

    // A failed wipe is logged but does not turn the deletion into a failure for the user.
    EXPECT_EQ(await(s.ownAccount().deleteAccountEverywhere()), std::nullopt);
    EXPECT_EQ(
        logged(u"backup"_s, u"cloud_wipe_fail"), std::vector<std::string> { R"({"r":"eu","e":"BackupDestError"})" });
    // One wipe each: the failing region is not retried, and its failure does not keep the other
    // from being asked.
    EXPECT_EQ(wipes(*relay().cloudEu, euMark), 1);
    EXPECT_EQ(wipes(*relay().cloudIn, inMark), 1);
    EXPECT_FALSE(stored(u"velkani.mnemonic"_s).has_value()) << "the identity still goes";
}

TEST_F(AccountRemovalTest, passkey_recovery_goes_off_first_and_a_refusal_then_says_so)
{
    account();
    put(u"velkani.passkey_cred"_s, u"Y3JlZA"_s);
    // The credential was written straight to the store, so a restart is needed for the settings to
    // pick it up.
    stop();
    AppState& s = boot();
    ASSERT_EQ(s.settings().account.passkeyCred, u"Y3JlZA"_s);
    script("DELETE", kAccount, relay::RelayResponse::empty(503));
    const std::optional<QString> sentence = await(s.ownAccount().deleteAccountEverywhere());
    EXPECT_EQ(sentence,
        u"The relay could not delete the account just now. Nothing was changed; try again in a moment. Passkey "
        u"recovery was turned off before the relay answered; turn it on again in Settings if you keep this account."_s);
    // This host has no passkeys: only the local credential is forgotten.
    EXPECT_EQ(count(u"security"_s, u"passkey_remove_partial"), 1u);
    EXPECT_EQ(logged(u"security"_s, u"passkey_recovery").back(), R"({"on":false})");
    // The account survives the refusal but the credential does not, in the store or in the
    // settings. That is why the sentence tells the user to turn recovery on again.
    EXPECT_FALSE(stored(u"velkani.passkey_cred"_s).has_value());
    EXPECT_EQ(s.settings().account.passkeyCred, std::nullopt);
}

TEST_F(AccountRemovalTest, logging_out_needs_an_account_and_signs_the_slot_out)
{
    AppState& fresh = boot();
    EXPECT_EQ(await(fresh.ownAccount().logOut()), u"There is no account to log out of."_s);
    stop();
    AppState& s = account();
    int restarts = 0;
    // Logging out asks for the app to be restarted; a counter stands here so that the test can see
    // the request without a restart.
    s.restartRoot = [&restarts]() -> QCoro::Task<> {
        ++restarts;
        co_return;
    };
    EXPECT_EQ(await(s.ownAccount().logOut()), std::nullopt);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(count(u"lifecycle"_s, u"account_logout"), 1u);
    EXPECT_EQ(await(SecureStore::readGlobal(u"signed_in"_s)), u"0"_s);
    // Logging out keeps the recovery phrase on the device, unlike deleting the account.
    EXPECT_TRUE(stored(u"velkani.mnemonic"_s).has_value());
    await(AccountSlots::setActive(QString(), true));
}

TEST(AccountRemovalRules, base64url_credentials_decode_with_or_without_padding)
{
    // Surrounding spaces are ignored. The six characters carry 36 bits, which gives the four bytes
    // of "cred" with four bits left over.
    EXPECT_EQ(AccountRemoval::unb64u(u" Y3JlZA "_s), QByteArray("cred"));
    EXPECT_EQ(AccountRemoval::unb64u(u"Y3JlZA=="_s), QByteArray("cred"));
    // Covers the two characters that differ from plain base64. The values 62, 63 and 60 give the
    // bits 111110 111111 111100, so the bytes are FB and FF and the last two bits are dropped.
    EXPECT_EQ(AccountRemoval::unb64u(u"-_8"_s), QByteArray("\xfb\xff", 2));
}

} // namespace
} // namespace velkani::test
