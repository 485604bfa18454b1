// The block and report sheets over a headless state: the four block
// switches against full and partial blocks, the presence switch beside
// them, the report's switch texts and outcome sentences, and a report
// sheet that has no one to report closing at once.
#include "app/kit/accounts/report_sheet.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_fixture.h"

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Pushes the block and report sheets onto a one-item stack in a small window and checks both what
// they show and what the state then holds. The fixture fills the state with three chats before it
// loads the QML. A test opens a sheet through openBlock or openReport, taps tiles by object name,
// waits for the switches to settle and then asks the state by account id. Stack depth 1 means that
// only the initial item is left, so the sheet has closed. The wording tests skip the window and
// call ReportSheetController directly.
constexpr char kSheets[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Kit
    Window {
        width: 420; height: 760
        property alias stack: stack
        function openBlock(props) { stack.push(blockSheet, props) }
        function openReport(props) { stack.push(reportSheet, props) }
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: Item { objectName: "under" }
        }
        Component { id: blockSheet; BlockSheet {} }
        Component { id: reportSheet; ReportSheet {} }
    })";

// Sheets are opened by contact id, but the state's block checks take the account id, so Ada has
// one of each and they must not be mixed.
const QString kAda = u"c-ada"_s;
const QString kAdaAccount = u"acct-ada"_s;
const QString kGroup = u"g:grp"_s;
const QString kNoAccount = u"c-nobody"_s;

// Each test starts from three chats: Ada, who has an account, a group she belongs to, and a
// contact without an account.
class BlockReportTest : public test::ScreenTest {
protected:
    void SetUp() override
    {
        addChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s, false, kAdaAccount), {}));
        addChat(Conversation(Contact(kGroup, u"Friends"_s, QString()), {}, 0, true,
            Group(u"grp"_s, u"Friends"_s, { kAdaAccount }, {}, 1, kAdaAccount)));
        addChat(Conversation(Contact(kNoAccount, u"Nobody"_s, QString()), {}));
        // Loaded last, so the chats are already in the state when the window and its sheets come
        // up.
        load(kSheets);
    }

    // Reads the tile as the user sees it, not the state behind it. QObject::property gives an
    // invalid variant for an unknown name, which turns into false, so a tile without a value
    // property would read as off.
    bool on(const char* tile) const { return find(tile)->property("value").toBool(); }
    // What the four block switches show: everything, messages, audio, video.
    std::array<bool, 4> blockSwitches() const
    {
        return { on("block-everything"), on("block-messages"), on("block-audio"), on("block-video") };
    }
};

using Switches = std::array<bool, 4>;

// A full block drives all four switches, so turning off a single kind must have no lasting effect.
// The lifting tap comes last because it ends the condition that the loop depends on.
TEST_F(BlockReportTest, a_full_block_shows_every_switch_on_and_only_block_everything_off_lifts_it)
{
    state().contacts().setBlocked(kAdaAccount, true);
    pushSheet("openBlock", { { u"contactId"_s, kAda } });
    EXPECT_EQ(blockSwitches(), (Switches { true, true, true, true }));

    // The state is checked straight after the tap, while the switches get time to return to on,
    // since a tile may flip before it follows the state again.
    for (const char* kind : { "block-messages", "block-audio", "block-video" }) {
        tapShown(kind);
        EXPECT_TRUE(state().isBlocked(kAdaAccount)) << kind << " off lifted the full block";
        VELKANI_WAIT_EQ(blockSwitches(), (Switches { true, true, true, true }));
    }

    tapShown("block-everything");
    VELKANI_WAIT_EQ(blockSwitches(), (Switches { false, false, false, false }));
    EXPECT_FALSE(state().isBlocked(kAdaAccount));
    EXPECT_FALSE(state().blocksMessages(kAdaAccount));
}

