// The PIN reset wait cover on the manual clock, the linked devices page and
// the lost-device code page over a quick-started account at the local
// relay: when the relay is asked about the reset, the button enabled at the
// due time, the reset finished with the new PIN and cancelled elsewhere;
// the device cards, notices and revoke; the code, the report and its cancel.

#include "app/crypto/identity/velkani_identity.h"
#include "app/screens/security/devices_screen.h"
#include "app/screens/security/lost_device_screens.h"
#include "app/screens/security/pin_reset_wait_cover.h"
#include "app/state/account/account_family.h"
#include "app/state/account/security_texts.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "relay/security_notices.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/support/await.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The tests count the POSTs to this path to see when the cover asks the relay about the reset.
const QString kVerify = u"/api/login/verify"_s;

class ResetWaitTest : public AccountControlTest {
protected:
    PinResetWaitCoverController* cover() const { return m_window->findChild<PinResetWaitCoverController*>(); }
    QQuickItem* chooseButton() const { return shown(u"reset-wait.choose"_s); }
    // A reset started from this device at the relay, due at `dueMs`.
    void resetPending(qint64 dueMs)
    {
        AppState& s = state();
        // A first PIN has to exist so that the tests can tell it from the new one:
        // relayPinIs(kNewPin) holds only once the relay's verifier was really replaced.
        ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
        // The due time is written straight into the relay's document and then given to the device,
        // so both sides hold the same value without a request that starts a reset.
        editAccount([dueMs](Json& doc) { doc["reset_due"] = dueMs; });
        await(s.account()._waitForReset(QDateTime::fromMSecsSinceEpoch(dueMs)));
        ASSERT_TRUE(s.values().resetDueAt);
    }
};

// The timeline runs from the opening of the page: one question at once, the due time after minute
// 1, silence through minute 4, the second question at minute 5. Then the finished reset is checked
// on the device and at the relay.
TEST_F(ResetWaitTest, asks_the_relay_on_opening_and_every_fifth_minute_and_enables_the_button_when_due)
{
    ready();
    resetPending(m_clock.nowMs() + 60'000);
    // Setting up the account may already have posted to this path, so later counts are taken
    // relative to this one.
    const size_t before = bodies("POST", kVerify).size();
    load(u"PinResetWaitCover {}"_s, true);
    VELKANI_WAIT_EQ(bodies("POST", kVerify).size(), before + 1);
    EXPECT_FALSE(cover()->due());
    EXPECT_FALSE(chooseButton()->isEnabled());
    EXPECT_EQ(cover()->title(), u"Your PIN reset is under way"_s);
    EXPECT_TRUE(cover()->text().startsWith(u"You can choose your new PIN here on "_s));
    saveScreenShots(m_window.get(), u"pin-reset-wait"_s);

    // The due time was set 60,000 ms ahead, so this one minute lands exactly on it: reaching the
    // due time is enough, it need not have passed.
    m_clock.advance(1min);
    EXPECT_EQ(cover()->ticks(), 1);
    EXPECT_TRUE(cover()->due());
    EXPECT_TRUE(chooseButton()->isEnabled()) << "the button stayed disabled after the due time";
    EXPECT_EQ(cover()->title(), u"Choose your new Velkani PIN"_s);
    for (int minute = 2; minute <= 4; ++minute)
        m_clock.advance(1min);
    // With the first minute above, the loop brings the clock to minute 4. Settling gives a
    // question sent too early the time to arrive, otherwise the unchanged count would prove
    // little.
    settle();
    EXPECT_EQ(bodies("POST", kVerify).size(), before + 1) << "the relay was asked before the fifth minute";
    m_clock.advance(1min);
    VELKANI_WAIT_EQ(bodies("POST", kVerify).size(), before + 2);

    // The user chooses the new PIN on the page; the reset ends at the relay.
    QSignalSpy pages(cover(), &PinResetWaitCoverController::pinPageWanted);
    tap(u"reset-wait.choose"_s);
    EXPECT_TRUE(cover()->busy());
    VELKANI_WAIT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.at(0).at(0).toMap().value(u"kind"_s), u"choose"_s);
    VELKANI_WAIT_TRUE(shown(u"pin-ask-page"_s));
    // The page's result is handed to the cover directly, as if the PIN had been typed. The kind
    // "typed" and the PIN are what the cover needs to finish the reset.
    cover()->pinPageClosed(u"typed"_s, kNewPin);
    VELKANI_WAIT_TRUE(!state().values().resetDueAt);
    // The device's own due time is already gone here. These two checks make sure that the relay
    // dropped the reset as well and now matches the new PIN, not kPin.
    EXPECT_FALSE(accountDoc().contains("reset_due"));
    EXPECT_TRUE(relayPinIs(kNewPin));
    EXPECT_FALSE(cover()->busy());
}

