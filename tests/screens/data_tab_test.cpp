// The Data tab on screen over a headless state: a media index that cannot
// be read is reported while the loaded chats' media still show; a missing
// file is out of the list and the chip's count; a long press picks a tile;
// a done Ping opened from its notification lists all Pings with it
// highlighted for 4 s; a Ping whose chat is gone stays listed under "A chat
// no longer here"; Ping cards, their chat headings and the detail sheet's
// actions; the two empty texts; the chats picker
// narrows the Pings to its chats; picking by long press, by tap and by the
// heading's check box keeps a playing voice note (ffmpeg-made, sealed in
// the file store) playing in the same card.

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/media/view/sealed_audio_row.h"
#include "app/screens/data/files_screen.h"
#include "app/state/app_scope.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

// The scene the tests load(): one window whose stack starts on FilesScreen. Nothing is passed in,
// so the page takes its data from whatever state AppScope holds when it is made. The tests then
// find items by objectName, act on them with tapShown(), or reach the page's own state through
// tab().
constexpr char kTab[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 800
        StackView { objectName: "stack"; anchors.fill: parent; initialItem: FilesScreen {} }
    })";

// Tests seed data first, with addChat() for chats and storePings() for Pings, then load the page,
// then act and wait. Taps go through the real items; tab() and state().chats() are used where the
// route through the screen is not what is being tested. Most changes reach the screen later than
// the call, so checks that something is absent come after a wait that proves the change has
// arrived.
class DataTabTest : public test::ScreenStoreTest {
protected:
    // Makes a received image message, the false being what the direction menu later counts as
    // received. With `onDisk` false the message still names a path but no file is made there,
    // which is how a test gets a missing file. The content is a single byte and no real picture,
    // so tests can check tiles, counts and picks, not the image drawn.
    Message photo(const QString& id, qint64 t, bool onDisk = true)
    {
        Message m(id, false, QString(), t);
        m.setMediaKind(MediaKind::image);
        m.setMediaName(id + u".jpg"_s);
        const QString path = m_home.filePath(id);
        if (onDisk) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The QFile goes out of scope at the end of this block, which flushes and closes it
            // before anyone looks at the path.
            file.write("x");
        }
        m.setMediaPath(path);
        return m;
    }
    // Looks the page up on every call instead of keeping a pointer, and gives null when no page of
    // that name is shown. Tests therefore assert on it once after load() before they use it
    // freely.
    FilesScreenState* tab() const
    {
        QQuickItem* page = shownNamed(m_window->contentItem(), u"files-screen"_s);
        return page ? page->property("tabState").value<FilesScreenState*>() : nullptr;
    }
    // A Ping one minute past due and created one minute before that: with the clock at T, `at` is
    // T - 60,000 ms and `created` is T - 120,000 ms. A Ping left open is therefore overdue, and a
    // test that wants one ahead of time must move `at` itself. The quote and the action stay
    // unset.
    Ping ping(const QString& id, const QString& chat, bool done)
    {
        Ping p;
        p.id = id;
        p.name = u"Call back"_s;
        p.at = Clock::instance().nowMs() - 60'000;
        p.created = p.at - 60'000;
        p.conversationId = chat;
        p.done = done;
        return p;
    }
    // Writes the encoded list straight into the store's back end and has the chats family read it
    // back, so the Pings arrive by decoding as stored ones do. Each call replaces the whole stored
    // list. The await means the state has them by the time load() builds the page.
    void storePings(const QList<Ping>& pings)
    {
        m_backend.entries()[SecureStore::_k(u"velkani.pings"_s)] = Ping::encodeAll(pings);
        test::await(state().chats()._loadPings());
    }
    // Taps the card called `card` and waits for its detail sheet.
    void openDetail(const QString& card)
    {
        // The first half of this wait matters when a detail was open before: with the old sheet
        // still on screen, the last wait would be met at once by the wrong sheet. A fatal failure
        // in here ends only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        VELKANI_WAIT_TRUE(visibleNamed(u"ping-detail"_s) == nullptr && visibleNamed(card) != nullptr);
        tapShown(card.toUtf8().constData());
        VELKANI_WAIT_TRUE(visibleNamed(u"ping-detail"_s) != nullptr);
        settle();
    }

    // A long press on the tile called `name` while nothing is picked: it is
    // picked, and the release, whose event time says the press was held as
    // a real hold's release does, is no tap that would unpick it (the
    // test's own events would otherwise carry times a millisecond apart).
    void longPressOnFirstPick(const QString& name)
    {
        settle();
        QQuickItem* tile = visibleNamed(name);
        ASSERT_NE(tile, nullptr) << name.toStdString();
        // Mouse events are sent to the window, so the tile's middle has to be turned into scene
        // coordinates first.
        const QPoint middle = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, middle);
        // The button stays down during this wait; the pick must come from the hold itself, before
        // any release.
        VELKANI_WAIT_EQ(tab()->selectedTitle(), u"1 selected"_s);
        // The interval comes from the platform's style hints, so the hold follows whatever is set
        // there. With an interval of 800 ms the release is sent with a delay of 900 ms, clearly
        // past the point where a press still counts as a tap.
        const int hold = int(QGuiApplication::styleHints()->mousePressAndHoldInterval()) + 100;
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, middle, hold);
        // The release has to be fully handled before the title is read again; otherwise an unpick
        // caused by it could come after the check and go unseen.
        test::drainEvents();
        EXPECT_EQ(tab()->selectedTitle(), u"1 selected"_s) << "the release of a long press is no tap";
    }

    // Closes the bar's menu of that name, as a press outside it would.
    void closeMenu(const QString& name)
    {
        // Searched among the window's QObject children because a menu is a popup object and not an
        // item in the visual tree. The wait below is needed since closing may run a transition,
        // and a tap sent meanwhile could land on the menu.
        QObject* menu = m_window->findChild<QObject*>(name);
        ASSERT_NE(menu, nullptr) << name.toStdString();
        QMetaObject::invokeMethod(menu, "close");
        VELKANI_WAIT_TRUE(!menu->property("visible").toBool());
    }

    // Time moves only when a test advances it. That keeps texts such as "in 2 h" exact however
    // slowly the test runs, and lets the highlight's four seconds be stepped through.
    test::ManualClock m_clock;
};

