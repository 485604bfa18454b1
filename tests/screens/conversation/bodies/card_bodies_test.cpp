// The card bodies of documents, locations, polls and contact cards (their
// texts against the written rules, sizes against a Python oracle), and the
// view-once reveal over a real encrypted store and sealed files, timed by
// the manual clock.

#include "app/data/velkani_storage.h"
#include "app/media/view/media_view_qml.h"
#include "app/media/view/sealed_picture.h"
#include "app/screens/conversation/bodies/bubble_body_facts.h"
#include "app/screens/conversation/bodies/card_body_facts.h"
#include "app/screens/conversation/bodies/card_texts.h"
#include "app/screens/conversation/bubble/byte_size_text.h"
#include "app/screens/conversation/media/view_once_reveal.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/messages/messages_family.h"
#include "app/theme/theme_qml.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Checks the card bodies on two levels. The plain tests at the top feed written input to the text
// functions and compare whole strings; the CardBodiesTest tests below put messages into one chat
// and read them back through fact objects, a drawn QML card or a view-once reveal. The fixture
// ties these together: it installs a manual clock as the global one, its helpers append to the
// chat's message list, and checks look messages up again by id. Tests that seal a file call
// openStore() first, and a reveal's timing is driven by advancing the clock.
const QString kAda = u"c-ada"_s;

// ---- the cards' texts ----------------------------------------------------------

TEST(CardTexts, size_text_and_held_label_match_python_at_the_unit_boundaries)
{
    // The values sit on either side of each place where the text can change. 1535 and 1536
    // surround 1.5 KB, 2559 and 2560 surround 2.5 KB; on such exact halves rounding to even and
    // rounding up can differ (2.5 gives 2 or 3). 1310720 and 1835008 are exactly 1.25 MB and 1.75
    // MB, the same trap at one decimal place.
    const std::vector<std::optional<qint64>> sizes = { std::nullopt, 0, 1, 1023, 1024, 1535, 1536, 2559, 2560, 1048575,
        1048576, 1100000, 1310720, 1835008, 10485759, 1073741824 };
    Json input = Json::array();
    // An unknown size travels as a JSON null rather than being left out, so answer i still belongs
    // to size i.
    for (const auto& size : sizes)
        input.push_back(size ? Json(*size) : Json());
    const OracleRun run = runPythonOracle(u"tests/screens/oracles/card_sizes.py"_s, Json { { "sizes", input } });
    // An exit code of -1 means Python did not run, which is a missing prerequisite; any other code
    // but 0 is a failure of the script and fails the test with its error output.
    if (run.exitCode == -1)
        VELKANI_SKIP_OR_FAIL("python3 did not run the size oracle");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The loop below indexes the answers by position, so a short answer list has to stop the test
    // here.
    ASSERT_EQ(run.output.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i].value_or(-1));
        EXPECT_EQ(byteSizeText(sizes[i]), qstr(run.output[i]["size"].get<std::string>()));
        EXPECT_EQ(heldLabel(sizes[i]), qstr(run.output[i]["held"].get<std::string>()));
    }
}

TEST(CardTexts, a_transfer_shows_its_whole_percentage_rounded_down_and_held_to_100)
{
    // 42.7 per cent becomes 42 and 99.9 becomes 99, so a transfer that still lacks its last bytes
    // does not read 100%.
    EXPECT_EQ(transferLine(false, 0.427, 2048), u"Downloading… 42% · 2 KB"_s);
    EXPECT_EQ(transferLine(true, 0.999, 512), u"Sending… 99% · 512 B"_s);
    EXPECT_EQ(transferLine(false, 1.0, 512), u"Downloading… 100% · 512 B"_s);
    // Progress outside 0 to 1 is held to the range: 1.4 reads 100% and -0.2 reads 0%. With an
    // unknown size the separator stays and nothing follows it.
    EXPECT_EQ(transferLine(false, 1.4, 512), u"Downloading… 100% · 512 B"_s);
    EXPECT_EQ(transferLine(false, -0.2, std::nullopt), u"Downloading… 0% · "_s);
}

