// The report sheet against the local relay as the maker's reports store:
// with the switch off the account is blocked and nothing is posted; on, the
// posted lists leave out deleted and view-once messages, hold only the
// member's in a group and carry the proofs kept; an unreachable store
// gives the error notice and the account is blocked all the same.
#include "app/kit/accounts/report_sheet.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/screen_window.h"
#include "tests/state/abuse_report_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The alias makes the sheet a property of the window, which is how openSheet() reaches it from
// C++.
constexpr char kSheet[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 420; height: 760
        property alias sheet: sheet
        ReportSheet { id: sheet; anchors.fill: parent }
    })";

// Joins the message store and local relay of the abuse-report tests with a real window. A test
// stores messages, opens the sheet, reports through its controller, then reads the block, the
// trust log, the notice and what the relay kept.
class ReportRoadTest : public AbuseReportTest {
protected:
    static void SetUpTestSuite() { registerScreenWindowTypes(); }

    void SetUp() override
    {
        // The base goes first, because state() is handed to AppScope on the next line and QML
        // reads the state through that scope.
        AbuseReportTest::SetUp();
        AppScope::instance().setState(&state());
    }
    ~ReportRoadTest() override
    {
        // The window goes before the state leaves the scope, so no QML item is left reading a
        // state that has been released.
        m_window.reset();
        if (m_state)
            AppScope::instance().release(m_state.get());
    }

    // Opens the sheet for the chat, with the member in a group.
    void openSheet(const QString& contactId, const QString& member = {})
    {
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData(kSheet, QUrl(u"inline.qml"_s));
        // A second call builds the new window before reset() destroys the old one; m_sheet is then
        // pointed at the new sheet's controller.
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QObject* sheet = m_window->property("sheet").value<QObject*>();
        sheet->setProperty("contactId", contactId);
        sheet->setProperty("member", member);
        m_sheet = sheet->property("controller").value<ReportSheetController*>();
        ASSERT_TRUE(m_sheet && m_sheet->opens());
    }
    // `code` is the reason and lands unchanged in the trust log's "reason" field. The switch is
    // set before the report starts.
    void report(const QString& code, bool send)
    {
        m_sheet->setSendMessages(send);
        m_sheet->report(m_window->contentItem(), code);
    }

    // Empty while no notice is on show, so the wait macros can poll it before the first one
    // appears.
    QString noticeText() const
    {
        QQuickItem* notice = NoticeSlot::instance()->current();
        return notice ? notice->property("english").toString() : QString();
    }
    // Needs a notice on show: callers first wait until noticeText() has matched.
    QString noticeKind() const { return NoticeSlot::instance()->current()->property("kind").toString(); }

    // Declared before the window, so it is destroyed after it.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    ReportSheetController* m_sheet = nullptr;
};

TEST_F(ReportRoadTest, switched_off_the_account_is_blocked_and_nothing_is_posted)
{
    fromPeer(kPeerChat, u"buy my coins"_s, m_peer);
    openSheet(kPeerChat);
    report(u"spam"_s, false);
    // Checked without a wait: with the switch off, the block, the notice and the log entry are all
    // there when report() returns.
    EXPECT_TRUE(state().isBlocked(m_peer.id));
    EXPECT_EQ(noticeText(), u"Reported and blocked."_s);
    EXPECT_EQ(logged(u"trust"_s, u"reported").size(), 1u);
    EXPECT_EQ(Json::parse(logged(u"trust"_s, u"reported")[0])["reason"], "spam");
    // A later report with the switch on is the only post this test makes.
    openSheet(kPeerChat);
    report(u"inappropriate"_s, true);
    VELKANI_WAIT_EQ(reportPosts(), 1u);
    // The sent report's notice comes once the store answered.
    VELKANI_WAIT_TRUE(noticeText().startsWith(u"Reported and blocked. Velkani"_s));
    // Counted again after the notice: a late post from the switched-off report would make this 2.
    EXPECT_EQ(reportPosts(), 1u);
    EXPECT_EQ(Json::parse(logged(u"trust"_s, u"reported")[1])["reason"], "inappropriate");
}

TEST_F(ReportRoadTest, switched_on_the_chat_goes_without_deleted_or_view_once_messages_and_with_its_proofs)
{
    // Five messages are stored and two are dropped, leaving three: this one goes as evidence
    // because its proof is kept below, the other two as context.
    const Message proven = fromPeer(kPeerChat, u"first threat"_s, m_peer);
    fromPeer(kPeerChat, u"second threat"_s, m_peer);
    store(kPeerChat, true, u"leave me alone"_s);
    // The peer is set as sender here and in the next message, so the deleted and view-once flags
    // are what keeps them out.
    store(kPeerChat, false, u"gone"_s, [this](Message& m) {
        m.setSenderId(m_peer.id);
        m.setDeleted(true);
    });
    store(kPeerChat, false, u"once"_s, [this](Message& m) {
        m.setSenderId(m_peer.id);
        m.setViewOnce(true);
    });
    keepFrank(kPeerChat, m_peer, proven, frankOf(proven, m_peer));

    openSheet(kPeerChat);
    report(u"harassment"_s, true);
    EXPECT_TRUE(state().isBlocked(m_peer.id)) << "blocked before the report is answered";
    VELKANI_WAIT_EQ(
        noticeText(), u"Reported and blocked. Velkani received 3 messages, 1 with proof that they sent them."_s);
    EXPECT_EQ(noticeKind(), u"success"_s);
    // Read after the notice, when the store has answered and kept() has an entry for back() to
    // return.
    const relay::KeptReport& kept = relay().board->kept().back();
    ASSERT_EQ(kept.evidenceItems.size(), 1u);
    EXPECT_EQ(kept.evidenceItems[0]["wire"], proven.wireId()->toStdString());
    EXPECT_EQ(texts(kept.contextItems), (std::vector<std::string> { "second threat", "leave me alone" }));
}

TEST_F(ReportRoadTest, in_a_group_only_the_members_messages_go)
{
    // No proof is kept for this message, so it is expected among the context items.
    fromPeer(kGroupChat, u"from the accused"_s, m_peer);
    fromPeer(kGroupChat, u"from a bystander"_s, m_other);
    store(kGroupChat, true, u"from me"_s);

    openSheet(kGroupChat, m_peer.id);
    report(u"impersonation"_s, true);
    VELKANI_WAIT_EQ(reportPosts(), 1u);
    VELKANI_WAIT_TRUE(!noticeText().isEmpty());
    const relay::KeptReport& kept = relay().board->kept().back();
    EXPECT_EQ(kept.about, m_peer.id);
    EXPECT_EQ(texts(kept.contextItems), std::vector<std::string> { "from the accused" });
    EXPECT_TRUE(state().isBlocked(m_peer.id));
    EXPECT_FALSE(state().isBlocked(m_other.id));
}

TEST_F(ReportRoadTest, an_unreachable_reports_store_gives_the_error_notice_and_still_blocks)
{
    fromPeer(kPeerChat, u"hello"_s, m_peer);
    // Refuses the report path alone with a 503; requests for other paths get nullopt.
    relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.path == kReportPath)
            return relay::HookAction::refuse(503);
        return std::nullopt;
    });
    openSheet(kPeerChat);
    report(u"other"_s, true);
    VELKANI_WAIT_EQ(noticeText(), u"Blocked. The report could not reach Velkani, so it stays on this device."_s);
    EXPECT_EQ(noticeKind(), u"error"_s);
    EXPECT_TRUE(state().isBlocked(m_peer.id));
}

} // namespace
} // namespace velkani::test