// Opens the sheet by account id instead of contact id. The everything switch is derived here:
// messages alone gives false, true, false, false, and adding audio and video gives four times
// true, although isBlocked stays false.
TEST_F(BlockReportTest, three_kinds_on_show_block_everything_on_and_turning_it_off_clears_every_bit)
{
    pushSheet("openBlock", { { u"accountId"_s, kAdaAccount } });
    EXPECT_EQ(blockSwitches(), (Switches { false, false, false, false }));

    tapShown("block-messages");
    VELKANI_WAIT_EQ(blockSwitches(), (Switches { false, true, false, false }));
    tapShown("block-audio");
    tapShown("block-video");
    VELKANI_WAIT_EQ(blockSwitches(), (Switches { true, true, true, true }));
    EXPECT_FALSE(state().isBlocked(kAdaAccount)) << "three bits are not the fully blocked set";

    // Since isBlocked was false before this tap, it could not show that anything was cleared, so
    // the three kinds are asked for one by one.
    tapShown("block-everything");
    VELKANI_WAIT_EQ(blockSwitches(), (Switches { false, false, false, false }));
    EXPECT_FALSE(state().blocksMessages(kAdaAccount));
    EXPECT_FALSE(state().contacts().blocksAudio(kAdaAccount));
    EXPECT_FALSE(state().contacts().blocksVideo(kAdaAccount));
}

// Walks through both orders: presence hidden without a block, then presence shown again while a
// full block is in force. Each step must leave the other setting as it was.
TEST_F(BlockReportTest, hiding_presence_neither_blocks_nor_follows_the_block)
{
    pushSheet("openBlock", { { u"contactId"_s, kAda } });
    tapShown("block-presence");
    VELKANI_WAIT_TRUE(on("block-presence"));
    EXPECT_TRUE(state().contacts().presenceHidden(kAdaAccount));
    EXPECT_FALSE(state().contacts().blocksEverything(kAdaAccount));

    // Turning everything on from no block at all sets the full block, as isBlocked confirms below,
    // unlike three kinds switched on one at a time.
    tapShown("block-everything");
    VELKANI_WAIT_TRUE(on("block-everything"));
    tapShown("block-presence");
    VELKANI_WAIT_TRUE(!on("block-presence"));
    EXPECT_TRUE(state().isBlocked(kAdaAccount));
    // Lifting the block must not bring back the hidden presence that was switched off while the
    // block was on.
    tapShown("block-everything");
    VELKANI_WAIT_TRUE(!on("block-everything"));
    EXPECT_FALSE(state().contacts().presenceHidden(kAdaAccount));
}

// Calls the static reportDoneText, so no sheet or window is needed to cover the sentences.
TEST_F(BlockReportTest, the_report_outcome_sentences)
{
    struct Case {
        std::optional<AbuseReportResult> result;
        QString sentence;
    };
    // The braces hold a flag, the total and the verified count. No result means the report did not
    // get through. A false flag wins over the count, so 4 messages still read as none kept.
    // Otherwise the wording turns on none, some or all verified, as in 3 with 1 verified against 3
    // with 3, and on singular or plural.
    const std::vector<Case> cases {
        { std::nullopt, u"Blocked. The report could not reach Velkani, so it stays on this device."_s },
        { AbuseReportResult { true, 0, 0 }, u"Reported and blocked. There were no messages here to send."_s },
        { AbuseReportResult { false, 4, 0 },
            u"Reported and blocked. Velkani could not verify their messages, so it kept none."_s },
        { AbuseReportResult { true, 3, 1 },
            u"Reported and blocked. Velkani received 3 messages, 1 with proof that they sent them."_s },
        { AbuseReportResult { true, 1, 1 }, u"Reported and blocked. Velkani received 1 verified message."_s },
        { AbuseReportResult { true, 3, 3 }, u"Reported and blocked. Velkani received 3 verified messages."_s },
        { AbuseReportResult { true, 1, 0 },
            u"Reported and blocked. Velkani received 1 message, without proof that they sent it."_s },
        { AbuseReportResult { true, 5, 0 },
            u"Reported and blocked. Velkani received 5 messages, none with proof that they sent them."_s },
    };
    // A case without a result prints as -1/-1 on failure, which tells it apart from a real 0/0.
    for (const Case& c : cases)
        EXPECT_EQ(ReportSheetController::reportDoneText(c.result), c.sentence)
            << (c.result ? c.result->total : -1) << "/" << (c.result ? c.result->verified : -1);
}

