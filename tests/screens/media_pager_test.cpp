// The media pager on screen over this account joined to the local relay and
// its real encrypted database: opened from the Data tab across two chats,
// with per-item chats for the header and its delete, asked first by the
// opener's own question; items known only from the stored index with their
// header actions, info sheet, forward and a playing video, deleted from the
// Data tab and from a chat's pager; a photo still on the relay shown as a
// pending page until its download brings the picture, and a download that
// cannot happen told as such; the start clamped into the list and a sole
// expired item closing the pager.

#include "app/crypto/media/media_seal.h"
#include "app/data/velkani_storage.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/net/relay/relay_api.h"
#include "app/screens/data/files_screen.h"
#include "app/screens/media/media_pager.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/ffmpeg_media.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_window.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The Data tab under a navigator that takes the pages it asks for; the
// pager may also be pushed directly.
constexpr char kWindow[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 800
        color: "white"
        property alias stack: stack
        function openPager(props) { stack.push(pager, props) }
        StackView { id: stack; anchors.fill: parent; initialItem: FilesScreen {} }
        Component { id: pager; MediaPagerScreen {} }
        Connections {
            target: HomeRoutes
            function onPageRequested(window, name, properties) {
                if (name === "MediaPagerScreen")
                    stack.push(pager, properties)
            }
        }
    })";

