// The support ticket form against the local relay as the support board: the
// pass comes from the gate's code on the live channel; blank fields, the
// attach switch, the board's refusals, a failed log, a code for another
// gate and closing the page while the pass is awaited; and the preview of
// an empty export.

#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "tests/screens/about/about_forms_fixture.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class SupportTicketTest : public AboutFormsTest {
protected:
    // Sets the controller's properties directly instead of typing, so the text reaches the form
    // exactly as given, with spaces and line breaks.
    void fill(const QString& title, const QString& description)
    {
        controller()->setProperty("title", title);
        controller()->setProperty("description", description);
    }
};

TEST_F(SupportTicketTest, blank_fields_ask_for_both_and_send_nothing)
{
    connectLive();
    open("SupportTicketScreen");
    VELKANI_WAIT_EQ(prop("intro").toString(),
        u"Filed on the local board and confirmed as yours — no phone number, no email, ever."_s);
    shoot("support-ticket-form");
    // Blank means empty after trimming: first a title of spaces, then a description of spaces
    // around a line break. Each is paired with a proper other field, so either one alone is enough
    // to stop the form.
    fill(u"   "_s, u"It crashes."_s);
    tap("support-send");
    EXPECT_EQ(error(), u"A title and a description are both needed."_s);
    fill(u"Crash"_s, u" \n "_s);
    tap("support-send");
    EXPECT_EQ(error(), u"A title and a description are both needed."_s);
    ASSERT_TRUE(shown("support.error"));
    shoot("support-ticket-blank");
    // Gives a request begun by either tap time to go out before the posts are counted. Neither the
    // gate nor the board may have been asked.
    settle();
    EXPECT_EQ(posts(kStartPath), 0u);
    EXPECT_EQ(posts(kPostPath), 0u);
}

TEST_F(SupportTicketTest, with_attach_off_the_ticket_is_filed_without_a_log_and_its_code_is_shown)
{
    connectLive();
    open("SupportTicketScreen");
    fill(u"  Crash on open  "_s, u"The chat list stays white."_s);
    // The switch is on when the form opens, so one tap turns the log off.
    tap("support.attach");
    VELKANI_WAIT_TRUE(!prop("attach").toBool());
    sendAndSettle("support-send");
    ASSERT_EQ(error(), QString());
    ASSERT_EQ(tickets().size(), 1u);
    const relay::FiledTicket filed = tickets()[0];
    EXPECT_EQ(prop("code").toString(), filed.code);
    EXPECT_EQ(filed.title, u"Crash on open"_s);
    EXPECT_EQ(filed.category, u"issue"_s);
    EXPECT_EQ(filed.appBuild, u"Velkani 1.0.0 :B397 - Linux"_s);
    EXPECT_TRUE(filed.withPass);
    // The event is compared whole, which also pins that it holds the category and the log flag but
    // neither the title nor the description.
    EXPECT_EQ(
        logged(u"support"_s, u"ticket_filed"), std::vector<std::string> { R"({"category":"issue","log":false})" });
    EXPECT_EQ(posts(kLogPath), 0u);
    ASSERT_TRUE(shown("support-done"));
    EXPECT_FALSE(shown("support-send"));
    shoot("support-ticket-submitted");
    tap("support.copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), filed.code);
    QQuickItem* notice = NoticeSlot::instance()->current();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->property("english").toString(), u"Ticket code copied"_s);
}

TEST_F(SupportTicketTest, a_log_is_attached_and_a_failed_attachment_still_ends_on_the_code)
{
    connectLive();
    open("SupportTicketScreen");
    fill(u"Crash"_s, u"Twice today."_s);
    sendAndSettle("support-send");
    ASSERT_EQ(tickets().size(), 1u);
    const std::optional<QString> log = tickets()[0].log;
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->startsWith(u"Velkani diagnostics export"_s));

    close();
    // Only the upload of the log fails. The ticket itself is still filed by the relay, so the form
    // has a code to show and reports no error.
    answer(kLogPath, 500, R"({"error":"down"})");
    open("SupportTicketScreen");
    fill(u"Crash again"_s, u"Three times."_s);
    sendAndSettle("support-send");
    EXPECT_EQ(error(), QString());
    EXPECT_EQ(prop("code").toString(), tickets()[1].code);
    // The flag tells whether the log arrived, not whether it was wanted: the switch is on both
    // times, yet the second ticket is recorded with false.
    EXPECT_EQ(logged(u"support"_s, u"ticket_filed"),
        (std::vector<std::string> { R"({"category":"issue","log":true})", R"({"category":"issue","log":false})" }));
}

TEST_F(SupportTicketTest, each_refusal_of_the_board_is_its_sentence)
{
    connectLive();
    const struct {
        const char* code;
        QString sentence;
    } rows[] = {
        { "pow_required", u"The board asked for a proof-of-work and this device could not produce one. Try again."_s },
        { "bad_body", u"A description is needed."_s },
        { "body_too_long", u"The description is too long — 4000 characters maximum."_s },
        { "title_too_long", u"The title is too long — 140 characters maximum."_s },
        { "title_required", u"A title is needed."_s },
        { "bad_category", u"That category is not on the board’s list any more."_s },
        { "closed", u"The board refused the ticket (closed)."_s },
    };
    open("SupportTicketScreen");
    fill(u"Crash"_s, u"Twice today."_s);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        relay().server->clearHooks();
        // Only the post is answered by the hook. The gate's start is left to the relay, so the
        // form can get its pass and come as far as the refusal.
        answer(kPostPath, 400, QByteArray(R"({"error":")") + row.code + "\"}");
        sendAndSettle("support-send");
        EXPECT_EQ(error(), row.sentence);
        EXPECT_EQ(logged(u"support"_s, u"ticket_refused").back(), std::string(R"({"why":")") + row.code + "\"}");
    }
    shoot("support-ticket-refused");
    EXPECT_EQ(prop("code").toString(), QString());
}

