// The settings load over the real Secret Service: the private, unlocked
// keyring that scripts/with-session-bus starts. A first start on an empty
// keyring saves what it makes; a second start reads it back. Skipped
// elsewhere, so a developer's own keyring is never written.

#include "app/backup/backup_plan.h"
#include "app/data/libsecret_backend.h"
#include "app/data/secure_store.h"
#include "app/state/boot/startup_load.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/state/load_fixture.h"
#include "tests/support/prerequisite.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class SecretServiceLoadTest : public test::LoadTest {
protected:
    void SetUp() override
    {
        LoadTest::SetUp();
        if (qEnvironmentVariable("VELKANI_IN_SESSION_BUS") != u"1")
            VELKANI_SKIP_OR_FAIL("needs the private keyring of scripts/with-session-bus");
        auto* bus = QDBusConnection::sessionBus().interface();
        if (!bus || !bus->isServiceRegistered(u"org.freedesktop.secrets"_s))
            VELKANI_SKIP_OR_FAIL("no org.freedesktop.secrets on the session bus");
        m_keyring = std::make_unique<LibsecretBackend>();
        SecureBackend::setInstance(m_keyring.get());
        // The keyring is shared by the run's keyring tests, one at a time;
        // this one starts from an empty keyring whatever ran before it.
        emptyKeyring();
        ASSERT_TRUE(keyring().empty());
    }
    void TearDown() override
    {
        if (!m_keyring)
            return;
        m_state.reset();
        emptyKeyring();
        SecureBackend::setInstance(&m_backend);
    }

    void emptyKeyring()
    {
        for (const auto& [key, value] : keyring())
            test::await(m_keyring->remove(key));
    }

    std::map<QString, QString> keyring() const
    {
        const auto entries = test::await(m_keyring->readAll());
        return { entries.begin(), entries.end() };
    }

    std::unique_ptr<LibsecretBackend> m_keyring;
};

TEST_F(SecretServiceLoadTest, a_second_start_reads_back_from_the_keyring_what_the_first_start_saved)
{
    AppState& first = load();
    EXPECT_TRUE(first.values().bootReady);
    EXPECT_TRUE(first.values().dataReady);
    EXPECT_EQ(first.values().themeId, u"velkani");
    EXPECT_TRUE(first.values().connected);
    EXPECT_FALSE(first.values().onboarded);
    EXPECT_TRUE(QFile::exists(*StartupLoad::installMarker()));
    EXPECT_EQ(count(u"lifecycle"_s, u"fresh_install"), 1u);
    EXPECT_EQ(count(u"push"_s, u"npk_minted"), 1u);
    const std::optional<QString> seed = first.settings().privacy.previewSeed;
    ASSERT_TRUE(seed);
    // What the first start made is in the keyring itself, not only in memory:
    // the notification key and the default backup plan, saved so that the
    // older version's backup settings are looked for only once.
    EXPECT_EQ(keyring(),
        (std::map<QString, QString> {
            { SecureStore::_k(u"velkani.backup_plan"), QString::fromStdString(BackupPlan {}.toJson().dump()) },
            { SecureStore::_k(u"velkani.npk"), *seed } }));
    test::await(first.prefs().setConfirmDeletes(false));

    const AppState& second = load();
    EXPECT_EQ(second.settings().privacy.previewSeed, seed);
    EXPECT_FALSE(second.settings().chat.confirmDeletes);
    EXPECT_TRUE(second.values().dataReady);
    EXPECT_EQ(count(u"lifecycle"_s, u"fresh_install"), 1u);
    EXPECT_EQ(count(u"push"_s, u"npk_minted"), 1u);
    EXPECT_EQ(count(u"lifecycle"_s, u"vault_unresponsive_degraded"), 0u);
    EXPECT_EQ(count(u"error"_s, u"load_step"), 0u);
}

} // namespace
} // namespace velkani
