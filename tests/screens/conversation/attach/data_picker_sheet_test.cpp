// The pick-from-Data sheet over the real file store: which messages it
// offers, its empty texts and tabs, the media grid of sealed thumbnails with
// the picked badges in picking order, the voice and document rows, a long
// list scrolling inside the sheet, and a single pick closing it at once.

#include "app/crypto/media/media_seal.h"
#include "app/kit/labels/time_labels.h"
#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/conversation/attach/data_picker.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/wire/message_payload.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTimeZone>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Tests the picker at two levels: DataPicker built straight over the state, for what it lists and
// says, and the sheet opened by pickFromData in this window, for what is drawn and answered. The
// chats have to be made first, then messages are placed with media sealed on disk, each under its
// own key, so a thumbnail can only appear once it has been decrypted. open() loads the window,
// clears m_answer and starts ask(), which stays suspended while the sheet is up and stores the
// answer when it closes. Tests therefore tap first and then wait for m_answer.
constexpr char kWindow[] = R"(
    import QtQuick
    Window {
        width: 800; height: 700
        Item { objectName: "host"; anchors.fill: parent }
    })";

// Gives real JPEG bytes of one colour, so that a thumbnail made from them can be decoded and
// reaches the Ready state.
QByteArray jpeg(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPEG");
    return bytes;
}

// Holds the store, the window and the answer of one sheet at a time. Messages are added through
// placed(), which keeps the entry in the chat and the sealed file on disk in step.
class DataPickerSheetTest : public ScreenStoreTest {
protected:
    void SetUp() override
    {
        openStore();
        if (HasFatalFailure())
            return;
        // Has to run before placed() is used, since that function seals and writes through this
        // instance.
        VelkaniStorage::instance().init(false);
    }