TEST(CardTexts, a_poll_counts_only_numbers_naming_an_existing_option)
{
    // In these bodies "o" lists the options and "v" maps a voter to the index of an option. In the
    // first row 0, 0 and 2 count and 7 lies past the four options, giving counts 2, 0, 1, 0 and a
    // total of 3. In the second, 1.9 is cut to option 1, while the text "0" and -1 are dropped.
    const struct {
        const char* name;
        QString body;
        std::optional<QString> me;
        // Filled in the order question, name, options, anonymous, counts, total, own vote. An own
        // vote of -1 means none is known, which is also the result for an anonymous poll even
        // though "v" holds an entry for me.
        PollTally expected;
    } cases[] = {
        { "votes 0, 0, 2, 7 on four options",
            uR"({"q":"Lunch?","o":["a","b","c","d"],"v":{"x":0,"y":0,"z":2,"w":7}})"_s, std::nullopt,
            { u"Lunch?"_s, {}, { u"a"_s, u"b"_s, u"c"_s, u"d"_s }, false, { 2, 0, 1, 0 }, 3, -1 } },
        { "whole parts; texts and negatives ignored; my vote",
            uR"({"q":"Q","n":"Team","o":["a","b"],"v":{"me":1.9,"y":"0","z":-1,"w":0}})"_s, u"me"_s,
            { u"Q"_s, u"Team"_s, { u"a"_s, u"b"_s }, false, { 1, 1 }, 2, 1 } },
        { "anonymous tallies under t, never v",
            uR"({"q":"Q","o":["a","b"],"a":true,"v":{"me":0},"t":{"k1":1,"k2":1}})"_s, u"me"_s,
            { u"Q"_s, {}, { u"a"_s, u"b"_s }, true, { 0, 2 }, 2, -1 } },
        { "not an object", u"[1,2]"_s, std::nullopt, { u"Poll"_s, {}, {}, false, {}, 0, -1 } },
        { "no question, options not a list", uR"({"q":3,"o":"a","v":{"x":0}})"_s, std::nullopt,
            { u"Poll"_s, {}, {}, false, {}, 0, -1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same call must cope with a body that is no poll at all: a JSON list or an options
        // field of the wrong type gives the title "Poll", no options and a total of 0.
        const PollTally tally = pollTally(c.body, c.me);
        EXPECT_EQ(tally.question, c.expected.question);
        EXPECT_EQ(tally.name, c.expected.name);
        EXPECT_EQ(tally.options, c.expected.options);
        EXPECT_EQ(tally.anonymous, c.expected.anonymous);
        EXPECT_EQ(tally.counts, c.expected.counts);
        EXPECT_EQ(tally.total, c.expected.total);
        EXPECT_EQ(tally.myVote, c.expected.myVote);
    }
    EXPECT_EQ(pollTotalLine(0), u"0 votes · tap to vote"_s);
    EXPECT_EQ(pollTotalLine(1), u"1 vote · tap to vote"_s);
    EXPECT_EQ(pollTotalLine(3), u"3 votes · tap to vote"_s);
}

TEST(CardTexts, a_location_reads_trimmed_parts_and_a_stopped_share_reads_ended)
{
    // A fixed moment passed in as an argument keeps the result independent of when the test runs;
    // the live share below ends 30 minutes after it.
    const qint64 now = 1792666000000;
    const qint64 later = now + 30 * 60 * 1000;
    // The hour is formatted here in local time as well, so the expected line holds in whatever
    // time zone the test runs.
    const QString liveUntilText
        = u"Live until "_s + QDateTime::fromMSecsSinceEpoch(later).toString(u"HH:mm"_s) + u" · Tap to open"_s;
    // The end time reaches locationLine as its own argument, which is why the rows with "x" as
    // fourth part still work. An end of 0 is a plain place, an end before now is a share that is
    // over, and just the row ending at a later time is active.
    const struct {
        QString text;
        qint64 until;
        QString line;
        bool active;
    } cases[] = {
        { u"12.5, 77.25"_s, 0, u"Tap to open in Maps"_s, false },
        { u"12.5"_s, 0, u"Location unavailable"_s, false },
        { u"north,77"_s, 0, u"Location unavailable"_s, false },
        { u"12.5,77.25,live,1"_s, 1, u"Live location ended"_s, false },
        { u"12.5,77.25,live,x"_s, now - 1, u"Live location ended"_s, false },
        { u"12.5,77.25,live,x"_s, later, liveUntilText, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(locationLine(c.text, c.until, now), c.line);
        EXPECT_EQ(liveShareActive(c.until, now), c.active);
    }
    // The fourth part of the text is the end of the share in milliseconds. The value 1 lies far in
    // the past, so a share stopped early reads as ended without a separate flag.
    EXPECT_EQ(liveUntilOf(u"12.5,77.25,live,1"_s), 1);
}

TEST(CardTexts, the_map_link_takes_its_host_from_the_build_unless_the_environment_names_one)
{
    // Cleared first, since a value inherited from the surrounding shell would replace the built
    // host.
    qunsetenv("VELKANI_MAP_HOST");
    const QString built = mapSearchLink(12.5, -77.25);
    // The built host differs from build to build, so the checks cover the scheme before it and the
    // path and query after it.
    EXPECT_TRUE(built.startsWith(u"https://"_s));
    EXPECT_TRUE(built.endsWith(u"/maps/search/?api=1&query=12.5,-77.25"_s)) << built.toStdString();
    qputenv("VELKANI_MAP_HOST", "maps.example.test");
    // The variable was set after the first call and still takes effect, so the host must not be
    // cached between calls. The whole number 13 is written as 13.0.
    EXPECT_EQ(mapSearchLink(12.5, 13), u"https://maps.example.test/maps/search/?api=1&query=12.5,13.0"_s);
    // The environment belongs to the whole process; left set, it would change the links of tests
    // that run later.
    qunsetenv("VELKANI_MAP_HOST");
}

TEST(CardTexts, a_contact_card_cuts_long_ids_and_never_saves_the_reserved_word)
{
    EXPECT_EQ(cardAccountLine(QString()), QString());
    // Eight characters are shown whole; the ninth is what brings the cut, leaving eight and an
    // ellipsis.
    EXPECT_EQ(cardAccountLine(u"abcdefgh"_s), u"abcdefgh"_s);
    EXPECT_EQ(cardAccountLine(u"abcdefghi"_s), u"abcdefgh…"_s);
    EXPECT_EQ(cardContactName(u"Ada"_s, u"abcdefghi"_s), u"Ada"_s);
    // This name is not taken as it stands. A long account id supplies its first six characters
    // instead, and with the three-character id "abc" the part of the name after the blank is used.
    EXPECT_EQ(cardContactName(u"Velkani :Handle"_s, u"abcdefghi"_s), u"abcdef"_s);
    EXPECT_EQ(cardContactName(u"Velkani :Handle"_s, u"abc"_s), u":Handle"_s);
}

// ---- on screen -----------------------------------------------------------------

constexpr char kWindow[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Screens
    Window {
        width: 360; height: 640
        color: Theme.tokens.page
        property alias card: card
        BodyCard { id: card; objectName: "card"; x: 20; y: 20 }
    })";

// Encodes a plain coloured image in memory, so that the bytes sealed in the store decode into a
// real picture of known proportions.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CardBodiesTest : public ScreenStoreTest {
protected:
    // This static function hides the base's, and GoogleTest calls just the one of the most derived
    // class, so the base's set-up has to be called by hand. The QML types must be registered
    // before a window that uses them is loaded.
    static void SetUpTestSuite()
    {
        ScreenStoreTest::SetUpTestSuite();
        registerMediaViewQmlTypes();
    }
    CardBodiesTest()
    {
        // The global clock is a bare pointer to a member of this fixture; the destructor has to
        // take it back.
        Clock::setInstance(&m_clock);
        addChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), {}));
    }
    ~CardBodiesTest() override
    {
        // The window goes first, while the clock its items may read is still installed. The global
        // pointer is cleared next, because m_clock is destroyed right after this body.
        m_window.reset();
        Clock::setInstance(nullptr);
    }

    // Appends to the chat's list in place and returns a reference into that list. A later append
    // may move the elements, so the reference should be used at once; stored() finds a message
    // afresh.
    Message& add(Message message)
    {
        QList<Message>& messages = state().loadedConversation(kAda)->messages();
        messages.append(std::move(message));
        // The append went past update(), so an empty update follows it to have the state pass the
        // change on.
        state().update([](AppStateValues&) {});
        return messages.last();
    }
    // A message of `kind`, its `plain` bytes sealed in the store when given.
    Message& media(const QString& id, bool mine, MediaKind kind, const QByteArray& plain, bool viewOnce = false)
    {
        Message message(id, mine, QString(), m_clock.nowMs());
        message.setMediaKind(kind);
        message.setViewOnce(viewOnce);
        // Without bytes the message gets neither path nor key and stands for media that has not
        // been fetched yet.
        if (!plain.isEmpty()) {
            VelkaniStorage::instance().init(false);
            const std::optional<SealedFile> sealed
                = await(VelkaniStorage::instance().sealAndWrite(u"files"_s, id + u".enc"_s, plain));
            EXPECT_TRUE(sealed);
            // Path and key go into the message together, since the sealed file can be read just
            // with the key made for it.
            message.setMediaPath(sealed->path);
            message.setMediaKey(sealed->keyB64);
        }
        return add(std::move(message));
    }
    // A received view-once photo, sealed in the store when `plain` is given.
    Message& viewOncePhoto(const QString& id, const QByteArray& plain)
    {
        return media(id, false, MediaKind::image, plain, true);
    }
    const Message* stored(const QString& id) { return state().loadedMessage(kAda, id); }
    // Builds new facts on each call, so the answer reflects the message as it is now and not as it
    // was before a reveal.
    QString bodyOf(const QString& id)
    {
        BubbleBodyFacts facts;
        facts.setContactId(kAda);
        facts.setMessageId(id);
        return facts.body();
    }
    // The ids are set after loading, through the window's alias to the card, so the card has to
    // pick the message up from a property change.
    void showCard(const QString& id)
    {
        load(kWindow);
        QObject* card = m_window->property("card").value<QObject*>();
        card->setProperty("contactId", kAda);
        card->setProperty("messageId", id);
    }
    // An item that is missing or hidden gives the same empty string as one without text, so
    // comparing with a non-empty text also proves that the item is shown.
    QString textOf(const QString& name)
    {
        QQuickItem* item = shownNamed(m_window->contentItem(), name);
        return item ? item->property("text").toString() : QString();
    }

    ManualClock m_clock;
};

