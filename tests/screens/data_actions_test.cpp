// The Data tab's bulk actions on screen over the real encrypted store and
// sealed files: exporting documents into Downloads past an unsavable one,
// forwarding and link exports refused for every pick, the links file and
// the links shared as text, one album photo deleted alone, and deleting
// everything sent; the delete questions against the written tables.

#include "app/kit/sheets/kit_routes.h"
#include "app/screens/data/files_screen.h"
#include "app/state/messages/messages_family.h"
#include "tests/screens/media_actions_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/wait.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Each screen test fills a real chat store, loads the tab in a window, sets the picks on the hub
// and then taps the menu entries a user would tap. The outcome is read from several independent
// places: the notices shown, the Downloads folder, the loaded conversation, the message store and
// the sealed files on disk. Every one of these tests calls openFiles before it seals or stores
// anything, and showTab before it picks. The last test needs no window: it asks a bare
// DataHubController for its questions and compares the words.
constexpr char kTab[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 800
        StackView { objectName: "stack"; anchors.fill: parent; initialItem: FilesScreen {} }
    })";

const QString kAda = u"c-ada"_s;

// Builds a received document with no text. The perms value decides what is refused: in these tests
// an item with 1 is refused for export and one with 2 for forwarding, while the default 0 lets the
// export through.
Message document(const QString& id, qint64 t, const QString& name, qint64 perms = 0)
{
    Message m(id, false, QString(), t);
    m.setMediaKind(MediaKind::file);
    m.setMediaName(name);
    m.setPerms(perms);
    return m;
}

// The file name is derived from the id, so photo p1 is called p1.png. Pass mine as true for an
// item that the sent direction has to list.
Message photo(const QString& id, qint64 t, bool mine = false, qint64 perms = 0)
{
    Message m(id, mine, QString(), t);
    m.setMediaKind(MediaKind::image);
    m.setMediaName(id + u".png"_s);
    m.setPerms(perms);
    return m;
}

class DataActionsTest : public MediaActionsTest {
protected:
    // Looks the page up again on each call instead of caching it, and gives null while no
    // files-screen is shown. The tests use the result unchecked, which holds only after showTab
    // has run.
    FilesScreenState* tab() const
    {
        QQuickItem* page = shownNamed(m_window->contentItem(), u"files-screen"_s);
        return page ? page->property("tabState").value<FilesScreenState*>() : nullptr;
    }
    // The tab on `section`, once `shownId`'s row or tile is drawn.
    void showTab(int section, const QString& shown)
    {
        // The chat must already be stored by now. A failed ASSERT below leaves only this helper,
        // not the calling test, but it does so before tab() is dereferenced.
        load(kTab);
        ASSERT_NE(tab(), nullptr);
        tab()->setSection(section);
        // The three sections name their delegates differently, so one wait covers them all: d1
        // appears as data-row-d1, a photo as data-tile-p1 and a link as link-l1. Waiting for the
        // drawn item proves that the list has reached the screen before anything is picked.
        VELKANI_WAIT_TRUE(visibleNamed(u"data-row-"_s + shown) || visibleNamed(u"data-tile-"_s + shown)
            || visibleNamed(u"link-"_s + shown));
        settle();
    }
    // Sets the picks straight on the hub, without tapping rows, so a failure in these tests points
    // at the bulk action and not at the selection gestures.
    void pick(const QStringList& ids) { tab()->hub().setPicked(ids, true); }
    // A notice on show lies over the bar and its menu button, and a tap
    // there would only end the notice: it goes first.
    void runFromMenu(const char* entry)
    {
        if (QQuickItem* shown = NoticeSlot::instance()->current())
            NoticeSlot::instance()->done(shown);
        // Ending the notice is not enough by itself: the tap on the menu button waits until the
        // notice text is really empty.
        VELKANI_WAIT_EQ(noticeText(), QString());
        tapShown("hub-quick");
        tapShown(entry);
    }
    // Reads back from the message store, over all chats and media messages only, so it shows what
    // would survive a restart. The ids are sorted so that comparisons don't depend on the order in
    // which the store returns them.
    QStringList storedMediaIds()
    {
        QStringList ids;
        for (const auto& [chatId, message] : await(state().messageStore().loadAllMediaMessages()))
            ids.append(message.id());
        ids.sort();
        return ids;
    }
    // The in-memory counterpart of storedMediaIds, for Ada's chat alone and with every kind of
    // message in it. The conversation is dereferenced without a check, so storeChat must have run
    // first.
    QStringList loadedIds()
    {
        QStringList ids;
        for (const Message& m : state().loadedConversation(kAda)->messages())
            ids.append(m.id());
        ids.sort();
        return ids;
    }
};