// The reset is due in an hour and the clock moves only five minutes, so the wait cannot end by
// falling due. Only the relay's answer to the next question can remove it.
TEST_F(ResetWaitTest, a_reset_cancelled_elsewhere_removes_the_wait_with_the_notice_and_no_due_time_counts_as_due)
{
    ready();
    resetPending(m_clock.nowMs() + 3'600'000);
    load(u"PinResetWaitCover {}"_s, true);
    // The opening question must be answered while the reset still stands. If the document changed
    // first, that answer could already report the cancel and the question at minute 5 would go
    // untested.
    VELKANI_WAIT_TRUE(bodies("POST", kVerify).size() > 0);
    settle();
    // Another device of the account cancels the reset.
    editAccount([](Json& doc) { doc.erase("reset_due"); });
    m_clock.advance(5min);
    VELKANI_WAIT_TRUE(!state().values().resetDueAt);
    VELKANI_WAIT_EQ(noticeText(), u"The PIN reset was cancelled from one of your devices."_s);
    // The due time was cleared above, so due() is asked here with no value at all and has to
    // answer true.
    EXPECT_TRUE(cover()->due()) << "no due time counts as due";
}

class DevicesScreenTest : public AccountControlTest {
protected:
    // While set, the relay drops every revoke.
    bool relayDown = false;
    DevicesScreenController* devices() const { return m_window->findChild<DevicesScreenController*>(); }
    // Gives an empty map for an unknown device, so isEmpty() on the result tells whether the page
    // lists it.
    QVariantMap card(const QString& id) const
    {
        for (const QVariant& row : devices()->devices())
            if (row.toMap().value(u"deviceId"_s) == id)
                return row.toMap();
        return {};
    }
};