// A sticker and the sender's own view-once photo not yet opened show their
// pictures, not a line of text standing for them.
TEST_F(CardBodiesTest, a_sticker_and_my_unopened_view_once_photo_show_their_pictures)
{
    openStore();
    // The sticker is twice as wide as high but its box is square. Fitted inside 150 by 150 it
    // covers 150 by 75 and keeps its edges, where filling the box would cut them off; hence
    // Contain for it and Cover for the photo.
    media(u"s1"_s, false, MediaKind::sticker, png(80, 40));
    media(u"v1"_s, true, MediaKind::image, png(64, 48), true);
    struct Case {
        const char* id;
        QSizeF size; // empty: the photo's own proportions
        bool viewOnceLabel;
    };
    for (const Case c : { Case { "s1", QSizeF(150, 150), false }, Case { "v1", QSizeF(), true } }) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromUtf8(c.id);
        load(R"(
            import QtQuick
            import Velkani.Screens
            Window {
                id: window
                width: 400; height: 400
                property string messageId
                BubbleBody { x: 20; y: 20; contactId: "c-ada"; messageId: window.messageId; maxWidth: 300 }
            })");
        m_window->setProperty("messageId", id);
        QQuickItem* thumb = nullptr;
        // The assignment inside the condition is repeated on each poll, so thumb holds the found
        // item once the wait ends.
        VELKANI_WAIT_TRUE((thumb = visibleNamed(u"media-thumb-"_s + id)));
        EXPECT_EQ(visibleNamed(u"body-kind-line"_s), nullptr);
        EXPECT_EQ(visibleNamed(u"body-view-once-label"_s) != nullptr, c.viewOnceLabel);
        if (!c.size.isEmpty()) {
            EXPECT_EQ(thumb->size(), c.size);
        }
        // Its sealed picture decoded.
        auto* picture = thumb->findChild<SealedPicture*>();
        ASSERT_NE(picture, nullptr);
        // Reading and decoding the sealed file takes place after the item appears, so the picture
        // has to be waited for separately.
        VELKANI_WAIT_TRUE(picture->hasPicture());
        EXPECT_EQ(picture->fit(), c.size.isEmpty() ? SealedPicture::Fit::Cover : SealedPicture::Fit::Contain);
        settle();
        saveScreenShots(m_window.get(), u"bubble-"_s + id);
    }
}