TEST_F(DataActionsTest, an_export_leaves_out_the_unsavable_document_and_saves_the_others_under_free_names)
{
    openFiles();
    storeChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s),
        {
            sealed(document(u"d1"_s, 3'000, u"Minutes.pdf"_s), "%PDF-1.4 minutes"),
            sealed(document(u"d2"_s, 2'000, u"Secret.pdf"_s, 1), "%PDF-1.4 secret"),
            sealed(document(u"d3"_s, 1'000, u"Notes.txt"_s), "notes"),
        }));
    ASSERT_TRUE(QDir().mkpath(downloads()));
    // Occupies the name that d1 wants. The export must then write Minutes (1).pdf and leave this
    // file with its content "older", which is checked below.
    QFile taken(downloads() + u"/Minutes.pdf"_s);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("older");
    taken.close();

    showTab(FilesScreenState::docs, u"d1"_s);
    pick({ u"d1"_s, u"d2"_s, u"d3"_s });
    // The menu is opened by hand here, not through runFromMenu, because the screen shot has to be
    // taken between opening it and tapping the entry.
    tapShown("hub-quick");
    VELKANI_WAIT_TRUE(visibleNamed(u"hub-export"_s) != nullptr);
    saveScreenShots(m_window.get(), u"data-hub-quick-actions"_s);
    tapShown("hub-export");
    // Three picks give three notices: one for the refused d2 and one for each of the two saved
    // files. The refusal comes first in the list.
    VELKANI_WAIT_EQ(m_notices.size(), 3);
    EXPECT_EQ(m_notices,
        (QList<ShownNotice> {
            { u"One item cannot be exported — the person who sent it did not allow it."_s, u"info"_s },
            { u"Saved to Downloads"_s, u"success"_s }, { u"Saved to Downloads"_s, u"success"_s } }));
    EXPECT_EQ(downloaded(), (QStringList { u"Minutes (1).pdf"_s, u"Minutes.pdf"_s, u"Notes.txt"_s }));
    EXPECT_EQ(contents(downloads() + u"/Minutes (1).pdf"_s), "%PDF-1.4 minutes");
    EXPECT_EQ(contents(downloads() + u"/Minutes.pdf"_s), "older");
    EXPECT_EQ(contents(downloads() + u"/Notes.txt"_s), "notes");
    // One refused pick among savable ones does not keep the selection alive. The next test shows
    // the opposite case, where nothing could be done and the picks stay.
    VELKANI_WAIT_TRUE(!tab()->selecting());
}

TEST_F(DataActionsTest, when_every_pick_is_refused_forward_and_link_export_stop_and_keep_the_picks)
{
    openFiles();
    // A link has no file, so its permission sits on the plain text message. The value 1 refuses
    // export, while the two photos below carry 2, which refuses forwarding.
    Message link(u"l1"_s, false, u"see https://example.org/a"_s, 1'000);
    link.setPerms(1);
    storeChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s),
        { sealed(photo(u"p1"_s, 3'000, false, 2), "one"), sealed(photo(u"p2"_s, 2'000, false, 2), "two"), link }));
    showTab(FilesScreenState::media, u"p1"_s);
    pick({ u"p1"_s, u"p2"_s });
    runFromMenu("hub-forward");
    VELKANI_WAIT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices.last(),
        (ShownNotice { u"2 items cannot be forwarded — the people who sent them did not allow it."_s, u"info"_s }));
    // A check that something is absent passes trivially if it runs too early. Settling first gives
    // a picker the time to open, so that its absence means something.
    settle();
    EXPECT_EQ(visibleNamed(u"forward-picker"_s), nullptr) << "no picker opens";
    EXPECT_EQ(tab()->selectedTitle(), u"2 selected"_s);

    tab()->setSection(FilesScreenState::links);
    VELKANI_WAIT_TRUE(visibleNamed(u"link-l1"_s) != nullptr);
    // Picks belong to a section, so the link is picked only after the switch, once its row is
    // drawn.
    pick({ u"l1"_s });
    runFromMenu("hub-export");
    VELKANI_WAIT_EQ(m_notices.size(), 2);
    EXPECT_EQ(m_notices.last(),
        (ShownNotice { u"One item cannot be exported — the person who sent it did not allow it."_s, u"info"_s }));
    // The refusal has to come before any file is written: not even an empty links file may appear
    // in Downloads.
    EXPECT_TRUE(downloaded().isEmpty());
    EXPECT_EQ(tab()->selectedTitle(), u"1 selected"_s);
}

