// The transfer screen over an account at the local relay in-process with
// other devices registered: the device choice with its icons, then the
// state's transfer engine of this side followed phase by phase; and the
// invite sheet's wording for the other device's request.

#include "app/calls/transfer_engine.h"
#include "app/screens/backup/backup_wording.h"
#include "app/screens/devices/transfer_screen.h"
#include "app/state/account/account_family.h"
#include "app/state/calls/calls_family.h"
#include "app/state/calls/device_transfer.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Tests the transfer screen by setting the phases of the state's transfer engine by hand, so no
// archive is made or moved. The controller shows the device choice until an engine of the screen's
// own direction is under way, then follows its phase, and returns to the choice once done is
// tapped. The invite sheet is tested apart from this: a request is put into the state, the sheet
// words it, and a reject has to clear it. Devices and invites are set before the QML loads.
class TransferScreenTest : public AccountControlTest {
protected:
    // The account with, beside this device, the devices a sibling list
    // must keep and leave out.
    AppState& withOtherDevices()
    {
        AppState& s = ready();
        editAccount([](Json& doc) {
            doc["devices"].push_back(Json { { "device_id", "dev-work" }, { "label", "Work PC" }, { "spk", "k1" } });
            doc["devices"].push_back(Json { { "device_id", "dev-phone" }, { "label", "iPhone" }, { "spk", "k2" } });
            doc["devices"].push_back(Json { { "device_id", "dev-bare" }, { "label", "" }, { "spk", "k3" } });
            // A device id that is a number and not a string keeps this entry out of the list,
            // although it has a label and a key; the next one is left out for its missing "spk".
            doc["devices"].push_back(Json { { "device_id", 7 }, { "label", "Numbered" }, { "spk", "k4" } });
            doc["devices"].push_back(Json { { "device_id", "dev-nokey" }, { "label", "No key" } });
        });
        // The edit changes the account document, so the devices are refreshed before a test loads
        // the screen.
        await(s.account().refreshDevices());
        return s;
    }
    TransferScreenController* controller() const { return m_window->findChild<TransferScreenController*>(); }
    QString line() const { return controller()->line(); }
};

TEST_F(TransferScreenTest, lists_the_other_devices_and_follows_only_the_engine_of_its_side)
{
    AppState& s = withOtherDevices();
    load(u"TransferScreen { anchors.fill: parent; sending: true }"_s, true);
    ASSERT_TRUE(m_window);
    // Three parallel lists, so a failure tells whether the choice of devices, a label or an icon
    // is wrong.
    QStringList ids;
    QStringList labels;
    QStringList icons;
    for (const QVariant& row : controller()->siblings()) {
        ids.append(row.toMap().value(u"deviceId"_s).toString());
        labels.append(row.toMap().value(u"label"_s).toString());
        icons.append(row.toMap().value(u"icon"_s).toString());
    }
    EXPECT_EQ(ids, (QStringList { u"dev-work"_s, u"dev-phone"_s, u"dev-bare"_s }));
    // An empty label falls back to "Device", which in turn gets the smartphone icon.
    EXPECT_EQ(labels, (QStringList { u"Work PC"_s, u"iPhone"_s, u"Device"_s }));
    EXPECT_EQ(icons, (QStringList { u"laptop"_s, u"smartphone"_s, u"smartphone"_s }));
    EXPECT_EQ(TransferScreenController::iconFor(u"MacBook"_s), u"laptop"_s);
    EXPECT_TRUE(shown(u"transfer.device-icon.laptop"_s));
    EXPECT_TRUE(textShown(u"Send to"_s));
    saveScreenShots(m_window.get(), u"transfer_pick"_s);

    // A receiving transfer is not this screen's: it keeps the choice.
    TransferEngine& receiving = s.calls().transfer()._newTransfer();
    // The direction is set before the phase, so the engine enters its phase already marked as
    // receiving, while the screen was loaded with sending true.
    receiving.setSending(false);
    receiving.setPhase(TransferPhase::importing);
    settle();
    EXPECT_TRUE(controller()->picking());
    EXPECT_TRUE(shown(u"transfer.device.dev-work"_s));

    TransferEngine& engine = s.calls().transfer()._newTransfer();
    engine.setSending(true);
    // The phases are set directly, so the failed one carries no reason and its line falls back to
    // "something went wrong".
    const std::vector<std::pair<TransferPhase, QString>> lines {
        { TransferPhase::preparing, u"Preparing the sealed archive…"_s },
        { TransferPhase::waiting, u"Waiting for your other phone to accept…"_s },
        { TransferPhase::connecting, u"Connecting the two phones…"_s },
        { TransferPhase::verifying, u"Checking the archive…"_s },
        { TransferPhase::done, u"Done — your new phone has everything."_s },
        { TransferPhase::failed, u"Stopped: something went wrong"_s },
    };
    for (const auto& [phase, expected] : lines) {
        // The same engine goes through the whole list, so done is followed by failed here; the
        // rows test what is shown for a phase, not which phase may follow another.
        engine.setPhase(phase);
        settle();
        EXPECT_FALSE(controller()->picking());
        EXPECT_EQ(line(), expected);
        // Done and failed are both ends: the bar is full at 1, and the done button takes the place
        // of cancel. In the other phases listed the bar is -1, without a known share.
        const bool over = phase == TransferPhase::done || phase == TransferPhase::failed;
        EXPECT_EQ(controller()->progress(), over ? 1.0 : -1.0);
        EXPECT_EQ(shown(u"transfer.done"_s) != nullptr, over);
        EXPECT_EQ(shown(u"transfer.cancel"_s) != nullptr, !over);
    }
    EXPECT_TRUE(textShown(u"Stopped: something went wrong"_s));
    saveScreenShots(m_window.get(), u"transfer_failed"_s);
    tap(u"transfer.done"_s);
    VELKANI_WAIT_TRUE(controller()->picking());
    // Done on the screen also puts the engine back to idle, so the ended transfer does not hold
    // the screen any longer.
    EXPECT_EQ(engine.phase(), TransferPhase::idle);

    // From here only the static wording is checked, with no look at the screen. A receiving engine
    // that took nothing in still words its end, with a count of 0.
    TransferEngine& got = s.calls().transfer()._newTransfer();
    got.setSending(false);
    got.setPhase(TransferPhase::done);
    EXPECT_EQ(TransferScreenController::lineOf(got), u"Done — 0 messages are on this phone now."_s);
    TransferEngine& declined = s.calls().transfer()._newTransfer();
    // A reason given to fail() takes the place of the general text seen for the bare failed phase.
    declined.fail(u"your other phone declined"_s);
    EXPECT_EQ(TransferScreenController::lineOf(declined), u"Stopped: your other phone declined"_s);
}