TEST_F(CardBodiesTest, a_10_s_reveal_time_closes_the_photo_after_10_s_and_burns_it)
{
    openStore();
    await(state().messages().setViewOnceRevealSec(10));
    // The path is copied out now, because burning clears it from the message and the test must
    // still be able to ask whether the file is gone.
    const std::optional<QString> sealedPath = viewOncePhoto(u"p1"_s, png(64, 48)).mediaPath();
    ASSERT_TRUE(sealedPath);
    const QString path = *sealedPath;
    ASSERT_TRUE(QFile::exists(path));
    load(R"(
        import QtQuick
        Window { width: 360; height: 640 })");

    ViewOnceReveal reveal;
    reveal.setProperty("contactId", kAda);
    reveal.setProperty("messageId", u"p1"_s);
    // The task is kept and not awaited here: it finishes after the photo closes, and that needs
    // the clock moved further down.
    QCoro::Task<> running = reveal.run(m_window->contentItem());
    VELKANI_WAIT_TRUE(visibleNamed(u"full-screen-photo"_s) != nullptr);
    EXPECT_FALSE(visibleNamed(u"full-screen-photo"_s)->property("failed").toBool());
    // Shown, not yet burnt.
    EXPECT_FALSE(stored(u"p1"_s)->viewed());

    // One second short of the limit. Events are processed so that a timer firing too early would
    // have its effect before the checks.
    m_clock.advance(9s);
    QCoreApplication::processEvents();
    EXPECT_NE(visibleNamed(u"full-screen-photo"_s), nullptr);
    EXPECT_FALSE(stored(u"p1"_s)->viewed());

    // This completes the 10 seconds. Photo, viewer and task are each waited for, and the burn is
    // checked once the task is done: viewed is set, the path is cleared and the file is deleted.
    m_clock.advance(1s);
    VELKANI_WAIT_TRUE(visibleNamed(u"full-screen-photo"_s) == nullptr);
    VELKANI_WAIT_TRUE(visibleNamed(u"view-once-viewer"_s) == nullptr);
    VELKANI_WAIT_TRUE(running.isReady());
    EXPECT_TRUE(stored(u"p1"_s)->viewed());
    EXPECT_FALSE(stored(u"p1"_s)->mediaPath());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(bodyOf(u"p1"_s), u"viewOnceOpened"_s);
}