// A photo of one flat colour. PNG is lossless, so a pixel read off the screen can be compared
// exactly and tells which photo is showing.
QByteArray png(QColor colour)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Joins the relay and database fixture to a real window. Tests first store messages with the photo
// helpers, then call show(), then open the pager from the Data tab or by openPager, and look up
// shown items by object name. Checks compare three places: what is on screen, what the chat has
// loaded and what the database holds.
class MediaPagerTest : public SendRoadTest {
protected:
    static void SetUpTestSuite() { registerScreenWindowTypes(); }
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A failed assertion in the base SetUp() ends only that function, so this check stops
        // before a state that may not exist is used.
        if (HasFatalFailure())
            return;
        AppScope::instance().setState(&state());
    }
    ~MediaPagerTest() override
    {
        // The window goes before the state is released, as its pages still refer to that state.
        // m_state can be null when SetUp() stopped early.
        m_window.reset();
        if (m_state)
            AppScope::instance().release(m_state.get());
    }

    void show()
    {
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData(kWindow, QUrl(u"inline.qml"_s));
        // The cast gives null both when creation failed and when the root is not a window; the
        // assertion prints the component's errors.
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // A photo from the peer at time `t`, stored in `chatId` and, unless it
    // is known only from the store, loaded there too.
    Message photo(const QString& chatId, const QString& id, qint64 t, const std::function<void(Message&)>& shape,
        bool loaded = true)
    {
        Message message(id, false, QString(), t);
        message.setSenderId(m_peer.id);
        message.setWireId(u"w-"_s + id);
        message.setMediaKind(MediaKind::image);
        message.setMediaName(id + u".png"_s);
        // Runs after the defaults, so it can replace them, and before the message is copied into
        // the chat and the database, so both get the same content.
        shape(message);
        // When skipped, the message exists as a database row alone, like an old message the chat
        // has not paged in.
        if (loaded)
            chat(chatId).messages().append(message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(chatId, message)));
        // The message was appended to the chat directly; this empty update announces the change to
        // whatever watches the state.
        state().update([](AppStateValues&) {});
        return message;
    }
    // One whose sealed file (`plain`, sealed whole) is here.
    Message localMedia(const QString& chatId, const QString& id, qint64 t, const QByteArray& plain,
        const std::function<void(Message&)>& shape, bool loaded)
    {
        const std::optional<SealedFile> sealed
            = await(VelkaniStorage::instance().sealAndWrite(u"files"_s, id + u".enc"_s, plain));
        EXPECT_TRUE(sealed);
        return photo(
            chatId, id, t,
            [&](Message& m) {
                // The path and key are set before the caller's `shape`, which can then adjust the
                // finished message, as localVideo() does with the kind and name.
                m.setMediaPath(sealed->path);
                m.setMediaKey(sealed->keyB64);
                shape(m);
            },
            loaded);
    }
    Message localPhoto(
        const QString& chatId, const QString& id, qint64 t, QColor colour = Qt::darkCyan, bool loaded = true)
    {
        // Sealed whole with the photo's own defaults, so the lambda has nothing to change.
        return localMedia(
            chatId, id, t, png(colour), [](Message&) {}, loaded);
    }
    // A 2 s clip made by ffmpeg.
    Message localVideo(const QString& chatId, const QString& id, qint64 t, bool loaded)
    {
        const QString made = m_home.filePath(id + u".mp4"_s);
        EXPECT_TRUE(makeTestVideo(made));
        QFile clip(made);
        EXPECT_TRUE(clip.open(QIODevice::ReadOnly));
        return localMedia(
            chatId, id, t, clip.readAll(),
            [&](Message& m) {
                // Replaces the image kind and the .png name that photo() gave the message.
                m.setMediaKind(MediaKind::video);
                m.setMediaName(id + u".mp4"_s);
                m.setContentType(u"video/mp4"_s);
            },
            loaded);
    }
    // One the peer sealed and uploaded, not fetched here yet.
    Message relayPhoto(const QString& chatId, const QString& id, qint64 t, QColor colour)
    {
        const SealedMedia sealed = await(MediaCrypto::seal(png(colour)));
        // Uploaded with the peer's token, as a real sender would. The message gets the blob id and
        // key but no media path, which is what makes it pending here.
        const QString blobId
            = await(RelayApi(relay().mainUrl()).uploadBlob(m_peer.token, u"application/octet-stream"_s, sealed.blob));
        return photo(chatId, id, t, [&](Message& m) {
            m.setBlobId(blobId);
            m.setMediaKey(sealed.keyB64);
            // 1572864 bytes, a stated size that has nothing to do with the small blob uploaded;
            // the pending page shows it as 1.5 MB.
            m.setMediaSize(3 * 1024 * 1024 / 2);
        });
    }

    QQuickItem* shown(const QString& name) const { return shownIn(m_window->contentItem(), name); }
    static QQuickItem* shownIn(QQuickItem* root, const QString& name)
    {
        // Depth first, skipping hidden subtrees. isVisible() does not look at opacity, so an item
        // that is fading out is still found until it is hidden.
        if (!root->isVisible())
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = shownIn(child, name))
                return found;
        return nullptr;
    }
    void settle()
    {
        // Asks for a frame and lets the event loop run briefly, so that positions are laid out
        // before they are read.
        m_window->update();
        QTest::qWait(30);
    }
    // Waits for the item (inside the shown item `within` when given) and for
    // the navigator at rest (it takes no input while a page moves in or
    // out), then taps the item's middle.
    void tap(const QString& name, const QString& within = {})
    {
        // Searches afresh at each call, because the item may be replaced while a page moves and an
        // old pointer would then dangle.
        const auto find = [&]() -> QQuickItem* {
            QQuickItem* root = within.isEmpty() ? m_window->contentItem() : shown(within);
            return root ? shownIn(root, name) : nullptr;
        };
        VELKANI_WAIT_TRUE(find() != nullptr);
        VELKANI_WAIT_TRUE(!stack()->property("busy").toBool());
        settle();
        QQuickItem* item = find();
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    QQuickItem* stack() const { return m_window->property("stack").value<QQuickItem*>(); }
    int depth() const { return stack()->property("depth").toInt(); }
    // Null while no pager is open, so a test that is still waiting for one must check it before
    // use.
    MediaPagerModel* pager() const
    {
        for (MediaPagerModel* model : m_window->findChildren<MediaPagerModel*>(u"media-pager-items"_s))
            return model;
        return nullptr;
    }
    // An empty string stands for no counter on screen, so a wait on "1/3" simply goes on until the
    // counter appears.
    QString counter() const
    {
        QQuickItem* text = shown(u"media-counter"_s);
        return text ? text->property("text").toString() : QString();
    }
    // Renders a fresh frame at each call; with flat photos, the middle pixel identifies the page
    // in view.
    QColor centre() const { return m_window->grabWindow().pixelColor(m_window->width() / 2, m_window->height() / 2); }
    // Looks at the messages in memory. storedHere() asks the database instead, and the two differ
    // for items known only from the store.
    bool loadedIn(const QString& chatId, const QString& id)
    {
        return std::any_of(chat(chatId).messages().cbegin(), chat(chatId).messages().cend(),
            [&id](const Message& m) { return m.id() == id; });
    }
    QString dialogTitle() const
    {
        QQuickItem* title = shown(u"dialog-title"_s);
        return title ? title->property("english").toString() : QString();
    }
    QString dialogBody() const
    {
        QQuickItem* dialog = shown(u"velkani-dialog"_s);
        // The body is found by how its text begins, so a dialog with another wording gives an
        // empty string.
        QQuickItem* body = dialog ? findText(dialog, u"Removed from"_s) : nullptr;
        return body ? body->property("english").toString() : QString();
    }
    static QQuickItem* findText(QQuickItem* root, const QString& start)
    {
        // Unlike shownIn(), this ignores visibility; dialogBody() starts it from a dialog already
        // known to be shown.
        if (root->property("english").toString().startsWith(start))
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = findText(child, start))
                return found;
        return nullptr;
    }
    // The header's delete of the current item, up to its question.
    void askDelete()
    {
        tap(u"media-actions"_s);
        tap(u"media-verb-delete"_s);
        VELKANI_WAIT_TRUE(shown(u"velkani-dialog"_s) != nullptr);
    }
    void answer(const QString& button)
    {
        tap(button);
        // Waits until the dialog has left, so that the next tap does not land on it.
        VELKANI_WAIT_TRUE(shown(u"velkani-dialog"_s) == nullptr);
    }
    void openList(QList<PagerItem> items, int start)
    {
        // The empty last member means the list comes without a delete of its own. `start` is
        // passed on as given, so a test can hand over one past the end.
        QMetaObject::invokeMethod(m_window.get(), "openPager",
            Q_ARG(QVariant, QVariantMap({ { u"itemList"_s, QVariant::fromValue(PagerItems { items, start, {} }) } })));
    }
    // Local photos "a", "b", ... of the peer's chat in those colours, oldest
    // first, shown as a handed-over list opened on the first.
    QList<Message> openPhotos(const QList<QColor>& colours)
    {
        QList<Message> photos;
        QList<PagerItem> items;
        for (const QColor& colour : colours) {
            // Ids and times follow the count so far: the first photo is "a" at 1000, the second
            // "b" at 2000.
            const QString id(QChar(char16_t(u'a' + photos.size())));
            photos.append(localPhoto(kPeerChat, id, 1000 * (photos.size() + 1), colour));
            items.append({ kPeerChat, photos.last() });
        }
        show();
        openList(items, 0);
        return photos;
    }
    // Waits out a page move (260 ms) and a double-tap window, then says
    // where the pager is.
    int restingIndex()
    {
        // Takes the longer of the two waits: a double-click interval of 400 ms gives 450 ms.
        // Without it, a following tap could join an earlier one as a double tap.
        QTest::qWait(std::max(300, QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50));
        return pager()->currentIndex();
    }
    void key(Qt::Key key, bool repeated = false)
    {
        // Built by hand so that the auto-repeat flag can be set. sendEvent() delivers at once, so
        // two calls in a row reach the pager with no event loop turn between them.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeated);
        QCoreApplication::sendEvent(m_window.get(), &press);
        // A key held down sends repeated presses with no release, so none is sent here.
        if (repeated)
            return;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.get(), &release);
    }
    static bool holdsText(QQuickItem* root, const QString& text)
    {
        // Exact match on `text`, whether or not the item is visible; callers pass a root that is
        // shown.
        if (root->property("text").toString() == text)
            return true;
        const QList<QQuickItem*> children = root->childItems();
        return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem* c) { return holdsText(c, text); });
    }
    void openChatPager(const QString& chatId, const QString& messageId)
    {
        // Given a chat and a message instead of a list, the pager gathers the chat's media itself.
        QMetaObject::invokeMethod(m_window.get(), "openPager",
            Q_ARG(QVariant, QVariantMap({ { u"contactId"_s, chatId }, { u"messageId"_s, messageId } })));
    }
    bool storedHere(const QString& chatId, const QString& id)
    {
        const QList<Message> stored = storedIn(chatId);
        return std::any_of(stored.cbegin(), stored.cend(), [&id](const Message& m) { return m.id() == id; });
    }
    static QString noticeText()
    {
        QQuickItem* notice = NoticeSlot::instance()->current();
        return notice ? notice->property("english").toString() : QString();
    }

    // Declared before the window so that it is destroyed after it: QML objects must not outlive
    // their engine.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

