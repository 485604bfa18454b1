// Pasted and dropped files. The sending half runs over the real send road
// (this account joined to the local relay, the real encrypted database)
// with the caption sheet and the review page as the flow's hooks; the
// clipboard comes from the host's files channel over the channel pipe. The
// drop zones run in an offscreen window fed by the host's drop channel
// through the app's drop bridge, with drag events sent to the window.

#include "app/data/velkani_storage.h"
#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/platform/drop_bridge.h"
#include "app/platform/file_bridge.h"
#include "app/screens/conversation/attach/attach_flow.h"
#include "app/screens/conversation/attach/drop_zone_area.h"
#include "app/screens/conversation/attach/paste_drop_flow.h"
#include "app/screens/media/media_viewer.h"
#include "channels/binary_messenger.h"
#include "host/drop_channel.h"
#include "host/files_channel.h"
#include "tests/screens/conversation/attach/attach_road_fixture.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Follows pasted and dropped files from the clipboard or the pointer to the messages in the chat.
// The road tests call the paste and drop methods of the flow directly, then compare the sent
// media, the steps noted by the caption and review hooks and the notices. The window tests send Qt
// drag events to a window; the host's drop channel passes them through the pipe to the drop
// bridge, and the zone under the pointer emits dropped with the file paths and the number of
// folders. As the result may come after the event call has returned, these tests wait for a change
// and drain the events before they claim that nothing happened.
class PasteDropRoad : public AttachRoadFixture {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        // Creates the attach flow that is handed to the paste flow below, so this order has to
        // stay.
        openAttach();
        m_flow = std::make_unique<PasteDropFlow>();
        m_flow->setAttach(m_attach.get());
    }
    // Ends the flow first, while the temporary files and the attach flow it points to still exist.
    ~PasteDropRoad() override { m_flow.reset(); }

    // Replaces the clipboard hook with one that gives the same item at each call, until a test
    // sets another. The item is copied into the hook, so a temporary may be passed.
    void clipboardHolds(ClipboardFile item)
    {
        m_flow->clipboardFile = [item]() -> QCoro::Task<std::optional<ClipboardFile>> { co_return item; };
    }
    // Returns the full path of the new file. The file is closed as the function ends, so its bytes
    // are on disk before the flow opens it.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray encoded(const QImage& image, const char* format)
    {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        image.save(&out, format);
        return bytes;
    }
    // The single green pixel lies off the centre and the three channels of the fill differ, so a
    // flipped picture or swapped colours would fail the comparison.
    static QImage picture()
    {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 90));
        image.setPixelColor(3, 5, Qt::green);
        return image;
    }
    // Collects the messages with media from the peer's chat in their order there. Steps that
    // should send nothing can be checked by its size alone.
    QList<Message> media()
    {
        QList<Message> out;
        for (const Message& m : chat(kPeerChat).messages())
            if (m.mediaKind() != MediaKind::none)
                out.append(m);
        return out;
    }
    // Lists what is left in the store's tmp directory under a name prefix, to show that a working
    // copy was cleared away.
    static QStringList scratchCopies(const QString& prefix)
    {
        return QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList({ prefix + u'*' }, QDir::Files);
    }

    QTemporaryDir m_files;
    std::unique_ptr<PasteDropFlow> m_flow;
};

