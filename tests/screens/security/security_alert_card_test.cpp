// The security alert card, "Not me" and the cancelled lost report over a
// quick-started account at the local relay: the card's texts and buttons
// for real notices, the three PIN sheets of "Not me" ending with the device
// blocked at the relay, every button disabled while an action runs, the
// last dismissal removing the card, the cancel-report flow that tries
// without a PIN first, and the held cover's texts.

#include "app/screens/security/account_flows.h"
#include "app/screens/security/held_cover.h"
#include "app/screens/security/security_alert_card.h"
#include "app/state/account/account_family.h"
#include "app/state/account/security_texts.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/support/await.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const char kCard[] = "SecurityAlertCard { objectName: \"card\"; width: 480 }";

class SecurityAlertCardTest : public AccountControlTest {
protected:
    SecurityAlertCardController* card() const { return m_window->findChild<SecurityAlertCardController*>(); }
    QStringList buttonKeys() const
    {
        QStringList keys;
        for (const QVariant& button : card()->buttons())
            keys.append(button.toMap().value(u"key"_s).toString());
        return keys;
    }
    // The notice becomes the current one, as a fetch makes it, and the shell hears of it.
    void showNotice(Json notice)
    {
        state().account().accountControl().showAlert(std::move(notice));
        state().update([](AppStateValues& v) { v.securityAlert = true; });
    }
    // A second device of the account, as the relay lists it.
    void addDevice(const QString& id, const QString& label)
    {
        editAccount([&](Json& doc) {
            doc["devices"].push_back(Json { { "device_id", id.toStdString() }, { "label", label.toStdString() },
                { "is_primary", false }, { "token", "t-" + id.toStdString() } });
        });
    }
};