TEST_F(MediaPagerTest, the_data_tab_pages_across_chats_and_deletes_in_the_items_own_chat)
{
    // Newest first, as the tab lists them: Pat's photo, then Kim's two.
    localPhoto(kPeerChat, u"a1"_s, 3000, Qt::darkCyan);
    localPhoto(kTimedChat, u"b1"_s, 2000, Qt::darkMagenta);
    // With times 3000, 2000 and 1000 the pager's order is a1, b1, b2, so the last two pages belong
    // to another chat than the first.
    localPhoto(kTimedChat, u"b2"_s, 1000, Qt::darkYellow);
    show();
    saveScreenShots(m_window.get(), u"data-media-grid"_s);
    tap(u"data-tile-a1"_s);
    VELKANI_WAIT_EQ(counter(), u"1/3"_s);
    ASSERT_NE(pager(), nullptr);
    EXPECT_EQ(pager()->currentContactId(), kPeerChat);
    // The picture arrives after the page does, so the colour is waited for and not read once.
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::darkCyan));
    saveScreenShots(m_window.get(), u"pager"_s);

    tap(u"media-pager-next"_s);
    VELKANI_WAIT_EQ(counter(), u"2/3"_s);
    EXPECT_EQ(pager()->currentId(), u"b1"_s);
    EXPECT_EQ(pager()->currentContactId(), kTimedChat);
    // The header must follow the item's own chat, not the one the pager was opened on.
    EXPECT_EQ(shown(u"media-header"_s)->property("contactId").toString(), kTimedChat);
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::darkMagenta));

    // The tab's question comes first; backing out keeps the photo.
    askDelete();
    EXPECT_EQ(dialogTitle(), u"Delete this photo?"_s);
    EXPECT_EQ(dialogBody(),
        u"Removed from THIS device only — the other person keeps their copy. This cannot be undone from here."_s);
    EXPECT_NE(shown(u"dialog-confirm"_s), nullptr);
    answer(u"dialog-cancel"_s);
    settle();
    EXPECT_EQ(counter(), u"2/3"_s);
    EXPECT_EQ(pager()->currentId(), u"b1"_s);
    EXPECT_TRUE(loadedIn(kTimedChat, u"b1"_s));

    askDelete();
    answer(u"dialog-confirm"_s);
    // Removing b1 from a1, b1, b2 leaves a1, b2. The position stays second, so b2 moves into view.
    VELKANI_WAIT_EQ(counter(), u"2/2"_s);
    EXPECT_EQ(pager()->currentId(), u"b2"_s);
    EXPECT_FALSE(loadedIn(kTimedChat, u"b1"_s));
    EXPECT_TRUE(loadedIn(kTimedChat, u"b2"_s));
    // The delete must reach into the item's own chat alone; the other chat and the neighbouring
    // photo are untouched.
    EXPECT_TRUE(loadedIn(kPeerChat, u"a1"_s));
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::darkYellow));

    // Back on the tab, the deleted photo is not listed from the stored index.
    tap(u"media-close"_s);
    VELKANI_WAIT_EQ(depth(), 1);
    // Waiting for a tile that must be there first proves the grid is back, so the missing b1 below
    // means something.
    VELKANI_WAIT_TRUE(shown(u"data-tile-b2"_s) != nullptr);
    EXPECT_EQ(shown(u"data-tile-b1"_s), nullptr);
    EXPECT_NE(shown(u"data-tile-a1"_s), nullptr);
}