    // The chats, made at once: a reference to one dies when the list grows.
    void chats(const QList<std::pair<QString, bool>>& names)
    {
        // Ids and accounts are built from the name: "Ada" becomes the contact c-Ada with the
        // account acct-Ada. The flag marks a demonstration chat.
        for (const auto& [name, demo] : names)
            addChat(Conversation(Contact(u"c-"_s + name, name, QString(), false, u"acct-"_s + name, demo), {}));
    }
    // Finds a chat by its nickname and throws when there is none, as a reference cannot be null;
    // GoogleTest reports the exception as a failure. The reference holds only while the list of
    // conversations is unchanged.
    Conversation& chat(const QString& name)
    {
        for (Conversation& conversation : state().conversations())
            if (conversation.contact().nickname() == name)
                return conversation;
        throw std::logic_error("no such chat");
    }
    // A received message of `conversation` whose media is sealed on disk.
    Message& placed(Conversation& conversation, MediaKind kind, qint64 t, const QByteArray& plain = "bytes",
        const QString& name = QString())
    {
        // The counter gives each message its own id and file, m1 with m1.enc, then m2 with m2.enc,
        // so no sealed file overwrites another within a test.
        const QString id = u"m"_s + QString::number(++m_placed);
        const std::optional<SealedFile> sealed
            = await(VelkaniStorage::instance().sealAndWrite(u"files"_s, id + u".enc"_s, plain));
        EXPECT_TRUE(sealed);
        Message m(id, false, QString(), t);
        m.setMediaKind(kind);
        // Without a name the field stays unset rather than empty, which the row tests use to reach
        // the general title.
        if (!name.isEmpty())
            m.setMediaName(name);
        // If sealing failed the message is still added, without path and key, because a reference
        // has to be returned; the test is already marked as failed by then.
        if (sealed) {
            m.setMediaPath(sealed->path);
            m.setMediaKey(sealed->keyB64);
        }
        conversation.messages().append(m);
        // The reference is good until the next message is appended to the same chat, since the
        // list may then move its elements. Callers use it within the same statement.
        return conversation.messages().last();
    }
    // Seals `frame` as the video's poster, beside its file under its key.
    void posterFor(const Message& video, const QByteArray& frame)
    {
        // The poster has no key of its own: it is sealed with the video's key and its path is
        // derived from the video's path. Both must be set, so the video has to come from a
        // successful placed().
        const QByteArray sealed = await(MediaCrypto::sealWithKey(frame, *video.mediaKey()));
        QFile file(VelkaniStorage::posterPathFor(*video.mediaPath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sealed);
    }

    // Opens the sheet over the window; its answer lands in m_answer.
    void open(QList<DataTab> tabs, std::optional<DataTab> initial = std::nullopt, bool multi = true)
    {
        load(kWindow);
        // Cleared before the sheet is asked for, so that an earlier answer cannot end the wait for
        // the new one.
        m_answer.reset();
        // The returned task is not awaited. A QCoro task starts at once and goes on without its
        // handle, so open() can return while the sheet is still up.
        ask(std::move(tabs), initial, multi);
        VELKANI_WAIT_TRUE(visibleNamed(u"data-picker"_s));
        settle();
    }
    // A coroutine of its own, so that open() can stay an ordinary function with assertions. The
    // tabs are taken by value and live in the coroutine's frame across the suspension.
    QCoro::Task<> ask(QList<DataTab> tabs, std::optional<DataTab> initial, bool multi)
    {
        auto asking = pickFromData(find("host"), state(), std::move(tabs), initial, std::nullopt, multi);
        m_answer = co_await std::move(asking);
    }
    void tapOn(const QString& name)
    {
        // Settling first matters because the click goes to a position in the window; an item still
        // moving would be missed.
        settle();
        QQuickItem* item = visibleNamed(name);
        // A missing item ends this function only. The test goes on and fails again at its next
        // check.
        ASSERT_TRUE(item) << name.toStdString();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // The number on the badge of the item called `name`, 0 when it has none.
    int badgeOf(const QString& name)
    {
        QQuickItem* item = visibleNamed(name);
        // A missing item also gives 0, the number of an item not picked, so it is reported here to
        // keep the two apart.
        EXPECT_TRUE(item) << name.toStdString();
        QQuickItem* number = item ? shownNamed(item, u"data-picked-number"_s) : nullptr;
        return number ? number->property("text").toInt() : 0;
    }
    // Gives "(none)" when the row or the text in it is missing, which a test can tell from a text
    // that is empty.
    QString textOf(const QString& row, const QString& part)
    {
        QQuickItem* item = visibleNamed(row);
        QQuickItem* text = item ? shownNamed(item, part) : nullptr;
        return text ? text->property("text").toString() : u"(none)"_s;
    }

    // The outer optional says whether the sheet has closed yet, the inner one is what it answered.
    // Tests wait for the outer and then require the inner to hold a list.
    std::optional<std::optional<QList<DataItem>>> m_answer;
    int m_placed = 0;
};

TEST_F(DataPickerSheetTest, offers_only_local_media_that_may_be_passed_on_and_kept_newest_first)
{
    chats({ { u"Ada"_s, false }, { u"Bo"_s, false }, { u"Demo"_s, true } });
    Conversation& ada = chat(u"Ada"_s);
    // The times 100, 200 and 300 are placed out of order and across two chats, so the expected
    // order can only come from sorting all chats together by time.
    placed(ada, MediaKind::file, 100, "old", u"old.pdf"_s);
    placed(ada, MediaKind::file, 300, "new", u"new.pdf"_s);
    // Each of these is left out for one reason.
    placed(ada, MediaKind::file, 900, "x", u"deleted.pdf"_s).setDeleted(true);
    // The messages to be left out carry the time 900, later than those to be kept, so one that
    // slipped through would head the list.
    placed(ada, MediaKind::file, 900, "x", u"once.pdf"_s).setViewOnce(true);
    placed(ada, MediaKind::file, 900, "x", u"gone.pdf"_s).setMediaGone(true);
    placed(ada, MediaKind::file, 900, "x", u"nosave.pdf"_s).setPerms(kDenySave);
    placed(ada, MediaKind::file, 900, "x", u"noforward.pdf"_s).setPerms(kDenyForward);
    placed(ada, MediaKind::file, 900, "x", u"pathless.pdf"_s).setMediaPath(std::nullopt);
    // The message keeps its path and only the file is removed, so the picker has to look on the
    // disk and not at the message alone.
    QFile::remove(*placed(ada, MediaKind::file, 900, "x", u"missing.pdf"_s).mediaPath());
    placed(chat(u"Demo"_s), MediaKind::file, 900, "x", u"demo.pdf"_s);
    // Another chat's document between the two, and media of other tabs.
    placed(chat(u"Bo"_s), MediaKind::file, 200, "bo", u"bo.pdf"_s);
    // Voice notes and pictures belong to tabs this picker is not given, so they must not turn up
    // among the documents.
    placed(ada, MediaKind::voice, 900);
    placed(ada, MediaKind::image, 900, jpeg(8, 8, Qt::red));

    DataPicker picker(state(), { DataTab::docs }, std::nullopt, std::nullopt, true);
    QStringList titles;
    for (const QVariant& row : picker.rows())
        titles.append(row.toMap()[u"title"_s].toString());
    EXPECT_EQ(titles, (QStringList { u"new.pdf"_s, u"bo.pdf"_s, u"old.pdf"_s }));
}

TEST_F(DataPickerSheetTest, tabs_chips_and_empty_texts)
{
    struct Case {
        QList<DataTab> tabs;
        std::optional<DataTab> initial;
        std::optional<MediaKind> only;
        QString current;
        int chips;
        QString empty;
    };
    // No chat is made here, so each tab is empty and shows its text. In the fourth row media is
    // not offered and voice becomes current although docs is listed first: the first tab is the
    // first in the picker's own order, not the caller's. A single tab gives no chips, several give
    // one each.
    const QList<Case> cases {
        { { DataTab::media }, std::nullopt, std::nullopt, u"media"_s, 0,
            u"No photos or videos in your chats on this device yet."_s },
        { { DataTab::media }, DataTab::docs, MediaKind::image, u"media"_s, 0,
            u"No photos in your chats on this device yet."_s },
        { { DataTab::media }, std::nullopt, MediaKind::video, u"media"_s, 0,
            u"No videos in your chats on this device yet."_s },
        { { DataTab::docs, DataTab::voice }, DataTab::media, std::nullopt, u"voice"_s, 2,
            u"No voice notes in your chats on this device yet."_s },
        { { DataTab::docs, DataTab::voice, DataTab::media }, DataTab::docs, std::nullopt, u"docs"_s, 3,
            u"No documents in your chats on this device yet."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current.toStdString() + " with " + std::to_string(c.tabs.size()) + " tabs");
        DataPicker picker(state(), c.tabs, c.initial, c.only, true);
        EXPECT_EQ(picker.current(), c.current) << "an initial tab not offered falls back to the first";
        EXPECT_EQ(picker.chips().size(), c.chips);
        EXPECT_EQ(picker.emptyText(), c.empty);
    }
}

TEST_F(DataPickerSheetTest, the_media_grid_shows_sealed_thumbnails_badged_in_picking_order)
{
    chats({ { u"Ada"_s, false } });
    Conversation& ada = chat(u"Ada"_s);
    // The times decide the tiles: the video at 3,000 becomes data-media-0, the green photo at
    // 2,000 data-media-1 and the red one at 1,000 data-media-2.
    placed(ada, MediaKind::image, 1'000, jpeg(1600, 1200, Qt::red));
    placed(ada, MediaKind::image, 2'000, jpeg(900, 900, Qt::green));
    // The video's own bytes cannot be decoded, so a picture on its tile can only come from the
    // poster.
    posterFor(placed(ada, MediaKind::video, 3'000, "not a real video"), jpeg(640, 360, Qt::blue));
    placed(ada, MediaKind::file, 500, "doc", u"a.pdf"_s);

    open({ DataTab::media, DataTab::docs });
    EXPECT_TRUE(visibleNamed(u"data-tab-media"_s));
    EXPECT_TRUE(visibleNamed(u"data-tab-docs"_s));
    EXPECT_FALSE(visibleNamed(u"data-empty"_s));
    // Newest first: the video's poster, then the two photos, three to a row.
    QList<QQuickItem*> tiles;
    for (int i = 0; i < 3; ++i) {
        const QString key = u"data-media-"_s + QString::number(i);
        QQuickItem* tile = visibleNamed(key);
        ASSERT_TRUE(tile) << key.toStdString();
        tiles.append(tile);
        QQuickItem* picture = shownNamed(tile, u"data-picker-picture"_s);
        ASSERT_TRUE(picture) << key.toStdString();
        VELKANI_WAIT_EQ(picture->property("status").toInt(), 2); // Ready: the sealed bytes decoded.
        // The red photo is 1600 pixels wide. The limit of 360 shows that pictures are decoded at
        // the size of a thumbnail and not held in full.
        EXPECT_GT(picture->property("cacheWidth").toInt(), 0);
        EXPECT_LE(picture->property("cacheWidth").toInt(), 360);
        EXPECT_EQ(tile->width(), tile->height()) << key.toStdString();
        EXPECT_EQ(badgeOf(key), 0);
    }
    // Equal heights of the first and the third tile mean that no line break falls between them.
    EXPECT_EQ(tiles[0]->mapToScene({}).y(), tiles[2]->mapToScene({}).y()) << "one row of three";
    EXPECT_LT(tiles[0]->mapToScene({}).x(), tiles[1]->mapToScene({}).x());
    EXPECT_EQ(visibleNamed(u"data-use"_s)->property("label").toString(), u"Choose"_s);
    // Until something is picked the button is shown but disabled, under a label without a number.
    EXPECT_FALSE(visibleNamed(u"data-use"_s)->property("enabled").toBool());

    // A document picked first takes place 1 across tabs.
    tapOn(u"data-tab-docs"_s);
    tapOn(u"data-docs-0"_s);
    tapOn(u"data-tab-media"_s);
    tapOn(u"data-media-2"_s);
    tapOn(u"data-media-0"_s);
    settle();
    // The document holds place 1, the red photo was picked second and the video third. The numbers
    // follow the order of the taps, not the order of the grid.
    EXPECT_EQ(badgeOf(u"data-media-2"_s), 2);
    EXPECT_EQ(badgeOf(u"data-media-0"_s), 3);
    EXPECT_EQ(badgeOf(u"data-media-1"_s), 0);
    EXPECT_EQ(visibleNamed(u"data-use"_s)->property("label").toString(), u"Use 3"_s);
    saveScreenShots(m_window.get(), u"data-picker-grid"_s);
    // Unpicking renumbers the rest.
    tapOn(u"data-media-2"_s);
    settle();
    // With the red photo gone the video moves up from 3 to 2 behind the document.
    EXPECT_EQ(badgeOf(u"data-media-0"_s), 2);
    EXPECT_EQ(badgeOf(u"data-media-2"_s), 0);
    tapOn(u"data-use"_s);
    VELKANI_WAIT_TRUE(m_answer.has_value());
    ASSERT_TRUE(*m_answer);
    ASSERT_EQ((*m_answer)->size(), 2);
    // The answer keeps the picking order across tabs: the document first, though the sheet opened
    // on the media tab, then the video.
    EXPECT_EQ((**m_answer)[0].message.mediaName(), u"a.pdf"_s);
    EXPECT_EQ((**m_answer)[1].message.mediaKind(), MediaKind::video);
}

TEST_F(DataPickerSheetTest, voice_and_document_rows_name_the_item_its_chat_and_time)
{
    ManualClock clock;
    // Built in the system's time zone, so the row reads 9:05 AM wherever the test runs.
    const QDateTime morning(QDate(2026, 11, 10), QTime(9, 5), QTimeZone::systemTimeZone());
    // Three hours later is 12:05 on the same day, so the messages count as sent today and their
    // rows show the time of day alone.
    clock.set(std::chrono::milliseconds(morning.addSecs(3 * 3600).toMSecsSinceEpoch()));
    const qint64 at = morning.toMSecsSinceEpoch();
    chats({ { u"Ada"_s, false }, { u"Bo"_s, false } });
    // This voice note has a file name, yet its row is expected to read "Voice note": the name is
    // not used as the title there.
    placed(chat(u"Ada"_s), MediaKind::voice, at, "voice", u"rec.m4a"_s);
    placed(chat(u"Ada"_s), MediaKind::file, at + 2'000, "doc", u"plan.pdf"_s);
    // Without a name the row falls back to "Document". The offsets of one and two seconds fix the
    // order of the two rows and keep both within the minute 9:05.
    placed(chat(u"Bo"_s), MediaKind::file, at + 1'000, "doc");

    struct Row {
        QString key;
        QString title;
        QString from;
    };
    const QList<std::pair<QString, QList<Row>>> tabs {
        { u"voice"_s, { { u"data-voice-0"_s, u"Voice note"_s, u"Ada"_s } } },
        { u"docs"_s, { { u"data-docs-0"_s, u"plan.pdf"_s, u"Ada"_s }, { u"data-docs-1"_s, u"Document"_s, u"Bo"_s } } },
    };
    open({ DataTab::voice, DataTab::docs });
    for (const auto& [tab, rows] : tabs) {
        tapOn(u"data-tab-"_s + tab);
        settle();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.key.toStdString());
            EXPECT_EQ(textOf(row.key, u"data-row-title"_s), row.title);
            // The expected chat name comes from the same function the app uses for contacts, so
            // the test does not repeat how a name is formed.
            EXPECT_EQ(textOf(row.key, u"data-row-subtitle"_s),
                state().contacts().contactDisplay(chat(row.from)) + u" · 9:05 AM"_s);
        }
    }
}

TEST_F(DataPickerSheetTest, a_long_list_scrolls_inside_the_sheet_and_a_single_pick_closes_it)
{
    chats({ { u"Ada"_s, false } });
    Conversation& ada = chat(u"Ada"_s);
    // The times run from 1,000 to 1,039. Newest first, row 0 is doc39.txt and row 39 is doc0.txt.
    for (int i = 0; i < 40; ++i)
        placed(ada, MediaKind::file, 1'000 + i, "doc", u"doc"_s + QString::number(i) + u".txt"_s);

    open({ DataTab::docs }, std::nullopt, false);
    EXPECT_FALSE(visibleNamed(u"data-tab-docs"_s)) << "one tab shows no chips";
    EXPECT_FALSE(visibleNamed(u"data-use"_s)) << "a single pick needs no button";
    QQuickItem* sheet = visibleNamed(u"data-picker"_s);
    QQuickItem* list = visibleNamed(u"data-item-list"_s);
    ASSERT_TRUE(sheet && list);
    EXPECT_LE(sheet->height(), 560);
    // The lower edge of the list is mapped into the sheet's coordinates, because its own y is
    // relative to whatever item holds it.
    EXPECT_LE(list->mapToItem(sheet, QPointF(0, list->height())).y(), sheet->height()) << "the list stays inside";
    // Content taller than the view proves that there is something to scroll; otherwise the step to
    // the end below would show nothing.
    EXPECT_GT(list->property("contentHeight").toReal(), list->height());
    saveScreenShots(m_window.get(), u"data-picker-list"_s);
    // Scrolled to its end, the oldest document is shown and taken alone.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    // A list view creates its rows around the visible part only, so row 39 can be tapped only
    // after the scroll to the end.
    tapOn(u"data-docs-39"_s);
    // No button was pressed: with multi set to false the tap on the row alone has to close the
    // sheet and deliver the answer.
    VELKANI_WAIT_TRUE(m_answer.has_value());
    ASSERT_TRUE(*m_answer);
    ASSERT_EQ((*m_answer)->size(), 1);
    EXPECT_EQ((**m_answer)[0].message.mediaName(), u"doc0.txt"_s);
}

} // namespace
} // namespace velkani::test