TEST_F(DataTabTest, an_unreadable_media_index_is_reported_and_loaded_media_still_show)
{
    // The account's database is damaged on disk after it opened: every
    // page of the file, its log and the log's index is overwritten.
    openStore();
    // SQLite keeps recent pages in the -wal file and finds them through -shm, so damaging the main
    // file alone could leave readable pages behind. Either of the two may be absent, and is then
    // skipped.
    const QString path = state().messageStore().path().value_or(QString());
    for (const QString& file : { path, path + u"-wal"_s, path + u"-shm"_s }) {
        QFile damaged(file);
        if (!damaged.exists())
            continue;
        // ReadWrite keeps the present content and size. WriteOnly would cut the file to nothing on
        // opening, size() would then be 0 and no bytes would be written over the old ones.
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        damaged.write(QByteArray(damaged.size(), '\xA5'));
    }
    // The chat goes into the state in memory after the damage, so its photos can be listed without
    // the index. Both messages name a path, but only p1 has a file behind it.
    addChat(
        Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), { photo(u"p1"_s, 2'000), photo(u"p2"_s, 1'000, false) }));
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    VELKANI_WAIT_EQ(noticeText(), u"Could not read all media stored on this device."_s);
    // The notice and this flag go together: the failed reading must not pass for an index that was
    // loaded and found empty.
    EXPECT_FALSE(tab()->mediaIndexLoaded());
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p1"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"data-tile-p2"_s), nullptr) << "a file missing on disk is not listed";
    // The chip must agree with the list: two photos in the chat, one file on disk, a count of 1.
    EXPECT_EQ(tab()->chips().first().toMap().value(u"count"_s).toInt(), 1) << "nor counted";
}