TEST_F(PasteDropRoad, pasted_pictures_leave_as_png_and_other_files_by_their_type)
{
    const QByteArray bmp = encoded(picture(), "BMP");
    struct Case {
        const char* name;
        ClipboardFile item;
        QString sentName;
        QString sentType;
        MediaKind kind;
        QString sheet;
    };
    // An item is given as type, name and path, and the first two may be empty. A bitmap changes
    // its ending to .png, "Scan.BMP" to "Scan.png", and one without a name becomes "pasted.png".
    // The pdf has neither type nor name and takes its name from the path. The ending of anim.bin
    // says nothing of a picture, so image/gif has to come from its first bytes.
    const QList<Case> cases {
        // A screenshot whose file name does not end in ".bmp".
        { "screenshot", { u"image/bmp"_s, QString(), write(u"clip"_s, bmp) }, u"pasted.png"_s, u"image/png"_s,
            MediaKind::image, u"caption 1 preview"_s },
        { "copied bmp file", { QString(), u"Scan.BMP"_s, write(u"Scan.BMP"_s, bmp) }, u"Scan.png"_s, u"image/png"_s,
            MediaKind::image, u"caption 1 preview"_s },
        { "copied pdf", { QString(), QString(), write(u"report.pdf"_s, "%PDF-1.4 tiny") }, u"report.pdf"_s,
            u"application/pdf"_s, MediaKind::file, u"caption 1"_s },
        { "copied gif named otherwise", { QString(), u"anim.bin"_s, write(u"anim.bin"_s, "GIF89a....") }, u"anim.bin"_s,
            u"image/gif"_s, MediaKind::image, u"caption 1 preview"_s },
    };
    qsizetype sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Steps are noted across the whole test, so they are cleared to compare one case at a
        // time.
        m_steps.clear();
        clipboardHolds(c.item);
        await(m_flow->_pasteMedia());
        VELKANI_WAIT_EQ(media().size(), sent + 1);
        // New messages are appended, so the one just sent stands at the old count: in the first
        // case sent is 0, the wait is for size 1 and index 0 is read.
        const Message m = media()[sent++];
        EXPECT_EQ(m.mediaName(), c.sentName);
        EXPECT_EQ(m.contentType(), c.sentType);
        EXPECT_EQ(m.mediaKind(), c.kind);
        EXPECT_EQ(m_steps, QStringList { c.sheet });
        if (c.sentType == u"image/png") {
            const QByteArray png = plainOf(m);
            ASSERT_TRUE(png.startsWith("\x89PNG")) << "not a PNG";
            // A decoded PNG may come in another pixel format, so it is converted before the
            // comparison. PNG loses nothing, which allows an exact match.
            EXPECT_EQ(QImage::fromData(png).convertToFormat(QImage::Format_RGB32), picture());
        }
    }
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(u'\n').toStdString();
}

TEST_F(PasteDropRoad, a_screenshot_on_the_clipboard_goes_through_the_host_as_png)
{
    channels::ChannelPipe pipe;
    const host::FilesChannel host(pipe.hostEnd(), [] { return nullptr; });
    FileBridge bridge(pipe.appEnd());
    // Here the clipboard hook is left as the flow brings it, so the paste goes through this bridge
    // and the pipe to the host and reads the real clipboard of the application.
    setMediaFileBridge(&bridge);
    QGuiApplication::clipboard()->setImage(picture());
    await(m_flow->_pasteMedia());
    // The bridge is a local object, so the global pointer is taken back as soon as the paste is
    // over.
    setMediaFileBridge(nullptr);
    VELKANI_WAIT_EQ(media().size(), 1);
    const Message m = media().first();
    // The host names the file after the moment it was written: "<ms>_<n>_pasted.bmp".
    EXPECT_TRUE(m.mediaName().value_or(QString()).endsWith(u"_pasted.png"_s)) << m.mediaName()->toStdString();
    EXPECT_EQ(m.contentType(), u"image/png"_s);
    EXPECT_EQ(QImage::fromData(plainOf(m)).convertToFormat(QImage::Format_RGB32), picture());
    EXPECT_EQ(m_steps, QStringList { u"caption 1 preview"_s });
}