TEST_F(CardBodiesTest, a_photo_that_cannot_be_fetched_says_so_and_burns_nothing)
{
    openStore();
    // Empty bytes leave the message without a local file, so the reveal depends on a fetch, which
    // fails here.
    viewOncePhoto(u"p2"_s, {});
    load(R"(
        import QtQuick
        Window { width: 360; height: 640 })");

    ViewOnceReveal reveal;
    reveal.setProperty("contactId", kAda);
    reveal.setProperty("messageId", u"p2"_s);
    QCoro::Task<> running = reveal.run(m_window->contentItem());
    VELKANI_WAIT_TRUE(running.isReady());
    EXPECT_EQ(noticeText(), u"Could not load the photo — check your connection and try again."_s);
    EXPECT_EQ(visibleNamed(u"busy-overlay"_s), nullptr);
    // A failed reveal must leave the message unviewed and its body locked, or the receiver would
    // lose a photo they never saw.
    EXPECT_FALSE(stored(u"p2"_s)->viewed());
    EXPECT_EQ(bodyOf(u"p2"_s), u"viewOnceLocked"_s);
}

TEST_F(CardBodiesTest, a_view_once_text_is_burnt_in_storage_before_its_copy_is_shown)
{
    openStore();
    Message text(u"t1"_s, false, u"the secret"_s, m_clock.nowMs());
    text.setViewOnce(true);
    text.setExpiresAt(m_clock.nowMs() + 5000);
    add(std::move(text));

    ViewOnceReveal reveal;
    reveal.setProperty("contactId", kAda);
    reveal.setProperty("messageId", u"t1"_s);
    QString shown;
    qint64 expiry = 0;
    // The checks run inside the signal handler, at the moment the text is handed out. Made after
    // run() they could not tell burning before showing from burning after it.
    QObject::connect(&reveal, &ViewOnceReveal::textRevealed, [&](const QString& t, qint64 expiresAt, qint64) {
        shown = t;
        expiry = expiresAt;
        EXPECT_TRUE(stored(u"t1"_s)->viewed());
        EXPECT_TRUE(stored(u"t1"_s)->text().isEmpty());
    });
    // A text is passed on by signal, so this reveal runs without a parent item for a viewer.
    await(reveal.run(nullptr));
    EXPECT_EQ(shown, u"the secret"_s);
    // The clock has not moved, so this is the expiry the message was given, handed over unchanged
    // although the stored text is already empty.
    EXPECT_EQ(expiry, m_clock.nowMs() + 5000);
}