TEST_F(DataTabTest, a_tab_shown_before_the_store_loaded_the_chats_fills_once_it_has)
{
    // As at a start that opens the home at once: the chats come later.
    AppState early(StateRole::headless);
    // The page binds to the state that is in the scope when it is made, so the empty one has to be
    // set before load().
    AppScope::instance().setState(&early);
    // The order here is needed. The window goes first because its page still uses `early`; then
    // the scope lets go of that state, and the fixture's own is put back. The guard is declared
    // after `early`, so it runs before `early` is destroyed, also when an assertion leaves the
    // test halfway.
    const auto restore = qScopeGuard([&] {
        m_window.reset();
        AppScope::instance().release(&early);
        AppScope::instance().setState(&state());
    });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    early.setConversations({ Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), { photo(u"p1"_s, 2'000) }) });
    // The update changes no value itself. It follows setConversations(), so whatever reacts to it
    // already finds the chat in place.
    early.update([](AppStateValues&) {});
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p1"_s) != nullptr);
}

TEST_F(DataTabTest, a_long_press_on_a_tile_picks_it_and_a_tap_then_unpicks_it)
{
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), { photo(u"p1"_s, 2'000) }));
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p1"_s) != nullptr);
    longPressOnFirstPick(u"data-tile-p1"_s);
    tapShown("data-tile-p1");
    // The tap toggles because picking is on, and unpicking the only tile also ends picking as a
    // whole.
    VELKANI_WAIT_TRUE(!tab()->selecting());
}

// Days apart, so each lies in its own date bucket.
constexpr qint64 kDay = 86'400'000;

TEST_F(DataTabTest, a_direction_that_leaves_nothing_says_so_while_its_menu_counts_every_direction)
{
    // Both photos are received and one millisecond apart, so they share a day. Choosing "sent"
    // below then leaves nothing to show.
    addChat(Conversation(
        Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), { photo(u"p1"_s, 20 * kDay), photo(u"p2"_s, 20 * kDay + 1) }));
    load(kTab);
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p1"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"data-nothing"_s), nullptr);

    // Nothing picked: the four entries on the picks are off, Delete Everything on.
    tapShown("hub-quick");
    VELKANI_WAIT_TRUE(visibleNamed(u"hub-nuke"_s) != nullptr);
    for (const QString& entry : { u"hub-export"_s, u"hub-share"_s, u"hub-forward"_s, u"hub-delete"_s })
        EXPECT_FALSE(visibleNamed(entry)->isEnabled()) << entry.toStdString();
    EXPECT_TRUE(visibleNamed(u"hub-nuke"_s)->isEnabled());
    closeMenu(u"hub-menu"_s);

    tapShown("hub-direction");
    tapShown("hub-dir-sent");
    // Waiting for the empty text first proves that the filter has taken effect, so the missing
    // tile on the next line is not just a page that has yet to react.
    VELKANI_WAIT_TRUE(visibleNamed(u"data-nothing"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"data-tile-p1"_s), nullptr);
    tapShown("hub-direction");
    VELKANI_WAIT_TRUE(visibleNamed(u"hub-dir-all-count"_s) != nullptr);
    // Read while "sent" is still chosen. The counts come out as 0 sent, 2 received and 2 in all,
    // so the menu counts what each entry would show and is not narrowed by the present choice.
    const QStringList counts { u"hub-dir-sent-count"_s, u"hub-dir-received-count"_s, u"hub-dir-all-count"_s };
    QStringList shown;
    for (const QString& count : counts)
        shown.append(visibleNamed(count)->property("text").toString());
    EXPECT_EQ(shown, (QStringList { u"0"_s, u"2"_s, u"2"_s }));
    closeMenu(u"hub-dir-menu"_s);

    // With nothing shown there is nothing to delete either.
    tapShown("hub-quick");
    VELKANI_WAIT_TRUE(visibleNamed(u"hub-nuke"_s) != nullptr);
    // Delete Everything follows what the tab shows and not what exists: two photos are still in
    // the chat, yet the entry is off because the direction hides both.
    EXPECT_FALSE(visibleNamed(u"hub-nuke"_s)->isEnabled());
}

TEST_F(DataTabTest, a_heading_box_picks_the_rest_of_its_bucket_then_unpicks_only_that_bucket)
{
    // Two buckets of two: p1 and p2 on day 20, p3 and p4 on day 10, each pair a millisecond apart.
    // A box tap can thus be told from one that picks everything, and a partly picked bucket can be
    // set up.
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s),
        { photo(u"p1"_s, 20 * kDay), photo(u"p2"_s, 20 * kDay + 1), photo(u"p3"_s, 10 * kDay),
            photo(u"p4"_s, 10 * kDay + 1) }));
    load(kTab);
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p3"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"data-pick-p1"_s), nullptr) << "no marks before picking";
    longPressOnFirstPick(u"data-tile-p1"_s);
    tapShown("data-tile-p3");
    VELKANI_WAIT_EQ(tab()->selectedTitle(), u"2 selected"_s);
    // A tile without a mark and a tile with an unpicked mark both give false here. That is why the
    // presence of p2's mark is checked on its own further down.
    const auto marked = [&](const char* id) {
        QQuickItem* mark = visibleNamed(u"data-pick-"_s + QString::fromUtf8(id));
        return mark && mark->property("picked").toBool();
    };
    EXPECT_TRUE(marked("p1") && marked("p3"));
    tapShown("hub-quick");
    VELKANI_WAIT_TRUE(visibleNamed(u"hub-export"_s) != nullptr);
    EXPECT_TRUE(visibleNamed(u"hub-export"_s)->isEnabled()) << "picking, the entries on the picks are on";
    test::saveScreenShots(m_window.get(), u"data-hub-picking-quick-actions"_s);
    closeMenu(u"hub-menu"_s);
    EXPECT_NE(visibleNamed(u"data-pick-p2"_s), nullptr) << "every tile shows its mark while picking";

    // Group 0 is the newer day: p1 and p2.
    tapShown("data-group-check-0");
    // p1 and p3 were picked, so the box only has p2 to add: 2 becomes 3. A partly picked bucket is
    // filled up, not cleared.
    VELKANI_WAIT_EQ(tab()->selectedTitle(), u"3 selected"_s);
    EXPECT_TRUE(marked("p2"));
    tapShown("data-group-check-0");
    // Now the bucket is full, so the same tap takes out p1 and p2: 3 becomes 1. p3 lies in the
    // other bucket and has to survive.
    VELKANI_WAIT_EQ(tab()->selectedTitle(), u"1 selected"_s);
    EXPECT_FALSE(marked("p1") || marked("p2"));
    EXPECT_TRUE(marked("p3"));

    // The last pick undone: no marks, and the tiles keep their own taps.
    tapShown("data-tile-p3");
    VELKANI_WAIT_TRUE(!tab()->selecting());
    settle();
    EXPECT_EQ(visibleNamed(u"data-pick-p3"_s), nullptr);
}