TEST_F(SupportTicketTest, the_select_shows_and_sends_the_boards_first_category_when_it_lacks_the_current_one)
{
    // The list has to be set before the form opens. It lacks "issue", the category the form files
    // under by default, so the form moves to the first entry, index 0. SetUp restores the options
    // for the next test.
    relay().boardPosts->options().categories = { u"bug"_s, u"idea"_s };
    connectLive();
    open("SupportTicketScreen");
    VELKANI_WAIT_EQ(prop("category").toString(), u"bug"_s);
    EXPECT_EQ(prop("categoryIndex").toInt(), 0);
    QMetaObject::invokeMethod(controller(), "pickCategory", Q_ARG(QString, u"idea"_s));
    EXPECT_EQ(prop("category").toString(), u"idea"_s);
    // A category that is not on the board's list is ignored and the earlier choice, "idea", stays.
    QMetaObject::invokeMethod(controller(), "pickCategory", Q_ARG(QString, u"feedback"_s));
    EXPECT_EQ(prop("category").toString(), u"idea"_s) << "only the board's categories";
    fill(u"Wish"_s, u"Dark mode."_s);
    sendAndSettle("support-send");
    ASSERT_EQ(tickets().size(), 1u);
    EXPECT_EQ(tickets()[0].category, u"idea"_s);
}

TEST_F(SupportTicketTest, a_code_naming_another_gate_is_ignored)
{
    connectLive();
    const QString account = *stored(u"velkani.account_id"_s);
    // The hook answers in place of the board's gate, so no code follows by itself and the form
    // waits for one that names "hook-gate".
    answer(kStartPath, 200, R"({"gate":"hook-gate"})");
    open("SupportTicketScreen");
    fill(u"Crash"_s, u"Twice today."_s);
    tap("support-send");
    // The gate's answer is read and its code awaited.
    VELKANI_WAIT_EQ(count(u"support"_s, u"pass_code_wait"), 1u);
    relay().control->sendVerifyCode(
        account, Json { { "ticket", "t-other" }, { "otp", "123456" }, { "purpose", "app" }, { "gate", "other" } });
    // The wrong code has to be seen before the clock moves. Otherwise the wait could run out
    // first, and the test would show only a timeout.
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code_app"), 1u);
    // The stray code has not ended the wait, so the form is still busy. Moving on by 31 seconds
    // ends it, and the form gives up without posting the ticket.
    advanceLive(std::chrono::seconds(31));
    VELKANI_WAIT_TRUE(!prop("busy").toBool());
    EXPECT_EQ(
        error(), u"The confirmation did not reach Velkani. Check that Velkani is connected, then tap Send again."_s);
    EXPECT_EQ(logged(u"relay"_s, u"verify_code_app"), std::vector<std::string> { R"({"taken":false})" });
    EXPECT_EQ(count(u"support"_s, u"ticket_unverified_not_sent"), 1u);
    EXPECT_EQ(posts(kPostPath), 0u);
}

TEST_F(SupportTicketTest, closing_while_the_pass_is_awaited_shows_nothing_and_still_logs)
{
    connectLive();
    answer(kStartPath, 200, R"({"gate":"hook-gate"})");
    open("SupportTicketScreen");
    fill(u"Crash"_s, u"Twice today."_s);
    tap("support-send");
    // The gate's answer is read and its code awaited.
    VELKANI_WAIT_EQ(count(u"support"_s, u"pass_code_wait"), 1u);
    // Destroys the window and the form in the middle of the wait. The send still runs to its end
    // without them: it records that the ticket was not sent, and posts nothing.
    close();
    advanceLive(std::chrono::seconds(31));
    VELKANI_WAIT_EQ(count(u"support"_s, u"ticket_unverified_not_sent"), 1u);
    EXPECT_EQ(posts(kPostPath), 0u);
}

TEST_F(SupportTicketTest, the_preview_of_an_empty_export_counts_nothing)
{
    // The channel is not connected here, since the preview shows only what is on the device.
    open("SupportTicketScreen");
    tap("support.preview-link");
    QQuickItem* body = nullptr;
    VELKANI_WAIT_TRUE((body = shown("support.preview-body")));
    EXPECT_TRUE(body->property("text").toString().startsWith(u"Velkani diagnostics export"_s));
    QQuickItem* count = shown("support.preview-count");
    ASSERT_TRUE(count);
    shoot("support-ticket-preview");
    // The preview shows the export as it was when it opened; an empty one so:
    QObject* preview = m_window->findChild<QObject*>(u"support.preview"_s);
    ASSERT_TRUE(preview);
    // Sets the preview's text directly, because the real export has at least its heading line. An
    // empty text counts as 0 lines, not 1, and a placeholder stands in for the body.
    preview->setProperty("body", QString());
    EXPECT_EQ(
        count->property("english").toString(), u"0 lines · 0 characters — on this device only until you tap Send."_s);
    EXPECT_EQ(body->property("text").toString(), u"(nothing logged yet this session)"_s);
    // The line break counts as a character but only separates the lines: "a", the break and "b"
    // make 3 characters on 2 lines.
    preview->setProperty("body", u"a\nb"_s);
    EXPECT_EQ(
        count->property("english").toString(), u"2 lines · 3 characters — on this device only until you tap Send."_s);
}

} // namespace
} // namespace velkani::test