TEST_F(MediaPagerTest, a_photo_still_on_the_relay_shows_its_pending_page_until_the_download_brings_it)
{
    relayPhoto(kPeerChat, u"r1"_s, 1000, Qt::darkGreen);
    // Its media key is here but the relay never had it.
    photo(kPeerChat, u"r2"_s, 2000, [](Message& m) { m.setMediaKey(u"a2V5"_s); });
    show();
    QMetaObject::invokeMethod(m_window.get(), "openPager",
        Q_ARG(QVariant, QVariantMap({ { u"contactId"_s, kPeerChat }, { u"messageId"_s, u"r2"_s } })));
    // A chat's pager runs oldest first, so r2, the newer one, is second; the Data tab runs the
    // other way.
    VELKANI_WAIT_EQ(counter(), u"2/2"_s);
    // Limited to r2's page, since the neighbouring page of r1 can have a button of the same name.
    tap(u"pager-pending-fetch"_s, u"pager-r2"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Could not download it — check your connection and try again."_s);
    EXPECT_EQ(NoticeSlot::instance()->current()->property("kind").toString(), u"error"_s);
    // The page stays, ready to try again.
    EXPECT_NE(shownIn(shown(u"pager-r2"_s), u"pager-pending-fetch"_s), nullptr);

    // The tap above may have moved the focus, and the pager must hold it for the arrow key to
    // work.
    shown(u"media-pager"_s)->forceActiveFocus();
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    VELKANI_WAIT_EQ(counter(), u"1/2"_s);
    VELKANI_WAIT_TRUE(shown(u"pager-r1"_s) != nullptr && shownIn(shown(u"pager-r1"_s), u"pager-pending"_s));
    QQuickItem* page = shown(u"pager-r1"_s);
    EXPECT_EQ(shownIn(page, u"pager-pending-title"_s)->property("text").toString(), u"Photo not downloaded"_s);
    EXPECT_EQ(shownIn(page, u"pager-pending-size"_s)->property("text").toString(), u"1.5 MB"_s);
    EXPECT_EQ(shownIn(page, u"pager-pending-action"_s)->property("text").toString(), u"Tap to download"_s);
    tap(u"pager-pending-fetch"_s, u"pager-r1"_s);
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::darkGreen));
    // The pending notice must give way to the picture on the same page, without reopening the
    // pager.
    EXPECT_EQ(shownIn(shown(u"pager-r1"_s), u"pager-pending"_s), nullptr);
    // The download is recorded on the loaded message, so a later visit finds the file here.
    EXPECT_TRUE(state().loadedMessage(kPeerChat, u"r1"_s)->mediaPath().has_value());
}

TEST_F(MediaPagerTest, a_start_past_the_end_opens_the_last_and_a_sole_expired_item_closes)
{
    const Message a = localPhoto(kPeerChat, u"a"_s, 1000);
    const Message b = localPhoto(kPeerChat, u"b"_s, 2000);
    show();
    // Index 9 in a list of two is clamped to the last item, hence 2/2 and no arrow onwards.
    openList({ { kPeerChat, a }, { kPeerChat, b } }, 9);
    VELKANI_WAIT_EQ(counter(), u"2/2"_s);
    EXPECT_EQ(pager()->currentId(), u"b"_s);
    EXPECT_EQ(shown(u"media-pager-next"_s), nullptr);
    EXPECT_NE(shown(u"media-pager-previous"_s), nullptr);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_EQ(depth(), 1);

    Message expired = a;
    // One millisecond before the clock's present time, so the item has run out before the pager
    // opens.
    expired.setExpiresAt(m_clock.nowMs() - 1);
    openList({ { kPeerChat, expired } }, 0);
    VELKANI_WAIT_EQ(depth(), 2);
    // Moves no time but lets timers that are already due fire; the pager, left with no item, then
    // closes itself.
    m_clock.advance(0s);
    VELKANI_WAIT_EQ(depth(), 1);
}