TEST_F(DataActionsTest, one_link_in_two_messages_is_exported_on_two_lines_and_shared_as_that_text)
{
    openFiles();
    storeChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s),
        { Message(u"l1"_s, false, u"see https://example.org/a today"_s, 2'000),
            Message(u"l2"_s, true, u"again: https://example.org/a"_s, 1'000) }));
    showTab(FilesScreenState::links, u"l1"_s);
    pick({ u"l1"_s, u"l2"_s });
    runFromMenu("hub-export");
    VELKANI_WAIT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices.last(), (ShownNotice { u"Saved to Downloads"_s, u"success"_s }));
    // The file holds one line per picked message, with duplicates kept, a newline only between the
    // lines and none at the end. The words around each address ("see", "today", "again:") are left
    // out.
    EXPECT_EQ(contents(downloads() + u"/Velkani links.txt"_s), "https://example.org/a\nhttps://example.org/a");
    VELKANI_WAIT_TRUE(!tab()->selecting());

    // The export above ended the selection, so the same two messages must be picked again before
    // sharing.
    pick({ u"l1"_s, u"l2"_s });
    runFromMenu("hub-share");
    VELKANI_WAIT_TRUE(sharePanelText().has_value());
    EXPECT_EQ(*sharePanelText(), u"https://example.org/a\nhttps://example.org/a"_s);
    EXPECT_EQ(visibleNamed(u"share-save"_s), nullptr) << "text alone, no file";
    EXPECT_TRUE(tab()->selecting()) << "the picks go once the panel is done";
    // Copying is what finishes the panel here, and only then does the selection end.
    tapShown("share-copy");
    VELKANI_WAIT_TRUE(!tab()->selecting());
}

TEST_F(DataActionsTest, deleting_one_photo_of_an_album_leaves_the_others_for_good)
{
    openFiles();
    QList<Message> album;
    for (int i = 0; i < 3; ++i) {
        // Gives a0, a1 and a2 at times 1000, 1001 and 1002, each with its own sealed file. The
        // shared album id, the index and the count of 3 tie them into one album.
        Message m = sealed(photo(u"a"_s + QString::number(i), 1'000 + i), "photo");
        m.setAlbumId(u"al-1"_s);
        m.setAlbumIdx(i);
        m.setAlbumN(3);
        album.append(m);
    }
    storeChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s), album));
    showTab(FilesScreenState::media, u"a1"_s);
    pick({ u"a1"_s });
    runFromMenu("hub-delete");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"dialog-title"_s)->property("english").toString(), u"Delete this media?"_s);
    tapShown("dialog-confirm");
    // The delete is checked layer by layer: first the loaded chat, then the pending list and the
    // files, and last the store, which gets its own wait because memory and disk need not change
    // at the same moment.
    VELKANI_WAIT_EQ(loadedIds(), (QStringList { u"a0"_s, u"a2"_s }));
    EXPECT_TRUE(state().messages().pendingDeleteIds().isEmpty()) << "committed at once, no undo window";
    // The local album list still holds the messages as they were before the delete, so it can name
    // the path of the removed file. Index 1 is a1, and its neighbours must keep their files.
    EXPECT_FALSE(QFileInfo::exists(*album[1].mediaPath()));
    EXPECT_TRUE(QFileInfo::exists(*album[0].mediaPath()));
    EXPECT_TRUE(QFileInfo::exists(*album[2].mediaPath()));
    VELKANI_WAIT_EQ(storedMediaIds(), (QStringList { u"a0"_s, u"a2"_s }));
    EXPECT_FALSE(tab()->selecting());
}

