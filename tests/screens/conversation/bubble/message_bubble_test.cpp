// The message bubble over a headless state: the footer's clock text against
// Python's datetime, the reaction chip's label, the system notice's layout,
// the frame's border by pixels, the status icon (an album's least status,
// the expired clock), the shadow only on a side that has one, and the swipe
// that arms the reply and springs back.
#include "app/screens/conversation/bubble/bubble_marks.h"
#include "app/screens/conversation/bubble/bubble_swipe.h"
#include "app/screens/conversation/bubble/bubble_time.h"
#include "app/screens/conversation/bubble/byte_size_text.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/wire/message_payload.h"
#include "app/theme/chat_skin.h"
#include "app/theme/theme_qml.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"

#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleHints>

#include <chrono>

using namespace velkani;
using namespace std::chrono_literals;

namespace {

// The rows of `rows` ({id, highlighted, searchHit, members}) in a column,
// on a page of their bubbles' fill, so only the border differs from it.
constexpr char kRows[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Screens
    Window {
        id: window
        width: 600; height: 600
        color: Theme.tokens.inBubble
        property var rows: []
        property alias controller: screen
        // The page item holds the controller, as the conversation screen does.
        Item {
            anchors.fill: parent
            ConversationController { id: screen; contactId: "c-ada" }
            Column {
                width: parent.width
                Repeater {
                    model: window.rows
                    MessageBubble {
                        controller: screen
                        kind: "message"
                        messageId: modelData.id
                        memberIds: modelData.members || []
                        highlighted: !!modelData.highlighted
                        searchHit: !!modelData.searchHit
                    }
                }
            }
        }
    })";

// The same id as contactId in kRows, so the messages added under it are the ones the bubbles on
// the page look up.
const QString kAda = QStringLiteral("c-ada");
// 2026-10-22T10:46:52Z, the manual clock's start.
constexpr qint64 kNowMs = 1792666012000;

// The default time is one minute before kNowMs, so a message with no time of its own counts as
// recent and its status is not replaced by the expired clock.
Message plain(const char* id, bool mine, const char* body, qint64 t = kNowMs - 60'000)
{
    return Message(QString::fromUtf8(id), mine, QString::fromUtf8(body), t);
}

// ---- the footer's clock text -----------------------------------------------

// The same rule written against Python's datetime and zoneinfo, one line per
// (time, now) pair.
constexpr char kPythonClock[] = R"(
import sys
from datetime import datetime
from zoneinfo import ZoneInfo
zone = ZoneInfo(sys.argv[1])
for pair in sys.argv[2:]:
    t, now = (int(v) for v in pair.split(","))
    dt = datetime.fromtimestamp(t / 1000, zone)
    today = datetime.fromtimestamp(now / 1000, zone).date()
    clock = "%d:%02d %s" % (dt.hour % 12 or 12, dt.minute, "PM" if dt.hour >= 12 else "AM")
    print("Today:" + clock if dt.date() == today else "%02d/%02d:%s" % (dt.day, dt.month, clock))
)";

// Runs kPythonClock once for all pairs and returns one line of output per pair, in the order
// given. An empty list means the script gave no usable answer, which the caller must check before
// it compares anything.
QStringList pythonClockTexts(const QString& zone, const QList<std::pair<qint64, qint64>>& pairs)
{
    // With -c Python puts "-c" itself in sys.argv[0], so the zone arrives as sys.argv[1] and the
    // pairs from sys.argv[2] on, which is how the script reads them.
    QStringList args { QStringLiteral("-c"), QString::fromUtf8(kPythonClock), zone };
    for (const auto& [t, now] : pairs)
        args.append(QStringLiteral("%1,%2").arg(t).arg(now));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), args);
    // A process that fails to start, runs past 30 s or exits with an error ends here. ZoneInfo
    // raising for a zone it has no data for is such an error.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    // print ends its last line with a newline too, so a plain split would leave one empty string
    // at the end and the count would no longer match the pairs.
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Takes the table's times as UTC, so the cases mean the same instants whatever zone the machine
// running the test is set to.
qint64 utcMs(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch();
}

