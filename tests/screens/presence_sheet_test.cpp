// The presence sheet and the contact page's summary over the state's
// presence policy: what the two switch rows show and allow for each
// general setting and policy bit, and that each change goes through the
// state at once, is logged and notifies.

#include "app/models/conversation.h"
#include "app/screens/contact/presence_sheet.h"
#include "app/screens/contact/presence_summary.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/net/net_fixture.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/wait.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Checks how the general sharing settings and one contact's policy bits combine into two switch
// rows and a summary line. The first test puts a table through PresenceChoice::of without a
// window. The others load the sheet in a stack, change the state directly or by tapping rows, and
// read the result back from the sheet's controller, the stored bits and the summary. The texts
// below are shared by both kinds of test, so a changed wording is mended in one place.
const QString kOnlineOn = u"They see you online while you have Velkani open."_s;
const QString kOnlineOff = u"They never see you online."_s;
const QString kEveryone = u"Off for everyone in Settings → Privacy."_s;
const QString kBecause = u"Hidden, because they cannot see you online."_s;
const QString kSeenOn = u"They see when you were last here."_s;
const QString kSeenOff = u"They never learn when you were last here."_s;
const QString kHidden = u"Hidden from this :Handle"_s;
const QString kBoth = u"Online and last seen shown"_s;
const QString kOnlineOnly = u"Online shown · last seen hidden"_s;

// When several reasons hide the last seen, the one about online wins: with last seen off in
// general and bit 1 set the row says kBecause, and with bit 1 clear it says kEveryone.
TEST(PresenceChoiceTest, rows_and_summary_follow_the_general_settings_and_both_bits)
{
    const struct {
        bool shareOnline;
        bool shareLastSeen;
        int bits;
        // The values run in this order: online value, enabled and subtitle, the same three for
        // last seen, then the summary.
        PresenceChoice expected;
    } rows[] = {
        { true, true, 0, { true, true, kOnlineOn, true, true, kSeenOn, kBoth } },
        { true, true, 1, { false, true, kOnlineOff, false, false, kBecause, kHidden } },
        { true, true, 2, { true, true, kOnlineOn, false, true, kSeenOff, kOnlineOnly } },
        { true, true, 3, { false, true, kOnlineOff, false, false, kBecause, kHidden } },
        { true, false, 0, { true, true, kOnlineOn, false, false, kEveryone, kOnlineOnly } },
        { true, false, 1, { false, true, kOnlineOff, false, false, kBecause, kHidden } },
        { true, false, 2, { true, true, kOnlineOn, false, false, kEveryone, kOnlineOnly } },
        { false, true, 0, { false, false, kEveryone, false, false, kBecause, kHidden } },
        { false, true, 2, { false, false, kEveryone, false, false, kBecause, kHidden } },
        { false, false, 0, { false, false, kEveryone, false, false, kBecause, kHidden } },
        { false, false, 3, { false, false, kEveryone, false, false, kBecause, kHidden } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "online " << row.shareOnline << " last seen " << row.shareLastSeen
                                        << " bits " << row.bits);
        // Bit 1 hides online, and any set bit hides the last seen, since hiding online hides that
        // too. So bits 1 pass true and true, bits 2 pass false and true, and bits 0 pass false
        // twice.
        EXPECT_EQ(PresenceChoice::of(row.shareOnline, row.shareLastSeen, row.bits & 1, row.bits != 0), row.expected);
    }
}

// The sheet is pushed over an empty page without a transition, so it is in place once the window
// has loaded.
constexpr char kSheet[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 420; height: 640
        StackView {
            objectName: "stack"; anchors.fill: parent
            initialItem: Item { objectName: "below" }
            Component.onCompleted: push(sheet, {}, StackView.Immediate)
            Component { id: sheet; PresenceSheet { contactId: "c-ana" } }
        }
    })";

// The policy is stored by account, while the sheet is opened by contact id; SetUp links the two.
const QString kAna = u"acct-ana"_s;

class PresenceSheetTest : public ScreenTest {
protected:
    void SetUp() override
    {
        // The chat must be in the state before the window loads, because the sheet names c-ana as
        // soon as it is created.
        addChat(Conversation(Contact(u"c-ana"_s, u"Ana"_s, QString(), false, kAna), {}));
        load(kSheet);
        m_sheet = m_window->findChild<PresenceSheetController*>();
        ASSERT_NE(m_sheet, nullptr);
        ASSERT_TRUE(m_sheet->known());
        settle();
    }