TEST_F(TransferScreenTest, without_other_devices_it_asks_to_link_first)
{
    ready();
    load(u"TransferScreen { anchors.fill: parent; sending: false }"_s, true);
    ASSERT_TRUE(m_window);
    EXPECT_TRUE(textShown(u"First, link the other phone"_s));
    EXPECT_TRUE(shown(u"transfer.linked-devices"_s));
    EXPECT_FALSE(textShown(u"Get from"_s));
}

TEST_F(TransferScreenTest, the_invite_sheet_words_the_request_and_a_reject_answers_it)
{
    AppState& s = ready();
    struct Row {
        const char* name;
        Json invite;
        QString title;
        QString sentence;
    };
    // "kind" is seen from the other device: "pull" asks this phone to send, "send" offers to send
    // to it. The size stands in brackets only when "bytes" is given: 3'145'728 is 3 × 1'048'576,
    // so "3.0 MB".
    const std::vector<Row> rows {
        { "pull", Json { { "sid", "s1" }, { "dev", "dev-work" }, { "label", "Work PC" }, { "kind", "pull" } },
            u"Send my chats?"_s,
            u"Your Work PC asks this phone to send it all your chats and media. They travel phone to phone, sealed "
            u"with your recovery phrase."_s },
        { "offer_without_a_size",
            Json { { "sid", "s2" }, { "dev", "dev-work" }, { "label", "Work PC" }, { "kind", "send" } },
            u"Get my chats?"_s,
            u"Your Work PC wants to send its chats and media to this phone. They travel phone to phone, sealed with "
            u"your recovery phrase."_s },
        { "offer_with_a_size",
            Json { { "sid", "s3" }, { "dev", "dev-work" }, { "label", "Work PC" }, { "kind", "send" },
                { "bytes", 3'145'728 } },
            u"Get my chats?"_s,
            u"Your Work PC wants to send its chats and media (3.0 MB) to this phone. They travel phone to phone, "
            u"sealed with your recovery phrase."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The invite goes straight into the state, as if it had arrived, and has to be there
        // before the sheet loads.
        s.update([&row](AppStateValues& v) { v.pendingTransferInvite = row.invite; });
        load(u"TransferInviteSheet { width: 420 }"_s);
        ASSERT_TRUE(m_window);
        EXPECT_TRUE(textShown(row.title));
        EXPECT_TRUE(textShown(row.sentence));
        tap(u"transfer-invite.reject"_s);
        // The reject must clear the pending invite; the next row then starts from an empty one.
        VELKANI_WAIT_TRUE(!s.values().pendingTransferInvite.has_value());
        // Closes this row's sheet, so the texts of the next row cannot be found in an old window.
        m_window.reset();
    }
    // The decimals grow with the unit: none for KB, so 1'500 gives "1 KB", one for MB and two for
    // GB. Zero gives an empty text and not "0 KB".
    const std::vector<std::pair<qint64, QString>> sizes {
        { 0, QString() },
        { 1'500, u"1 KB"_s },
        { 1'048'576, u"1.0 MB"_s },
        { 1'073'741'824, u"1.00 GB"_s },
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(bytesLabel(bytes), text) << bytes;
}

} // namespace
} // namespace velkani::test