// Compares bubbleTime with the text Python computes for the same instants. For example 18:05Z on
// 22 October is 14:05 in New York, which gives "Today:2:05 PM", while 03:59Z is still 21 October
// there and gives "21/10:11:59 PM".
TEST(BubbleTime, EqualsPythonDatetimeAcrossMidnightAndDaylightSaving)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        VELKANI_SKIP_OR_FAIL("/usr/bin/python3 is missing");
    const QString zone = QStringLiteral("America/New_York");
    const QTimeZone qtZone(zone.toUtf8());
    // An id that Qt's zone data does not know makes an invalid QTimeZone; stopping here keeps that
    // from showing up as eight wrong clock texts.
    ASSERT_TRUE(qtZone.isValid());
    // Each pair is the message's time, then now. On the fall-back night 05:30Z and 06:30Z are both
    // 1:30 AM local; the first is seen on the same date and reads "Today:1:30 AM", the second is
    // seen the next day and reads "01/11:1:30 AM".
    const QList<std::pair<qint64, qint64>> pairs = {
        // Same local day, the afternoon; midnight and noon on a 12-hour clock.
        { utcMs(2026, 10, 22, 18, 5), utcMs(2026, 10, 22, 20, 0) },
        { utcMs(2026, 10, 22, 4, 0), utcMs(2026, 10, 22, 15, 0) },
        { utcMs(2026, 10, 22, 16, 0), utcMs(2026, 10, 22, 17, 0) },
        // 23:59 local the day before: another date, though under an hour ago.
        { utcMs(2026, 10, 22, 3, 59), utcMs(2026, 10, 22, 4, 30) },
        // The spring-forward night: 01:30 EST, then 03:30 EDT the same date.
        { utcMs(2026, 3, 8, 6, 30), utcMs(2026, 3, 8, 7, 30) },
        // The fall-back night: 01:30 twice, and the day after at 00:10.
        { utcMs(2026, 11, 1, 5, 30), utcMs(2026, 11, 1, 6, 30) },
        { utcMs(2026, 11, 1, 6, 30), utcMs(2026, 11, 2, 5, 10) },
        // Single-digit day and month are padded.
        { utcMs(2026, 3, 3, 14, 9), utcMs(2026, 11, 3, 14, 9) },
    };
    const QStringList expected = pythonClockTexts(zone, pairs);
    if (expected.isEmpty())
        VELKANI_SKIP_OR_FAIL("python3 could not read the zone " + zone.toStdString());
    // The loop below indexes expected by the pair's position, so a missing line must stop the test
    // before it reads past the end or compares shifted cases.
    ASSERT_EQ(expected.size(), pairs.size());
    for (qsizetype i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(bubbleTime(pairs[i].first, pairs[i].second, qtZone), expected[i]) << "case " << i;
}

// ---- marks that follow from the message ------------------------------------

TEST(BubbleMarks, ReactionLabelCountsMembersInFirstOrderAndIgnoresOwnThen)
{
    // own is the user's reaction, with nullopt for none; by maps a member's id to that member's
    // emoji. A QMap iterates in key order, so "a" comes first whatever order the entries are
    // written in.
    struct Case {
        const char* name;
        std::optional<QString> own;
        QMap<QString, QString> by;
        QString label;
    };
    const QString up = QStringLiteral("👍");
    const QString heart = QStringLiteral("❤️");
    // In "members", a and c share one emoji and b has another, so the label is the first emoji
    // with a 2, then the other without a number: a count of one is not written. In "members hide
    // own", the user's reaction is absent from the label once a member has reacted.
    const QList<Case> cases = {
        { "nothing", std::nullopt, {}, QString() },
        { "own only", heart, {}, heart },
        { "members", std::nullopt,
            { { QStringLiteral("a"), up }, { QStringLiteral("b"), heart }, { QStringLiteral("c"), up } },
            QStringLiteral("👍2 ❤️") },
        { "members hide own", up, { { QStringLiteral("a"), heart } }, heart },
        { "one emoji thrice", std::nullopt,
            { { QStringLiteral("a"), heart }, { QStringLiteral("b"), heart }, { QStringLiteral("c"), heart } },
            heart + QStringLiteral("3") },
    };
    for (const Case& c : cases) {
        Message message = plain("m", false, "hi");
        message.setReaction(c.own);
        message.reactionsBy() = c.by;
        EXPECT_EQ(reactionLabel(message), c.label) << c.name;
    }
}

