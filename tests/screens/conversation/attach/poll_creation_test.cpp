// Poll creation from a group chat's composer over the real send road (this
// account joined to the local relay), the form sheet in an offscreen
// window: who may start a poll, the form's check in order, the option
// fields' limit, and what the members are sent.

#include "app/screens/conversation/attach/poll_creation_flow.h"
#include "app/screens/conversation/attach/poll_form.h"
#include "tests/screens/conversation/composer_sheet_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Poll creation is checked at two levels: the bare form object, whose check returns the first
// missing thing as a sentence, and the sheet driven by typing and tapping until a poll leaves. The
// fixture opens the group chat, ties the flow to that page's composer and collects the flow's
// notices in a list. What went out is read from the payloads sealed to the peer, and the sender's
// own copy from the last message stored in the chat. The sheet and the sending take time to
// settle, so results that arrive late are awaited rather than read at once.
TEST(PollForm, the_check_asks_for_a_question_first_then_two_filled_options)
{
    struct Case {
        const char* name;
        QString question;
        QStringList options;
        std::optional<QString> sentence;
    };
    const QString noQuestion = u"Ask a question first."_s;
    const QString tooFew = u"A poll needs at least two options."_s;
    // An option of spaces counts as empty: "Yes" and "  " make one filled option and fail, while
    // "Yes", blank, "No" make two and pass. In the first case both parts are missing, and the
    // question's sentence wins.
    const std::vector<Case> cases {
        { "blank question and options", u"   "_s, { {}, {} }, noQuestion },
        { "blank question, two options", u" \t "_s, { u"a"_s, u"b"_s }, noQuestion },
        { "one option", u"Lunch?"_s, { u"Yes"_s, u"  "_s }, tooFew },
        { "a blank between two", u"Lunch?"_s, { u"Yes"_s, {}, u"No"_s }, std::nullopt },
        { "spaces around", u" Lunch? "_s, { u" Yes "_s, u" No "_s }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollForm form;
        form.setQuestion(c.question);
        // A new form already has two options, so the loop starts at 2: a case with three options
        // adds one field, a case with two adds none.
        for (qsizetype i = 2; i < c.options.size(); ++i)
            form.addOption();
        for (qsizetype i = 0; i < c.options.size(); ++i)
            form.setOption(int(i), c.options[i]);
        EXPECT_EQ(form.check(), c.sentence);
    }
}

class PollCreationTest : public ComposerSheetFixture {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A fatal failure in the base only returns from the base's own SetUp, so it has to be
        // asked for here; otherwise the page would be opened on a half-made fixture.
        if (HasFatalFailure())
            return;
        openChatPage(kGroupChat);
        m_flow.setComposer(m_composer.get());
        // Kind and text are joined, as in "error: Only admins…", so that one string comparison
        // covers both; the third argument is dropped.
        m_flow.notice = [this](QString text, QString kind, int) { m_notices.append(kind + u": "_s + text); };
    }
    // The group as the test shapes it: members, admins, ended, admins-only polls.
    void shapeGroup(QStringList members, QStringList admins, bool ended, bool adminsOnly)
    {
        // The whole group is replaced rather than edited, so nothing of the case before it stays
        // behind.
        chat(kGroupChat).group() = Group(u"g1"_s, u"Team"_s, std::move(members), std::move(admins), 3, me(), {},
            std::nullopt, ended, {}, adminsOnly ? Group::kPollsAdminsOnlyBit : 0);
    }
    // The polls the peer was sent, in order.
    std::vector<Json> pollsToPeer()
    {
        std::vector<Json> out;
        // Only payloads sealed to the peer count, since one sealed to another member would list
        // the same poll twice. The list is rebuilt on each call, which lets a wait poll its size.
        for (const Sealed& sealed : m_sealed)
            if (sealed.to == m_peer.id && sealed.payload.contains("poll"))
                out.push_back(sealed.payload["poll"]);
        return out;
    }
    QString formError()
    {
        // With no error line shown this is a null string, which never equals a sentence, so a wait
        // on one goes on until the line appears.
        return shown(u"form-error"_s) ? shown(u"form-error"_s)->property("english").toString() : QString();
    }

    PollCreationFlow m_flow;
    QStringList m_notices;
};

