// Account control against the local relay: which notices raise an alert and
// a notification, the notice cursor, the owed PIN upload and the reset wait.

#include "app/desktop/push_service.h"
#include "app/state/account/account_control.h"
#include "app/state/account/own_devices.h"
#include "app/state/account/security_texts.h"
#include "relay/security_notices.h"
#include "tests/state/account_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qint64 kHour = 3600LL * 1000;

// Runs a real AccountControl and OwnDevices against the local relay. The hooks record or stub what
// lies outside them, so tests can count reconnects and read the notifications shown.
class AccountControlTest : public test::AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        startRelay();
        signUp();
        // The control's hooks below read the token and id from this object, so it is built first
        // and its device record is completed before any refresh. The stubs give it no
        // conversations to work on.
        m_devices = std::make_unique<OwnDevices>(m_store, hooks(),
            DeviceHooks { [] { return false; }, [](const QString&) {}, [] { return QList<Conversation>(); },
                [](const QString&) { return false; }, [](Conversation, Json) -> QCoro::Task<> { co_return; } });
        test::await(m_devices->ensureDeviceRecord());
        // The hooks capture this and read the members when called, so a test can change
        // m_connectWanted after set-up and the next refresh sees it.
        m_control = std::make_unique<AccountControl>(m_store, hooks(),
            ControlHooks {
                [this] { return m_devices->deviceToken(); },
                [this] { return m_devices->deviceId(); },
                [this] { return m_connectWanted; },
                [this]() -> QCoro::Task<> {
                    ++m_connects;
                    co_return;
                },
                [](QString title, QString line) {
                    return PushService::showSecurityNotice(std::move(title), std::move(line));
                },
                [](QDateTime when) { return PushService::scheduleSecurity(std::move(when)); },
            });
    }

    // Adds a notice at the relay as the relay's own routes would.
    void notice(const char* kind, Json detail = Json::object())
    {
        // Every notice gets the same fixed time, so differences between tests come from the kind,
        // the detail and the test clock, not from the stamp.
        editAccount([&](Json& doc) { relay::appendNotice(doc, kind, std::move(detail), u"2026-10-22T08:30:00Z"_s); });
    }

    // Waits for the refresh itself only. Notifications need drainEvents() and the PIN upload needs
    // a wait of its own.
    void refresh(const QString& why = u"join"_s) { test::await(m_control->refresh(why)); }
    // An installation past its first refresh: one old notice handled.
    void settle()
    {
        // The first refresh of an installation never alerts, so one notice is spent here to move
        // the cursor to 1. Notices added afterwards count as fresh. The assertion ends only this
        // helper, not the calling test.
        notice("pin_set");
        refresh();
        ASSERT_EQ(stored(u"velkani.security_notice_cursor"_s), u"1"_s);
    }

    // Lists the alert on show first and the waiting ones after it, in queue order.
    std::vector<QString> alertKinds() const
    {
        std::vector<QString> kinds;
        if (m_control->securityAlert())
            kinds.push_back(qstr(m_control->securityAlert()->at("kind").get<std::string>()));
        for (const Json& queued : m_control->securityAlertQueue())
            kinds.push_back(qstr(queued.at("kind").get<std::string>()));
        return kinds;
    }

    // Declared before m_control so that it is destroyed after it, because the control's hooks
    // point into it.
    std::unique_ptr<OwnDevices> m_devices;
    std::unique_ptr<AccountControl> m_control;
    bool m_connectWanted = true;
    int m_connects = 0;
};

TEST_F(AccountControlTest, first_refresh_of_an_installation_only_moves_the_cursor)
{
    // Kinds such as "pin_wrong" do alert on a later refresh, so the silence below is due to the
    // first refresh and not to the kinds.
    for (const char* kind : { "pin_wrong", "device_blocked", "pin_wrong", "pin_locked", "pin_changed" })
        notice(kind);
    refresh();
    EXPECT_EQ(stored(u"velkani.security_notice_cursor"_s), u"5"_s);
    EXPECT_FALSE(m_control->securityAlert());
    EXPECT_TRUE(m_control->securityAlertQueue().empty());
    // Lets queued events run first, since otherwise an empty list could only mean that a
    // notification had not arrived yet.
    test::drainEvents();
    EXPECT_TRUE(m_notifications->shown.empty());
    // The notices raise nothing but are still listed.
    EXPECT_EQ(m_control->securityNotices().size(), 5u);
    EXPECT_EQ(logged(u"security"_s, u"ac_refresh"), std::vector<std::string> { R"({"why":"join","pin":false,"n":5})" });
}

