// The previous PIN share against the local relay: nothing pending after a
// 404, held back while the relay answers 425 (its release time kept),
// fetched and stored once released (with the "old_backups_back" alert), and
// the cancel's sentences without an account session, without a device token
// and from a device that joined the account after the reset.

#include "app/data/secure_store.h"
#include "app/state/account/account_family.h"
#include "app/state/backup/backup_family.h"
#include "relay/relay_db.h"
#include "relay/relay_server.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kShare = QString::fromLatin1(QByteArray(32, '\x05').toBase64());

// The share the relay keeps for `account` from before a PIN reset, released at `availableAt`.
void keepPreviousShare(LocalRelay& relay, const QString& account, qint64 availableAt)
{
    Json doc = relay.db->account(account).value();
    doc["previous_share"] = Json { { "share", kShare.toStdString() }, { "available_at", availableAt } };
    relay.db->saveAccount(account, QString::fromStdString(doc.value("identity_key", std::string())), doc);
}

class OldBackupsTest : public RelayStateTest {
protected:
    std::optional<QDateTime> oldBackupsAt() { return state().account().accountControl().oldBackupsAt(); }
    void keepPreviousShare(qint64 availableAt)
    {
        test::keepPreviousShare(relay(), *stored(u"velkani.account_id"_s), availableAt);
    }
};

// An installation after quick start, whose device record the relay holds.
class OldBackupsCancelTest : public LifecycleTest {
protected:
    // The relay answers `method path` with `status` and the error code `error`.
    void answer(const char* method, const QString& path, int status, const char* error)
    {
        relay().server->addHook([=](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.method != method || r.path != path)
                return std::nullopt;
            return relay::HookAction::answer(relay::RelayResponse::json(status, Json { { "error", error } }));
        });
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

TEST_F(OldBackupsCancelTest, a_refused_cancel_keeps_the_old_backups_pending_and_says_why)
{
    const QString cancelPath = u"/api/pin/previous-share"_s;
    struct Row {
        const char* name;
        std::function<void()> arrange;
        QString sentence;
    };
    const Row rows[] = {
        { "device after the reset", [&] { answer("DELETE", cancelPath, 403, "device_after_reset"); },
            u"Only a device that was on your account before the reset can do this."_s },
        { "no device token",
            [&] {
                // The installation again with its device token gone and its registration refused.
                stop();
                put(u"velkani.device_token"_s, QString());
                answer("POST", u"/api/devices"_s, 503, "unavailable");
                boot();
            },
            u"This device could not prove itself to the relay. Check your connection and try again."_s },
    };
    AppState& started = quickStarted();
    await(started.account()._ensureDeviceRecord());
    ASSERT_TRUE(waitUntil([this] { return stored(u"velkani.device_token"_s).has_value(); }));
    const QString account = *stored(u"velkani.account_id"_s);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A day ahead of either clock, in whole seconds as the relay states it.
        const qint64 availableAt
            = (std::max(m_clock.nowMs(), QDateTime::currentMSecsSinceEpoch()) / 1000 + 86400) * 1000;
        keepPreviousShare(relay(), account, availableAt);
        row.arrange();
        const QDateTime pending = QDateTime::fromMSecsSinceEpoch(availableAt);
        state().account().accountControl().setOldBackupsAt(pending);
        EXPECT_EQ(await(state().backup().cancelOldBackups()), row.sentence);
        EXPECT_EQ(state().account().accountControl().oldBackupsAt(), pending) << "the old backups still open then";
        EXPECT_TRUE(relay().db->account(account).value().contains("previous_share"));
        clearTestHooks();
    }
    EXPECT_EQ(statuses("POST", u"/api/devices"_s).back(), 503) << "the registration was asked for";
}

} // namespace
} // namespace velkani::test