// Three devices are added beside this one, each for a case: one blocked, one with neither label
// nor times, and a laptop to revoke. The laptop then goes through three attempts: cancelled in the
// dialog, dropped by the relay, and carried out.
TEST_F(DevicesScreenTest, cards_notices_and_a_confirmed_revoke_at_the_relay)
{
    AppState& s = ready();
    const QString me = s.account().ownDevices().deviceId().value();
    editAccount([](Json& doc) {
        doc["devices"].push_back(Json {
            { "device_id", "dev-blocked" }, { "label", "Old phone" }, { "is_primary", true }, { "blocked", true } });
        doc["devices"].push_back(Json { { "device_id", "dev-bare" }, { "is_primary", false } });
        doc["devices"].push_back(Json { { "device_id", "dev-laptop" }, { "label", "Laptop" }, { "is_primary", false },
            { "added_at", "2026-10-20T08:00:00Z" }, { "token", "t" } });
        // The day is padded to two digits to keep the date valid ISO: n = 3 gives
        // 2026-10-03T09:00:00Z.
        for (int n = 1; n <= 12; ++n)
            relay::appendNotice(
                doc, "pin_changed", Json::object(), u"2026-10-%1T09:00:00Z"_s.arg(n, 2, 10, QChar(u'0')));
    });
    await(s.account().refreshDevices());
    // A refresh while another runs is dropped: ask until this one ran.
    const std::vector<Json>& notices = s.account().accountControl().securityNotices();
    // The comma expression refreshes on each poll and lets only the size decide. The list is held
    // by reference so that the size is read after the refresh.
    VELKANI_WAIT_TRUE((await(s.account().refreshAccountControl(u"test"_s)), notices.size() >= 12u));
    load(u"DevicesScreen { anchors.fill: parent }"_s);
    // This has to come first: a missing card is an empty map, whose "actions" also reads as false,
    // so the checks below could pass for a device that is not listed.
    ASSERT_FALSE(card(me).isEmpty());
    EXPECT_TRUE(card(me).value(u"thisDevice"_s).toBool());
    EXPECT_FALSE(card(me).value(u"actions"_s).toBool());
    EXPECT_TRUE(shown(u"devices.this-device"_s));
    EXPECT_FALSE(card(u"dev-blocked"_s).value(u"actions"_s).toBool());
    EXPECT_TRUE(textShown(u"Blocked \u00b7 erasing itself"_s));
    EXPECT_EQ(card(u"dev-bare"_s).value(u"label"_s), u"Device"_s);
    EXPECT_TRUE(card(u"dev-laptop"_s).value(u"times"_s).toString().startsWith(u"Joined "_s));
    EXPECT_FALSE(shown(u"devices.menu."_s + me));
    saveScreenShots(m_window.get(), u"linked-devices"_s);
    EXPECT_FALSE(shown(u"devices.menu.dev-blocked"_s));
    EXPECT_EQ(devices()->noticeLines().size(), 10) << "twelve notices or more show ten lines";
    const Json& first = notices.front();
    // The expected line is built from the first notice itself and converted to local time, so the
    // check holds in whatever zone the test runs.
    EXPECT_EQ(devices()->noticeLines().front(),
        securityNoticeTitle(first) + u" \u00b7 "_s
            + QDateTime::fromString(QString::fromStdString(first["at"].get<std::string>()), Qt::ISODateWithMs)
                  .toLocalTime()
                  .toString(u"d/M/yyyy HH:mm"_s));

    // A cancelled confirmation calls nothing; a confirmed one removes the device.
    tap(u"devices.menu.dev-laptop"_s);
    VELKANI_WAIT_TRUE(shown(u"device-actions.remove"_s));
    EXPECT_FALSE(shown(u"device-actions.not-me"_s)) << "without an account PIN only removal is offered";
    tap(u"device-actions.remove"_s);
    VELKANI_WAIT_TRUE(textShown(u"Revoke this device?"_s));
    tap(u"dialog-cancel"_s);
    VELKANI_WAIT_TRUE(!textShown(u"Revoke this device?"_s));
    // Leaves time for a wrongly sent request to reach the relay before the check that none did.
    settle();
    EXPECT_TRUE(bodies("DELETE", u"/api/devices/dev-laptop"_s).empty());

    relayDown = true;
    // The hook reads the flag on each request, so clearing relayDown lets revokes through again
    // without removing the hook. Requests other than a DELETE under the devices path pass even
    // while the flag is set.
    relay().server->addHook([this](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (relayDown && request.method == "DELETE" && request.path.startsWith(u"/api/devices/"_s))
            return relay::HookAction::drop();
        return std::nullopt;
    });
    tap(u"devices.menu.dev-laptop"_s);
    tap(u"device-actions.remove"_s);
    tap(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(
        noticeText(), u"The device was not revoked: the relay could not be reached. Try again when you are online."_s);
    // A revoke that failed must leave the card in place, so that the user can try again.
    EXPECT_FALSE(card(u"dev-laptop"_s).isEmpty());

    relayDown = false;
    tap(u"devices.menu.dev-laptop"_s);
    tap(u"device-actions.remove"_s);
    tap(u"dialog-confirm"_s);
    VELKANI_WAIT_TRUE(card(u"dev-laptop"_s).isEmpty());
    // The document must outlive the loop: a range over a member of a
    // temporary reads freed memory.
    const Json doc = accountDoc();
    // The vanished card shows only what the page believes; the relay's own document has to have
    // lost the device too.
    for (const Json& device : doc.at("devices"))
        EXPECT_NE(device.value("device_id", ""), "dev-laptop");
}

// Zero gives an empty title, one has a wording without a number, and from there the count is part
// of the text.
TEST(DevicesSignedOut, one_device_reads_alone_and_more_are_counted)
{
    EXPECT_EQ(DevicesScreenController::signedOutTitleFor(0), QString());
    EXPECT_EQ(DevicesScreenController::signedOutTitleFor(1), u"An older device was signed out"_s);
    EXPECT_EQ(DevicesScreenController::signedOutTitleFor(3), u"3 older devices were signed out"_s);
}

class LostCodeTest : public AccountControlTest {
protected:
    LostDeviceCodeController* page() const { return m_window->findChild<LostDeviceCodeController*>(); }
};

// Follows the report through a closed confirmation, a success and a server error, then cancels it
// with a wrong and a right PIN. The steps build on each other: the request counts rely on no
// report having been sent earlier.
TEST_F(LostCodeTest, shows_the_derived_code_reports_and_cancels_with_the_pin)
{
    AppState& s = ready();
    load(u"LostDeviceCodeScreen { anchors.fill: parent }"_s);
    VELKANI_WAIT_TRUE(!page()->loading());
    // The code is derived again from the account's phrase, so the page has to show that value and
    // not just some text.
    EXPECT_EQ(page()->code(), VelkaniIdentity::deriveLostCode(m_phrase));
    EXPECT_TRUE(textShown(page()->code()));
    EXPECT_TRUE(page()->supportAddress().endsWith(u"/support.html"_s));
    saveScreenShots(m_window.get(), u"lost-device-code"_s);

    tap(u"lost-code.report"_s);
    VELKANI_WAIT_TRUE(textShown(u"Report my other devices lost?"_s));
    tap(u"dialog-cancel"_s);
    settle();
    EXPECT_TRUE(bodies("POST", u"/api/lost/report"_s).empty()) << "a closed confirmation reported";

    tap(u"lost-code.report"_s);
    tap(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Reported. No other device is signed in to this account right now."_s);
    EXPECT_EQ(bodies("POST", u"/api/lost/report"_s).size(), 1u);

    // A reply of 500 has to read like an unreachable relay: the notice says that nothing was
    // reported.
    script("POST", u"/api/lost/report"_s, relay::RelayResponse::json(500, Json { { "error", "boom" } }));
    tap(u"lost-code.report"_s);
    tap(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Could not reach the relay. Nothing was reported; try again when you are online."_s);
    unscript();

    // The PIN is set only now, because cancelling asks for it in the sheet while the reports above
    // went through without one.
    ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
    ASSERT_TRUE(s.account().accountControl().accountPinSet());
    tap(u"lost-code.cancel"_s);
    VELKANI_WAIT_EQ(sheetTitle(), u"Your Velkani PIN"_s);
    // A wrong PIN has to leave the sheet open with an error, and the same sheet then takes the
    // right one.
    typeInSheet(u"111112"_s);
    VELKANI_WAIT_TRUE(!sheetError().isEmpty());
    typeInSheet(kPin);
    VELKANI_WAIT_EQ(noticeText(), u"Any open report is cancelled. A device that already erased itself stays erased."_s);
    // The request carries the verifier computed from the PIN, not the digits. The last request is
    // taken because the wrong PIN may have sent one as well.
    EXPECT_EQ(bodies("DELETE", u"/api/lost/report"_s).back()["pin"], verifierOf(kPin).toStdString());
}

} // namespace
} // namespace velkani::test