TEST_F(PollCreationTest, the_form_says_what_is_missing_in_order_and_yes_blank_no_sends_two_options)
{
    m_flow.start();
    type(u"poll-question"_s, u"   "_s);
    tap(u"form-confirm"_s);
    VELKANI_WAIT_EQ(formError(), u"Ask a question first."_s);

    // The second round fills the question and one option, leaving poll-option-1 blank to the end;
    // the third field then brings the count to two, and the blank is left out of what is sent.
    type(u"poll-name"_s, u"Friday"_s);
    type(u"poll-question"_s, u"Lunch?"_s);
    type(u"poll-option-0"_s, u"Yes"_s);
    tap(u"form-confirm"_s);
    VELKANI_WAIT_EQ(formError(), u"A poll needs at least two options."_s);
    EXPECT_TRUE(shown(u"poll-question"_s)) << "the sheet stays open";
    EXPECT_TRUE(pollsToPeer().empty());

    tap(u"poll-add-option"_s);
    type(u"poll-option-2"_s, u"No"_s);
    EXPECT_EQ(shown(u"poll-option-0"_s) ? shownIn(shown(u"poll-option-0"_s), u"prompt-field"_s)->property("text")
                                        : QVariant(),
        QVariant(u"Yes"_s))
        << "a new field keeps the texts typed before";
    tap(u"form-confirm"_s);
    VELKANI_WAIT_EQ(pollsToPeer().size(), 1u);
    // Comparing the whole dump also shows that no further key is sent, such as the "a" an
    // anonymous poll carries.
    EXPECT_EQ(
        pollsToPeer()[0].dump(), (Json { { "q", "Lunch?" }, { "o", { "Yes", "No" } }, { "n", "Friday" } }).dump());
    // The stored text is JSON too, and it holds a tally the sent poll does not have.
    const Json stored = Json::parse(last(kGroupChat).text().toStdString());
    EXPECT_EQ(stored["v"], Json::object()) << "a visible tally map";
    VELKANI_WAIT_TRUE(shown(u"poll-question"_s) == nullptr);
    EXPECT_TRUE(m_notices.isEmpty());
}

TEST_F(PollCreationTest, eight_more_options_make_ten_fields_and_the_button_goes)
{
    m_flow.start();
    // The sheet starts with two fields, so eight taps make ten, numbered 0 to 9.
    for (int i = 0; i < 8; ++i)
        tap(u"poll-add-option"_s);
    VELKANI_WAIT_TRUE(shown(u"poll-option-9"_s) != nullptr);
    drawn();
    EXPECT_EQ(shown(u"poll-add-option"_s), nullptr);
    EXPECT_EQ(shown(u"poll-option-10"_s), nullptr);
    // The hint counts from one while the object name counts from zero, hence "Option 10" on field
    // 9.
    EXPECT_EQ(shown(u"poll-option-9"_s)->property("englishHint").toString(), u"Option 10"_s);
}

TEST_F(PollCreationTest, an_anonymous_poll_says_so_and_carries_its_flag_and_an_anonymous_tally)
{
    m_flow.start();
    type(u"poll-question"_s, u"Who broke the build?"_s);
    type(u"poll-option-0"_s, u"Me"_s);
    type(u"poll-option-1"_s, u"Not me"_s);
    tap(u"poll-anonymous"_s);
    VELKANI_WAIT_EQ(shown(u"poll-anonymous"_s)->property("subtitle").toString(),
        u"Nobody — not even you — is shown who chose what, and no Velkani app keeps it. Each member’s app casts one vote."_s);
    tap(u"form-confirm"_s);
    VELKANI_WAIT_EQ(pollsToPeer().size(), 1u);
    EXPECT_EQ(pollsToPeer()[0]["a"], true);
    EXPECT_FALSE(pollsToPeer()[0].contains("n")) << "no name was given";
    const Json stored = Json::parse(last(kGroupChat).text().toStdString());
    // The tally's key tells the two kinds of poll apart: "t" here, "v" for a visible one, and
    // never both.
    EXPECT_EQ(stored["t"], Json::object());
    EXPECT_FALSE(stored.contains("v"));
}

TEST_F(PollCreationTest, only_members_of_a_live_group_and_admins_where_polls_are_kept_to_them_get_the_form)
{
    struct Case {
        const char* name;
        bool member, admin, ended, adminsOnly;
        bool form;
    };
    // Each refusal has its own ground: polls kept to admins, a group that has ended (even for an
    // admin), and an account that is no longer a member.
    const std::vector<Case> cases {
        { "a member where anyone may", true, false, false, false, true },
        { "an admin where admins may", true, true, false, true, true },
        { "a member where admins may", true, false, false, true, false },
        { "an admin of an ended group", true, true, true, false, false },
        { "no longer a member", false, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList members { m_peer.id, m_other.id };
        if (c.member)
            members.append(me());
        // Where this account is not an admin the peer is, so the group always has one.
        shapeGroup(members, c.admin ? QStringList { me() } : QStringList { m_peer.id }, c.ended, c.adminsOnly);
        m_notices.clear();
        m_flow.start();
        if (c.form) {
            VELKANI_WAIT_TRUE(shown(u"poll-question"_s) != nullptr);
            // The sheet is closed before the next case, or a refused case would still find this
            // question field.
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
            VELKANI_WAIT_TRUE(shown(u"poll-question"_s) == nullptr);
            EXPECT_TRUE(m_notices.isEmpty());
        } else {
            // All three refusals give the same notice, and it is there as soon as start() returns,
            // so it needs no wait.
            EXPECT_EQ(m_notices, QStringList { u"error: Only admins can create polls in this group."_s });
            drawn();
            EXPECT_EQ(shown(u"poll-question"_s), nullptr);
        }
    }
    EXPECT_TRUE(pollsToPeer().empty());
}

} // namespace
} // namespace velkani::test