// Picked messages decide the title before the kind of chat does: the group reads as their messages
// in this group until two messages are picked, and then as the 2 selected messages.
TEST_F(BlockReportTest, the_send_switch_names_what_goes_and_starts_off)
{
    struct Case {
        QString contactId;
        QString member;
        QStringList picked;
        QString title;
    };
    const std::vector<Case> cases {
        { kAda, {}, {}, u"Send this chat to Velkani"_s },
        { kGroup, kAdaAccount, {}, u"Send their messages in this group to Velkani"_s },
        { kAda, {}, { u"m1"_s }, u"Send the selected message to Velkani"_s },
        { kGroup, kAdaAccount, { u"m1"_s, u"m2"_s }, u"Send the 2 selected messages to Velkani"_s },
    };
    for (const Case& c : cases) {
        // A new controller for each case, so the send switch is seen in its starting state and
        // nothing carries over. It must be off even when messages were picked beforehand.
        ReportSheetController sheet;
        sheet.setContactId(c.contactId);
        sheet.setMember(c.member);
        sheet.setPicked(c.picked);
        EXPECT_EQ(sheet.switchTitle(), c.title);
        EXPECT_FALSE(sheet.sendMessages());
        EXPECT_EQ(sheet.switchSubtitle(), u"The report stays on your device. We’ll also block this :Handle."_s);
    }

    // One controller is kept through both checks to show that the subtitle follows a later
    // setPicked: the same group goes from everything they sent to only what was picked. Only the
    // start of each text is compared.
    ReportSheetController group;
    group.setContactId(kGroup);
    group.setMember(kAdaAccount);
    group.setSendMessages(true);
    EXPECT_TRUE(group.switchSubtitle().startsWith(u"Everything they sent in this group goes (the newest 2,000)"_s));
    group.setPicked({ u"m1"_s });
    EXPECT_TRUE(group.switchSubtitle().startsWith(u"Only what you picked goes"_s));
}

// A group without a chosen member and a contact without an account both leave the sheet with no
// account to report.
TEST_F(BlockReportTest, a_report_with_no_one_to_report_closes_at_once)
{
    for (const QString& id : { kGroup, kNoAccount }) {
        SCOPED_TRACE(id.toStdString());
        const QVariant props = QVariantMap { { u"contactId"_s, id } };
        // A QML function with untyped parameters takes each of them as QVariant, so the map has to
        // be wrapped before it is passed by name.
        QMetaObject::invokeMethod(m_window.get(), "openReport", Q_ARG(QVariant, props));
        VELKANI_WAIT_EQ(depth(), 1);
    }
    // Ada is a member of the group, so this makes sure that opening a report on the group as a
    // whole did not block her.
    EXPECT_FALSE(state().isBlocked(kAdaAccount));
}

// Choosing a reason is the whole flow: one tap closes the sheet, blocks the account and leaves a
// notice.
TEST_F(BlockReportTest, a_report_with_the_switch_off_blocks_and_says_so_at_once)
{
    pushSheet("openReport", { { u"contactId"_s, kAda } });
    EXPECT_FALSE(on("report-send"));
    tapShown("report-harassment");
    // Waits for the sheet to go first, so the block and the notice are read after the tap has been
    // handled.
    VELKANI_WAIT_EQ(depth(), 1);
    EXPECT_TRUE(state().isBlocked(kAdaAccount));
    // With nothing sent, the notice is the bare sentence, without the part about received messages
    // that reportDoneText adds.
    EXPECT_EQ(noticeText(), u"Reported and blocked."_s);
    EXPECT_EQ(NoticeSlot::instance()->current()->property("kind").toString(), u"success"_s);
}

} // namespace