    QQuickItem* row(const char* name) const { return visibleNamed(QString::fromUtf8(name)); }
    int bits() const { return m_state->contacts()._presBits(kAna); }

    // Found in the window's object tree and not owned here.
    PresenceSheetController* m_sheet = nullptr;
};

TEST_F(PresenceSheetTest, online_sharing_off_in_general_leaves_both_rows_off_and_disabled)
{
    // Set while the sheet is open, so the controller has to follow the state without being loaded
    // again.
    state().contacts().setSharePresence(false);
    EXPECT_FALSE(m_sheet->onlineValue());
    EXPECT_FALSE(m_sheet->onlineEnabled());
    EXPECT_EQ(m_sheet->onlineSubtitle(), kEveryone);
    EXPECT_FALSE(m_sheet->lastSeenValue());
    EXPECT_FALSE(m_sheet->lastSeenEnabled());
    EXPECT_EQ(m_sheet->lastSeenSubtitle(), kBecause);
    EXPECT_EQ(presenceSummary(state(), kAna), kHidden);
    // A tap on a disabled row changes nothing.
    tapShown("presence-online");
    settle();
    EXPECT_EQ(bits(), 0);
    EXPECT_FALSE(row("presence-online")->property("enabled").toBool());

    // With online shared again, the last seen row stays disabled, now for its own general setting,
    // and its subtitle changes from kBecause to kEveryone.
    state().contacts().setSharePresence(true);
    state().contacts().setShareLastSeen(false);
    EXPECT_TRUE(m_sheet->onlineValue());
    EXPECT_FALSE(m_sheet->lastSeenEnabled());
    EXPECT_EQ(m_sheet->lastSeenSubtitle(), kEveryone);
    EXPECT_EQ(presenceSummary(state(), kAna), kOnlineOnly);
}

// The taps take the bits from 0 to 2, 3, 2 and back to 0. Switching online changes bit 1 alone, so
// the contact's own choice about last seen survives while its row is disabled.
TEST_F(PresenceSheetTest, turning_online_off_disables_last_seen_at_once_and_on_restores_what_bit_2_says)
{
    saveScreenShots(m_window.get(), u"presence-sheet"_s);
    // The mark and the spy are set before the first tap, so that the log and signal checks at the
    // end cover all four changes.
    const size_t mark = logMark();
    QSignalSpy notified(&state(), &ChangeNotifier::changed);
    tapShown("presence-last-seen");
    EXPECT_EQ(bits(), 2);
    EXPECT_FALSE(m_sheet->lastSeenValue());
    EXPECT_EQ(m_sheet->lastSeenSubtitle(), kSeenOff);
    EXPECT_EQ(presenceSummary(state(), kAna), kOnlineOnly);

    tapShown("presence-online");
    EXPECT_EQ(bits(), 3);
    EXPECT_FALSE(m_sheet->onlineValue());
    EXPECT_EQ(m_sheet->onlineSubtitle(), kOnlineOff);
    EXPECT_FALSE(m_sheet->lastSeenEnabled());
    EXPECT_EQ(m_sheet->lastSeenSubtitle(), kBecause);
    // The controller's values are read straight after the tap; the row's own property is read
    // after the window has settled.
    settle();
    EXPECT_FALSE(row("presence-last-seen")->property("enabled").toBool());
    EXPECT_EQ(presenceSummary(state(), kAna), kHidden);

    tapShown("presence-online");
    EXPECT_EQ(bits(), 2);
    EXPECT_TRUE(m_sheet->lastSeenEnabled());
    EXPECT_FALSE(m_sheet->lastSeenValue()) << "bit 2 still hides the last seen";
    tapShown("presence-last-seen");
    EXPECT_EQ(bits(), 0);
    EXPECT_TRUE(m_sheet->lastSeenValue());
    EXPECT_EQ(presenceSummary(state(), kAna), kBoth);

    // The whole list is compared, so a missing, extra or reordered entry fails.
    EXPECT_EQ(loggedData(u"trust"_s, u"pres_policy", mark),
        (std::vector<std::string> { R"({"bits":2})", R"({"bits":3})", R"({"bits":2})", R"({"bits":0})" }));
    // A lower bound of one signal for each tap; further signals are allowed.
    EXPECT_GE(notified.size(), 4);
}

} // namespace
} // namespace velkani::test