TEST_F(MediaPagerTest, items_known_only_from_the_store_get_their_actions_play_and_are_deleted)
{
    if (!ffmpegInstalled())
        VELKANI_SKIP_OR_FAIL("ffmpeg is not installed");
    // Older messages the chat has not loaded: the tab lists them from the
    // stored media index alone.
    const Message clip = localVideo(kPeerChat, u"v1"_s, 2000, false);
    const Message old = localPhoto(kPeerChat, u"o1"_s, 1000, Qt::darkCyan, false);
    localPhoto(kPeerChat, u"n1"_s, 3000, Qt::darkMagenta);
    // Checks the setup: if o1 were loaded, the test would not exercise the stored index.
    ASSERT_FALSE(loadedIn(kPeerChat, u"o1"_s));
    show();
    tap(u"data-tile-o1"_s);
    VELKANI_WAIT_EQ(counter(), u"3/3"_s);
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::darkCyan));
    EXPECT_NE(shown(u"media-actions"_s), nullptr);
    EXPECT_NE(shown(u"media-info"_s), nullptr);

    // Deleted in its chat although it was never loaded: its row and its
    // sealed file go once the undo window is over.
    const QString file = state()._resolveMedia(*old.mediaPath());
    ASSERT_TRUE(QFileInfo::exists(file));
    askDelete();
    EXPECT_EQ(dialogTitle(), u"Delete this photo?"_s);
    answer(u"dialog-confirm"_s);
    // o1 was the last of n1, v1, o1. With nothing after it, the pager steps back to v1, now 2/2.
    VELKANI_WAIT_EQ(counter(), u"2/2"_s);
    EXPECT_EQ(pager()->currentId(), u"v1"_s);
    // The row and file are kept while the delete can be undone; moving the manual clock past that
    // window lets the removal happen.
    m_clock.advance(6s);
    VELKANI_WAIT_TRUE(!storedHere(kPeerChat, u"o1"_s));
    VELKANI_WAIT_TRUE(!QFileInfo::exists(file));
    EXPECT_TRUE(storedHere(kPeerChat, u"v1"_s));

    // The clip moved into place plays from the pager's own copy of it.
    QQuickItem* video = nullptr;
    // Assigns while it polls, so the item that ends the wait is the one used below.
    VELKANI_WAIT_TRUE((video = shownIn(shown(u"pager-v1"_s), u"inline-video"_s)) != nullptr);
    QObject* player = video->property("player").value<QObject*>();
    ASSERT_NE(player, nullptr);
    // Waits for either outcome, so a clip that cannot be played fails at the next line instead of
    // by a timeout.
    VELKANI_WAIT_TRUE(player->property("ready").toBool() || player->property("failed").toBool());
    EXPECT_FALSE(player->property("failed").toBool());
    VELKANI_WAIT_TRUE(player->property("playing").toBool());
    EXPECT_NE(shown(u"media-actions"_s), nullptr);
    askDelete();
    EXPECT_EQ(dialogTitle(), u"Delete this video?"_s);
    answer(u"dialog-cancel"_s);
    EXPECT_EQ(counter(), u"2/2"_s);
    EXPECT_TRUE(storedHere(kPeerChat, clip.id()));
}

TEST_F(MediaPagerTest, the_info_sheet_of_an_item_known_only_from_the_store_shows_its_rows)
{
    localPhoto(kPeerChat, u"o1"_s, 1000, Qt::darkCyan, false);
    show();
    tap(u"data-tile-o1"_s);
    // The model does not exist until the page is built, hence the null check on each poll.
    VELKANI_WAIT_TRUE(pager() && pager()->currentId() == u"o1"_s);
    tap(u"media-info"_s);
    VELKANI_WAIT_TRUE(shown(u"media-info-sheet"_s) != nullptr);
    // A row that is not shown reads as an empty string, so a missing row fails the comparison.
    const auto value = [this](const QString& key) {
        QQuickItem* text = shown(u"media-info-value-"_s + key);
        return text ? text->property("text").toString() : QString();
    };
    EXPECT_EQ(value(u"name"_s), u"o1.png"_s);
    EXPECT_EQ(value(u"kind"_s), u"Photo"_s);
    // Waited for, unlike the rows above, because the size in pixels needs the picture itself;
    // png() paints 320 by 200.
    VELKANI_WAIT_EQ(value(u"dimensions"_s), u"320 × 200 px"_s);
    EXPECT_TRUE(shown(u"media-info-share-in"_s)->isEnabled());
}

