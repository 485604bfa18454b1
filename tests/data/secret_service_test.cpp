// The secure store against a real Secret Service: the private, unlocked
// keyring that scripts/with-session-bus starts. Skipped elsewhere, so a
// developer's own keyring is never written.
#include "app/data/account_slots.h"
#include "app/data/libsecret_backend.h"
#include "app/data/secure_store.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <gtest/gtest.h>

using velkani::test::await;

namespace velkani::test {
namespace {

// Puts a LibsecretBackend behind the static SecureBackend instance, so that SecureStore and
// AccountSlots work on the real keyring for the length of one test.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VELKANI_IN_SESSION_BUS") != u"1")
            VELKANI_SKIP_OR_FAIL("needs the private keyring of scripts/with-session-bus");
        auto* bus = QDBusConnection::sessionBus().interface();
        if (!bus || !bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            VELKANI_SKIP_OR_FAIL("no org.freedesktop.secrets on the session bus");
        m_backend = std::make_unique<LibsecretBackend>();
        SecureBackend::setInstance(m_backend.get());
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp has skipped. The backend is then still null,
        // and the keyring must not be touched.
        if (!m_backend)
            return;
        // Empties the keyring while the backend is still in place, since each test counts on
        // starting without entries of the one before.
        for (const auto& [key, value] : await(m_backend->readAll()))
            await(m_backend->remove(key));
        SecureBackend::setInstance(nullptr);
        await(AccountSlots::load()); // back to the first slot for later tests
    }

    // Writes the global entries first and then loads them, because AccountSlots takes the current
    // slot from storage. The assertion leaves only this helper, not the test that called it.
    void useSlot(const QString& slot)
    {
        await(SecureStore::writeGlobal(QStringLiteral("active_slot"), slot));
        await(SecureStore::writeGlobal(QStringLiteral("signed_in"), QStringLiteral("1")));
        await(AccountSlots::load());
        ASSERT_EQ(AccountSlots::current(), slot);
    }

    // What `secret-tool search` prints for the item holding `key`.
    static QString secretToolSearch(const QString& key)
    {
        QProcess tool;
        // Joins both output streams, so that the text is found whichever one the tool prints it
        // to.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral("secret-tool"),
            { QStringLiteral("search"), QStringLiteral("--all"), QString::fromLatin1(LibsecretBackend::kKeyAttribute),
                key });
        // This is also false when the tool could not be started. The text returned then matches
        // none of the expected parts, so the test fails and shows it.
        if (!tool.waitForFinished(20000))
            return QStringLiteral("(secret-tool did not finish)");
        return QString::fromUtf8(tool.readAll());
    }

    // The fixture owns the backend and SecureBackend holds a plain pointer to it, so TearDown has
    // to unset that pointer before this member is destroyed.
    std::unique_ptr<LibsecretBackend> m_backend;
};

// Looks at the keyring with a separate program, so a mistake shared by the backend's writing and
// reading cannot hide.
TEST_F(SecretServiceTest, writes_land_in_the_keyring_under_the_full_key)
{
    struct Row {
        QString slot;
        QString key;
    };
    // A named slot adds "acct:" and its name to the key, while the first slot, with an empty name,
    // adds nothing.
    const Row rows[] = {
        { QStringLiteral("a7k2mq9"), QStringLiteral("flv:beta:acct:a7k2mq9:velkani.app_lock") },
        { QString(), QStringLiteral("flv:beta:velkani.app_lock") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        useSlot(row.slot);
        SecureStore store;
        await(store.saveAppLock(true));
        const QString found = secretToolSearch(row.key);
        EXPECT_TRUE(found.contains(QStringLiteral("attribute.velkani_key = ") + row.key)) << found.toStdString();
        EXPECT_TRUE(found.contains(QStringLiteral("secret = 1"))) << found.toStdString();
    }

    await(AccountSlots::remember(QStringLiteral("a7k2mq9"), QStringLiteral("ann"), std::nullopt));
    const QString accounts = secretToolSearch(QStringLiteral("flv:beta:g:accounts"));
    EXPECT_TRUE(accounts.contains(QStringLiteral("attribute.velkani_key = flv:beta:g:accounts")))
        << accounts.toStdString();
    EXPECT_TRUE(accounts.contains(QStringLiteral("\"h\":\"ann\""))) << accounts.toStdString();
}

TEST_F(SecretServiceTest, priming_reads_back_only_this_slot_and_wiping_removes_only_that_slot)
{
    useSlot(QStringLiteral("a7k2mq9"));
    {
        SecureStore store;
        await(store.saveHandle(QStringLiteral("ännä ✓")));
        // No number is saved as an empty text, so the key does exist. The read further down must
        // give an empty string and not a missing value.
        await(store.saveDiscNumber(std::nullopt)); // the empty text
    }
    useSlot(QString());
    {
        SecureStore store;
        await(store.saveHandle(QStringLiteral("first")));
    }

    useSlot(QStringLiteral("a7k2mq9"));
    // A new store has nothing in memory from the ones above, so its values must come from the
    // keyring.
    SecureStore store;
    EXPECT_TRUE(await(store.primeWithin(std::chrono::seconds(20))));
    EXPECT_FALSE(store.memoryOnly());
    EXPECT_EQ(await(store.readHandle()), QStringLiteral("ännä ✓"));
    EXPECT_EQ(await(store._r(QStringLiteral("velkani.disc_number"))), QString());

    await(SecureStore::wipeSlot(QStringLiteral("a7k2mq9")));
    EXPECT_EQ(
        await(SecureStore::readInSlot(QStringLiteral("a7k2mq9"), QStringLiteral("velkani.handle"))), std::nullopt);
    EXPECT_EQ(await(SecureStore::readInSlot(QString(), QStringLiteral("velkani.handle"))), QStringLiteral("first"));
    // Wiping a slot leaves the global entries alone, even the one that still names the wiped slot
    // as active.
    EXPECT_EQ(await(SecureStore::readGlobal(QStringLiteral("active_slot"))), QStringLiteral("a7k2mq9"));
}

TEST_F(SecretServiceTest, deleted_keys_are_gone_and_overwrites_keep_one_item)
{
    SecureStore store;
    await(store.saveRingtone(QStringLiteral("a")));
    await(store.saveRingtone(QStringLiteral("b")));
    int items = 0;
    // Counts through readAll because reading by key gives a single value and would not reveal a
    // second item left by the overwrite.
    for (const auto& [key, value] : await(m_backend->readAll()))
        items += key == u"flv:beta:velkani.ringtone";
    EXPECT_EQ(items, 1);
    EXPECT_EQ(await(m_backend->read(QStringLiteral("flv:beta:velkani.ringtone"))), QStringLiteral("b"));
    await(store._d(QStringLiteral("velkani.ringtone")));
    EXPECT_EQ(await(m_backend->read(QStringLiteral("flv:beta:velkani.ringtone"))), std::nullopt);
    // Removing a key that is already gone is not an error.
    EXPECT_NO_THROW(await(m_backend->remove(QStringLiteral("flv:beta:velkani.ringtone"))));
}

} // namespace
} // namespace velkani::test