// Checks the swipe rule as a plain function of message and conversation, with no window involved.
// action says what the swipe away from reply does, and the two flags say which directions are
// open.
TEST(BubbleSwipeRule, ActionAndDirectionsFollowOwnershipKindAndDeletion)
{
    struct Case {
        const char* name;
        bool mine;
        MediaKind kind;
        bool deleted;
        bool focus;
        BubbleSwipeAction action;
        bool toReply;
        bool toAction;
    };
    // Where the action is none, toAction is false as well, so that direction stays shut. The
    // deleted message is the one case with toReply false, and although it is the user's own text
    // it gets deleteForMe rather than edit.
    const QList<Case> cases = {
        { "own text edits", true, MediaKind::none, false, false, BubbleSwipeAction::edit, true, true },
        { "own photo only replies", true, MediaKind::image, false, false, BubbleSwipeAction::none, true, false },
        { "theirs deletes for me", false, MediaKind::none, false, false, BubbleSwipeAction::deleteForMe, true, true },
        { "deleted only deletes", true, MediaKind::none, true, false, BubbleSwipeAction::deleteForMe, false, true },
        { "own text in a Focus", true, MediaKind::none, false, true, BubbleSwipeAction::none, true, false },
    };
    for (const Case& c : cases) {
        Message message = plain("m", c.mine, "words");
        message.setMediaKind(c.kind);
        message.setDeleted(c.deleted);
        // The contact's id is all that tells the Focus case from the others here: "f:notes"
        // against "c-ada", with the same title and no messages in both.
        const Conversation conversation(
            Contact(QString::fromUtf8(c.focus ? "f:notes" : "c-ada"), QStringLiteral("Chat"), QString()), {});
        const BubbleSwipe swipe = BubbleSwipe::of(message, conversation);
        EXPECT_EQ(swipe.action, c.action) << c.name;
        EXPECT_EQ(swipe.toReply, c.toReply) << c.name;
        EXPECT_EQ(swipe.toAction, c.toAction) << c.name;
    }
}

// An unknown size gives an empty text, while a known size of zero gives "0 B". The unit is chosen
// from the bytes before rounding: 1048575 is one byte short of a mebibyte, so it rounds to "1024
// KB" and not to "1.0 MB". 1536 bytes are 1.5 KB and round up to 2.
TEST(BubbleMarks, ByteSizesSwitchUnitsAtOneKibiAndOneMebibyte)
{
    const QList<std::pair<std::optional<qint64>, QString>> cases = {
        { std::nullopt, QString() },
        { 0, QStringLiteral("0 B") },
        { 1023, QStringLiteral("1023 B") },
        { 1024, QStringLiteral("1 KB") },
        { 1536, QStringLiteral("2 KB") },
        { 1048575, QStringLiteral("1024 KB") },
        { 1048576, QStringLiteral("1.0 MB") },
        { 3565158, QStringLiteral("3.4 MB") },
    };
    // The failure message prints -1 for the case without a size, which no real case uses.
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(byteSizeText(bytes), text) << bytes.value_or(-1);
}

// ---- the rows on screen ------------------------------------------------------