TEST_F(AccountControlTest, refresh_before_the_device_is_registered_learns_the_pin_set_up_is_needed)
{
    // A new installation's first join: the refresh starts before the device record has a token.
    test::await(m_store->saveDeviceToken(QString()));
    // The refresh has to obtain a device token itself before it can ask the relay, which the
    // non-empty stored token at the end confirms.
    refresh();
    EXPECT_EQ(count(u"security"_s, u"ac_refresh_fail"), 0u);
    EXPECT_EQ(logged(u"security"_s, u"ac_refresh"), std::vector<std::string> { R"({"why":"join","pin":false,"n":0})" });
    EXPECT_TRUE(m_control->needsPinSetup());
    EXPECT_TRUE(stored(u"velkani.device_token"_s).value_or(QString()).size() > 0);
}

TEST_F(AccountControlTest, which_fresh_notices_need_the_person)
{
    settle();
    struct Row {
        const char* name;
        const char* kind;
        Json detail;
        bool alert;
    };
    // The kind alone does not decide. "device_added" is silent for this device's own id, and
    // "lost_reported" alerts in the slow lane but not in the fast one when a device reports it.
    const Row rows[] = {
        { "this device joining", "device_added", Json { { "device_id", m_devices->deviceId()->toStdString() } },
            false },
        { "another device joining", "device_added", Json { { "device_id", "other-device" }, { "label", "Tab" } },
            true },
        { "fast lost report from a device", "lost_reported", Json { { "lane", "fast" }, { "from", "device" } }, false },
        { "slow lost report", "lost_reported", Json { { "lane", "slow" }, { "from", "device" } }, true },
        { "a kind that never alerts", "pin_set", Json::object(), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the alert of the row before, so has_value() speaks for this row only.
        m_control->dismissAlert();
        const size_t shownBefore = m_notifications->shown.size();
        notice(row.kind, row.detail);
        refresh();
        test::drainEvents();
        EXPECT_EQ(m_control->securityAlert().has_value(), row.alert);
        EXPECT_EQ(m_notifications->shown.size(), shownBefore + (row.alert ? 1 : 0));
    }
    // The first notification shown belongs to "another device joining", the first row that alerts,
    // which is why its label "Tab" is in the body.
    const NotifyRequest& added = m_notifications->shown.front();
    EXPECT_EQ(added.id, PushService::kSecurityId);
    EXPECT_EQ(added.payload, u"security"_s);
    EXPECT_EQ(added.title, u"A device was added to your account"_s);
    // The time is worded by the same whenSentence() from the stamp that notice() writes, so this
    // checks the sentence around it and not the date format.
    EXPECT_EQ(added.body,
        u"Tab joined "_s + whenSentence(QDateTime::fromString(u"2026-10-22T08:30:00Z"_s, Qt::ISODate))
            + u". If it was not you, tap Not me."_s);
}

TEST_F(AccountControlTest, owed_pin_is_sent_and_a_pin_change_within_300_s_is_this_devices_own)
{
    settle();
    const QString verifier = verifierOf(u"482916"_s);
    // A stored pending verifier is what marks a PIN as owed. The refresh finds it and sends it.
    put(u"velkani.pin_pending"_s, verifier);
    refresh();
    // The upload can finish after refresh() has returned, so the test waits for the sent time
    // before looking at the store.
    VELKANI_WAIT_TRUE(m_control->pinChangeSentAt().has_value());
    EXPECT_EQ(count(u"security"_s, u"pin_change_sent"), 1u);
    // Once accepted, the verifier moves from the pending key to the settled one, so it is not sent
    // again.
    EXPECT_EQ(stored(u"velkani.pin_pending"_s), std::nullopt);
    EXPECT_EQ(stored(u"velkani.pin_verifier"_s), verifier);
    EXPECT_TRUE(stored(u"velkani.pin_share"_s).has_value());

    notice("pin_changed");
    refresh();
    EXPECT_FALSE(m_control->securityAlert()) << "this device's own change";
    // Both notices carry the same stamp, so only the clock differs. Right after the upload the
    // change counts as this device's own, and once the full 300 seconds have passed it raises an
    // alert.
    m_clock.advance(std::chrono::seconds(300));
    notice("pin_changed");
    refresh();
    EXPECT_TRUE(m_control->securityAlert());
}

TEST_F(AccountControlTest, device_too_new_keeps_the_pin_owed)
{
    setRelayPin(u"482916"_s);
    // This device joins an account that already has one.
    editAccount([](Json& doc) {
        // A copy of this device's entry, given its own id and token and no join time, becomes the
        // older device and goes first. This device moves to index 1, where the next edit sets its
        // join time.
        Json first = doc["devices"][0];
        first["device_id"] = "older-device";
        first["token"] = "older-token";
        first.erase("joined_at");
        doc["devices"] = Json::array({ first, doc["devices"][0] });
    });
    // Read before the clock moves, so the device is exactly one hour old when it tries.
    const qint64 joinedAt = m_clock.nowMs();
    editAccount([joinedAt](Json& doc) { doc["devices"][1]["joined_at"] = joinedAt; });
    m_clock.advance(std::chrono::hours(1));
    const QString verifier = verifierOf(u"390417"_s);
    put(u"velkani.pin_pending"_s, verifier);
    refresh();
    VELKANI_WAIT_TRUE(m_control->pinChangeWaitS() > 0);
    // One hour of a 72-hour wait has passed, which leaves 71 hours or 255,600 seconds.
    EXPECT_EQ(m_control->pinChangeWaitS(), 71 * 3600);
    // The refusal keeps the verifier pending, so a later refresh can still send it.
    EXPECT_EQ(stored(u"velkani.pin_pending"_s), verifier);
    EXPECT_EQ(count(u"security"_s, u"pin_change_sent"), 0u);
}

TEST_F(AccountControlTest, the_same_notice_id_is_queued_once)
{
    settle();
    notice("pin_wrong");
    notice("device_blocked");
    // Repeats the last notice with its id, as if the relay had listed it twice.
    editAccount([](Json& doc) { doc["notices"].push_back(doc["notices"].back()); });
    refresh();
    // The newest notice is on show and the older one waits behind it. The repeated
    // "device_blocked" appears once.
    EXPECT_EQ(alertKinds(), (std::vector<QString> { u"device_blocked"_s, u"pin_wrong"_s }));
    test::drainEvents();
    // Two alerts from one refresh give a single notification, and it is about the older notice,
    // not the one on show.
    ASSERT_EQ(m_notifications->shown.size(), 1u);
    EXPECT_EQ(m_notifications->shown[0].title, u"Someone tried a wrong Velkani PIN"_s) << "the first fresh one";
    // Dismissing brings the next queued alert forward.
    m_control->dismissAlert();
    EXPECT_EQ(alertKinds(), std::vector<QString> { u"pin_wrong"_s });
}

TEST_F(AccountControlTest, refresh_while_one_runs_or_with_the_connection_off_does_nothing)
{
    bool done = false;
    // The coroutine reads this through the lambda object and finished through a reference, so the
    // lambda and the flag must both live until it is done. Naming the lambda keeps it alive past
    // the call.
    const auto refreshThen = [this](bool& finished) -> QCoro::Task<> {
        co_await m_control->refresh(u"live"_s);
        finished = true;
    };
    auto first = refreshThen(done);
    // A QCoro task starts running when it is called, so the first refresh is already under way
    // before anything waits for it.
    EXPECT_TRUE(m_control->busy());
    refresh(u"held"_s);
    VELKANI_WAIT_TRUE(done);
    // The second refresh returned without a request and was not queued for later either, so the
    // relay saw one.
    EXPECT_EQ(requests("GET", u"/api/security/notices"_s), 1u);

    m_connectWanted = false;
    // With the connection unwanted the refresh ends before any request, and the count stays at 1.
    refresh();
    EXPECT_EQ(requests("GET", u"/api/security/notices"_s), 1u);
}

TEST_F(AccountControlTest, reset_cancelled_elsewhere_clears_the_wait_and_reconnects)
{
    const qint64 due = m_clock.nowMs() + 7 * 24 * kHour;
    // Records a wait on this device only. The relay's account has no reset due, which is how a
    // cancellation from another device looks from here.
    test::await(m_control->waitForReset(QDateTime::fromMSecsSinceEpoch(due)));
    // The due time is kept in the store as text in milliseconds and in the settings as a number,
    // and both must be cleared together.
    EXPECT_EQ(stored(u"velkani.pin_reset_due"_s), QString::number(due));
    EXPECT_EQ(m_settings.pinResetDueAt, due);

    // The returned text is for the person to read. The test after this one gets nullopt when the
    // wait goes on.
    EXPECT_EQ(test::await(m_control->refreshResetWait()), u"The PIN reset was cancelled from one of your devices."_s);
    EXPECT_EQ(stored(u"velkani.pin_reset_due"_s), std::nullopt);
    EXPECT_EQ(m_settings.pinResetDueAt, std::nullopt);
    EXPECT_EQ(m_connects, 1);
}

TEST_F(AccountControlTest, reset_wait_follows_the_relays_due_time)
{
    setRelayPin(u"482916"_s);
    const qint64 relayDue = m_clock.nowMs() + 2 * kHour;
    editAccount([relayDue](Json& doc) { doc["reset_due"] = relayDue; });
    // The local time is deliberately an hour later than the relay's, 3 hours from now against 2,
    // so the refresh has something to correct.
    test::await(m_control->waitForReset(QDateTime::fromMSecsSinceEpoch(relayDue + kHour)));
    EXPECT_EQ(test::await(m_control->refreshResetWait()), std::nullopt);
    EXPECT_EQ(m_settings.pinResetDueAt, relayDue);
    // The reset is still pending, so nothing reconnects.
    EXPECT_EQ(m_connects, 0);
}

} // namespace
} // namespace velkani