TEST_F(MediaPagerTest, forward_from_the_header_sends_an_item_known_only_from_the_store)
{
    localPhoto(kPeerChat, u"o1"_s, 1000, Qt::darkCyan, false);
    show();
    tap(u"data-tile-o1"_s);
    VELKANI_WAIT_TRUE(pager() && pager()->currentId() == u"o1"_s);
    tap(u"media-actions"_s);
    tap(u"media-verb-forward"_s);
    tap(u"forward-to-"_s + kTimedChat);
    tap(u"forward-send"_s);
    // Waits for the media to reach the other account through the relay, not merely for a local
    // copy to appear.
    VELKANI_WAIT_EQ(mediaFor(m_other.id).size(), size_t(1));
    const Message copy = last(kTimedChat);
    // The forwarded copy is a new message of this account, though the original came from the peer;
    // kind and name are carried over.
    EXPECT_TRUE(copy.mine());
    EXPECT_EQ(copy.mediaKind(), MediaKind::image);
    EXPECT_EQ(copy.mediaName(), u"o1.png"_s);
    EXPECT_TRUE(storedHere(kTimedChat, copy.id()));
}

TEST_F(MediaPagerTest, a_chat_pager_deletes_a_peers_photo_that_is_not_loaded)
{
    const Message old = localPhoto(kPeerChat, u"o1"_s, 1000, Qt::darkCyan, false);
    localPhoto(kPeerChat, u"n1"_s, 3000, Qt::darkMagenta);
    const QString file = state()._resolveMedia(*old.mediaPath());
    show();
    openChatPager(kPeerChat, u"o1"_s);
    // One item comes from the database and one from the loaded chat; the pager must join them into
    // a single list.
    VELKANI_WAIT_EQ(pager()->count(), 2);
    ASSERT_EQ(pager()->currentId(), u"o1"_s);
    askDelete();
    // The question depends on who opened the pager: a chat asks this way, while the Data tab asks
    // "Delete this photo?".
    EXPECT_EQ(dialogTitle(), u"Delete for me?"_s);
    answer(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(pager()->count(), 1);
    EXPECT_EQ(pager()->currentId(), u"n1"_s);
    m_clock.advance(6s);
    VELKANI_WAIT_TRUE(!storedHere(kPeerChat, u"o1"_s));
    VELKANI_WAIT_TRUE(!QFileInfo::exists(file));
    EXPECT_TRUE(storedHere(kPeerChat, u"n1"_s));
    // Deleting the unloaded row must leave the newer photo in place both in the database and in
    // memory.
    EXPECT_TRUE(loadedIn(kPeerChat, u"n1"_s));
}

TEST_F(MediaPagerTest, a_chat_pager_deletes_through_the_chats_own_flow)
{
    const Message theirs = localPhoto(kPeerChat, u"t1"_s, 1000, Qt::darkCyan);
    const Message mine = localMedia(
        kPeerChat, u"m1"_s, 2000, png(Qt::darkMagenta),
        [](Message& m) {
            // photo() creates messages as the peer's, so ownership is switched by a round trip
            // through JSON, which keeps the path and key already set.
            Json json = m.toJson();
            json["mine"] = true;
            m = Message::fromJson(json);
        },
        true);
    // Makes sure the round trip took effect; otherwise the dialog below would be the one for a
    // peer's message.
    ASSERT_TRUE(mine.mine());
    show();
    openChatPager(kPeerChat, u"m1"_s);
    VELKANI_WAIT_EQ(counter(), u"2/2"_s);

    // Mine may also go for the other person: the options come first.
    askDelete();
    EXPECT_EQ(dialogTitle(), u"Delete message"_s);
    EXPECT_NE(shown(u"delete-choice-me"_s), nullptr);
    EXPECT_NE(shown(u"delete-choice-both"_s), nullptr);
    answer(u"dialog-cancel"_s);
    EXPECT_EQ(counter(), u"2/2"_s);
    EXPECT_TRUE(loadedIn(kPeerChat, u"m1"_s));

    // Theirs: the delete for me, always asked.
    tap(u"media-pager-previous"_s);
    VELKANI_WAIT_EQ(pager()->currentId(), theirs.id());
    askDelete();
    EXPECT_EQ(dialogTitle(), u"Delete for me?"_s);
    answer(u"dialog-cancel"_s);
    EXPECT_EQ(counter(), u"1/2"_s);
    EXPECT_TRUE(loadedIn(kPeerChat, u"t1"_s));
    askDelete();
    answer(u"dialog-confirm"_s);
    // t1 was first of two, so the item after it, m1, takes its place.
    VELKANI_WAIT_EQ(pager()->count(), 1);
    EXPECT_EQ(pager()->currentId(), u"m1"_s);
    EXPECT_FALSE(loadedIn(kPeerChat, u"t1"_s));
    EXPECT_TRUE(loadedIn(kPeerChat, u"m1"_s));
}

TEST_F(MediaPagerTest, a_list_handed_over_without_a_delete_offers_none)
{
    const Message a = localPhoto(kPeerChat, u"a"_s, 1000);
    show();
    QMetaObject::invokeMethod(m_window.get(), "openPager",
        Q_ARG(QVariant,
            QVariantMap({ { u"itemList"_s, QVariant::fromValue(PagerItems { { { kPeerChat, a } }, 0, {} }) } })));
    tap(u"media-actions"_s);
    // The forward verb shows that the menu is open, so the missing delete below is not just a menu
    // that has yet to appear.
    VELKANI_WAIT_TRUE(shown(u"media-verb-forward"_s) != nullptr);
    EXPECT_EQ(shown(u"media-verb-delete"_s), nullptr);
}

TEST(PagerSizeText, mebibytes_from_one_mebibyte_up_whole_kibibytes_below_and_no_line_without_a_size)
{
    // Sizes are rounded, not cut: 1536 bytes is 1.5 KB and reads 2 KB, and 5.25 MB reads 5.3 MB.
    // One byte short of a mebibyte still counts in kibibytes and so reads 1024 KB. Zero is treated
    // like an unknown size.
    const struct {
        std::optional<qint64> size;
        QString line;
    } cases[] = {
        { 1048575, u"1024 KB"_s },
        { 1048576, u"1.0 MB"_s },
        { 1536, u"2 KB"_s },
        { 5 * 1048576 + 1048576 / 4, u"5.3 MB"_s },
        { 0, QString() },
        { std::nullopt, QString() },
    };
    QList<PagerItem> items;
    for (const auto& c : cases) {
        Message m(u"m"_s + QString::number(items.size()), false, QString(), 1000);
        m.setMediaKind(MediaKind::image);
        // For the last case the size is left unset, which is different from setting it to 0.
        if (c.size)
            m.setMediaSize(*c.size);
        items.append({ u"c1"_s, m });
    }
    MediaPagerModel model;
    ASSERT_TRUE(model.open(items, 0));
    // The items were added in table order, so a row number also picks its expected line.
    for (int row = 0; row < model.count(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(model.data(model.index(row), MediaPagerModel::SizeTextRole).toString(), cases[row].line);
    }
}

TEST_F(MediaPagerTest, arrows_and_keys_move_one_page_at_a_time_and_stop_at_the_ends)
{
    openPhotos({ Qt::red, Qt::green, Qt::blue });
    VELKANI_WAIT_EQ(counter(), u"1/3"_s);
    settle();
    EXPECT_EQ(shown(u"media-pager-previous"_s), nullptr);
    EXPECT_NE(shown(u"media-pager-next"_s), nullptr);

    key(Qt::Key_Left);
    // Waits out a full page move before reading the index, so a move that should not happen would
    // have time to show.
    EXPECT_EQ(restingIndex(), 0);
    // A release alone is no key press.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window.get(), &release);
    EXPECT_EQ(restingIndex(), 0);

    // Both presses count from the page current when they came: one move.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(restingIndex(), 1);
    EXPECT_EQ(counter(), u"2/3"_s);
    // A held key repeats like presses.
    key(Qt::Key_Right, true);
    EXPECT_EQ(restingIndex(), 2);
    EXPECT_EQ(counter(), u"3/3"_s);
    EXPECT_EQ(shown(u"media-pager-next"_s), nullptr);
    EXPECT_NE(shown(u"media-pager-previous"_s), nullptr);
    // At the last page a repeat does nothing; the pager does not wrap round to the first.
    key(Qt::Key_Right, true);
    EXPECT_EQ(restingIndex(), 2);
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::blue));

    tap(u"media-pager-previous"_s);
    VELKANI_WAIT_EQ(counter(), u"2/3"_s);
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::green));
}