TEST_F(CardBodiesTest, a_poll_card_shows_each_options_count_and_the_total)
{
    // Two votes name option 0 and one names option 2; the 7 names none of the four. The card must
    // therefore show 2, 0, 1, 0 and a total of 3, not 4.
    Message poll(u"q1"_s, false, uR"({"q":"Where to?","n":"Trip","o":["Hills","Sea","Lake","City"],
        "v":{"acct-ada":0,"acct-bo":0,"acct-cy":2,"acct-di":7}})"_s,
        m_clock.nowMs());
    poll.setMediaKind(MediaKind::poll);
    add(std::move(poll));
    // I voted for the third option.
    state().update([](AppStateValues& v) { v.accountId = u"acct-cy"_s; });
    showCard(u"q1"_s);
    // Waits for the last option, as the rows are built after the id is set; the checks that follow
    // read their items without waiting.
    VELKANI_WAIT_EQ(textOf(u"poll-option-count-3"_s), u"0"_s);
    EXPECT_EQ(textOf(u"poll-option-count-0"_s), u"2"_s);
    EXPECT_EQ(textOf(u"poll-option-count-1"_s), u"0"_s);
    EXPECT_EQ(textOf(u"poll-option-count-2"_s), u"1"_s);
    EXPECT_EQ(textOf(u"poll-total"_s), u"3 votes · tap to vote"_s);
    EXPECT_EQ(textOf(u"card-title"_s), u"Trip"_s);
    EXPECT_EQ(textOf(u"card-question"_s), u"Where to?"_s);

    // The poll drawn in both themes for a look, when asked for.
    const QString shots = qEnvironmentVariable("VELKANI_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        for (const bool dark : { false, true }) {
            ThemeQml::instance()->setDark(dark);
            settle();
            EXPECT_TRUE(m_window->grabWindow().save(shots + (dark ? u"/poll-dark.png"_s : u"/poll-light.png"_s)));
        }
        // The theme object is shared by the whole process, so the light theme is put back for the
        // tests that follow.
        ThemeQml::instance()->setDark(false);
    }
}

TEST_F(CardBodiesTest, a_live_share_ended_by_hand_shows_ended_and_no_stop_button)
{
    Message live(u"l1"_s, true, u"12.5,77.25,live,1"_s, m_clock.nowMs());
    live.setMediaKind(MediaKind::location);
    add(std::move(live));
    // The facts read the state directly, so no window is needed here.
    CardBodyFacts facts;
    facts.setContactId(kAda);
    facts.setMessageId(u"l1"_s);
    EXPECT_EQ(facts.title(), u"Live location"_s);
    EXPECT_EQ(facts.line(), u"Live location ended"_s);
    EXPECT_FALSE(facts.canStop());
    // Ending a share takes away its stop button but not its coordinates, which still name a place.
    EXPECT_TRUE(facts.placeKnown());
}

TEST_F(CardBodiesTest, a_document_reads_gone_held_or_its_size_by_where_its_file_is)
{
    Message gone(u"d1"_s, false, QString(), m_clock.nowMs());
    gone.setMediaKind(MediaKind::file);
    gone.setMediaSize(1048576);
    // The gone flag wins over the known size: the line offers a retry, not "1 MB". With no name
    // set, the title falls back to "File".
    gone.setMediaGone(true);
    add(gone);
    Message here(u"d2"_s, false, QString(), m_clock.nowMs());
    here.setMediaKind(MediaKind::file);
    here.setMediaName(u"plan.pdf"_s);
    here.setMediaSize(1536);
    // A path is enough for the document to count as held; hasFile() is true although the test
    // writes no file there.
    here.setMediaPath(u"/nowhere/d2.enc"_s);
    add(here);

    CardBodyFacts facts;
    facts.setContactId(kAda);
    facts.setMessageId(u"d1"_s);
    EXPECT_EQ(facts.card(), u"document"_s);
    EXPECT_EQ(facts.title(), u"File"_s);
    EXPECT_EQ(facts.line(), u"Unavailable · tap to retry"_s);
    EXPECT_EQ(facts.icon(), u"cloud_off"_s);
    // The same object is pointed at another message and must answer for it, with nothing left over
    // from the first.
    facts.setMessageId(u"d2"_s);
    EXPECT_EQ(facts.title(), u"plan.pdf"_s);
    // 1536 bytes are 1.5 KB, which rounds up to 2 KB.
    EXPECT_EQ(facts.line(), u"2 KB"_s);
    EXPECT_TRUE(facts.hasFile());
}

} // namespace
} // namespace velkani::test