TEST_F(PasteDropRoad, a_pasted_video_is_reviewed_from_a_paste_copy_that_is_gone_after)
{
    if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
        VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test video");
    const QString clip = m_files.filePath(u"clip.mp4"_s);
    QProcess run;
    run.start(u"ffmpeg"_s,
        { u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=10"_s, u"-t"_s, u"1"_s,
            u"-pix_fmt"_s, u"yuv420p"_s, clip });
    // Covers a program that did not start or ran past 60 seconds as well as one that failed; there
    // is no clip to paste in any of these.
    ASSERT_TRUE(run.waitForFinished(60'000) && run.exitCode() == 0);
    clipboardHolds({ QString(), QString(), clip });
    await(m_flow->_pasteMedia());
    // The review page comes before the caption sheet, and each is shown once.
    EXPECT_EQ(m_steps, (QStringList { u"review paste clip.mp4"_s, u"caption 1 video"_s }));
    // The original ends in "/clip.mp4". The underscore in front of the name shows that the review
    // page was given a copy.
    EXPECT_TRUE(m_reviewed.endsWith(u"_clip.mp4"_s)) << m_reviewed.toStdString();
    VELKANI_WAIT_EQ(media().size(), 1);
    EXPECT_EQ(media().first().mediaKind(), MediaKind::video);
    // The copy must be gone once the video is sent, while the file the clipboard named is left
    // alone.
    EXPECT_TRUE(scratchCopies(u"paste_"_s).isEmpty());
    EXPECT_TRUE(QFile::exists(clip)) << "the clipboard's own file stays";
}

TEST_F(PasteDropRoad, nothing_to_paste_an_unreadable_picture_and_a_focus_chat_send_nothing)
{
    m_flow->clipboardFile = []() -> QCoro::Task<std::optional<ClipboardFile>> { co_return std::nullopt; };
    await(m_flow->_pasteMedia());
    // The bytes begin like a bitmap but cannot be decoded, which leads to the notice about the
    // picture and not to the general one.
    clipboardHolds({ u"image/bmp"_s, u"broken.bmp"_s, write(u"broken.bmp"_s, "BM not really a picture") });
    await(m_flow->_pasteMedia());
    // This path is never written, as when a copied file was deleted before the paste.
    clipboardHolds({ QString(), u"gone.pdf"_s, m_files.filePath(u"gone.pdf"_s) });
    await(m_flow->_pasteMedia());
    // The number in brackets is the duration of the notice. The list is in order, so each of the
    // three attempts has to give exactly its own notice.
    EXPECT_EQ(m_notices,
        (QStringList { u"Nothing to paste — copy a photo or a file first (1400)"_s,
            u"Could not read the pasted picture (1400)"_s, u"Could not paste that (1400)"_s }));

    // In a Focus collection neither pasting nor dropping does anything.
    m_notices.clear();
    // Turns the open chat into a Focus collection by its contact id alone. The file below can be
    // read, so the silence has to come from the kind of chat.
    m_chat->setContactId(u"f:reading"_s);
    clipboardHolds({ QString(), u"report.pdf"_s, write(u"report.pdf"_s, "%PDF-1.4") });
    await(m_flow->_pasteMedia());
    await(m_flow->_sendDropped({ m_files.filePath(u"report.pdf"_s) }, 1));
    EXPECT_TRUE(m_notices.isEmpty());
    EXPECT_TRUE(m_steps.isEmpty());
    // Nothing was sent in the whole test, so this also covers the three failed pastes above.
    EXPECT_TRUE(media().isEmpty());
}

TEST_F(PasteDropRoad, two_dropped_files_and_a_folder_show_the_folder_notice_and_one_sheet)
{
    const QString a = write(u"notes.txt"_s, "first");
    const QString b = write(u"photo.png"_s, encoded(picture(), "PNG"));
    // The second argument is the number of folders in the drop. The path that does not exist is
    // left out without a notice, and the two files around it keep their order.
    await(m_flow->_sendDropped({ a, m_files.filePath(u"vanished.txt"_s), b }, 1));
    EXPECT_EQ(m_notices, QStringList { u"Folders cannot be sent — drop the files inside them (1400)"_s });
    // Both files share one caption sheet, which counts only the files that could be taken.
    EXPECT_EQ(m_steps, QStringList { u"caption 2"_s });
    VELKANI_WAIT_EQ(media().size(), 2);
    EXPECT_EQ(media()[0].mediaName(), u"notes.txt"_s);
    EXPECT_EQ(media()[0].mediaKind(), MediaKind::file);
    EXPECT_EQ(media()[1].mediaName(), u"photo.png"_s);
    EXPECT_EQ(media()[1].mediaKind(), MediaKind::image);

    // Only paths that are gone: nothing is sent and nothing is said.
    m_notices.clear();
    m_steps.clear();
    // No folder is counted this time, so the folder notice must not come either.
    await(m_flow->_sendDropped({ m_files.filePath(u"vanished.txt"_s) }, 0));
    EXPECT_TRUE(m_notices.isEmpty());
    EXPECT_TRUE(m_steps.isEmpty());
    EXPECT_EQ(media().size(), 2);
}

// Drop zones in a window fed by the host's drop channel.
class DropZoneWindow : public ScreenTest {
protected:
    // The pipe is declared before the bridge and so exists when the bridge takes its end. The
    // bridge is set here, before open() loads a zone.
    DropZoneWindow() : m_bridge(m_pipe.appEnd()) { DropBridge::setOfWindow(&m_bridge); }
    // The channel goes before the window it was given, and the window with its zones goes while
    // the bridge is still set. Only then is the pointer to the bridge withdrawn.
    ~DropZoneWindow() override
    {
        m_channel.reset();
        m_window.reset();
        DropBridge::setOfWindow(nullptr);
    }
    void open(const char* qml)
    {
        load(qml);
        // The channel is made for the loaded window, so it can only follow load(). Events sent
        // before this point would reach no channel.
        m_channel = std::make_unique<host::DropChannel>(m_pipe.hostEnd(), m_window.get());
        settle();
    }
    DropZoneAreaState* zone(const char* name) const { return find<DropZoneAreaState>(name); }
    // A zone that cannot be found counts as showing no veil, so a false result alone does not
    // prove that the zone is there.
    bool veilShown(const char* zoneName) const
    {
        DropZoneAreaState* area = zone(zoneName);
        return area && shownNamed(area, u"drop-veil"_s);
    }
    // Local files and folders as the file manager offers them.
    QMimeData* offer(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        // A drag event only borrows its data, so the fixture owns each offer until the test ends
        // and the same pointer can be used for several events.
        m_offers.emplace_back(data);
        return data;
    }
    void enter(QPoint at, QMimeData* data)
    {
        QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window.get(), &event);
        // The drag offers copy and move. It counts as accepted only if copy was chosen, as a move
        // could make the source remove its files.
        m_lastAccepted = event.isAccepted() && event.dropAction() == Qt::CopyAction;
    }
    void move(QPoint at, QMimeData* data)
    {
        QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window.get(), &event);
    }
    void drop(QPoint at, QMimeData* data)
    {
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(m_window.get(), &event);
    }
    // A leave event carries no position and no data, so the zone hovered last has to be known on
    // the receiving side.
    void leave()
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(m_window.get(), &event);
    }
    // Records the drops a zone hands over.
    void record(const char* name)
    {
        // The zone is also the context of the connection, so the connection ends with the zone
        // when a test deletes it.
        QObject::connect(zone(name), &DropZoneAreaState::dropped, zone(name),
            [this, name = QString::fromUtf8(name)](const QStringList& paths, int folders) {
                QStringList files;
                for (const QString& path : paths)
                    files.append(path.section(u'/', -1));
                // Makes one line of each drop: two files and one folder on the front zone read
                // "front: a.txt,b.pdf +1". Without files the list is empty and two blanks stand
                // before the plus.
                m_drops.append(name + u": "_s + files.join(u',') + u" +"_s + QString::number(folders));
            });
    }

    channels::ChannelPipe m_pipe;
    DropBridge m_bridge;
    std::unique_ptr<host::DropChannel> m_channel;
    std::vector<std::unique_ptr<QMimeData>> m_offers;
    QStringList m_drops;
    bool m_lastAccepted = false;
    QTemporaryDir m_desk;
};