class MessageBubbleTest : public test::ScreenTest {
protected:
    // The constructor body runs after m_clock is built and before SetUp and the test body, so
    // whatever those read from Clock is already the manual time.
    MessageBubbleTest() { Clock::setInstance(&m_clock); }
    // This body runs before m_clock is destroyed, so Clock is not left pointing at a dead object
    // while the base fixture is torn down.
    ~MessageBubbleTest() override { Clock::setInstance(nullptr); }

    void addAda(QList<Message> messages)
    {
        addChat(Conversation(
            Contact(kAda, QStringLiteral("Ada Lovelace"), QStringLiteral("ada"), false, QStringLiteral("acct-ada")),
            std::move(messages), 0));
    }
    // Loads the page afresh with an empty rows list, then sets rows, which makes the Repeater
    // build its bubbles. The tests add their messages before calling this, and settle must have
    // run before positions or pixels are read.
    void show(const QVariantList& rows)
    {
        load(kRows);
        m_window->setProperty("rows", rows);
        settle();
    }
    // The keys are the ones the delegate reads from modelData. "members" is left out, and the
    // delegate turns its absence into an empty list; the album test inserts it itself.
    static QVariantMap row(const char* id, bool highlighted = false, bool searchHit = false)
    {
        return { { QStringLiteral("id"), QString::fromUtf8(id) }, { QStringLiteral("highlighted"), highlighted },
            { QStringLiteral("searchHit"), searchHit } };
    }
    // Reads the page's alias to its ConversationController. The result is null if the property is
    // missing or holds another type, and it belongs to the loaded page, so it is to be fetched
    // after show().
    ConversationController* controller() const
    {
        return m_window->property("controller").value<ConversationController*>();
    }
    // Repeater rows are items of the scene but no QObject children of it.
    static QQuickItem* named(QQuickItem* root, const QString& name)
    {
        // The search goes depth first and tests an item before its children, so with a repeated
        // name the first match in the tree wins. Hidden items are found as well; callers that care
        // must check isVisible.
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = named(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* part(const QString& key) const { return named(m_window->contentItem(), key); }
    // QQuickItem reports effective visibility, so an item under a hidden parent counts as not
    // shown, the same as one that does not exist.
    bool shows(const QString& key) const
    {
        QQuickItem* item = part(key);
        return item && item->isVisible();
    }
    // The result is in logical window units. Mouse events take it as it is, but a grabbed image is
    // in device pixels, so the pixel tests multiply it by their scale first.
    QPointF sceneOf(QQuickItem* item, QPointF at = {}) const { return item->mapToScene(at); }

    test::ManualClock m_clock;
};

// Sums, across the frame's left edge at its middle height, how much of the
// warn colour each pixel carries over the fill: the border's drawn width
// times its opacity.
double borderCoverage(const QImage& image, QPointF edge, QColor warn, QColor fill)
{
    const int channels[3][2]
        = { { warn.red(), fill.red() }, { warn.green(), fill.green() }, { warn.blue(), fill.blue() } };
    // Uses the colour channel in which the two colours lie furthest apart, since it gives the
    // finest steps between fill and warn.
    int channel = 0;
    for (int c = 1; c < 3; ++c)
        if (std::abs(channels[c][0] - channels[c][1]) > std::abs(channels[channel][0] - channels[channel][1]))
            channel = c;
    // The span may be negative and the ratio still comes out right: with fill 240 and warn 200, a
    // pixel of 220 gives (220 - 240) / -40 = 0.5. The two colours must differ in at least one
    // channel, or this is zero and the division below has no meaning.
    const double span = channels[channel][0] - channels[channel][1];
    double sum = 0;
    const int y = int(edge.y());
    // Ten pixels, from three outside the edge to six inside, leave room for a border that
    // antialiasing or a fractional position spreads over its neighbours. What counts is the sum,
    // so it does not matter which pixels hold the border.
    for (int x = int(edge.x()) - 3; x <= int(edge.x()) + 6; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        const int value = channel == 0 ? pixel.red() : channel == 1 ? pixel.green() : pixel.blue();
        // The clamp keeps a pixel of some unrelated colour from adding more than one full pixel or
        // taking anything away.
        sum += std::clamp((value - channels[channel][1]) / span, 0.0, 1.0);
    }
    return sum;
}

TEST_F(MessageBubbleTest, BorderWidthFollowsHighlightAndSearchHit)
{
    addAda({ plain("m1", false, "one"), plain("m2", false, "two"), plain("m3", false, "three"),
        plain("m4", false, "four") });
    // The four rows cover both flags together, each alone, and neither.
    show({ row("m1", true, true), row("m2", true, false), row("m3", false, true), row("m4") });
    const QColor warnColour = ThemeQml::instance()->tokens()->warn();
    const QColor fill = ThemeQml::instance()->tokens()->inBubble();
    const QImage image = m_window->grabWindow();
    // Device pixels per logical pixel. On a display with scale 2 a 2 px border covers four image
    // pixels, and dividing the sum by the scale brings it back to 2.
    const double scale = image.width() / double(m_window->width());
    struct Case {
        const char* id;
        double width;
    };
    // The widths are coverage, so a half-transparent border counts half. Both flags together give
    // 2.5, wider than either alone but less than their sum of 3.05, so the two borders are not
    // simply stacked.
    for (const Case& c : { Case { "m1", 2.5 }, Case { "m2", 2.0 }, Case { "m3", 1.05 }, Case { "m4", 0.0 } }) {
        QQuickItem* frame = part(QStringLiteral("bubble-frame-") + QString::fromUtf8(c.id));
        ASSERT_TRUE(frame) << c.id;
        const QPointF edge = sceneOf(frame, { 0, frame->height() / 2 }) * scale;
        EXPECT_NEAR(borderCoverage(image, edge, warnColour, fill) / scale, c.width, 0.2) << c.id;
    }
}

// A side with a shadow draws it just below its bubbles, a side without
// makes none of the shadow's layers; either side can have it.
TEST_F(MessageBubbleTest, only_a_side_with_a_shadow_makes_and_draws_its_shadow)
{
    addAda({ plain("in", false, "received"), plain("out", true, "sent") });
    struct Case {
        bool sent;
        bool received;
    };
    // Each round shadows one side and leaves the other plain, so both bubbles are checked with a
    // shadow and without one.
    for (const Case& c : { Case { true, false }, Case { false, true } }) {
        SCOPED_TRACE(c.sent ? "sent side shadowed" : "received side shadowed");
        ChatSkin skin;
        skin.sentShadow = c.sent;
        skin.receivedShadow = c.received;
        // The skin is set before the rows are loaded, so the bubbles are created under it; the
        // test is about which layers get made at all.
        ThemeQml::instance()->setChatSkin(skin.encode());
        show({ row("in"), row("out") });
        const QImage image = m_window->grabWindow();
        const double scale = image.width() / double(m_window->width());
        const QColor page = m_window->color();
        for (const auto& [id, shadowed] : { std::pair { "in", c.received }, std::pair { "out", c.sent } }) {
            QQuickItem* frame = part(QStringLiteral("bubble-frame-") + QString::fromUtf8(id));
            ASSERT_TRUE(frame) << id;
            // named() also finds hidden items, so for the plain side this demands that the layer
            // does not exist, not merely that it is invisible.
            EXPECT_EQ(named(frame, QStringLiteral("bubble-shadow")) != nullptr, shadowed) << id;
            // 2 px below the bubble's bottom edge, at its middle.
            const QPointF below = sceneOf(frame, { frame->width() / 2, frame->height() + 2 }) * scale;
            const QColor pixel = image.pixelColor(below.toPoint());
            // The drop in red, green and blue added together. A page of 240 in each channel and a
            // pixel of 234 give 720 - 702 = 18, enough for a shadow; the plain side may differ by
            // at most 3, which allows for rounding.
            const int darker = page.red() + page.green() + page.blue() - pixel.red() - pixel.green() - pixel.blue();
            if (shadowed)
                EXPECT_GT(darker, 12) << id;
            else
                EXPECT_LE(std::abs(darker), 3) << id;
        }
    }
    // ThemeQml is one shared instance, so the default skin is put back for the tests that run
    // after this one in the same process.
    ThemeQml::instance()->setChatSkin(ChatSkin {}.encode());
}

TEST_F(MessageBubbleTest, SystemNoticeCentresUpToSixtyCharactersAndKeyNoticesStart)
{
    // Narrow letters, so even 61 of them leave room beside the pill.
    const QString sixty(60, QLatin1Char('i'));
    struct Case {
        const char* id;
        QString text;
        bool start;
    };
    // Sixty characters are still centred and sixty-one start at the left, which fixes the limit as
    // inclusive. The key notice has just 25 characters and starts at the left all the same, so
    // length alone does not decide.
    const QList<Case> cases = {
        { "s60", sixty, false },
        { "s61", sixty + QLatin1Char('i'), true },
        { "key", QStringLiteral("Your recovery key changed"), true },
    };
    QList<Message> messages;
    QVariantList rows;
    for (const Case& c : cases) {
        Message notice(QString::fromUtf8(c.id), false, c.text, kNowMs);
        notice.setSystem(true);
        messages.append(notice);
        rows.append(row(c.id));
    }
    addAda(messages);
    show(rows);
    QList<QQuickItem*> pills;
    // The pills share one object name without the message's id, so they are gathered in scene
    // order and matched to the cases by position. A lambda can't call itself by name through auto,
    // hence std::function.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == u"system-pill")
            pills.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(m_window->contentItem());
    // Guards the indexing below: with a pill missing or doubled, pills[i] would belong to another
    // case or lie past the end.
    ASSERT_EQ(pills.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QQuickItem* pill = pills[i];
        const double gap = pill->parentItem()->width() - pill->width();
        if (cases[i].start)
            EXPECT_DOUBLE_EQ(pill->x(), 0) << cases[i].id;
        else
            EXPECT_NEAR(pill->x(), gap / 2, 0.5) << cases[i].id;
        // If the pill filled its row, centred and left-aligned would both mean x = 0 and the
        // checks above would prove nothing.
        EXPECT_GT(gap, 1) << cases[i].id << ": the pill must not fill the row";
    }
    // The chevron passes whether it was not created or is merely hidden.
    EXPECT_FALSE(part(QStringLiteral("bubble-chevron-s60")) && shows(QStringLiteral("bubble-chevron-s60")));
}

TEST_F(MessageBubbleTest, FooterShowsOrderTimeAndTheStatusOfOwnMessages)
{
    Message edited = plain("e", false, "fixed", kNowMs - 3'600'000);
    edited.setEdited(true);
    Message sending = plain("s", true, "on its way");
    sending.setStatus(MessageStatus::sending);
    // 721 hours are 30 days and one hour. The message still has the status sent, yet the footer
    // must show the expired clock in place of the sent icon.
    Message old
        = plain("x", true, "too late", kNowMs - std::chrono::duration_cast<std::chrono::milliseconds>(721h).count());
    old.setStatus(MessageStatus::sent);
    // An album of mine whose items went sent, delivered and read.
    QList<Message> album;
    // The least advanced status sits on the middle item, so neither taking the first item's status
    // nor taking the last one's would pass.
    const MessageStatus steps[] = { MessageStatus::read, MessageStatus::sent, MessageStatus::delivered };
    for (int i = 0; i < 3; ++i) {
        Message item = plain(QByteArray("a").append(char('0' + i)).constData(), true, "", kNowMs - 1000 + i);
        item.setMediaKind(MediaKind::image);
        item.setAlbumId(QStringLiteral("album1"));
        item.setAlbumIdx(i);
        item.setAlbumN(3);
        item.setStatus(steps[i]);
        album.append(item);
    }
    addAda(QList<Message> { edited, sending, old } + album);
    // One row stands for the whole album: it carries the first item's id, and members lists all
    // three, from which the bubble works out the combined status.
    QVariantMap albumRow = row("a0");
    albumRow.insert(
        QStringLiteral("members"), QStringList { QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("a2") });
    show({ row("e"), row("s"), row("x"), albumRow });

    auto footerOf = [&](const char* id) {
        QQuickItem* frame = part(QStringLiteral("bubble-frame-") + QString::fromUtf8(id));
        return frame ? named(frame, QStringLiteral("bubble-time"))->property("text").toString() : QString();
    };
    // Searches inside the one bubble's frame, because the status icons have the same names in all
    // rows. A missing frame, a missing icon and a hidden icon all give false.
    auto statusShown = [&](const char* id, const char* name) {
        QQuickItem* frame = part(QStringLiteral("bubble-frame-") + QString::fromUtf8(id));
        QQuickItem* item = frame ? named(frame, QString::fromUtf8(name)) : nullptr;
        return item && item->isVisible();
    };
    // The expected clock text comes from bubbleTime itself, so this checks the "edited" mark and
    // its place before the time; the digits are covered by the Python comparison.
    EXPECT_EQ(footerOf("e"), QStringLiteral("edited · ") + bubbleTime(kNowMs - 3'600'000));
    EXPECT_FALSE(statusShown("e", "status-read")) << "no status on someone else's message";
    EXPECT_TRUE(statusShown("s", "status-sending"));
    EXPECT_TRUE(statusShown("x", "expired"));
    EXPECT_FALSE(statusShown("x", "status-sent"));
    EXPECT_TRUE(statusShown("a0", "status-sent")) << "an album shows its least advanced status";
    EXPECT_FALSE(statusShown("a0", "expired"));

    // The status moves on: the icon follows the state's notification.
    state().loadedMessage(kAda, QStringLiteral("s"))->setStatus(MessageStatus::delivered);
    // The status was set directly on the stored message. This update changes no value and is there
    // to announce the change, after which the icon may follow a little later, hence the wait.
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_TRUE(statusShown("s", "status-delivered"));
}

TEST_F(MessageBubbleTest, SwipePastThresholdArmsTheReplyAndSpringsBack)
{
    Message gone = plain("d", false, "");
    gone.setDeleted(true);
    addAda({ plain("m", false, "answer me"), gone });
    show({ row("m"), row("d") });
    ConversationController* screen = controller();
    ASSERT_TRUE(screen);

    // Drags the row `id` from its left part by `fraction` of its width.
    auto drag = [&](const char* id, double fraction) {
        QQuickItem* row = part(QStringLiteral("bubbleswipe-") + QString::fromUtf8(id));
        const QPoint start = sceneOf(row, { 20, row->height() / 2 }).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
        const int steps = 12;
        // Twelve small moves, 5 ms apart, look like a real drag; a single jump would not show the
        // row following. On a row 600 wide, 0.34 ends at 204 px, in steps of 17.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(m_window.get(), start + QPoint(int(row->width() * fraction * i / steps), 0), 5);
        QQuickItem* slide = part(QStringLiteral("bubble-slide-") + QString::fromUtf8(id));
        // Has to be read before the release, because the release lets the row spring back towards
        // zero.
        const double reached = slide->x();
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, start + QPoint(int(row->width() * fraction), 0));
        return reached;
    };
    auto slideX = [&](const char* id) { return part(QStringLiteral("bubble-slide-") + QString::fromUtf8(id))->x(); };

    EXPECT_GT(drag("m", 0.2), 0) << "the row follows the drag";
    VELKANI_WAIT_TRUE(slideX("m") == 0);
    EXPECT_TRUE(screen->replyToId().isEmpty()) << "20 % is short of the threshold";

    // The row may lag a little behind the pointer, so a drag of 34 % is asked to move it by more
    // than 28 %: on a row 600 wide, over 168 of the 204 px.
    EXPECT_GT(drag("m", 0.34), 0.28 * part(QStringLiteral("bubbleswipe-m"))->width());
    EXPECT_EQ(screen->replyToId(), QStringLiteral("m"));
    VELKANI_WAIT_TRUE(slideX("m") == 0);

    // Drops the reply armed by the previous drag; otherwise the last check would see "m" still set
    // and could not tell whether "d" had armed anything.
    screen->clearReply();
    EXPECT_EQ(drag("d", 0.34), 0) << "a deleted message only swipes the other way";
    EXPECT_TRUE(screen->replyToId().isEmpty());
}

TEST_F(MessageBubbleTest, TapOnAQuoteWaitsForADoubleTapAndOnlyOneRuns)
{
    Message answer = plain("q", false, "as I said");
    answer.setReplyToWire(QStringLiteral("w-quoted"));
    answer.setReplyToText(QStringLiteral("earlier"));
    addAda({ answer });
    show({ row("q") });
    // The controller exists only once the page is loaded, so the spy has to be made after show().
    QSignalSpy jumps(controller(), &ConversationController::jumpRequested);
    QQuickItem* frame = part(QStringLiteral("bubble-frame-q"));
    ASSERT_TRUE(frame);
    const QPoint on = sceneOf(frame, { frame->width() / 2, frame->height() / 2 }).toPoint();
    // The wait for a second tap is taken from the platform's own double-click setting, so the test
    // holds on systems with different intervals.
    const auto interval = std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, on);
    EXPECT_EQ(jumps.size(), 0) << "the tap waits for a second one";
    m_clock.advance(interval);
    // Checked straight after the clock moves, with no waiting: the delayed tap runs as part of
    // advancing by the full interval.
    ASSERT_EQ(jumps.size(), 1);
    EXPECT_EQ(jumps.first().first().toString(), QStringLiteral("w-quoted"));

    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, on);
    m_clock.advance(interval);
    // The count is a total, so it stays at the one jump from the single tap. Advancing by the
    // interval first gives a tap wrongly left pending the chance to fire.
    EXPECT_EQ(jumps.size(), 1) << "a double tap runs its own action, not the tap's";
}