TEST_F(SecurityAlertCardTest, not_me_runs_three_sheets_and_blocks_the_device_at_the_relay)
{
    ready();
    setRelayPin(*state().values().accountId, kPin);
    addDevice(u"dev-laptop"_s, u"Laptop"_s);
    load(QString::fromLatin1(kCard));
    showNotice(Json { { "kind", "device_added" }, { "at", "2026-10-22T10:40:00Z" },
        { "detail", { { "device_id", "dev-laptop" }, { "label", "Laptop" } } } });
    ASSERT_TRUE(card()->shown());
    EXPECT_EQ(card()->title(), securityNoticeTitle(*state().account().accountControl().securityAlert()));
    EXPECT_EQ(card()->title(), u"A device was added to your account"_s);
    EXPECT_EQ(buttonKeys(), (QStringList { u"dismiss"_s, u"not_me"_s }));

    tap(u"security-alert.not_me"_s);
    VELKANI_WAIT_TRUE(textShown(u"Not you? Block \"Laptop\""_s));
    tap(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(sheetTitle(), u"Your Velkani PIN"_s);
    typeInSheet(kPin);
    VELKANI_WAIT_EQ(sheetTitle(), u"Choose a new Velkani PIN"_s);
    typeInSheet(kPin);
    VELKANI_WAIT_EQ(sheetError(), u"Choose a PIN different from the old one."_s);
    typeInSheet(kNewPin);
    VELKANI_WAIT_EQ(sheetTitle(), u"Enter it again"_s);
    typeInSheet(u"639176"_s);
    VELKANI_WAIT_EQ(sheetError(), u"The two didn\u2019t match. Try again."_s);
    typeInSheet(kNewPin);
    VELKANI_WAIT_EQ(noticeText(),
        u"\"Laptop\" is blocked and erases itself when it next hears. Your other devices sign in again with the new "
        u"PIN."_s);
    const Json doc = accountDoc();
    ASSERT_EQ(doc["blocked"].size(), 1u);
    EXPECT_EQ(doc["blocked"][0]["device_id"], "dev-laptop");
    EXPECT_TRUE(relayPinIs(kNewPin)) << "the relay did not take the new PIN";
    EXPECT_TRUE(await(state().ownAccount().verifyAppPin(kNewPin))) << "the new PIN is not the app PIN";
    EXPECT_FALSE(card()->shown()) << "the answered notice stayed";
}

TEST_F(SecurityAlertCardTest, an_empty_label_reads_that_device_and_a_dismissed_sheet_leaves_the_account_alone)
{
    ready();
    setRelayPin(*state().values().accountId, kPin);
    load(QString::fromLatin1(kCard));
    showNotice(Json { { "kind", "device_added" }, { "detail", { { "device_id", "dev-x" }, { "label", "" } } } });
    tap(u"security-alert.not_me"_s);
    VELKANI_WAIT_TRUE(textShown(u"Not you? Block \"that device\""_s));
    EXPECT_TRUE(textShown(u"In one step: \"that device\" erases itself and is blocked from your account for 30 days, "
                          u"every device of yours is signed out, and you choose a new Velkani PIN. Your other devices "
                          u"sign in again with the new PIN. Backups from now on are sealed with a key \"that device\" "
                          u"never saw."_s));
    tap(u"dialog-confirm"_s);
    typeInSheet(kPin);
    VELKANI_WAIT_EQ(sheetTitle(), u"Choose a new Velkani PIN"_s);
    tap(u"corner-close"_s);
    VELKANI_WAIT_TRUE(!shown(u"pin-sheet.pad"_s));
    EXPECT_TRUE(bodies("POST", u"/api/security/not-me"_s).empty());
    EXPECT_TRUE(relayPinIs(kPin));
    EXPECT_TRUE(card()->shown());

    // Without a device id only "It was me"; dismissing the last notice removes the card.
    state().account().dismissSecurityAlert();
    showNotice(Json { { "kind", "device_added" }, { "detail", { { "label", "Tablet" } } } });
    EXPECT_EQ(buttonKeys(), QStringList { u"dismiss"_s });
    tap(u"security-alert.dismiss"_s);
    VELKANI_WAIT_TRUE(!card()->shown());
    EXPECT_FALSE(state().values().securityAlert);
}

TEST_F(SecurityAlertCardTest, signed_out_the_card_asks_for_the_pin_through_the_pin_page)
{
    AppState& s = ready();
    setRelayPin(*s.values().accountId, kPin);
    // The relay no longer takes the token, and signing in again wants the
    // PIN, which nothing asks for yet: this device is signed out.
    script("GET", u"/api/me"_s, relay::RelayResponse::json(401, Json { { "error", "unauthorized" } }));
    s.relay().connection().dispose();
    await(s.relay().connectChannel());
    ASSERT_TRUE(s.relay().relayPinNeeded());
    EXPECT_TRUE(s.values().pinRequired) << "the shell does not lay the card";
    load(QString::fromLatin1(kCard));
    EXPECT_TRUE(card()->shown());
    EXPECT_EQ(card()->title(), u"Signed out of your account"_s);
    EXPECT_EQ(card()->line(),
        u"The PIN was changed, or \"Not me\" was used, on another device. Enter your Velkani PIN to reconnect."_s);
    EXPECT_EQ(buttonKeys(), QStringList { u"enter_pin"_s });

    std::vector<PinAsk> asked;
    s.pinAsker = [&asked](PinAsk ask) -> QCoro::Task<PinAnswer> {
        asked.push_back(ask);
        co_return PinTyped { kPin };
    };
    tap(u"security-alert.enter_pin"_s);
    VELKANI_WAIT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().kind, PinAskKind::confirm);
    unscript();
    VELKANI_WAIT_TRUE(!card()->shown());
    EXPECT_FALSE(s.values().pinRequired);
    // The sign-in ends, the typed PIN adopted, before the test does: the
    // state's shutdown does not wait for a sign-in in flight.
    VELKANI_WAIT_TRUE(stored(u"velkani.pin_last_typed"_s).has_value());
    VELKANI_WAIT_TRUE(s.channelLive());
    settle();
    s.pinAsker = nullptr;
}

