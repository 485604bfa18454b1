// The device-sync screen over an account at the local relay in-process with
// other devices registered: the status line and bar of every stage of a
// shown run, the linked devices with their icons, a pasted code (trimmed,
// blank starting nothing) and an invite, each followed to its stop.

#include "app/screens/backup/backup_wording.h"
#include "app/screens/devices/device_sync_screen.h"
#include "app/state/account/account_family.h"
#include "app/state/sync/device_sync_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Tests the device-sync screen at two levels. The first test calls the controller's static
// functions on hand-built states, so wording and progress are checked with no run going. The
// others load the QML screen in a window and reach its controller through the object tree. There a
// pasted code or a tapped device turns the controller from the choice to following a run, and the
// done button turns it back. The account's devices have to be in place before the screen loads,
// and effects of a tap are waited for rather than read at once.
class DeviceSyncScreenTest : public AccountControlTest {
protected:
    DeviceSyncController* controller() const { return m_window->findChild<DeviceSyncController*>(); }
};

TEST_F(DeviceSyncScreenTest, the_line_and_the_bar_follow_each_stage_of_the_run)
{
    // Builds a state that differs from its neighbours only in the stage and in what the optional
    // edit sets. An empty std::function tests false, so rows without an edit skip the call.
    const auto run = [](SyncStage stage, std::function<void(DeviceSyncState&)> more = {}) {
        DeviceSyncState state { .mode = u"lan"_s, .label = u"Work PC"_s, .stage = stage };
        if (more)
            more(state);
        return state;
    };
    const struct {
        const char* name;
        DeviceSyncState state;
        // The error "Stopped." stands alone as the line, while another error text gets "Stopped: "
        // put before it. Byte amounts are expected through bytesLabel itself, so this table fixes
        // their place in the line and not their format.
        QString line;
        // -1 stands for a bar with no known share, as before data moves or when both totals are
        // zero. A run that is over gives 1, whether it ended well or with an error.
        double bar;
    } rows[] = {
        { "code shown", run(SyncStage::waiting, [](auto& s) { s.code = u"velkani-sync:1:x"_s; }),
            u"Scan this code on your other device"_s, -1 },
        { "invite sent", run(SyncStage::waiting), u"Waiting for Work PC to accept…"_s, -1 },
        { "connecting", run(SyncStage::connecting), u"Connecting the two devices…"_s, -1 },
        { "exchanging", run(SyncStage::exchanging), u"Comparing what each device holds…"_s, -1 },
        { "preparing", run(SyncStage::preparing), u"Sealing what the other device is missing…"_s, -1 },
        { "half way",
            run(SyncStage::sending,
                [](auto& s) {
                    // Both directions count together: (500 + 1500) of (1000 + 3000) gives 0.5.
                    s.bytesToSend = 1000;
                    s.bytesToReceive = 3000;
                    s.bytesSent = 500;
                    s.bytesReceived = 1500;
                }),
            u"Sent "_s + bytesLabel(500) + u" · received "_s + bytesLabel(1500), 0.5 },
        { "only receiving",
            run(SyncStage::receiving,
                [](auto& s) {
                    // With nothing to send, the sent half drops out of the line and the bar is
                    // 1000 / 4000 = 0.25.
                    s.bytesToReceive = 4000;
                    s.bytesReceived = 1000;
                }),
            u"received "_s + bytesLabel(1000), 0.25 },
        { "nothing to move", run(SyncStage::sending), u"Exchanging…"_s, -1 },
        { "importing", run(SyncStage::importing), u"Bringing the new messages in…"_s, -1 },
        { "done, nothing new", run(SyncStage::done), u"Done — both devices already had everything."_s, 1 },
        { "done with news",
            run(SyncStage::done,
                [](auto& s) {
                    // With both counts at zero, as in the row above, the line changes to the
                    // sentence that nothing was missing.
                    s.takenHere = 3;
                    s.takenThere = 5;
                }),
            u"Done — 3 new messages here, 5 on Work PC."_s, 1 },
        { "stopped", run(SyncStage::sending, [](auto& s) { s.error = u"Stopped."_s; }), u"Stopped."_s, 1 },
        { "failed", run(SyncStage::connecting, [](auto& s) { s.error = u"the connection broke"_s; }),
            u"Stopped: the connection broke"_s, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DeviceSyncController::lineOf(row.state), row.line);
        EXPECT_DOUBLE_EQ(DeviceSyncController::progressOf(row.state), row.bar);
    }
}