TEST_F(MessageBubbleTest, a_double_tap_forwards_by_default_unless_the_sender_forbade_it)
{
    Message guarded = plain("g", false, "keep it to yourself");
    guarded.setPerms(kDenyForward);
    addAda({ plain("f", false, "pass it on"), guarded });
    show({ row("f"), row("g") });
    // ASSERT_TRUE returns from the function it stands in without a value, which works here because
    // the lambda returns nothing.
    auto doubleTap = [&](const char* id) {
        QQuickItem* frame = part(QStringLiteral("bubble-frame-") + QString::fromUtf8(id));
        ASSERT_TRUE(frame);
        QTest::mouseDClick(
            m_window.get(), Qt::LeftButton, {}, sceneOf(frame, { frame->width() / 2, frame->height() / 2 }).toPoint());
    };

    // The guarded message goes first, while no picker has been opened; after "f" the check for a
    // missing picker could not hold. The notice is awaited before that check, as it shows the
    // double tap has been handled.
    doubleTap("g");
    VELKANI_WAIT_EQ(noticeText(), QStringLiteral("The person who sent this did not allow forwarding."));
    EXPECT_EQ(visibleNamed(QStringLiteral("forward-picker")), nullptr);

    doubleTap("f");
    VELKANI_WAIT_TRUE(visibleNamed(QStringLiteral("forward-picker")) != nullptr);
}

} // namespace