TEST_F(DataTabTest, grouped_by_handle_each_heading_shows_the_chats_photo_and_display_label)
{
    const QString photoPath = m_home.filePath(u"ada.enc"_s);
    QFile(photoPath).open(QIODevice::WriteOnly);
    // collections() hands out a const view, so the cast lets the test put an avatar in directly,
    // keyed by the account id that Ada's contact carries as its last argument. It is done before
    // load(), so the page finds it on its first reading. Bo gets none on purpose.
    const_cast<StoredCollections&>(state().collections()).peerAvatars[u"acct-ada"_s] = photoPath;
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), { photo(u"p1"_s, 20 * kDay) }));
    addChat(Conversation(Contact(u"c-bo"_s, u"Bo"_s, u"bo"_s, false, u"acct-bo"_s), { photo(u"p2"_s, 10 * kDay) }));
    load(kTab);
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p2"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"data-group-avatar"_s), nullptr) << "no avatar on a date heading";
    tapShown("hub-sort");
    tapShown("hub-sort-handle");
    VELKANI_WAIT_TRUE(visibleNamed(u"data-group-avatar"_s) != nullptr);

    QStringList labels, photos;
    for (int group = 0; group < 2; ++group) {
        QQuickItem* heading = visibleNamed(u"data-group-"_s + QString::number(group));
        ASSERT_NE(heading, nullptr) << group;
        labels.append(shownNamed(heading, u"data-group-label"_s)->property("text").toString());
        photos.append(shownNamed(heading, u"data-group-avatar"_s)->property("avatarPath").toString());
    }
    const ContactsFamily& contacts = state().contacts();
    // The expected labels come from the same contactDisplay() the app offers, so the test does not
    // depend on how a name is written out. The order of the two headings is not part of what is
    // tested, hence the swapped list is accepted too.
    const QStringList displays { contacts.contactDisplay(*state().loadedConversation(u"c-ada"_s)),
        contacts.contactDisplay(*state().loadedConversation(u"c-bo"_s)) };
    const QStringList swapped { displays[1], displays[0] };
    EXPECT_TRUE(labels == displays || labels == swapped) << labels.join(u',').toStdString();
    EXPECT_TRUE(photos.contains(photoPath));
    test::saveScreenShots(m_window.get(), u"data-hub-by-handle"_s);
    // Bo's heading has the avatar item as well, but with an empty path. Together with the check
    // above this shows that Ada's photo is not used for both.
    EXPECT_TRUE(photos.contains(QString()));
}

TEST_F(DataTabTest, outside_media_there_is_no_layout_switch_and_items_are_rows)
{
    Message document(u"d1"_s, false, QString(), 10 * kDay);
    document.setMediaKind(MediaKind::file);
    document.setMediaName(u"notes.pdf"_s);
    const QString path = m_home.filePath(u"d1"_s);
    // The temporary QFile creates an empty file and closes it at the end of the statement. Without
    // a file the document would be left out of the list like any missing one, and no row would
    // appear.
    QFile(path).open(QIODevice::WriteOnly);
    document.setMediaPath(path);
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), { photo(u"p1"_s, 20 * kDay), document }));
    load(kTab);
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p1"_s) != nullptr);
    EXPECT_NE(visibleNamed(u"hub-view"_s), nullptr);
    tab()->setSection(1);
    // The row's arrival shows that the section has changed; only then do the two null checks below
    // say anything.
    VELKANI_WAIT_TRUE(visibleNamed(u"data-row-d1"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"hub-view"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"data-tile-d1"_s), nullptr);
}

TEST_F(DataTabTest, a_done_ping_opened_from_its_notification_lists_all_pings_highlighted_for_four_seconds)
{
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), {}));
    // One done and one open Ping in the same chat. The tab starts on "upcoming", where the done
    // one would not be listed, so opening it has to change the filter.
    storePings({ ping(u"p-done"_s, u"c-ada"_s, true), ping(u"p-open"_s, u"c-ada"_s, false) });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    EXPECT_EQ(tab()->pingFilterText(), u"upcoming"_s);

    state().chats().openPing(u"p-done"_s);
    VELKANI_WAIT_EQ(tab()->section(), int(FilesScreenState::pings));
    EXPECT_EQ(tab()->pingFilterText(), u"all"_s);
    // A highlighted card goes by the name "ping-highlight" in place of "ping-card-" and its id.
    // The tests use this to tell when the highlight starts and, by the return of the plain name,
    // when it ends.
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-highlight"_s) != nullptr);
    EXPECT_NE(visibleNamed(u"ping-card-p-open"_s), nullptr);
    // `border` is a grouped property, so it is fetched as an object of its own before its width
    // can be read. The highlight is drawn as a 2 px border against the usual 1 px.
    EXPECT_EQ(visibleNamed(u"ping-highlight"_s)->property("border").value<QObject*>()->property("width").toInt(), 2);
    EXPECT_EQ(visibleNamed(u"ping-card-p-open"_s)->property("border").value<QObject*>()->property("width").toInt(), 1);

    // Stops 100 ms short of the end: 3,900 ms have passed and the highlight must still be there.
    // The next advance makes it exactly 4,000 ms. The settle() in between gives a timer that fires
    // too early the chance to show itself.
    m_clock.advance(3'900ms);
    settle();
    EXPECT_EQ(tab()->highlightedPing(), u"p-done"_s);
    m_clock.advance(100ms);
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-card-p-done"_s) != nullptr);
    EXPECT_EQ(tab()->highlightedPing(), QString());
}

