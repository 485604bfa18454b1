// The content column of a bubble over a headless state (which header rows,
// body and footer place a message shows), the snippet a reply quotes, the
// header avatar's initial, and the reply preview above the composer.
#include "app/screens/conversation/bodies/handle_avatar_facts.h"
#include "app/screens/conversation/composer/reply_snippet.h"
#include "app/screens/conversation/conversation_controller.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/qt_printers.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QSignalSpy>
#include <QtMath>

using namespace velkani;

namespace {

// The first tests need no window: the snippet, the reply reference and the avatar initial are
// plain functions run over tables of cases. The rest put chats into the shared state, load a small
// QML window around a ConversationController, point it at one chat and message, and look the parts
// up by object name. The state has to hold the message before the window is pointed at it, and
// bindings need to settle before anything is read. Later tests also click, to uncover a text, ask
// for a jump or disarm a reply, and the last one swaps the column for the preview above the
// composer.
const QString kAda = QStringLiteral("c-ada");
const QString kAdaAccount = QStringLiteral("acct-ada");
const QString kGroup = QStringLiteral("g:grp");
const QString kFocus = QStringLiteral("f:reading");

Message message(const QString& id, bool mine, const QString& text = QString(), MediaKind kind = MediaKind::none)
{
    // Every message gets the same fixed time, so no result depends on the clock.
    Message m(id, mine, text, 1792666000000);
    m.setMediaKind(kind);
    return m;
}

// ---- the snippet a reply quotes ----------------------------------------------

struct SnippetCase {
    const char* name;
    // Called once per case, so each row works on a message of its own.
    std::function<Message()> make;
    const char* snippet;
};

// Takes and returns the message by value, so a case can wrap message() in a single expression.
Message withContentType(Message m, const char* type)
{
    m.setContentType(QString::fromUtf8(type));
    return m;
}
Message withFileName(Message m, const char* name)
{
    m.setMediaName(QString::fromUtf8(name));
    return m;
}
Message deletedPhoto()
{
    // The caption and the picture would each give a snippet, "Look" or "Photo", if the deletion
    // were not looked at first.
    Message m = message(QStringLiteral("m1"), false, QStringLiteral("Look"), MediaKind::image);
    m.setDeleted(true);
    return m;
}
Message viewOncePhoto()
{
    // The caption "Look" is there to prove that a quote does not give away the words of a
    // view-once photo.
    Message m = message(QStringLiteral("m1"), false, QStringLiteral("Look"), MediaKind::image);
    m.setViewOnce(true);
    return m;
}
Message linkOnly(const char* url)
{
    Message m = message(QStringLiteral("m1"), true, QStringLiteral(" "));
    m.setLinkPreview(LinkPreview::fromJson(Json { { "u", url } }));
    return m;
}

TEST(ReplySnippet, FollowsTheFirstRuleThatApplies)
{
    const QString id = QStringLiteral("m1");
    // Order matters here. Deletion beats everything, then the profile photo ids, which quote the
    // text even on an image; "pfp:" with nothing after it is an ordinary id and falls through to
    // "Sticker". Payment, poll and location ignore their text, while photo, video and document
    // prefer a caption unless it is only white space. A file name is trimmed, but a plain text is
    // quoted with its spaces.
    const std::vector<SnippetCase> cases = {
        { "deleted photo", deletedPhoto, "message" },
        { "profile photo reply", [&] { return message(QStringLiteral("pfp-reply"), true, QStringLiteral("Nice pic")); },
            "Nice pic" },
        { "profile photo of an account",
            [&] { return message(QStringLiteral("pfp:acct"), true, QStringLiteral("Nice"), MediaKind::image); },
            "Nice" },
        { "bare pfp: is no marker",
            [&] { return message(QStringLiteral("pfp:"), true, QStringLiteral(" "), MediaKind::sticker); }, "Sticker" },
        { "view-once photo", viewOncePhoto, "View once message" },
        { "payment", [&] { return message(id, false, QStringLiteral("pay me"), MediaKind::pay); }, "Payment request" },
        { "poll", [&] { return message(id, false, QStringLiteral("Lunch?"), MediaKind::poll); }, "Poll" },
        { "contact", [&] { return message(id, false, QString(), MediaKind::contact); }, "Contact" },
        { "expression", [&] { return message(id, false, QString(), MediaKind::expression); }, "Reaction" },
        { "voice", [&] { return message(id, false, QString(), MediaKind::voice); }, "Voice message" },
        { "location", [&] { return message(id, false, QStringLiteral("here"), MediaKind::location); }, "Location" },
        { "video without caption", [&] { return message(id, false, QStringLiteral("\n"), MediaKind::video); },
            "Video" },
        { "video with caption", [&] { return message(id, false, QStringLiteral("Watch"), MediaKind::video); },
            "Watch" },
        { "photo with blank caption", [&] { return message(id, false, QStringLiteral("  "), MediaKind::image); },
            "Photo" },
        { "photo with caption", [&] { return message(id, false, QStringLiteral("Look"), MediaKind::image); }, "Look" },
        { "gif", [&] { return withContentType(message(id, false, QString(), MediaKind::image), "image/gif"); }, "GIF" },
        { "link without words", [] { return linkOnly("https://example.org/a"); }, "Link example.org" },
        { "blank text", [&] { return message(id, false, QStringLiteral(" ")); }, "message" },
        { "document by name",
            [&] { return withFileName(message(id, false, QString(), MediaKind::file), " report.pdf "); },
            "Document report.pdf" },
        { "document without name", [&] { return withFileName(message(id, false, QString(), MediaKind::file), ""); },
            "Document" },
        { "document with caption",
            [&] { return withFileName(message(id, false, QStringLiteral("Q3"), MediaKind::file), "r.pdf"); }, "Q3" },
        { "text kept as stored", [&] { return message(id, false, QStringLiteral("  hi there ")); }, "  hi there " },
    };
    for (const SnippetCase& c : cases)
        EXPECT_EQ(replyQuoteSnippet(c.make()), QString::fromUtf8(c.snippet)) << c.name;
}

TEST(ReplySnippet, ReferenceIsTheWireIdElseTheLocalId)
{
    Message note = message(QStringLiteral("local-7"), true, QStringLiteral("note"));
    EXPECT_EQ(replyReferenceOf(note), QStringLiteral("local-7"));
    // The same note is asked again after it gets a wire id, so a reference taken before that
    // moment differs from one taken later.
    note.setWireId(QStringLiteral("w-7"));
    EXPECT_EQ(replyReferenceOf(note), QStringLiteral("w-7"));
}

TEST(HandleInitial, LosesColonsAndFallsBackToAQuestionMark)
{
    // Spaces and leading colons go first and the next character is put in upper case: " ::bob "
    // gives "B". With nothing left, as for "::", the result is "?". The emoji takes two UTF-16
    // units, so cutting after one QChar would leave half a character.
    const std::vector<std::pair<QString, QString>> cases = {
        { QStringLiteral(":ada"), QStringLiteral("A") },
        { QStringLiteral(" ::bob "), QStringLiteral("B") },
        { QStringLiteral("::"), QStringLiteral("?") },
        { QString(), QStringLiteral("?") },
        { QStringLiteral(":😀x"), QStringLiteral("😀") },
    };
    for (const auto& [label, initial] : cases)
        EXPECT_EQ(handleInitial(label), initial) << label.toStdString();
}

// ---- the column ---------------------------------------------------------------

// One column of the message `messageId` in the chat `contactId`, with a
// footer the test can find.
constexpr char kColumn[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Screens
    Window {
        id: window
        width: 500; height: 400
        // As inside a received bubble, whose ink the column takes.
        color: Theme.tokens.inBubble
        property string contactId
        property string messageId
        property alias controller: controller
        ConversationController { id: controller; contactId: window.contactId }
        BubbleBody {
            contactId: window.contactId
            messageId: window.messageId
            maxWidth: 300
            controller: controller
            footer: Component { Text { objectName: "footer"; text: "9:05 PM" } }
        }
    })";

// A test fills the state with addAda or addGroup, then calls show once for each message it looks
// at. Both chats use the same account id for Ada, so a group message can be tied to her contact.
class BubbleBodyTest : public test::ScreenTest {
protected:
    void addAda(QList<Message> messages)
    {
        addChat(Conversation(
            Contact(kAda, QStringLiteral("Ada Lovelace"), QStringLiteral("ada"), false, kAdaAccount), messages));
    }
    void addGroup(QList<Message> messages)
    {
        addChat(Conversation(Contact(kGroup, QStringLiteral("Friends"), QString()), messages, 0, true,
            Group(QStringLiteral("grp"), QStringLiteral("Friends"), { kAdaAccount }, {}, 1, kAdaAccount)));
    }
    void show(const QString& contactId, const QString& messageId)
    {
        // The column is loaded anew on every call, so items found before a call must be looked up
        // again after it.
        load(kColumn);
        m_window->setProperty("contactId", contactId);
        m_window->setProperty("messageId", messageId);
        settle();
    }
    bool shows(const char* name) const
    {
        // A part that was never made and one that is made but hidden both count as not shown; a
        // test that has to tell them apart searches for the object itself.
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // Where the footer stands: "inline" (in the text or caption), "row" or "none".
    QString footerPlace() const
    {
        // The search is for existence, not visibility, so "none" means that the column made no
        // footer at all.
        QObject* footer = m_window->findChild<QObject*>(QStringLiteral("footer"));
        if (!footer)
            return QStringLiteral("none");
        // Only the separate row has a name to go by; a footer under any other parent is taken to
        // be inside the text or caption.
        return footer->parent()->objectName() == u"body-footer-row" ? QStringLiteral("row") : QStringLiteral("inline");
    }
};

TEST_F(BubbleBodyTest, ForwardedRowNamesManyHopsFromFive)
{
    struct Case {
        int hops;
        const char* text;
        const char* icon;
    };
    // The wording and the icon change between 4 and 5 hops, so both sides of that step are tried,
    // with 1 and 6 further out.
    for (const Case c : { Case { 1, "Forwarded", "forward" }, Case { 4, "Forwarded", "forward" },
             Case { 5, "Forwarded many times", "fast_forward" }, Case { 6, "Forwarded many times", "fast_forward" } }) {
        Message m = message(QStringLiteral("m%1").arg(c.hops), false, QStringLiteral("hi"));
        m.setForwardHops(c.hops);
        addAda({ m });
        show(kAda, m.id());
        EXPECT_TRUE(shows("body-forwarded")) << c.hops;
        EXPECT_EQ(text("body-forwarded-text"), QString::fromUtf8(c.text)) << c.hops;
        EXPECT_EQ(find<QObject>("body-forwarded-icon")->property("name").toString(), QString::fromUtf8(c.icon));
        // Each round adds a chat with the same contact id, so the last one is removed first;
        // otherwise the state would hold two chats for Ada.
        state().conversations().clear();
    }
    // A message whose hop count was never set gets no row.
    addAda({ message(QStringLiteral("plain"), false, QStringLiteral("hi")) });
    show(kAda, QStringLiteral("plain"));
    EXPECT_FALSE(shows("body-forwarded"));
}

TEST_F(BubbleBodyTest, DeletedGroupMessageKeepsOnlyItsSenderAndFooter)
{
    // Ada's chat is added without messages, only so that the sender's account belongs to a known
    // contact; the "A" of the avatar is checked below.
    addAda({});
    // The message is given a source for nearly every row a bubble can have: picture, text, hops,
    // quote, link and label. The parts found hidden below are therefore hidden by the deletion and
    // not for want of content.
    Message m = message(QStringLiteral("gone"), false, QStringLiteral("secret"), MediaKind::image);
    m.setSenderId(kAdaAccount);
    m.setForwardHops(2);
    m.setReplyToText(QStringLiteral("earlier"));
    m.setLinkPreview(LinkPreview::fromJson(Json { { "u", "https://example.org" } }));
    m.labels() = QStringList { QStringLiteral("work") };
    m.setDeleted(true);
    addGroup({ m });
    show(kGroup, m.id());

    EXPECT_TRUE(shows("body-sender"));
    EXPECT_EQ(find<QObject>("handle-avatar-initial")->property("text").toString(), QStringLiteral("A"));
    EXPECT_TRUE(shows("body-deleted"));
    EXPECT_EQ(text("body-deleted"), QStringLiteral("This message was deleted"));
    for (const char* hidden : { "body-forwarded", "body-reply-quote", "body-caption", "body-link-card", "body-labels",
             "body-kind-line", "body-message-text" })
        EXPECT_FALSE(shows(hidden)) << hidden;
    EXPECT_EQ(footerPlace(), QStringLiteral("row"));
}

// A picture wider than tall in PNG form, in one colour.
QByteArray widePicture(const QColor& colour)
{
    // Twice as wide as tall, so that cropping and fitting it into a square look different. PNG is
    // lossless, so the fill colour survives for the pixel check.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A long chat keeps a few hundred rows; each part a row makes follows the
// state on every change, so a row makes only the parts its message shows.
TEST_F(BubbleBodyTest, a_plain_text_makes_none_of_the_other_kinds_parts_and_a_voice_note_makes_its_card)
{
    addAda({ message(QStringLiteral("plain"), false, QStringLiteral("hi")),
        message(QStringLiteral("note"), false, QString(), MediaKind::voice) });
    // Unlike shows(), this also finds hidden items, so a part that is made and merely kept
    // invisible fails the test.
    const auto made = [&](const QString& name) { return m_window->findChild<QObject*>(name) != nullptr; };

    show(kAda, QStringLiteral("plain"));
    EXPECT_TRUE(shows("body-message-text"));
    // The names ending in "-plain" carry the message id, so they must change along with the id
    // given above; the other names are fixed.
    for (const QString& part :
        { QStringLiteral("voice-note-plain"), QStringLiteral("media-thumb-plain"), QStringLiteral("album-grid-plain"),
            QStringLiteral("body-reply-quote"), QStringLiteral("body-sender"), QStringLiteral("body-focus-source"),
            QStringLiteral("body-link-card"), QStringLiteral("flagged-card"), QStringLiteral("body-view-once-locked"),
            QStringLiteral("body-forwarded"), QStringLiteral("body-view-once-label"), QStringLiteral("body-deleted"),
            QStringLiteral("body-view-once-opened"), QStringLiteral("body-kind-line"), QStringLiteral("body-caption"),
            QStringLiteral("body-labels") })
        EXPECT_FALSE(made(part)) << qPrintable(part);

    show(kAda, QStringLiteral("note"));
    EXPECT_TRUE(shows("voice-note-note"));
    EXPECT_EQ(find("voice-note-note")->width(), 214) << "the card keeps its width inside the column";
    EXPECT_FALSE(shows("body-kind-line"));
    EXPECT_FALSE(shows("media-thumb-note"));
}

TEST_F(BubbleBodyTest, LinkCardFillsItsSquareWithThePagesPictureElseShowsTheLinkIcon)
{
    // The picture column says whether the square should show the picture; bytes that do not decode
    // must end at the icon, just like no bytes.
    struct Case {
        const char* name;
        std::optional<QByteArray> image;
        bool picture;
    };
    const QColor red(220, 20, 20);
    const Case cases[] = {
        { "picture", widePicture(red), true },
        { "no picture", std::nullopt, false },
        { "bytes that are no picture", QByteArray("not a picture"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Message m = message(QString::fromUtf8(c.name), false, QStringLiteral("read https://news.example.org/a"));
        m.setLinkPreview(LinkPreview(QStringLiteral("https://news.example.org/a"), QStringLiteral("news.example.org"),
            QStringLiteral("Rivers rise"), QStringLiteral("The long wet spring"), c.image));
        addAda({ m });
        show(kAda, m.id());
        ASSERT_TRUE(shows("body-link-card"));
        EXPECT_EQ(shows("link-card-image"), c.picture);
        EXPECT_EQ(shows("link-card-icon"), !c.picture);

        // Cropped to fill: the wide picture reaches the square's top edge
        // too, inside its rounded corners.
        QQuickItem* square = find("link-card-picture");
        // Scene coordinates are needed because the pixels are read from a grab of the whole
        // window, not of the card.
        const QRectF box = square->mapRectToScene(QRectF(0, 0, square->width(), square->height()));
        const QImage drawn = m_window->grabWindow();
        // The grab is in device pixels while item positions are logical: a 500 wide window grabbed
        // 1000 pixels wide gives a scale of 2, and the point (10, 10) is read at pixel (20, 20).
        const qreal scale = drawn.width() / qreal(m_window->width());
        const auto at = [&](QPointF p) { return drawn.pixelColor((p * scale).toPoint()); };
        // The second point is what proves the cropping. In a square of side 80, a picture merely
        // fitted at two to one would cover rows 20 to 60, and the point in row 2 would show the
        // background.
        for (const QPointF p : { box.center(), QPointF(box.center().x(), box.top() + 2) }) {
            const QColor seen = at(p);
            // The fill of 220, 20, 20 passes with room to spare for small colour shifts. Without a
            // picture neither point may look red, so the same test must come out false.
            EXPECT_EQ(seen.red() > 180 && seen.green() < 80, c.picture) << seen.name().toStdString();
        }
        if (c.picture)
            test::saveScreenShots(m_window.get(), QStringLiteral("link-card"));
        state().conversations().clear();
    }
}

TEST_F(BubbleBodyTest, ViewOnceLockedForThePeerButShownToTheSender)
{
    // The two photos differ only in id and in who sent them, so any difference in the column comes
    // from the sender's side.
    Message theirs = message(QStringLiteral("theirs"), false, QString(), MediaKind::image);
    theirs.setViewOnce(true);
    Message mine = message(QStringLiteral("mine"), true, QString(), MediaKind::image);
    mine.setViewOnce(true);
    addAda({ theirs, mine });

    show(kAda, theirs.id());
    EXPECT_TRUE(shows("body-view-once-locked"));
    EXPECT_FALSE(shows("body-kind-line"));
    EXPECT_FALSE(shows("body-view-once-label"));
    // The locked line is no text the footer could sit in, so the footer gets its own row.
    EXPECT_EQ(footerPlace(), QStringLiteral("row"));

    show(kAda, mine.id());
    EXPECT_FALSE(shows("body-view-once-locked"));
    EXPECT_TRUE(shows("body-view-once-label"));
    // The sender sees the photo itself (here still on its way), not a line.
    EXPECT_TRUE(shows("media-thumb-mine"));
    EXPECT_FALSE(shows("body-kind-line"));
}

TEST_F(BubbleBodyTest, FooterSitsInTheTextOrCaptionElseOnItsOwnRow)
{
    Message plain = message(QStringLiteral("plain"), false, QStringLiteral("Hello there"));
    Message captioned = message(QStringLiteral("captioned"), true, QStringLiteral("Look"), MediaKind::image);
    // A caption of spaces counts as none, which leaves the footer nothing to sit in.
    Message bare = message(QStringLiteral("bare"), true, QStringLiteral("  "), MediaKind::image);
    // This one has a caption and still gets a footer row, because it is a view-once item already
    // viewed; the caption itself stays visible, as the end of the test checks.
    Message opened = message(QStringLiteral("opened"), false, QStringLiteral("Look"), MediaKind::video);
    opened.setViewOnce(true);
    opened.setViewed(true);
    addAda({ plain, captioned, bare, opened });

    const std::vector<std::pair<QString, QString>> cases = {
        { plain.id(), QStringLiteral("inline") },
        { captioned.id(), QStringLiteral("inline") },
        { bare.id(), QStringLiteral("row") },
        { opened.id(), QStringLiteral("row") },
    };
    for (const auto& [id, place] : cases) {
        show(kAda, id);
        EXPECT_EQ(footerPlace(), place) << id.toStdString();
    }
    show(kAda, captioned.id());
    EXPECT_TRUE(shows("body-caption"));
    EXPECT_EQ(text("body-caption"), QStringLiteral("Look"));
    show(kAda, opened.id());
    EXPECT_TRUE(shows("body-view-once-opened"));
    // Burning leaves the caption of a view-once item in place.
    EXPECT_TRUE(shows("body-caption"));
}

TEST_F(BubbleBodyTest, FooterStandsBesideTheLastLineOnlyWhenItFits)
{
    addAda({ message(QStringLiteral("short"), false, QStringLiteral("Hi")) });
    show(kAda, QStringLiteral("short"));
    QQuickItem* label = find("inline-footer-text");
    QQuickItem* footer = find("footer");
    ASSERT_TRUE(label && footer);
    // The footer's box is mapped into the label's own coordinates, so the label's right edge is
    // simply its width and its lower edge its height.
    const QRectF beside = footer->mapRectToItem(label, footer->boundingRect());
    EXPECT_GE(beside.left(), label->width());
    // Half a pixel is allowed because text heights and baselines need not be whole numbers.
    EXPECT_NEAR(beside.bottom(), label->height(), 0.5);

    // One line as wide as the column leaves the footer no room beside it.
    const qreal advance = QFontMetricsF(label->property("font").value<QFont>()).horizontalAdvance(u'w');
    // The text is sized from the font the label really uses. With an advance of 9, floor(299 / 9)
    // gives 33 letters and 297 pixels: one line that fits the 300 wide column but leaves too
    // little beside it for the footer.
    const QString full(qFloor(299 / advance), u'w');
    // The message is appended to the chat already in the state, so there is still one chat for Ada
    // when the column is loaded again.
    state().conversations().first().messages().append(message(QStringLiteral("full"), false, full));
    show(kAda, QStringLiteral("full"));
    // Loading the column again made new items, so both pointers are fetched afresh.
    label = find("inline-footer-text");
    footer = find("footer");
    ASSERT_TRUE(label && footer);
    const QRectF below = footer->mapRectToItem(label, footer->boundingRect());
    EXPECT_GE(below.top(), label->height() - 0.5);
    // Moving the footer below must not widen the text past the column's maxWidth of 300.
    EXPECT_LE(find("body-message-text")->width(), 300);
}

// Blurring is on by default: a received abusive text is covered (without its
// footer) until "View anyway"; only a chat with a person offers muting.
TEST_F(BubbleBodyTest, AbusiveReceivedTextIsCoveredUntilViewedAnyway)
{
    // The insult is in capitals with a digit for a letter, and must still be recognised.
    const QString hurtful = QStringLiteral("you are a B1TCH");
    Message theirs = message(QStringLiteral("h1"), false, hurtful);
    Message mine = message(QStringLiteral("h2"), true, hurtful);
    Message inGroup = message(QStringLiteral("h3"), false, hurtful);
    inGroup.setSenderId(kAdaAccount);
    addAda({ theirs, mine });
    addGroup({ inGroup });

    show(kAda, mine.id());
    EXPECT_FALSE(shows("flagged-card")) << "the user's own words are never covered";
    EXPECT_TRUE(shows("body-message-text"));

    show(kGroup, inGroup.id());
    EXPECT_TRUE(shows("flagged-card"));
    EXPECT_FALSE(shows("flagged-mute")) << "muting is per person";

    // The received text comes last because the tap below uncovers it, and the two checks before it
    // should run with nothing uncovered yet.
    show(kAda, theirs.id());
    ASSERT_TRUE(shows("flagged-card"));
    EXPECT_TRUE(shows("flagged-mute"));
    EXPECT_FALSE(shows("body-message-text"));
    // While the card covers the text the footer is not just hidden but not made.
    EXPECT_EQ(footerPlace(), QStringLiteral("none"));
    test::saveScreenShots(m_window.get(), QStringLiteral("bubble-flagged"));

    tapShown("flagged-view");
    // Uncovering is awaited, since the column has to swap the card for the text after the tap.
    VELKANI_WAIT_TRUE(shows("body-message-text"));
    EXPECT_FALSE(shows("flagged-card"));
    EXPECT_EQ(text("body-message-text"), hurtful);
}

TEST_F(BubbleBodyTest, QuoteTapJumpsToTheQuotedMessage)
{
    Message m = message(QStringLiteral("reply"), false, QStringLiteral("yes"));
    m.setReplyToText(QStringLiteral("Are you coming?"));
    // No message with this wire id is in the chat. The quote shows the text stored with the reply,
    // and the tap only asks for a jump, carrying the id as it is.
    m.setReplyToWire(QStringLiteral("w-quoted"));
    addAda({ m });
    show(kAda, m.id());
    ASSERT_TRUE(shows("body-reply-quote"));
    EXPECT_EQ(text("reply-quote-text"), QStringLiteral("Are you coming?"));

    auto* controller = qvariant_cast<ConversationController*>(m_window->property("controller"));
    // The spy has to be listening before the click, or the signal would be missed.
    QSignalSpy jumps(controller, &ConversationController::jumpRequested);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("body-reply-quote"));
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps.at(0).at(0).toString(), QStringLiteral("w-quoted"));
}

TEST_F(BubbleBodyTest, FocusItemNamesWhereItWasFiledFrom)
{
    // The first item has the label "You" and no account, the second a handle and an account; the
    // row must mark only the first as the user's own.
    Message fromMe = message(QStringLiteral("filed"), false, QStringLiteral("note"));
    fromMe.setFiledFromLabel(QStringLiteral("You"));
    Message fromAda = message(QStringLiteral("filed-ada"), false, QStringLiteral("note"));
    fromAda.setFiledFromLabel(QStringLiteral(":ada"));
    fromAda.setFiledFromAccount(kAdaAccount);
    addChat(Conversation(Contact(kFocus, QStringLiteral("Reading"), QString()), { fromMe, fromAda }));

    show(kFocus, fromMe.id());
    ASSERT_TRUE(shows("body-focus-source"));
    EXPECT_TRUE(find<QObject>("body-focus-source")->property("isMe").toBool());
    show(kFocus, fromAda.id());
    EXPECT_FALSE(find<QObject>("body-focus-source")->property("isMe").toBool());
    EXPECT_EQ(find<QObject>("body-focus-source")->property("accountId").toString(), kAdaAccount);
}

// ---- the reply preview --------------------------------------------------------

constexpr char kPreview[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 400; height: 200
        property alias controller: controller
        ConversationController { id: controller; contactId: "c-ada" }
        ReplyPreview { controller: controller }
    })";

TEST_F(BubbleBodyTest, PreviewShowsTheArmedReplyAndItsCloseDisarmsIt)
{
    // Neither message has words to quote, a blank caption on one and no file name on the other, so
    // the preview falls back to the names of their kinds.
    addAda({ message(QStringLiteral("photo"), false, QStringLiteral("  "), MediaKind::image),
        message(QStringLiteral("doc"), false, QString(), MediaKind::file) });
    // This window holds only the controller and the preview, with the contact fixed to Ada's id,
    // so show() is not used and the chat has to be in the state already.
    load(kPreview);
    auto* controller = qvariant_cast<ConversationController*>(m_window->property("controller"));
    settle();
    // Until a reply is armed the preview exists but is hidden, so it can be looked up and asked
    // directly.
    EXPECT_FALSE(find("reply-preview")->isVisible());

    controller->armReply(QStringLiteral("photo"));
    // Arming changes the controller at once; the preview follows through its bindings and is read
    // only after they settle.
    settle();
    ASSERT_TRUE(find("reply-preview")->isVisible());
    EXPECT_EQ(text("reply-preview-heading"), QStringLiteral("Replying to"));
    EXPECT_EQ(text("reply-preview-snippet"), QStringLiteral("Photo"));

    // Arming another replaces the preview.
    controller->armReply(QStringLiteral("doc"));
    settle();
    EXPECT_EQ(text("reply-preview-snippet"), QStringLiteral("Document"));

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("reply-preview-close"));
    settle();
    // Closing has to clear the armed id in the controller too, not just hide the preview; an id
    // left behind would keep the reply armed out of sight.
    EXPECT_TRUE(controller->replyToId().isEmpty());
    EXPECT_FALSE(find("reply-preview")->isVisible());
}

} // namespace