// The back zone fills the window and the front zone covers its right half, x from 200 to 400. A
// point at x = 50 lies in the back zone only, one at x = 300 in both. The front zone starts
// disabled, and the popup is held in a property so that the test can reach it.
constexpr char kTwoZones[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 400; height: 300
        DropZoneArea { objectName: "back"; anchors.fill: parent; label: "Back" }
        DropZoneArea { objectName: "front"; x: 200; width: 200; height: 300; label: "Front"; dropEnabled: false }
        property Popup modalPopup: Popup { parent: Overlay.overlay; modal: true; width: 50; height: 50 }
    })";

TEST_F(DropZoneWindow, files_and_a_folder_dragged_over_reach_the_zone_under_the_pointer_the_later_winning)
{
    open(kTwoZones);
    record("back");
    record("front");
    QFile(m_desk.filePath(u"a.txt"_s)).open(QIODevice::WriteOnly);
    QFile(m_desk.filePath(u"b.pdf"_s)).open(QIODevice::WriteOnly);
    QDir(m_desk.path()).mkdir(u"folder"_s);
    // Holds a file, a folder, another file and a path that does not exist, to see how one drop is
    // divided among them.
    QMimeData* files = offer({ m_desk.filePath(u"a.txt"_s), m_desk.filePath(u"folder"_s), m_desk.filePath(u"b.pdf"_s),
        m_desk.filePath(u"vanished.txt"_s) });

    enter(QPoint(50, 50), files);
    // Checked without waiting: the answer to the drag has to be in the event when sendEvent
    // returns.
    EXPECT_TRUE(m_lastAccepted) << "files are taken as a copy";
    VELKANI_WAIT_TRUE(zone("back")->hovered());
    settle();
    EXPECT_TRUE(veilShown("back"));
    EXPECT_EQ(shownNamed(zone("back"), u"drop-veil-label"_s)->property("text").toString(), u"Back"_s);
    move(QPoint(300, 50), files);
    drainEvents();
    // The pointer is now over both zones. The front one is disabled and does not count, so the
    // hover stays with the back zone.
    EXPECT_TRUE(zone("back")->hovered());
    // Where the zones overlap the one registered later wins.
    zone("front")->setDropEnabled(true);
    // The pointer has not moved, but the zone is looked for again with each move event, so one is
    // sent to let the enabled zone take over.
    move(QPoint(300, 50), files);
    VELKANI_WAIT_TRUE(zone("front")->hovered());
    EXPECT_FALSE(zone("back")->hovered());
    drop(QPoint(300, 60), files);
    VELKANI_WAIT_EQ(m_drops.size(), 1);
    // The folder is counted and not listed, the missing path is neither, and the files keep the
    // order of the offer.
    EXPECT_EQ(m_drops.first(), u"front: a.txt,b.pdf +1"_s);
    EXPECT_FALSE(zone("front")->hovered());

    // Out of the window again: no zone is hovered.
    enter(QPoint(50, 50), files);
    VELKANI_WAIT_TRUE(zone("back")->hovered());
    leave();
    VELKANI_WAIT_TRUE(!zone("back")->hovered());

    // A drag of text only: nothing is sent and the drop is refused.
    auto* text = new QMimeData;
    // There are no URLs in this offer, so there is nothing the zones could take.
    text->setText(u"hello"_s);
    m_offers.emplace_back(text);
    enter(QPoint(50, 50), text);
    EXPECT_FALSE(m_lastAccepted);
    drainEvents();
    EXPECT_FALSE(zone("back")->hovered());

    // Only folders: the zone still hears of them.
    QMimeData* folder = offer({ m_desk.filePath(u"folder"_s) });
    enter(QPoint(50, 50), folder);
    drop(QPoint(50, 50), folder);
    VELKANI_WAIT_EQ(m_drops.size(), 2);
    // No file is named, but the count of one folder still arrives, so that the receiver is able to
    // explain that folders cannot be sent.
    EXPECT_EQ(m_drops.last(), u"back:  +1"_s);
}