TEST_F(DataTabTest, a_gone_chat_s_ping_stays_listed_without_a_chat_line_and_its_detail_shows_the_quote)
{
    // No chat with the id c-gone is ever added, which is all it takes for the Ping to count as one
    // whose chat is gone.
    Ping lost = ping(u"p-lost"_s, u"c-gone"_s, false);
    lost.preview = u"See you at the harbour"_s;
    storePings({ lost });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    state().chats().openPing(u"p-lost"_s);
    VELKANI_WAIT_EQ(tab()->section(), int(FilesScreenState::pings));
    // This Ping is still open, so "upcoming" already lists it and the filter stays as it was,
    // unlike with the done Ping, which needs "all".
    EXPECT_EQ(tab()->pingFilterText(), u"upcoming"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-highlight"_s) != nullptr);
    EXPECT_EQ(shownNamed(visibleNamed(u"ping-highlight"_s), u"ping-chat"_s), nullptr) << "a gone chat has no line";
    tab()->setPingOrder(u"handle"_s);
    EXPECT_EQ(tab()->pingGroups().value(0).toMap().value(u"label"_s), u"A chat no longer here"_s);
    EXPECT_FALSE(tab()->pingGroups().value(0).toMap().value(u"avatar"_s).toBool());

    // The card is opened by its highlight name here and twice more below. That works because this
    // test never advances the clock, so the four seconds never run out.
    ASSERT_NO_FATAL_FAILURE(openDetail(u"ping-highlight"_s));
    // With no chat there is no message to go to, so the row that opens it is missing and the quote
    // is shown as plain text in its place.
    EXPECT_EQ(visibleNamed(u"ping-open-message"_s), nullptr);
    ASSERT_NE(visibleNamed(u"ping-set-on-value"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"ping-set-on-value"_s)->property("text"), u"“See you at the harbour”"_s);
    tapShown("ping-done");
    VELKANI_WAIT_TRUE(state().chats().pingById(u"p-lost"_s)->done);

    // Edit and Delete work on it too.
    tab()->setPingFilter(u"all"_s);
    ASSERT_NO_FATAL_FAILURE(openDetail(u"ping-highlight"_s));
    tapShown("ping-edit");
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-sheet"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"sheet-title"_s)->property("english"), u"Edit Ping"_s);
    tapShown("close-button");
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-sheet"_s) == nullptr);
    ASSERT_NO_FATAL_FAILURE(openDetail(u"ping-highlight"_s));
    tapShown("ping-delete");
    tapShown("dialog-confirm");
    VELKANI_WAIT_TRUE(!state().chats().pingById(u"p-lost"_s));
}

TEST_F(DataTabTest, a_one_chat_scope_ignores_the_picked_chats_and_groups_by_day_in_place_of_chat)
{
    // The contact is kept from the added chat because openDataFor() takes a contact, not an id.
    const Contact ada = addChat(Conversation(Contact(u"c-ada"_s, u"ada"_s, u"ada"_s), {})).contact();
    addChat(Conversation(Contact(u"c-bo"_s, u"bo"_s, u"bo"_s), {}));
    storePings({ ping(u"p-ada"_s, u"c-ada"_s, false), ping(u"p-bo"_s, u"c-bo"_s, false) });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    tab()->setSection(FilesScreenState::pings);
    // Picks the chat that is not the one scoped to later. If the scope still honoured this choice,
    // Ada's Ping would be filtered out and the list would come up empty or with Bo's.
    tab()->setPingHandles({ u"c-bo"_s });
    tab()->setPingOrder(u"handle"_s);
    ASSERT_EQ(tab()->pingGroups().size(), 1);
    EXPECT_EQ(tab()->pingGroups().first().toMap().value(u"key"_s), u"c-bo"_s);

    state().chats().openDataFor(ada);
    VELKANI_WAIT_TRUE(tab()->scoped());
    // The order is still "handle", yet the one group is a day without an avatar: within a single
    // chat, grouping by chat would give just one heading. The id check below proves the Ping is
    // Ada's.
    ASSERT_EQ(tab()->pingGroups().size(), 1);
    const QVariantMap day = tab()->pingGroups().first().toMap();
    EXPECT_EQ(day.value(u"label"_s), u"Today"_s);
    EXPECT_FALSE(day.value(u"avatar"_s).toBool());
    const QVariantList cards = day.value(u"pings"_s).toList();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first().toMap().value(u"id"_s), u"p-ada"_s);
}

TEST_F(DataTabTest, chat_headings_count_their_pings_and_cards_show_status_title_and_chat)
{
    addChat(Conversation(Contact(u"c-ada"_s, u"ada"_s, u"ada"_s), {}));
    // A Ping with no name but with an action. Its card is expected to be titled "Ping", so the
    // action does not step in for the missing name.
    Ping blank = ping(u"p-blank"_s, u"c-ada"_s, false);
    blank.name.clear();
    blank.action = u"Pay it online"_s;
    Ping ahead = ping(u"p-ahead"_s, u"c-ada"_s, false);
    // Two hours are 2 × 3,600,000 ms. As the clock stands still, the pill reads exactly "in 2 h"
    // whenever the card is drawn.
    ahead.at = Clock::instance().nowMs() + 2 * 3'600'000;
    storePings({ blank, ahead, ping(u"p-done"_s, u"c-ada"_s, true) });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    tab()->setSection(FilesScreenState::pings);
    // Needed for the heading's count of 3, as the done Ping is not listed under "upcoming".
    tab()->setPingFilter(u"all"_s);
    tab()->setPingOrder(u"handle"_s);
    ASSERT_EQ(tab()->pingGroups().size(), 1);
    const QVariantMap heading = tab()->pingGroups().first().toMap();
    EXPECT_EQ(heading.value(u"label"_s), u":ada"_s);
    EXPECT_TRUE(heading.value(u"avatar"_s).toBool());
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-heading-c-ada"_s) != nullptr);
    EXPECT_EQ(shownNamed(visibleNamed(u"ping-heading-c-ada"_s), u"ping-heading-count"_s)->property("text"), u"3"_s);

    // One row per status. The done Ping is past due just like the blank one, so its "done" and
    // "Done" show that being done outranks being overdue.
    const struct {
        const char* card;
        const char* title;
        const char* status;
        const char* pill;
    } cards[] = {
        { "ping-card-p-blank", "Ping", "overdue", "Due" },
        { "ping-card-p-ahead", "Call back", "ahead", "in 2 h" },
        { "ping-card-p-done", "Call back", "done", "Done" },
    };
    for (const auto& c : cards) {
        SCOPED_TRACE(c.card);
        QQuickItem* card = visibleNamed(QString::fromUtf8(c.card));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(shownNamed(card, u"ping-title"_s)->property("text"), QString::fromUtf8(c.title));
        EXPECT_NE(shownNamed(card, u"ping-status-"_s + QString::fromUtf8(c.status)), nullptr);
        EXPECT_EQ(shownNamed(card, u"ping-pill"_s)->property("text"), QString::fromUtf8(c.pill));
        EXPECT_EQ(shownNamed(card, u"ping-chat"_s)->property("text"), u":ada"_s);
        // The section was opened directly and not through openPing(), so no card may carry the
        // highlight's wider border.
        EXPECT_EQ(card->property("border").value<QObject*>()->property("width").toInt(), 1);
    }
    test::saveScreenShots(m_window.get(), u"pings-by-chat"_s);
}