TEST_F(MediaPagerTest, a_single_item_has_no_counter_or_arrows_and_only_escape_acts)
{
    openPhotos({ Qt::red });
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::red));
    EXPECT_EQ(shown(u"media-counter"_s), nullptr);
    EXPECT_EQ(shown(u"media-pager-previous"_s), nullptr);
    EXPECT_EQ(shown(u"media-pager-next"_s), nullptr);

    key(Qt::Key_Right);
    key(Qt::Key_Left);
    // Depth 2 is the tab with the pager on it, so the arrow keys neither closed nor added a page.
    EXPECT_EQ(depth(), 2);

    shown(u"media-pager"_s)->forceActiveFocus();
    key(Qt::Key_Escape);
    VELKANI_WAIT_EQ(depth(), 1);
}

TEST_F(MediaPagerTest, hidden_chrome_takes_the_header_and_arrows_away_and_its_place_takes_no_taps)
{
    openPhotos({ Qt::darkCyan, Qt::darkCyan });
    VELKANI_WAIT_EQ(counter(), u"1/2"_s);
    QQuickItem* close = shown(u"media-close"_s);
    ASSERT_NE(close, nullptr);
    // Taken while the button is still shown, so the later tap can aim at where it used to be.
    const QPoint closeAt = close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint();
    // Kept as a pointer, because shown() no longer finds the header once it is hidden.
    QQuickItem* header = shown(u"media-header"_s);
    tap(u"pager-a"_s);
    VELKANI_WAIT_TRUE(shown(u"media-pager-next"_s) == nullptr);
    // The arrows go at once while the header is still fading, so its opacity has to be above zero
    // here.
    EXPECT_GT(header->opacity(), 0) << "the header fades rather than vanishing";
    VELKANI_WAIT_TRUE(!header->isVisible());

    // Where the close button was, a tap is the page's: the chrome returns.
    restingIndex();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, closeAt);
    VELKANI_WAIT_TRUE(shown(u"media-pager-next"_s) != nullptr);
    VELKANI_WAIT_EQ(header->opacity(), 1.0);
    // Had the hidden close button taken the tap, the pager would be gone and the depth 1.
    EXPECT_EQ(depth(), 2);
}