TEST_F(SecurityAlertCardTest, an_action_keeps_every_button_disabled_until_the_relay_answers)
{
    ready();
    load(QString::fromLatin1(kCard));
    showNotice(Json { { "kind", "pin_reset_started" } });
    // The relay does not answer the cancel: the card shows the sentence.
    relay().server->addHook([](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path.startsWith(u"/api/pin/reset"_s) || request.path.startsWith(u"/api/security"_s))
            return relay::HookAction::drop();
        return std::nullopt;
    });
    tap(u"security-alert.cancel_reset"_s);
    EXPECT_TRUE(card()->busy());
    EXPECT_FALSE(shown(u"security-alert.dismiss"_s)->isEnabled());
    EXPECT_FALSE(shown(u"security-alert.cancel_reset"_s)->isEnabled());
    VELKANI_WAIT_TRUE(!card()->busy());
    EXPECT_TRUE(shown(u"security-alert.dismiss"_s)->isEnabled());
    EXPECT_FALSE(noticeText().isEmpty()) << "the refusal was not shown";
    EXPECT_TRUE(card()->shown());

    // A finished reset offers to keep the old backups closed only while they are held.
    state().account().dismissSecurityAlert();
    state().account().accountControl().setOldBackupsAt(QDateTime::currentDateTimeUtc().addDays(30));
    showNotice(Json { { "kind", "pin_reset_done" } });
    EXPECT_EQ(buttonKeys(), (QStringList { u"dismiss"_s, u"keep_closed"_s }));
    state().account().accountControl().setOldBackupsAt(std::nullopt);
    state().update([](AppStateValues&) {});
    EXPECT_EQ(buttonKeys(), (QStringList { u"dismiss"_s, u"devices"_s }));
    QSignalSpy devices(card(), &SecurityAlertCardController::devicesWanted);
    tap(u"security-alert.devices"_s);
    VELKANI_WAIT_EQ(devices.size(), 1);
    EXPECT_FALSE(state().account().accountControl().securityAlert());
}

TEST_F(SecurityAlertCardTest, cancelling_a_report_without_a_known_pin_asks_the_relay_then_the_sheet_at_once)
{
    AppState& s = ready();
    const QString eraseAt = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs() + 3'600'000).toString(Qt::ISODateWithMs);
    await(
        s.relay()._onRelayEvent(RelayEvent::of(RelayEventType::held, Json { { "erase_at", eraseAt.toStdString() } })));
    ASSERT_TRUE(s.values().eraseAt);
    settle();
    // The account has a PIN the state has not learnt of.
    setRelayPin(*s.values().accountId, kPin);
    ASSERT_FALSE(s.account().accountControl().accountPinSet());
    load(u"HeldCover { anchors.fill: parent }"_s);
    HeldCoverController* held = m_window->findChild<HeldCoverController*>();
    EXPECT_EQ(held->title(), u"This device was reported lost"_s);
    saveScreenShots(m_window.get(), u"held-cover-lost"_s);
    EXPECT_TRUE(held->text().startsWith(u"It is cut off from the account and erases itself on "_s));
    tap(u"held-cover.cancel"_s);
    VELKANI_WAIT_TRUE(shown(u"pin-sheet.pad"_s));
    EXPECT_EQ(noticeText(), QString()) << "a notice came between the relay's ask and the sheet";
    ASSERT_EQ(bodies("DELETE", u"/api/lost/report"_s).size(), 1u);
    EXPECT_FALSE(bodies("DELETE", u"/api/lost/report"_s).front().contains("pin"));
    EXPECT_EQ(sheetTitle(), u"Your Velkani PIN"_s);
    typeInSheet(kPin);
    VELKANI_WAIT_EQ(noticeText(), u"The report is cancelled."_s);
    VELKANI_WAIT_TRUE(!s.values().eraseAt);

    // A blocked device that also holds an erase time shows the blocked texts and no button.
    await(
        s.relay()._onRelayEvent(RelayEvent::of(RelayEventType::held, Json { { "erase_at", eraseAt.toStdString() } })));
    await(s.relay()._onRelayEvent(RelayEvent::of(RelayEventType::held, Json { { "reason", "device_blocked" } })));
    EXPECT_TRUE(s.values().eraseAt && s.values().deviceBlocked);
    VELKANI_WAIT_EQ(held->title(), u"This device was blocked"_s);
    EXPECT_EQ(held->text(),
        u"It was blocked from the account on another device of the account\u2019s owner. It receives nothing more."_s);
    EXPECT_FALSE(shown(u"held-cover.cancel"_s));
}

} // namespace
} // namespace velkani::test