TEST_F(DataTabTest, the_detail_marks_done_and_not_done_yet_edits_and_deletes_only_when_confirmed)
{
    addChat(Conversation(Contact(u"c-ada"_s, u"ada"_s, u"ada"_s), {}));
    Ping quoted = ping(u"p-1"_s, u"c-ada"_s, false);
    // Three hours ahead, so the detail can show the time left first and then, once marked, "Done"
    // in spite of the time still to go.
    quoted.at = Clock::instance().nowMs() + 3 * 3'600'000;
    quoted.action = u"Pay it online"_s;
    quoted.preview = u"The bill came"_s;
    storePings({ quoted });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    tab()->setSection(FilesScreenState::pings);
    // Keeps the card listed after it is marked done, so the same card can be opened again in every
    // step below.
    tab()->setPingFilter(u"all"_s);

    ASSERT_NO_FATAL_FAILURE(openDetail(u"ping-card-p-1"_s));
    EXPECT_EQ(visibleNamed(u"sheet-title"_s)->property("english"), u"Call back"_s);
    EXPECT_EQ(visibleNamed(u"ping-detail-action-value"_s)->property("text"), u"Pay it online"_s);
    // Only the end is compared. What comes before the dot depends on the clock's date and on how
    // it is written out.
    EXPECT_TRUE(visibleNamed(u"ping-detail-when-value"_s)->property("text").toString().endsWith(u" · in 3 h"_s));
    EXPECT_EQ(visibleNamed(u"ping-open-message-value"_s)->property("text"), u":ada\n“The bill came”"_s);
    EXPECT_EQ(visibleNamed(u"ping-done"_s)->property("label"), u"Mark done"_s);
    test::saveScreenShots(m_window.get(), u"ping-detail"_s);
    tapShown("ping-done");
    VELKANI_WAIT_TRUE(state().chats().pingById(u"p-1"_s)->done);
    // The wait above ends once the change is in the state; that no sheet is left at that moment
    // shows it closed first.
    EXPECT_EQ(visibleNamed(u"ping-detail"_s), nullptr) << "the sheet closes before it acts";

    ASSERT_NO_FATAL_FAILURE(openDetail(u"ping-card-p-1"_s));
    EXPECT_TRUE(visibleNamed(u"ping-detail-when-value"_s)->property("text").toString().endsWith(u" · Done"_s));
    EXPECT_EQ(visibleNamed(u"ping-done"_s)->property("label"), u"Not done yet"_s);
    tapShown("ping-done");
    VELKANI_WAIT_TRUE(!state().chats().pingById(u"p-1"_s)->done);

    ASSERT_NO_FATAL_FAILURE(openDetail(u"ping-card-p-1"_s));
    tapShown("ping-edit");
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-sheet"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"sheet-title"_s)->property("english"), u"Edit Ping"_s);
    EXPECT_EQ(visibleNamed(u"ping-save"_s)->property("label"), u"Save"_s);
    tapShown("close-button");
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-sheet"_s) == nullptr);

    // A copy of the whole Ping, not a reference, so the comparison after Cancel would catch a
    // change in its fields and not just its removal.
    const Ping before = *state().chats().pingById(u"p-1"_s);
    ASSERT_NO_FATAL_FAILURE(openDetail(u"ping-card-p-1"_s));
    tapShown("ping-delete");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-cancel"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"dialog-title"_s)->property("english"), u"Delete this Ping?"_s);
    tapShown("dialog-cancel");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-cancel"_s) == nullptr);
    settle();
    EXPECT_EQ(state().chats().pingById(u"p-1"_s), before) << "cancelling touches nothing";
    EXPECT_EQ(visibleNamed(u"ping-detail"_s), nullptr);

    ASSERT_NO_FATAL_FAILURE(openDetail(u"ping-card-p-1"_s));
    tapShown("ping-delete");
    tapShown("dialog-confirm");
    VELKANI_WAIT_TRUE(!state().chats().pingById(u"p-1"_s));
    // The last stored Ping is gone, so the text explains how to make one. When Pings exist but are
    // filtered out, the text is the shorter "No Pings here."
    VELKANI_WAIT_EQ(
        tab()->pingsEmptyText(), u"No Pings yet.\nLong-press a message and choose Ping to be reminded to act on it."_s);
}