TEST_F(MediaPagerTest, an_item_deleted_while_shown_says_so_under_a_header_of_only_the_counter_and_close)
{
    const Message a = openPhotos({ Qt::darkCyan, Qt::darkCyan }).first();
    VELKANI_WAIT_TRUE(shown(u"media-actions"_s) != nullptr);
    // Deleted for everyone while it is shown.
    for (Message& m : chat(kPeerChat).messages())
        if (m.id() == a.id())
            m.setDeleted(true);
    // The flag was set on the loaded message directly, so an empty update is needed for the open
    // pager to notice.
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_TRUE(shownIn(m_window->contentItem(), u"pager-deleted"_s) != nullptr);
    EXPECT_TRUE(holdsText(shown(u"pager-deleted"_s), u"This was deleted"_s));
    // A deleted item keeps its page and its place in the count, unlike one removed through the
    // pager's own delete.
    EXPECT_EQ(counter(), u"1/2"_s);
    EXPECT_NE(shown(u"media-close"_s), nullptr);
    for (const QString& action : { u"media-actions"_s, u"media-avatar"_s, u"media-info"_s })
        EXPECT_EQ(shown(action), nullptr) << action.toStdString();
    saveScreenShots(m_window.get(), u"media-pager-deleted"_s);

    key(Qt::Key_Right);
    VELKANI_WAIT_EQ(counter(), u"2/2"_s);
    // The reduced header belongs to the deleted item alone; the next page gets its actions back.
    VELKANI_WAIT_TRUE(shown(u"media-actions"_s) != nullptr);
}

TEST_F(MediaPagerTest, a_zoomed_photo_turns_swiping_off_until_the_page_changes_and_keys_still_move)
{
    openPhotos({ Qt::red, Qt::green });
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::red));
    QQuickItem* pages = shown(u"media-pager-pages"_s);
    // Checked before zooming, so the later false is known to come from the zoom.
    ASSERT_TRUE(pages->property("interactive").toBool());

    // The navigator takes no input while the pager moves in.
    VELKANI_WAIT_TRUE(!stack()->property("busy").toBool());
    // The middle of the 480 by 800 window, where the fitted photo lies.
    QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, QPoint(240, 400));
    VELKANI_WAIT_TRUE(shown(u"pager-zoom"_s)->property("zoomed").toBool());
    VELKANI_WAIT_TRUE(!pages->property("interactive").toBool()) << "swiping is off while zoomed";
    saveScreenShots(m_window.get(), u"media-pager-zoomed"_s);

    shown(u"media-pager"_s)->forceActiveFocus();
    // Keys must not depend on `interactive`, which the zoom has just turned off.
    key(Qt::Key_Right);
    VELKANI_WAIT_EQ(counter(), u"2/2"_s);
    EXPECT_TRUE(pages->property("interactive").toBool()) << "a new page is not zoomed";
    VELKANI_WAIT_TRUE(centre() == QColor(Qt::green));
}

TEST_F(MediaPagerTest, a_pending_item_of_a_chat_not_here_offers_no_download_and_a_tap_hides_the_chrome)
{
    // Made by hand and not stored, and its chat id is unknown to the state, so there is no chat to
    // download it into even though the blob id and key are set.
    Message away(u"away"_s, false, QString(), 1000);
    away.setSenderId(m_peer.id);
    away.setMediaKind(MediaKind::image);
    away.setBlobId(u"blob-away"_s);
    away.setMediaKey(u"a2V5"_s);
    away.setMediaSize(2048);
    show();
    openList({ { u"c-not-here"_s, away } }, 0);
    VELKANI_WAIT_TRUE(shown(u"pager-pending"_s) != nullptr);
    QQuickItem* page = shown(u"pager-away"_s);
    EXPECT_EQ(shownIn(page, u"pager-pending-title"_s)->property("text").toString(), u"Photo not downloaded"_s);
    EXPECT_EQ(shownIn(page, u"pager-pending-size"_s)->property("text").toString(), u"2 KB"_s);
    // The title and size remain, but neither the prompt nor the button is built, as a download
    // could not be carried out.
    EXPECT_EQ(shownIn(page, u"pager-pending-action"_s), nullptr);
    EXPECT_EQ(shownIn(page, u"pager-pending-fetch"_s), nullptr);
    saveScreenShots(m_window.get(), u"media-pager-pending"_s);

    // With no button there, the tap falls through to the page and toggles the chrome like a tap on
    // a photo.
    tap(u"pager-pending-title"_s);
    VELKANI_WAIT_TRUE(shown(u"media-header"_s) == nullptr);
    restingIndex();
    // Checked after the wait, so a download started by the tap would have had time to show its
    // spinner.
    EXPECT_EQ(shownIn(page, u"pager-pending-spinner"_s), nullptr);
    EXPECT_NE(shownIn(page, u"pager-pending-title"_s), nullptr);
}

} // namespace
} // namespace velkani::test
