// Message texts drawn with their mentions and links, the composer's mention
// token and completion, and opening a link outside the app through a
// recording URL handler (and without one, where the offscreen platform has
// no browser to start).

#include "app/diag/event_log.h"
#include "app/screens/conversation/bodies/bubble_body_facts.h"
#include "app/screens/conversation/bodies/text_spans.h"
#include "app/screens/conversation/composer/composer_mentions.h"
#include "app/state/messages/mention_candidates.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/wait.h"

#include <QDesktopServices>
#include <QQuickTextDocument>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using Kind = TextSpan::Kind;

// Follows mentions and links from pure functions up to a drawn window. The first tests compare
// spans, the token at the caret and the completed text with written results. MessageTextTest loads
// one fixed text and taps its characters; a tapped link goes to QDesktopServices, where
// UrlRecorder collects it if the test has registered it, and the outcome is read from the event
// log and the notice. The last test draws nothing new and asks the body facts about link cards.
TextSpan plain(const QString& text)
{
    return { .text = text };
}
TextSpan link(const QString& text, const QString& href)
{
    return { .kind = Kind::link, .text = text, .href = href };
}
TextSpan person(const QString& text, const QString& account)
{
    return { .kind = Kind::person, .text = text, .account = account };
}

TEST(MessageTextSpans, mentions_and_links_are_recognised_as_a_reader_sees_them)
{
    // Maps a handle in lower case to its account id. A mention typed as ":ANNA" has to find the
    // same entry while its span keeps the capitals.
    const std::map<QString, QString> anna { { u"anna"_s, u"a-anna"_s } };
    const std::map<QString, QString> both { { u"anna"_s, u"a-anna"_s }, { u"annabel"_s, u"a-bel"_s } };
    struct Row {
        const char* name;
        QString text;
        std::map<QString, QString> handles;
        std::optional<QString> group;
        QList<TextSpan> spans;
    };
    // In each row the texts of the spans joined together give the input again, so no character is
    // lost or added. In the "10:30" row the handle 30 is known on purpose: what keeps it plain is
    // the digit before the colon, not a missing entry.
    const Row rows[] = {
        { "a prefix match draws the known handle and the rest plain", u":annabel"_s, anna, std::nullopt,
            { person(u":anna"_s, u"a-anna"_s), plain(u"bel"_s) } },
        { "the longest known handle wins", u":annabel"_s, both, std::nullopt, { person(u":annabel"_s, u"a-bel"_s) } },
        { "punctuation after a mention stays plain", u"hi :anna!"_s, anna, std::nullopt,
            { plain(u"hi "_s), person(u":anna"_s, u"a-anna"_s), plain(u"!"_s) } },
        { "a handle in other case is drawn as written", u":ANNA"_s, anna, std::nullopt,
            { person(u":ANNA"_s, u"a-anna"_s) } },
        { "a colon inside a word is no mention", u"at 10:30 :anna"_s, { { u"30"_s, u"a-30"_s } }, std::nullopt,
            { plain(u"at 10:30 :anna"_s) } },
        { "a www link loses its full stop, which follows plain", u"see www.x.org."_s, {}, std::nullopt,
            { plain(u"see "_s), link(u"www.x.org"_s, u"https://www.x.org"_s), plain(u"."_s) } },
        { "a one-word host stays plain", u"http://intranet/x"_s, {}, std::nullopt, { plain(u"http://intranet/x"_s) } },
        { "the group mention in a group", u"::family come"_s, anna, u"Family"_s,
            { TextSpan { .kind = Kind::group, .text = u"::family"_s }, plain(u" come"_s) } },
        { "two colons in a chat without a group name are plain", u"::anna"_s, anna, std::nullopt,
            { plain(u"::anna"_s) } },
        { "links inside a text with mentions", u":anna https://a.io/p)"_s, anna, std::nullopt,
            { person(u":anna"_s, u"a-anna"_s), plain(u" "_s), link(u"https://a.io/p"_s, u"https://a.io/p"_s),
                plain(u")"_s) } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextSpans::spans(row.text, row.handles, row.group), row.spans);
    }
}