TEST_F(DataActionsTest, deleting_everything_sent_takes_only_own_items_and_none_comes_back)
{
    openFiles();
    storeChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s),
        { sealed(photo(u"m1"_s, 3'000, true), "mine"), sealed(photo(u"t1"_s, 2'000), "theirs"),
            sealed(photo(u"m2"_s, 1'000, true), "mine too") }));
    showTab(FilesScreenState::media, u"t1"_s);
    // t1 is picked on purpose although it is not an own item. The delete goes by what the section
    // lists under the current direction, not by the picks, so t1 has to survive.
    pick({ u"t1"_s });
    tab()->setDirection(u"sent"_s);
    runFromMenu("hub-nuke");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"dialog-title"_s)->property("english").toString(), u"Delete everything in Media?"_s);
    // The number is the filtered one: three photos are stored, but with the direction set to sent
    // only m1 and m2 are listed, hence "All 2".
    EXPECT_EQ(visibleNamed(u"dialog-body"_s)->property("english").toString(),
        u"All 2 photos and videos listed in Media go from THIS device. The other people keep their copies. Nothing in the other sections is touched. This cannot be undone."_s);
    tapShown("dialog-confirm");
    VELKANI_WAIT_EQ(loadedIds(), (QStringList { u"t1"_s }));
    VELKANI_WAIT_EQ(storedMediaIds(), (QStringList { u"t1"_s }));
    // Widening the direction again lists whatever is left from either side, so a deleted own photo
    // that was merely hidden by the filter would show up here.
    tab()->setDirection(u"all"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-t1"_s) != nullptr);
    // The stored index is read again after the delete: nothing returns from it.
    settle();
    EXPECT_EQ(visibleNamed(u"data-tile-m1"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"data-tile-m2"_s), nullptr);
    // Without this the two absences above could simply mean that the index had not been read yet.
    EXPECT_TRUE(tab()->mediaIndexLoaded());
    EXPECT_EQ(tab()->chips().first().toMap().value(u"count"_s).toInt(), 1);
}

TEST(DataHubQuestions, titles_and_bodies_follow_the_written_tables)
{
    const QString here
        = u"Removed from THIS device only — the other person keeps their copy. This cannot be undone from here."_s;
    const QString tail
        = u" from THIS device. The other people keep their copies. Nothing in the other sections is touched. This cannot be undone."_s;
    // Each row is traced from a singular noun: Doc with 3 gives "Delete 3 doc items?" and the
    // section name Docs, while Media and Voice name their sections unchanged. Links speak of the
    // message carrying them, because that is what gets deleted. Ping stands for a noun with no
    // section of its own and gets general wording, "All 1 items" included, without the sentence
    // about other sections.
    const struct {
        QString noun;
        qsizetype count;
        QString deleteTitle;
        QString deleteBody;
        QString nukeTitle;
        QString nukeBody;
    } cases[] = {
        { u"Media"_s, 1, u"Delete this media?"_s, here, u"Delete everything in Media?"_s,
            u"The 1 photo or video listed in Media goes"_s + tail },
        { u"Doc"_s, 3, u"Delete 3 doc items?"_s, here, u"Delete everything in Docs?"_s,
            u"All 3 documents listed in Docs go"_s + tail },
        { u"Voice"_s, 1, u"Delete this voice?"_s, here, u"Delete everything in Voice?"_s,
            u"The 1 voice note listed in Voice goes"_s + tail },
        { u"Link"_s, 1, u"Delete this link?"_s,
            u"The message carrying it goes from THIS device only — the other person keeps their copy. This cannot be undone from here."_s,
            u"Delete everything in Links?"_s, u"The 1 message carrying a link listed in Links goes"_s + tail },
        { u"Link"_s, 2, u"Delete 2 link items?"_s,
            u"The messages carrying them go from THIS device only — the other person keeps their copy. This cannot be undone from here."_s,
            u"Delete everything in Links?"_s, u"All 2 messages carrying the links listed in Links go"_s + tail },
        { u"Ping"_s, 1, u"Delete this ping?"_s, here, u"Delete everything shown?"_s,
            u"All 1 items listed go from THIS device. The other people keep their copies. This cannot be undone."_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noun.toStdString() + " " + std::to_string(c.count));
        DataHubController hub;
        // The hub is configured with an empty list, so the number in the texts can come only from
        // the count passed to each question.
        hub.configure(false, {}, c.noun, {});
        const ConfirmArgs remove = hub.deleteQuestion(c.count);
        EXPECT_EQ(remove.title, c.deleteTitle);
        EXPECT_EQ(remove.body, c.deleteBody);
        EXPECT_EQ(remove.confirmLabel, u"Delete"_s);
        EXPECT_TRUE(remove.danger);
        const ConfirmArgs nuke = hub.nukeQuestion(c.count);
        EXPECT_EQ(nuke.title, c.nukeTitle);
        EXPECT_EQ(nuke.body, c.nukeBody);
        EXPECT_EQ(nuke.confirmLabel, u"Delete all"_s);
        EXPECT_TRUE(nuke.danger);
    }
}

} // namespace
} // namespace velkani::test