TEST_F(DataTabTest, pings_that_none_passes_say_no_pings_here)
{
    storePings({ ping(u"p-1"_s, u"c-ada"_s, false) });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    tab()->setSection(FilesScreenState::pings);
    // A Ping is listed, although its chat was never added, so there is no empty text. The search
    // below then hides it while it stays stored, which is the case the other text is for.
    EXPECT_EQ(tab()->pingsEmptyText(), QString());
    tab()->setSearch(u"nothing like it"_s);
    EXPECT_EQ(tab()->pingsEmptyText(), u"No Pings here."_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"pings-empty"_s) != nullptr);
}

TEST_F(DataTabTest, picked_chats_narrow_the_pings_and_all_handles_widens_them_again)
{
    addChat(Conversation(Contact(u"c-bo"_s, u"Bo"_s, u"bo"_s), {}));
    addChat(Conversation(Contact(u"c-ada"_s, u"ada"_s, u"ada"_s), {}));
    addChat(Conversation(Contact(u"c-cy"_s, u"Cy"_s, u"cy"_s), {}));
    // Each row of the picker is set up here. Bo has one Ping; ada has two, the done one included
    // although the filter is "upcoming"; Cy has none and c-gone is no chat, so neither may get a
    // row. The chats are added as Bo, ada, Cy, so the expected ada before Bo can't come from the
    // order of adding.
    storePings({ ping(u"p-bo"_s, u"c-bo"_s, false), ping(u"p-ada"_s, u"c-ada"_s, false),
        ping(u"p-ada-done"_s, u"c-ada"_s, true), ping(u"p-lost"_s, u"c-gone"_s, false) });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    tab()->setSection(FilesScreenState::pings);
    // Goes through the filter menu to the handles sheet, as a user would. It is run twice, and
    // settling after the sheet appears comes before anything on it is read or tapped.
    const auto pick = [&] {
        tapShown("ping-filter");
        tapShown("ping-filter-handles");
        VELKANI_WAIT_TRUE(visibleNamed(u"ping-handles-sheet"_s) != nullptr);
        settle();
    };
    ASSERT_NO_FATAL_FAILURE(pick());
    // Only existing chats that hold Pings, by display name in any case.
    QStringList rows;
    for (const QVariant& chat :
        visibleNamed(u"ping-handles-sheet"_s)->property("picker").value<QObject*>()->property("chats").toList())
        rows << chat.toMap().value(u"id"_s).toString() + u'=' + chat.toMap().value(u"count"_s).toString();
    EXPECT_EQ(rows, QStringList({ u"c-ada=2"_s, u"c-bo=1"_s }));
    EXPECT_EQ(visibleNamed(u"ping-handle-c-cy"_s), nullptr);
    tapShown("ping-handle-c-ada");
    // Two taps on Bo put it in and take it out again, so only ada is left and the button counts 1.
    tapShown("ping-handle-c-bo");
    tapShown("ping-handle-c-bo");
    VELKANI_WAIT_EQ(visibleNamed(u"ping-handles-done"_s)->property("label").toString(), u"Show 1 :Handle"_s);
    tapShown("ping-handles-done");
    VELKANI_WAIT_EQ(tab()->pingHandlesLine(), u"Pings from :ada"_s);
    EXPECT_TRUE(tab()->pingFilterHighlighted());
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-card-p-ada"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"ping-card-p-bo"_s), nullptr);

    // The picker opens with the picked set; "All :Handles" answers none.
    ASSERT_NO_FATAL_FAILURE(pick());
    EXPECT_EQ(visibleNamed(u"ping-handles-done"_s)->property("label").toString(), u"Show 1 :Handle"_s);
    tapShown("ping-handles-all");
    // No chats picked means no narrowing at all, not an empty result, so Bo's card returns and the
    // filter loses its highlight.
    VELKANI_WAIT_EQ(tab()->pingHandlesLine(), QString());
    EXPECT_FALSE(tab()->pingFilterHighlighted());
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-card-p-bo"_s) != nullptr);
}