TEST(ComposerMentionToken, the_token_ends_at_the_caret_and_completion_keeps_the_rest)
{
    // ":an|xyz": the token is ":an" and choosing anna keeps "xyz" after a blank.
    const QString text = u"hi :anxyz"_s;
    // Caret and selection end are both 6. Counting from 0 the colon stands at 3, so the token
    // covers 3 to 5 and the "xyz" after the caret stays out of it.
    const std::optional<MentionToken> token = ComposerMentions::tokenAt(text, 6, 6);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->start, 3);
    EXPECT_EQ(token->token, u":an"_s);
    // Replaces the characters from 3 up to the caret with ":anna" and a blank. That is six
    // characters, so the caret moves to 3 + 6 = 9.
    const auto applied = ComposerMentions::apply(text, token->start, 6, MentionItem { .name = u"anna"_s });
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->text, u"hi :anna xyz"_s);
    EXPECT_EQ(applied->caret, 9) << "the caret stands right after the inserted blank";
    // Choosing the group writes two colons, the form the span reader takes for a group mention.
    EXPECT_EQ(ComposerMentions::apply(text, 3, 6, MentionItem { .name = u"Family"_s, .group = true })->text,
        u"hi ::Family xyz"_s);

    EXPECT_FALSE(ComposerMentions::tokenAt(text, 2, 6)) << "a selection is no caret";
    // The text has 9 characters, so a caret at 12 lies outside it and must give no token instead
    // of reading past the end.
    EXPECT_FALSE(ComposerMentions::tokenAt(text, 12, 12));
    // A line break before the colon opens a token just as a blank does.
    EXPECT_EQ(ComposerMentions::tokenAt(u"a\n:b"_s, 4, 4)->token, u":b"_s);
    EXPECT_FALSE(ComposerMentions::apply(text, 5, 4, MentionItem { .name = u"x"_s })) << "caret before the start";
}

TEST(ComposerMentionToken, the_typed_prefix_lists_the_members_by_handle_never_me)
{
    const Conversation group(Contact(u"g:g1"_s, u"Crew"_s, QString()), {}, 0, true,
        Group(u"g1"_s, u"Crew"_s, { u"me"_s, u"a-anna"_s, u"a-andrej"_s }, {}, 1, u"me"_s));
    const std::map<QString, QString> handles { { u"a-anna"_s, u"anna"_s }, { u"a-andrej"_s, u"Andrej"_s },
        { u"me"_s, u"ann"_s } };
    const std::optional<MentionToken> token = ComposerMentions::tokenAt(u":an"_s, 3, 3);
    // The token includes its colon, which has to be dropped before it is compared with handles.
    const QList<MentionCandidate> listed
        = MentionCandidates::candidates(group, token->token.mid(1), { handles, u"me"_s, u"ann"_s });
    // "Andrej" matches "an" despite its capital, and it comes before "anna" although the group
    // names its members the other way round.
    EXPECT_EQ(listed, (QList<MentionCandidate> { { u"a-andrej"_s, u"Andrej"_s }, { u"a-anna"_s, u"anna"_s } }));
}

// Records the links the platform was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by its name as a string, so it has to stay a slot with this
    // exact name and a single QUrl argument.
    void handle(const QUrl& url) { opened.append(url); }
};

class MessageTextTest : public test::ScreenTest {
protected:
    void SetUp() override
    {
        addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), {}));
        load(R"(
            import QtQuick
            import Velkani.Screens
            Window {
                width: 360; height: 200
                MentionText {
                    objectName: "text"
                    contactId: "c-ada"
                    maxWidth: 340
                    colour: "black"
                    text: "see www.x.org. now"
                }
            })");
        // The text must be laid out before a test asks where a character is drawn.
        settle();
    }
    // Qt keeps a bare pointer to the handler object. It is taken back here, before m_recorder is
    // destroyed, or a link opened later would reach a dead object.
    ~MessageTextTest() override { QDesktopServices::unsetUrlHandler(u"https"_s); }

    // Taps the middle of the n-th character of the drawn text.
    void tapCharacter(int position)
    {
        QQuickItem* view = find("inline-footer-spans");
        ASSERT_TRUE(view);
        QRectF at;
        // Called by name, as the item is known here just as a QQuickItem. The rectangle is that of
        // the caret in front of the character, in the item's own coordinates.
        QMetaObject::invokeMethod(view, "positionToRectangle", Q_RETURN_ARG(QRectF, at), Q_ARG(int, position));
        // Three pixels to the right move the point from the caret's edge onto the character
        // itself, and mapToScene turns it into the window position the mouse event needs.
        const QPointF inWindow = view->mapToScene(at.center() + QPointF(3, 0));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, inWindow.toPoint());
        test::drainEvents();
    }
    static QString noticeText()
    {
        QQuickItem* notice = NoticeSlot::instance()->current();
        return notice ? notice->property("english").toString() : QString();
    }
    // Runs through the whole log and keeps overwriting, so the latest link event is returned, or
    // nothing if there is none.
    static std::optional<Json> lastLinkOpen()
    {
        std::optional<Json> found;
        for (const DiagEvent& e : EventLog::instance().events()) {
            if (e.cat == u"ui" && e.action == u"link_open")
                found = e.data;
        }
        return found;
    }

    UrlRecorder m_recorder;
};

