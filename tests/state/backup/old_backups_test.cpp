// The previous PIN share against the local relay: nothing pending after a
// 404, held back while the relay answers 425 (its release time kept),
// fetched and stored once released (with the "old_backups_back" alert), and
// the cancel's sentence without an account session.

#include "app/data/secure_store.h"
#include "app/state/account/account_family.h"
#include "app/state/backup/backup_family.h"
#include "relay/relay_db.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/await.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kShare = QString::fromLatin1(QByteArray(32, '\x05').toBase64());

class OldBackupsTest : public RelayStateTest {
protected:
    std::optional<QDateTime> oldBackupsAt() { return state().account().accountControl().oldBackupsAt(); }
    // The share the relay keeps from before a PIN reset, released at `availableAt`.
    void keepPreviousShare(qint64 availableAt)
    {
        const QString account = *stored(u"velkani.account_id"_s);
        Json doc = relay().db->account(account).value();
        doc["previous_share"] = Json { { "share", kShare.toStdString() }, { "available_at", availableAt } };
        relay().db->saveAccount(account, QString::fromStdString(doc.value("identity_key", std::string())), doc);
    }
};

TEST_F(OldBackupsTest, the_previous_share_waits_for_its_release_then_is_stored_with_an_alert)
{
    connectLive();
    AppState& s = state();
    s.account().accountControl().setOldBackupsAt(QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()));
    await(s.backup()._fetchOldBackups());
    EXPECT_FALSE(oldBackupsAt()) << "404: nothing pending";

    const qint64 later = std::max(m_clock.nowMs(), QDateTime::currentMSecsSinceEpoch()) + 10LL * 86400 * 1000;
    keepPreviousShare(later);
    await(s.backup()._fetchOldBackups());
    ASSERT_TRUE(oldBackupsAt()) << "425: its release time kept";
    EXPECT_EQ(oldBackupsAt()->toMSecsSinceEpoch() / 1000, later / 1000);
    EXPECT_FALSE(stored(u"velkani.pin_share_prev"_s));

    keepPreviousShare(0);
    await(s.backup()._fetchOldBackups());
    EXPECT_EQ(stored(u"velkani.pin_share_prev"_s), kShare);
    EXPECT_FALSE(oldBackupsAt());
    const std::optional<Json>& alert = s.account().accountControl().securityAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ((*alert)["kind"], "old_backups_back");
    EXPECT_EQ(count(u"backup"_s, u"old_share_back"), 1u);
}

TEST_F(OldBackupsTest, cancelling_without_an_account_session_asks_nobody)
{
    EXPECT_EQ(await(state().backup().cancelOldBackups()),
        u"This device holds no account session, so the relay cannot be asked."_s);
}

} // namespace
} // namespace velkani::test