// Voice notes play on the real clock, so this fixture keeps it.
class DataTabVoiceTest : public test::ScreenTest {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test voice notes");
        // These tests need the real file store to seal the notes and play them back, so it is
        // started here and reset in the destructor.
        VelkaniStorage::instance().init(false);
    }
    ~DataTabVoiceTest() override
    {
        // The window goes before the storage, since a note in it may still be playing from a
        // sealed file.
        m_window.reset();
        VelkaniStorage::instance().reset();
    }

    // A 20 s sine tone as AAC in M4A, sealed whole in the file store.
    Message sealedNote(const QString& id, qint64 t)
    {
        // Renders the tone to a plain file in the work folder, reads it back and seals the bytes.
        // The message gets only the sealed file's path and key, so playing it has to go through
        // the sealed copy. The 20 s leave room for all the steps of the test while the note is
        // still running. If sealing fails, the expectation reports it and the path and key stay
        // empty.
        const QString plain = m_work.filePath(id + u".m4a"_s);
        QProcess run;
        run.start(u"ffmpeg"_s,
            { u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=20"_s,
                u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"64k"_s, plain });
        // waitForFinished() also gives false when the program could not start, and the exit code
        // is looked at only after it succeeds.
        EXPECT_TRUE(run.waitForFinished(60'000) && run.exitCode() == 0);
        QFile file(plain);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<SealedFile> sealed
            = test::await(VelkaniStorage::instance().sealAndWrite(u"files"_s, id + u".enc"_s, file.readAll()));
        EXPECT_TRUE(sealed);
        Message m(id, false, QString(), t);
        m.setMediaKind(MediaKind::voice);
        m.setMediaName(id + u".m4a"_s);
        m.setMediaPath(sealed ? sealed->path : QString());
        m.setMediaKey(sealed ? sealed->keyB64 : QString());
        return m;
    }
    FilesScreenState* tab() const
    {
        QQuickItem* page = shownNamed(m_window->contentItem(), u"files-screen"_s);
        return page ? page->property("tabState").value<FilesScreenState*>() : nullptr;
    }
    // `at` is in the item's own coordinates and is mapped to the scene, so callers can aim at a
    // part of a card wherever it lies in the window.
    void click(QQuickItem* item, QPointF at)
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    }
    // Off the card's buttons, where a press reaches the picking.
    static QPointF side(QQuickItem* card) { return { card->width() - 30, card->height() - 16 }; }
    bool marked(const QString& id) const
    {
        const QQuickItem* mark = visibleNamed(u"data-pick-"_s + id);
        return mark && mark->property("picked").toBool();
    }

    QTemporaryDir m_work;
};

TEST_F(DataTabVoiceTest, picking_keeps_a_playing_note_playing_in_the_same_card)
{
    // One second apart, so both notes are meant to fall under one day heading, and its single
    // check box covers exactly these two. n1 is the newer.
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s),
        { sealedNote(u"n1"_s, Clock::instance().nowMs()), sealedNote(u"n2"_s, Clock::instance().nowMs() - 1'000) }));
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    tab()->setSection(FilesScreenState::voice);
    VELKANI_WAIT_TRUE(visibleNamed(u"voice-n1"_s) != nullptr && visibleNamed(u"voice-n2"_s) != nullptr);
    settle();
    // A QPointer turns null when its object is destroyed. If picking made the list build its cards
    // anew, the test would notice it by a null or different pointer instead of using a dead one.
    const QPointer<QQuickItem> card = visibleNamed(u"voice-n1"_s);
    QQuickItem* other = visibleNamed(u"voice-n2"_s);
    const QPointer<SealedAudioRow> row = card->findChild<SealedAudioRow*>();
    ASSERT_NE(row, nullptr);
    QQuickItem* toggle = shownNamed(card, u"audio-play"_s);
    click(toggle, { toggle->width() / 2, toggle->height() / 2 });
    // A position of 300 ms shows that sound is really moving along and that the row did not merely
    // switch to a playing state.
    VELKANI_WAIT_TRUE(row && row->playing() && row->positionMs() >= 300);
    test::saveScreenShots(m_window.get(), u"data-voice-playing"_s);

    // Run after the picking steps. It compares the card and the player inside it with the objects
    // from the start, since a rebuilt card could hold a new player that also plays; only the same
    // objects prove that playback was never cut.
    const auto stillPlaying = [&] {
        settle();
        EXPECT_EQ(visibleNamed(u"voice-n1"_s), card.data()) << "the card was not made again";
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(card->findChild<SealedAudioRow*>(), row.data());
        EXPECT_TRUE(row->playing());
    };
    // A long press on the other note picks it.
    const QPoint press = other->mapToScene(side(other)).toPoint();
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, press);
    VELKANI_WAIT_EQ(tab()->selectedTitle(), u"1 selected"_s);
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, press);
    stillPlaying();
    EXPECT_TRUE(marked(u"n2"_s));
    EXPECT_FALSE(marked(u"n1"_s));

    // A tap while picking picks the playing note's card too; the heading
    // then shows the whole day picked.
    click(card, side(card));
    VELKANI_WAIT_EQ(tab()->selectedTitle(), u"2 selected"_s);
    stillPlaying();
    EXPECT_TRUE(marked(u"n1"_s));
    const QPointer<QQuickItem> check = visibleNamed(u"data-group-check-0"_s);
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->property("checked").toBool());

    // The check box unpicks the day, then picks it again; it keeps following
    // the picks made elsewhere.
    click(check, { check->width() / 2, check->height() / 2 });
    // From here the picks go 2, 0, 2 and then 1 with the tap on n2. The box is checked only at 2,
    // when the whole day is picked, and it must follow that last tap even though it was not
    // touched itself.
    VELKANI_WAIT_TRUE(!tab()->selecting());
    EXPECT_FALSE(check->property("checked").toBool());
    click(check, { check->width() / 2, check->height() / 2 });
    VELKANI_WAIT_EQ(tab()->selectedTitle(), u"2 selected"_s);
    EXPECT_TRUE(check->property("checked").toBool());
    click(other, side(other));
    VELKANI_WAIT_EQ(tab()->selectedTitle(), u"1 selected"_s);
    EXPECT_FALSE(check->property("checked").toBool());
    stillPlaying();

    // A new name reaches the player that goes on playing.
    for (Message& m : state().loadedConversation(u"c-ada"_s)->messages())
        if (m.id() == u"n1")
            m.setMediaName(u"Directions.m4a"_s);
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_EQ(row->title(), u"Directions.m4a"_s);
    stillPlaying();
}

} // namespace
} // namespace velkani