TEST_F(MessageTextTest, a_tapped_link_opens_with_https_put_in_front_and_the_outcome_is_logged)
{
    // Registered for https alone, which is enough because the address has its scheme put in front
    // before it is opened.
    QDesktopServices::setUrlHandler(u"https"_s, &m_recorder, "handle");
    QQuickItem* view = find("inline-footer-spans");
    ASSERT_TRUE(view && view->isVisible());
    EXPECT_EQ(view->property("textDocument").value<QQuickTextDocument*>()->textDocument()->toPlainText(),
        u"see www.x.org. now"_s);

    tapCharacter(2);
    EXPECT_TRUE(m_recorder.opened.isEmpty()) << "plain text opens nothing";
    tapCharacter(6);
    // The full stop after the address is not part of what is opened, and the single entry shows
    // that the plain tap added nothing.
    ASSERT_EQ(m_recorder.opened, QList<QUrl> { QUrl(u"https://www.x.org"_s) });
    EXPECT_EQ(lastLinkOpen(), (Json { { "ok", true } }));
    EXPECT_EQ(noticeText(), QString());
}

TEST_F(MessageTextTest, a_browser_that_cannot_start_says_so_and_logs_not_opened)
{
    // No handler: the offscreen platform has no browser to hand the link to.
    tapCharacter(6);
    // The notice is waited for, while the log entry is read afterwards without a wait.
    VELKANI_WAIT_EQ(noticeText(), u"Could not open that link."_s);
    EXPECT_EQ(lastLinkOpen(), (Json { { "ok", false } }));
}

TEST_F(MessageTextTest, a_received_card_shows_only_for_a_link_its_text_holds_with_the_host_from_its_address)
{
    struct Row {
        const char* name;
        QString text;
        QString cardUrl;
        bool shown;
    };
    const Row rows[] = {
        { "the text's own link", u"look https://news.example.org/a."_s, u"https://news.example.org/a"_s, true },
        { "the second link of the text", u"www.a.org and www.b.org"_s, u"https://www.b.org"_s, true },
        { "a page the text does not name", u"look https://news.example.org/a"_s, u"https://evil.example.net/"_s,
            false },
        { "a text without links", u"no links here"_s, u"https://news.example.org/a"_s, false },
    };
    QList<Message> messages;
    for (const Row& row : rows) {
        // The row's name doubles as the message id, so the loop below can find the message for
        // each row.
        Message m(QString::fromUtf8(row.name), false, row.text, 1792666000000);
        // The sent "h" names another site; the card shows its address's host.
        m.setLinkPreview(LinkPreview::fromJson(
            Json { { "u", row.cardUrl.toStdString() }, { "h", "bank.example.com" }, { "t", "Title" } }));
        messages.append(m);
    }
    // The messages go into a chat of their own, so the one set up for drawing stays as it was.
    addChat(Conversation(Contact(u"c-bob"_s, u"Bob"_s, u"bob"_s, false, u"acct-bob"_s), messages));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BubbleBodyFacts facts;
        facts.setContactId(u"c-bob"_s);
        facts.setMessageId(QString::fromUtf8(row.name));
        EXPECT_EQ(facts.linkCardShown(), row.shown);
        if (row.shown) {
            EXPECT_EQ(facts.linkHost(), QUrl(row.cardUrl).host());
        }
    }
}

} // namespace
} // namespace velkani

#include "message_text_test.moc"