TEST_F(DeviceSyncScreenTest, lists_the_linked_devices_and_follows_a_pasted_code_and_an_invite_to_their_stop)
{
    AppState& s = ready();
    editAccount([](Json& doc) {
        // The four entries differ in what decides a row: a plain label, a label in capitals that
        // must still give the laptop icon, no label at all, and no "spk", which keeps the device
        // out of the list.
        doc["devices"].push_back(Json { { "device_id", "dev-work" }, { "label", "Work PC" }, { "spk", "k1" } });
        doc["devices"].push_back(Json { { "device_id", "dev-win" }, { "label", "WINDOWS laptop" }, { "spk", "k2" } });
        doc["devices"].push_back(Json { { "device_id", "dev-bare" }, { "spk", "k3" } });
        doc["devices"].push_back(Json { { "device_id", "dev-nokey" }, { "label", "No key" } });
    });
    await(s.account().refreshDevices());
    load(u"DeviceSyncScreen { anchors.fill: parent }"_s, true);
    ASSERT_TRUE(m_window);
    QStringList rows;
    for (const QVariant& row : controller()->siblings()) {
        const QVariantMap map = row.toMap();
        rows.append(map.value(u"deviceId"_s).toString() + u' ' + map.value(u"label"_s).toString() + u' '
            + map.value(u"icon"_s).toString() + u' ' + map.value(u"inviteLabel"_s).toString());
    }
    // A device without a label is listed as "Device" but worded as "your other device" in the
    // invite, so the two texts fall back separately.
    EXPECT_EQ(rows,
        (QStringList { u"dev-work Work PC laptop Work PC"_s, u"dev-win WINDOWS laptop laptop WINDOWS laptop"_s,
            u"dev-bare Device smartphone your other device"_s }));
    EXPECT_TRUE(textShown(u"With a linked device"_s));
    EXPECT_TRUE(textShown(u"On the same Wi-Fi, with no server"_s));
    saveScreenShots(m_window.get(), u"device_sync_choices"_s);

    // The paste sheet: Cancel and only spaces start nothing.
    const auto paste = [this](const QString& text, const QString& button) {
        tap(u"sync.paste-code"_s);
        QQuickItem* field = nullptr;
        VELKANI_WAIT_TRUE((field = shown(u"sync-paste.field"_s)));
        // The text is set as a property, not typed, so spaces at both ends reach the sheet
        // unchanged.
        field->setProperty("text", text);
        tap(button);
        // The sheet has to be gone before the next call, or that call's wait could find this old
        // field and fill it.
        VELKANI_WAIT_TRUE(!shown(u"sync-paste.field"_s));
    };
    paste(u"  velkani-sync:1:10.0.0.2:4000:AAAAAAAAAAAAAAAAAAAAAA  "_s, u"sync-paste.cancel"_s);
    paste(u"   "_s, u"sync-paste.sync"_s);
    // Gives a wrongly started run time to appear; checked at once, the expectation below could
    // pass too early.
    settle();
    EXPECT_FALSE(controller()->following()) << "only spaces start nothing";
    paste(u"  not-a-code  "_s, u"sync-paste.sync"_s);
    // A code that cannot be read is still followed, as a run that is already over: the error is
    // its line, and done is offered instead of cancel.
    VELKANI_WAIT_TRUE(controller()->following());
    EXPECT_EQ(controller()->line(), u"Stopped: That is not a Velkani sync code."_s);
    EXPECT_TRUE(shown(u"sync.done"_s));
    EXPECT_FALSE(shown(u"sync.cancel"_s));
    saveScreenShots(m_window.get(), u"device_sync_failed"_s);
    tap(u"sync.done"_s);
    VELKANI_WAIT_TRUE(!controller()->following());

    tap(u"sync.device.dev-bare"_s);
    VELKANI_WAIT_TRUE(controller()->following());
    EXPECT_EQ(controller()->line(), u"Waiting for your other device to accept…"_s);
    // The run in the state must name the tapped device, which the line alone would not show for a
    // device without a label.
    EXPECT_EQ(s.deviceSync().run().syncDevice(), u"dev-bare"_s);
    EXPECT_TRUE(shown(u"sync.cancel"_s));
    tap(u"sync.cancel"_s);
    VELKANI_WAIT_EQ(controller()->line(), u"Stopped."_s);
    // A cancel by the user ends with the same outcome as an error; only the line tells them apart.
    EXPECT_EQ(controller()->outcome(), u"failed"_s);
    EXPECT_TRUE(shown(u"sync.done"_s));
    tap(u"sync.done"_s);
    VELKANI_WAIT_TRUE(!controller()->following());
}

TEST_F(DeviceSyncScreenTest, without_other_devices_it_asks_to_link_first)
{
    ready();
    load(u"DeviceSyncScreen { anchors.fill: parent }"_s, true);
    ASSERT_TRUE(m_window);
    // This device itself must not appear among the siblings, so an account with no other device
    // gives an empty list.
    EXPECT_TRUE(controller()->siblings().isEmpty());
    EXPECT_TRUE(textShown(u"No other device is linked yet"_s));
    EXPECT_TRUE(shown(u"sync.linked-devices"_s));
}

} // namespace
} // namespace velkani::test