TEST_F(DropZoneWindow, a_new_label_keeps_the_zone_registered_and_a_destroyed_area_leaves_none)
{
    open(kTwoZones);
    record("back");
    record("front");
    QFile(m_desk.filePath(u"a.txt"_s)).open(QIODevice::WriteOnly);
    QMimeData* files = offer({ m_desk.filePath(u"a.txt"_s) });
    zone("front")->setDropEnabled(true);

    // Registered anew, the back zone would now win where the two overlap.
    zone("back")->setLabel(u"Back again"_s);
    enter(QPoint(300, 50), files);
    // The front zone still wins at x = 300 after the label of the back zone changed, so the change
    // did not alter the order of registration.
    VELKANI_WAIT_TRUE(zone("front")->hovered());
    EXPECT_FALSE(zone("back")->hovered());
    move(QPoint(50, 50), files);
    VELKANI_WAIT_TRUE(zone("back")->hovered());
    settle();
    EXPECT_EQ(shownNamed(zone("back"), u"drop-veil-label"_s)->property("text").toString(), u"Back again"_s);
    leave();
    VELKANI_WAIT_TRUE(!zone("back")->hovered());

    // Gone while registered: its place belongs to the zone below.
    delete zone("front");
    enter(QPoint(300, 50), files);
    VELKANI_WAIT_TRUE(zone("back")->hovered());
    drop(QPoint(300, 50), files);
    // The same point that belonged to the front zone now gives its drop to the back zone, which
    // shows that no entry of the deleted one is left in the way.
    VELKANI_WAIT_EQ(m_drops, QStringList { u"back: a.txt +0"_s });
}

TEST_F(DropZoneWindow, under_a_dialog_or_a_modal_popup_no_veil_shows_and_a_drop_does_nothing)
{
    open(kTwoZones);
    record("back");
    QFile(m_desk.filePath(u"a.txt"_s)).open(QIODevice::WriteOnly);
    QMimeData* files = offer({ m_desk.filePath(u"a.txt"_s) });

    // A dialog of the kit: its barrier covers the window, though not modal.
    auto asking = velkaniConfirm(zone("back"), ConfirmArgs { .title = u"Delete?"_s, .confirmLabel = u"Delete"_s });
    settle();
    enter(QPoint(50, 50), files);
    drop(QPoint(50, 50), files);
    drainEvents();
    settle();
    EXPECT_FALSE(veilShown("back"));
    EXPECT_TRUE(m_drops.isEmpty());
    // The dialog is looked for by its class among the children of the overlay. Hidden popups are
    // skipped, and the last visible one is taken.
    QObject* route = nullptr;
    for (QObject* child : KitScopes::overlayOf(zone("back"))->children())
        if (child->inherits("QQuickPopup") && child->property("visible").toBool())
            route = child;
    ASSERT_NE(route, nullptr);
    // Ends the dialog with an empty value, without pressing a button.
    QMetaObject::invokeMethod(route, "finish", Q_ARG(QVariant, QVariant()));
    // The next part starts only after the dialog has delivered its answer; otherwise its barrier
    // could still be what keeps the drop away from the zone.
    VELKANI_WAIT_TRUE(asking.isReady());

    // A modal popup of the screen's own.
    auto* popup = m_window->property("modalPopup").value<QObject*>();
    QMetaObject::invokeMethod(popup, "open");
    // The property opened turns true only when the popup is fully open, so the drag does not
    // arrive during the opening.
    VELKANI_WAIT_TRUE(popup->property("opened").toBool());
    enter(QPoint(50, 50), files);
    drop(QPoint(50, 50), files);
    drainEvents();
    EXPECT_FALSE(zone("back")->hovered());
    EXPECT_TRUE(m_drops.isEmpty());

    // Once it closed, the zone takes drops again.
    QMetaObject::invokeMethod(popup, "close");
    // Waits until the popup is invisible and not just asked to close, since a closing popup can
    // still cover the window.
    VELKANI_WAIT_TRUE(!popup->property("visible").toBool());
    enter(QPoint(50, 50), files);
    VELKANI_WAIT_TRUE(zone("back")->hovered());
    drop(QPoint(50, 50), files);
    // The whole list is compared: one entry means that the two drops made under the dialog and
    // under the popup left nothing behind.
    VELKANI_WAIT_EQ(m_drops, QStringList { u"back: a.txt +0"_s });
}

TEST_F(DropZoneWindow, a_zone_on_a_covered_page_or_disabled_takes_nothing_and_its_veil_goes_at_once)
{
    // The zone sits on the first page of a navigator, so it can be covered by another page without
    // being destroyed or disabled. The immediate transitions leave no moment with both pages half
    // shown.
    open(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Velkani.Screens
        Window {
            width: 400; height: 300
            property alias stack: navigator
            StackView {
                id: navigator
                objectName: "navigator"
                anchors.fill: parent
                initialItem: Item {
                    DropZoneArea { objectName: "chat"; anchors.fill: parent; label: "Drop to send" }
                }
            }
            Component { id: page; Rectangle { color: "white" } }
            function pushPage() { navigator.push(page, {}, StackView.Immediate) }
            function popPage() { navigator.pop(StackView.Immediate) }
        })");
    record("chat");
    QFile(m_desk.filePath(u"a.txt"_s)).open(QIODevice::WriteOnly);
    QMimeData* files = offer({ m_desk.filePath(u"a.txt"_s) });

    enter(QPoint(50, 50), files);
    VELKANI_WAIT_TRUE(zone("chat")->hovered());
    // Disabled while hovered: the veil goes at once.
    zone("chat")->setDropEnabled(false);
    // Not waited for: turning the zone off has to clear the hover within the call, without another
    // drag event.
    EXPECT_FALSE(zone("chat")->hovered());
    settle();
    EXPECT_FALSE(veilShown("chat"));
    // The drag was never ended, so this drop falls on a zone that was hovered a moment ago and
    // must still be ignored.
    drop(QPoint(50, 50), files);
    drainEvents();
    EXPECT_TRUE(m_drops.isEmpty());
    zone("chat")->setDropEnabled(true);

    // Another page over it on the navigator.
    QMetaObject::invokeMethod(m_window.get(), "pushPage");
    VELKANI_WAIT_EQ(depth(), 2);
    // The zone is enabled again and lies under the pointer as before; only the page above it keeps
    // the drag away.
    enter(QPoint(50, 50), files);
    drop(QPoint(50, 50), files);
    drainEvents();
    EXPECT_FALSE(zone("chat")->hovered());
    EXPECT_TRUE(m_drops.isEmpty());
    QMetaObject::invokeMethod(m_window.get(), "popPage");
    VELKANI_WAIT_EQ(depth(), 1);
    enter(QPoint(50, 50), files);
    drop(QPoint(50, 50), files);
    // Exactly one entry is expected after three drops: those on the disabled zone and on the
    // covered page must not be handed over late.
    VELKANI_WAIT_EQ(m_drops, QStringList { u"chat: a.txt +0"_s });
}

} // namespace
} // namespace velkani::test
