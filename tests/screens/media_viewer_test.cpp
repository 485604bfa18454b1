// The media viewers' header, verbs and file operations, and the pager's item
// list, over a real encrypted store and sealed files: the clipboard and the
// default program are reached through the host's files channel over a
// channel pipe, the default program being a recording handler.

#include "app/data/velkani_storage.h"
#include "app/kit/kit_scopes.h"
#include "app/platform/file_bridge.h"
#include "app/platform/share_sheet.h"
#include "app/screens/media/media_info.h"
#include "app/screens/media/media_pager.h"
#include "app/screens/media/media_viewer.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "host/files_channel.h"
#include "tests/screens/recording_opener.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The fixture's constructor adds a chat under this id and place() puts its messages into that
// chat, so a test that sets the header's or pager's contactId to it reaches the messages it has
// placed.
const QString kAda = u"c-ada"_s;

// The alias lets a test fetch the header with m_window->property("header") and set contactId and
// messageId after loading. One loaded window can therefore be switched from message to message
// within a test.
constexpr char kHeader[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 200
        property alias header: header
        MediaViewerHeader { id: header; objectName: "header"; width: parent.width }
    })";

// The pager is pushed over a plain base item, with the properties of the page given along with the
// push. The push is a page transition, which is why the pager test waits for the stack to come to
// rest before it taps anything.
constexpr char kPager[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 640; height: 480
        property alias stack: stack
        function openPager(props) { stack.push(pager, props) }
        StackView { id: stack; anchors.fill: parent; initialItem: Item { objectName: "under" } }
        Component { id: pager; MediaPagerScreen {} }
    })";

// Takes the place of the system's share panel. present() finishes without suspending, so whatever
// a caller does after the panel is done has no pause to wait for. A test can check the recorded
// path and type, but the file behind that path may already be gone.
class RecordingShare : public ShareSheet {
public:
    QCoro::Task<> present(QObject*, ShareRequest request) override
    {
        offered.append(request);
        co_return;
    }
    QList<ShareRequest> offered;
};

// Builds an incoming message at time 1000; the tests that need an outgoing one construct it
// directly with true as the second argument. An empty name leaves the media name unset rather than
// setting it to an empty string, so the fallbacks for unnamed media are what gets tested.
Message media(const QString& id, MediaKind kind, const QString& name = {})
{
    Message message(id, false, QString(), 1000);
    message.setMediaKind(kind);
    if (!name.isEmpty())
        message.setMediaName(name);
    return message;
}

// One flat colour keeps even a 6000 by 3000 picture small once encoded. The colour matters as
// well: the pager test looks for exactly this dark cyan in the middle of the window, which works
// because PNG loses nothing.
QByteArray encoded(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray png(int width, int height)
{
    return encoded(width, height, "PNG");
}

// Routes the three ways out of the app to objects the test can look into: the files channel to a
// host end in the same process, the share panel to m_share and the default program to m_opener.
// Tests that use place() must call openStore() and init the storage first, since place() writes a
// sealed file.
class MediaViewerTest : public ScreenStoreTest {
protected:
    MediaViewerTest() : m_files(m_pipe.hostEnd(), [] { return nullptr; }), m_bridge(m_pipe.appEnd())
    {
        setMediaFileBridge(&m_bridge);
        ShareSheet::setCurrent(&m_share);
        // Qt calls the slot named here, open, on m_opener for every file URL passed to
        // QDesktopServices::openUrl, so no real program starts during a test.
        QDesktopServices::setUrlHandler(u"file"_s, &m_opener, "open");
        addChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), {}));
    }
    // The body of a destructor runs before the members are destroyed, so the handler and the two
    // global pointers are withdrawn while the objects they refer to still exist. Without this the
    // next test would start with pointers into a dead fixture.
    ~MediaViewerTest() override
    {
        QDesktopServices::unsetUrlHandler(u"file"_s);
        ShareSheet::setCurrent(nullptr);
        setMediaFileBridge(nullptr);
    }

    // A received file sealed in the store, loaded in Ada's chat.
    Message place(Message message, const QByteArray& plain)
    {
        // The file is named after the message id, so two messages placed in one test need
        // different ids.
        const std::optional<SealedFile> sealed
            = await(VelkaniStorage::instance().sealAndWrite(u"files"_s, message.id() + u".enc"_s, plain));
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one. This check therefore records a failure and goes on to the lines below, which need
        // sealed to hold a value.
        EXPECT_TRUE(sealed);
        // Path and key are set before the message is appended, so that the entry in the chat
        // carries both and code that looks the message up by id can open the file.
        message.setMediaPath(sealed->path);
        message.setMediaKey(sealed->keyB64);
        state().loadedConversation(kAda)->messages().append(message);
        return message;
    }
    // Lists the plain files in the store's tmp directory. The tests count them to see whether an
    // unsealed copy was left behind after opening or sharing.
    static QStringList tmpEntries() { return QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList(QDir::Files); }

    // Order matters here: the channel and the bridge are each built on one end of the pipe.
    // Declared first, the pipe is constructed before both and destroyed after both.
    channels::ChannelPipe m_pipe;
    host::FilesChannel m_files;
    FileBridge m_bridge;
    RecordingOpener m_opener;
    RecordingShare m_share;
};

// --- types and verbs -----------------------------------------------------------

TEST(MediaMimeTest, the_type_follows_the_extension_in_any_case_and_else_the_kind)
{
    // An extension that is known wins, whatever its case: Report.PDF gives application/pdf.
    // Otherwise the kind decides: s.unknown, a sticker, and an unnamed image both give image/jpeg,
    // and archive.rar, a plain file, gives application/octet-stream. A name ending in a dot, such
    // as clip. here, counts as having no extension and falls back to the type for video.
    const struct {
        MediaKind kind;
        QString name;
        QString mime;
    } cases[] = {
        { MediaKind::file, u"Report.PDF"_s, u"application/pdf"_s },
        { MediaKind::voice, u"voice"_s, u"audio/mp4"_s },
        { MediaKind::file, u"archive.rar"_s, u"application/octet-stream"_s },
        { MediaKind::file, u"plan.docx"_s,
            u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s },
        { MediaKind::file, u"sheet.xlsx"_s, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s },
        { MediaKind::image, u"a.webp"_s, u"image/webp"_s },
        { MediaKind::image, u"a.heic"_s, u"image/heic"_s },
        { MediaKind::image, u"a.bmp"_s, u"image/bmp"_s },
        { MediaKind::image, QString(), u"image/jpeg"_s },
        { MediaKind::sticker, u"s.unknown"_s, u"image/jpeg"_s },
        { MediaKind::video, u"clip.mov"_s, u"video/quicktime"_s },
        { MediaKind::video, u"clip."_s, u"video/mp4"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(mediaMimeFor(media(u"m"_s, c.kind, c.name)), c.mime);
    }
}

TEST_F(MediaViewerTest, the_menu_offers_only_what_the_sender_allowed)
{
    // Permission bits deny rather than allow, so 0 means everything is allowed. The save bit takes
    // share, save and copy away together, and the forward bit takes away forward alone. Delete
    // does not depend on the bits but on canDelete, and view-once empties the list even when
    // canDelete is true.
    constexpr qint64 denySave = 1;
    constexpr qint64 denyForward = 2;
    const struct {
        const char* what;
        bool viewOnce;
        qint64 perms;
        bool canDelete;
        QStringList verbs;
    } cases[] = {
        { "everything allowed", false, 0, true, { u"forward"_s, u"share"_s, u"save"_s, u"copy"_s, u"delete"_s } },
        { "save denied, forward allowed", false, denySave, true, { u"forward"_s, u"delete"_s } },
        { "save denied, no delete", false, denySave, false, { u"forward"_s } },
        { "nothing allowed, no delete", false, denySave | denyForward, false, {} },
        { "view-once", true, 0, true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Message message = media(u"m"_s, MediaKind::image);
        message.setViewOnce(c.viewOnce);
        message.setPerms(c.perms);
        EXPECT_EQ(mediaMenuVerbs(state(), message, c.canDelete), c.verbs);
    }
}

TEST_F(MediaViewerTest, a_view_once_header_shows_only_the_counter_and_close)
{
    Message once = media(u"m-once"_s, MediaKind::image);
    once.setViewOnce(true);
    state().loadedConversation(kAda)->messages().append(once);
    Message denied = media(u"m-denied"_s, MediaKind::image);
    denied.setPerms(1);
    state().loadedConversation(kAda)->messages().append(denied);

    // Both messages are already in the chat when the header is loaded, so setting messageId is
    // enough to switch between them.
    load(kHeader);
    QObject* header = m_window->property("header").value<QObject*>();
    header->setProperty("contactId", kAda);
    header->setProperty("messageId", u"m-once"_s);
    header->setProperty("counter", u"1/2"_s);
    header->setProperty("canDelete", true);
    settle();
    // The counter and the delete right are both set above, so this shows that view-once hides the
    // menu even where delete would otherwise be offered.
    EXPECT_EQ(visibleNamed(u"media-actions"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"media-info"_s), nullptr);
    ASSERT_NE(visibleNamed(u"media-counter"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"media-counter"_s)->property("text").toString(), u"1/2"_s);
    EXPECT_NE(visibleNamed(u"media-close"_s), nullptr);

    // Save denied, forward allowed: the menu holds Forward and Delete.
    header->setProperty("messageId", u"m-denied"_s);
    settle();
    ASSERT_NE(visibleNamed(u"media-actions"_s), nullptr);
    EXPECT_NE(visibleNamed(u"media-info"_s), nullptr);
    // Every button lies wholly on the bar, inside its padding.
    auto* bar = qobject_cast<QQuickItem*>(header);
    // The bar's rectangle is cut by 6 at the top and at the bottom before the buttons are compared
    // with it. With buttons at least 42 high, as checked below, the bar has to be at least 42 + 12
    // = 54 high to pass. Everything is mapped to the scene because the buttons need not be direct
    // children of the bar.
    const QRectF inside = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height())).adjusted(0, 6, 0, -6);
    for (const QString& name : { u"media-actions"_s, u"media-info"_s, u"media-close"_s }) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem* button = visibleNamed(name);
        ASSERT_NE(button, nullptr);
        const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        EXPECT_TRUE(inside.contains(box)) << box.y() << "+" << box.height() << " on a bar " << bar->height() << " high";
        EXPECT_GE(box.height(), 42);
    }
    tapShown("media-actions");
    // Forward showing up means the menu is open. The absence of save, copy and share is checked
    // after that, since before the menu opens they would be missing in any case.
    VELKANI_WAIT_TRUE(visibleNamed(u"media-verb-forward"_s) != nullptr);
    EXPECT_NE(visibleNamed(u"media-verb-delete"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"media-verb-save"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"media-verb-copy"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"media-verb-share"_s), nullptr);
}

TEST_F(MediaViewerTest, the_header_takes_the_viewers_copy_of_an_unloaded_message_and_leaves_the_delete_to_it)
{
    // The message m-old is not added to the loaded chat, so the controller cannot find it by id
    // and has no verbs and no info button to offer. The held message fills that gap, but is
    // accepted only when its own id equals the messageId that was set.
    MediaViewerController viewer;
    viewer.setContactId(kAda);
    viewer.setMessageId(u"m-old"_s);
    viewer.setCanDelete(true);
    EXPECT_TRUE(viewer.verbs().isEmpty());
    EXPECT_FALSE(viewer.infoShown());
    // A copy of another message is no stand-in.
    viewer.setHeldMessage(QVariant::fromValue(media(u"m-other"_s, MediaKind::image)));
    EXPECT_TRUE(viewer.verbs().isEmpty());
    viewer.setHeldMessage(QVariant::fromValue(media(u"m-old"_s, MediaKind::image)));
    EXPECT_EQ(viewer.verbs(), (QStringList { u"forward"_s, u"share"_s, u"save"_s, u"copy"_s, u"delete"_s }));
    EXPECT_TRUE(viewer.infoShown());

    // The spy has to be connected before run(), as it records only the signals sent after it was
    // created.
    QSignalSpy asked(&viewer, &MediaViewerController::deleteAsked);
    viewer.run(u"delete"_s, nullptr);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), u"m-old"_s);
    // The controller passes the id on in its signal and queues no deletion of its own. If it did
    // both, the same message would be deleted by two paths.
    EXPECT_TRUE(state().messages().pendingDeleteIds().isEmpty()) << "the viewer's own flow deletes";
}

// --- the clipboard ----------------------------------------------------------------

TEST(ClipboardPixelsTest, the_longer_side_is_capped_at_4096_in_proportion)
{
    QTemporaryDir dir;
    // For 6000 by 3000 the factor is 4096 / 6000, which makes the shorter side 3000 * 4096 / 6000
    // = 2048. The second case checks that height can be the longer side too, and 800 by 600 shows
    // that a picture below the cap is not enlarged.
    const struct {
        int width, height, outWidth, outHeight;
    } cases[] = { { 6000, 3000, 4096, 2048 }, { 3000, 6000, 2048, 4096 }, { 800, 600, 800, 600 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QString path = dir.filePath(u"p.png"_s);
        QImage image(c.width, c.height, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path, "PNG"));
        const std::optional<ClipboardPixels> pixels = clipboardPixels(path);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, c.outWidth);
        EXPECT_EQ(pixels->height, c.outHeight);
        // Four bytes for each pixel with no padding between rows: 4096 * 2048 * 4 = 33554432 bytes
        // for the first case. The cast comes first so that the product is computed as qsizetype
        // and not as int.
        EXPECT_EQ(pixels->rgba.size(), qsizetype(c.outWidth) * c.outHeight * 4);
        // Red, opaque, in RGBA order.
        EXPECT_EQ(pixels->rgba.left(4), QByteArray("\xff\x00\x00\xff", 4));
    }
    // The name promises a PNG but the content is plain text, so decoding fails and the result is
    // an empty optional instead of pixels of size zero.
    QFile text(dir.filePath(u"not-an-image.png"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    EXPECT_FALSE(clipboardPixels(text.fileName()));
}

TEST_F(MediaViewerTest, a_6000_by_3000_photo_reaches_the_clipboard_as_4096_by_2048)
{
    openStore();
    VelkaniStorage::instance().init(false);
    const Message photo = place(media(u"m-big"_s, MediaKind::image, u"big.png"_s), png(6000, 3000));
    load(kHeader);
    await(copyMediaToClipboard(m_window->contentItem(), &state(), photo));
    // The clipboard is filled from the host's end of the pipe, so the test waits for the image
    // before it reads the data.
    VELKANI_WAIT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    EXPECT_EQ(picture.size(), QSize(4096, 2048));
    ASSERT_EQ(data->urls().size(), 1);
    // Besides the pixels, the clipboard carries the URL of a plain copy. That file has to outlive
    // the copy action, because a program that pastes reads it later; a shared copy, by contrast,
    // is gone when its panel is done.
    EXPECT_TRUE(QFileInfo::exists(data->urls().first().toLocalFile()));
    EXPECT_EQ(noticeText(), u"Photo copied"_s);
}

TEST_F(MediaViewerTest, copying_a_pdf_passes_no_pixels_and_a_denied_one_nothing)
{
    openStore();
    VelkaniStorage::instance().init(false);
    // The bytes after the second percent sign are not valid text, so the content has to go through
    // sealing and copying as raw bytes.
    const Message pdf = place(media(u"m-pdf"_s, MediaKind::file, u"a.pdf"_s), "%PDF-1.4\n%\xe2\xe3\n");
    Message denied = place(media(u"m-no"_s, MediaKind::image, u"n.png"_s), png(10, 10));
    // Set on the message passed to the copy call, after place() has added the media to the chat.
    // The file is present and has a key, so the permission is the sole reason left for the
    // refusal.
    denied.setPerms(1);
    load(kHeader);
    await(copyMediaToClipboard(m_window->contentItem(), &state(), pdf));
    VELKANI_WAIT_EQ(noticeText(), u"Copied"_s);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_FALSE(data->hasImage());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_TRUE(data->urls().first().toLocalFile().endsWith(u"a.pdf"_s));

    await(copyMediaToClipboard(m_window->contentItem(), &state(), denied));
    VELKANI_WAIT_EQ(noticeText(), u"The person who sent this did not allow saving or copying it."_s);
    // A refused copy must leave the clipboard as it was, so the PDF from the first half of the
    // test is still there.
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->urls().first().toLocalFile().endsWith(u"a.pdf"_s));
}

// --- opening outside ----------------------------------------------------------------

TEST_F(MediaViewerTest, a_pdf_opens_at_once_and_a_desktop_file_asks_first_and_never_runs)
{
    openStore();
    VelkaniStorage::instance().init(false);
    const Message pdf = place(media(u"m-pdf"_s, MediaKind::file, u"Minutes.pdf"_s), "%PDF-1.4\n1 0 obj\n");
    const Message launcher = place(media(u"m-desk"_s, MediaKind::file, u"cute-cats.desktop"_s),
        "[Desktop Entry]\nType=Application\nName=Cats\nExec=sh -c 'touch /tmp/pwned'\n");
    load(kHeader);

    // Counts how often openDocument calls back to ask the user. The boolean before the callback
    // says whether the user has already agreed: false may lead to a question, true must not lead
    // to another one, so the count stays at 1 to the end.
    int asked = 0;
    await(openDocument(m_window->contentItem(), &state(), pdf, false, [&] { ++asked; }));
    VELKANI_WAIT_EQ(m_opener.opened.size(), 1);
    EXPECT_EQ(asked, 0);
    const QString opened = m_opener.opened.first().toLocalFile();
    EXPECT_TRUE(opened.endsWith(u"Minutes.pdf"_s)) << opened.toStdString();
    // The opened copy has to remain on disk after the call returns, since a real program would
    // read it on its own schedule. It is also the one file that the later counts of tmpEntries()
    // expect to find.
    EXPECT_TRUE(QFileInfo::exists(opened));

    await(openDocument(m_window->contentItem(), &state(), launcher, false, [&] { ++asked; }));
    VELKANI_WAIT_EQ(asked, 1);
    EXPECT_EQ(m_opener.opened.size(), 1);
    // Nothing of the refused open stays behind.
    EXPECT_EQ(tmpEntries().size(), 1);

    // Agreed to: the copy goes out without its launcher extension, but the
    // host still tells a desktop entry by its content and opens nothing; the
    // share panel is offered instead and the copy is gone.
    await(openDocument(m_window->contentItem(), &state(), launcher, true, [&] { ++asked; }));
    VELKANI_WAIT_EQ(m_share.offered.size(), 1);
    EXPECT_EQ(m_opener.opened.size(), 1);
    // Still just the PDF's copy: the one made for the launcher is removed after the share panel
    // was offered, and the opener has not been called a second time.
    EXPECT_EQ(tmpEntries().size(), 1);
    EXPECT_EQ(asked, 1);
}

TEST(OpenRouteTest, only_pdf_image_text_and_office_content_opens_at_once)
{
    QTemporaryDir dir;
    // Both content and name must pass. A script called invoice.pdf fails by its content, and plain
    // words called readme.sh fail by their name. The ELF literal is split after its first byte
    // because E is a hex digit and would otherwise be read as part of the escape; its length is 1
    // + 3 + 3 = 7 bytes.
    const struct {
        QString name;
        QByteArray content;
        bool atOnce;
    } cases[] = {
        { u"a.pdf"_s, "%PDF-1.7\n", true },
        { u"photo.png"_s, png(4, 4), true },
        { u"notes.txt"_s, "plain words\n", true },
        // The content decides, not the name.
        { u"invoice.pdf"_s, "#!/bin/sh\nrm -rf ~\n", false },
        { u"run.desktop"_s, "[Desktop Entry]\nExec=x\n", false },
        // A harmless content behind a name that runs something still asks.
        { u"readme.sh"_s, "plain words\n", false },
        { u"blob.bin"_s,
            QByteArray("\x7f"
                       "ELF\x02\x01\x01",
                7),
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        EXPECT_EQ(opensAtOnce(file.fileName()), c.atOnce);
    }
}

TEST_F(MediaViewerTest, a_shared_copy_is_gone_once_the_panel_is_done)
{
    openStore();
    VelkaniStorage::instance().init(false);
    const Message photo = place(media(u"m-share"_s, MediaKind::image, u"s.png"_s), png(8, 8));
    load(kHeader);
    // The recording panel is done as soon as it has the request, so the call returns after the
    // clean-up and the checks below can run without waiting.
    await(shareSealedMedia(m_window->contentItem(), &state(), photo));
    ASSERT_EQ(m_share.offered.size(), 1);
    ASSERT_EQ(m_share.offered.first().files.size(), 1);
    EXPECT_EQ(m_share.offered.first().files.first().mime, u"image/png"_s);
    // The path was handed to the panel, but the file behind it is removed once the panel has
    // finished, and nothing else remains in tmp either.
    EXPECT_FALSE(QFileInfo::exists(m_share.offered.first().files.first().path));
    EXPECT_TRUE(tmpEntries().isEmpty());
}

// --- the pager's items ----------------------------------------------------------------

QList<PagerItem> photos(int count)
{
    // The ids run from p0 upwards in list order, so the number in an id equals the item's starting
    // index. The tests below rely on this when they name the item they expect to be shown.
    QList<PagerItem> items;
    for (int i = 0; i < count; ++i)
        items.append({ kAda, media(u"p"_s + QString::number(i), MediaKind::image) });
    return items;
}

// Gives the ids in the model's order, so one comparison shows both which items are left and that
// their order was kept.
QStringList idsOf(const MediaPagerModel& model)
{
    QStringList ids;
    for (const PagerItem& item : model.items())
        ids.append(item.message.id());
    return ids;
}

TEST(MediaPagerItemsTest, the_start_is_clamped_and_an_empty_list_closes)
{
    MediaPagerModel model;
    QSignalSpy closed(&model, &MediaPagerModel::closeRequested);
    // Five photos have the indexes 0 to 4, so a start of 9 becomes 4 and a start of -3 becomes 0.
    // The counter counts from one, hence 5/5 for index 4, and is empty when there is a single
    // item.
    ASSERT_TRUE(model.open(photos(5), 9));
    EXPECT_EQ(model.currentIndex(), 4);
    EXPECT_EQ(model.currentId(), u"p4"_s);
    EXPECT_EQ(model.counter(), u"5/5"_s);
    ASSERT_TRUE(model.open(photos(5), -3));
    EXPECT_EQ(model.currentIndex(), 0);
    ASSERT_TRUE(model.open(photos(1), 0));
    EXPECT_EQ(model.counter(), QString());
    // Opening a new list over an old one does not ask to close. The next call, with an empty list,
    // returns false and also sends the request, so a caller may react to either.
    EXPECT_EQ(closed.count(), 0);
    EXPECT_FALSE(model.open({}, 0));
    EXPECT_EQ(closed.count(), 1);
}

TEST(MediaPagerItemsTest, a_drop_keeps_the_right_item_shown)
{
    // Dropping p1 while it is shown at index 1 lets p2 move into that place. Dropping p2 at the
    // end leaves no follower, so the view falls back to p1. Dropping p0, which lies before the
    // current page, shifts the index down by one so that p1 stays shown. An unknown id changes
    // nothing.
    const struct {
        const char* what;
        int shown;
        QString dropped;
        QString nowShown;
    } cases[] = {
        { "the middle of three while shown", 1, u"p1"_s, u"p2"_s },
        { "the last of three while shown", 2, u"p2"_s, u"p1"_s },
        { "the first while the second is shown", 1, u"p0"_s, u"p1"_s },
        { "one that is not held", 1, u"nope"_s, u"p1"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MediaPagerModel model;
        model.open(photos(3), c.shown);
        model.drop(c.dropped);
        EXPECT_EQ(model.currentId(), c.nowShown);
    }
}

TEST(MediaPagerItemsTest, stickers_deleted_view_once_and_system_messages_stay_out)
{
    // The sticker and the photo have the same kind and the same content type. What tells them
    // apart is the name, compared without regard to case, so that an ordinary WebP photo stays in
    // the pager.
    Message sticker = media(u"s"_s, MediaKind::image, u"Sticker.WEBP"_s);
    sticker.setContentType(u"image/webp"_s);
    Message webpPhoto = media(u"w"_s, MediaKind::image, u"holiday.webp"_s);
    webpPhoto.setContentType(u"image/webp"_s);
    Message deleted = media(u"d"_s, MediaKind::image);
    deleted.setDeleted(true);
    Message once = media(u"o"_s, MediaKind::video);
    once.setViewOnce(true);
    Message system = media(u"y"_s, MediaKind::image);
    system.setSystem(true);
    EXPECT_FALSE(isPagerMedia(sticker));
    EXPECT_TRUE(isPagerMedia(webpPhoto));
    EXPECT_TRUE(isPagerMedia(media(u"v"_s, MediaKind::video)));
    EXPECT_FALSE(isPagerMedia(media(u"f"_s, MediaKind::file)));
    EXPECT_FALSE(isPagerMedia(deleted));
    EXPECT_FALSE(isPagerMedia(once));
    EXPECT_FALSE(isPagerMedia(system));
}

TEST(MediaPagerItemsTest, the_current_item_leaves_at_its_expiry_and_a_sole_expired_one_closes)
{
    ManualClock clock;
    const qint64 now = clock.nowMs();
    QList<PagerItem> items = photos(3);
    // The current page is the one whose expiry is timed. Four seconds in, p2 is past its moment by
    // three seconds but stays in the list because p1 is shown. At five seconds p1 leaves.
    items[1].message.setExpiresAt(now + 5000);
    items[2].message.setExpiresAt(now + 1000);

    MediaPagerModel model;
    QSignalSpy closed(&model, &MediaPagerModel::closeRequested);
    model.open(items, 1);
    clock.advance(4s);
    QCoreApplication::processEvents();
    EXPECT_EQ(idsOf(model), (QStringList { u"p0"_s, u"p1"_s, u"p2"_s }));
    clock.advance(1s);
    VELKANI_WAIT_EQ(idsOf(model), (QStringList { u"p0"_s, u"p2"_s }));
    // The third moved into place and is past its moment: it goes too.
    clock.advance(0s);
    VELKANI_WAIT_EQ(idsOf(model), (QStringList { u"p0"_s }));
    EXPECT_EQ(model.currentId(), u"p0"_s);

    // Swiping to a page without expiry cancels the timer of the one before.
    QList<PagerItem> two = photos(2);
    // The clock stands at now + 5000 here, so p0 would expire 55 seconds from this point. Moving
    // to p1 and advancing by 120 seconds goes well past that, and both items must still be there.
    two[0].message.setExpiresAt(now + 60000);
    model.open(two, 0);
    model.setCurrentIndex(1);
    clock.advance(120s);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.count(), 2);

    Message expired = media(u"gone"_s, MediaKind::image);
    // Expired by one millisecond before opening. Removing the sole item leaves nothing to show, so
    // the pager asks to close. The count of 1 covers the whole test, so the earlier removals did
    // not ask for it.
    expired.setExpiresAt(clock.nowMs() - 1);
    model.open({ { kAda, expired } }, 0);
    clock.advance(0s);
    VELKANI_WAIT_EQ(closed.count(), 1);
}

TEST_F(MediaViewerTest, the_pager_opens_on_the_tapped_photo_and_moves_with_the_keys)
{
    openStore();
    VelkaniStorage::instance().init(false);
    for (int i = 0; i < 3; ++i) {
        Message photo = media(u"m"_s + QString::number(i), MediaKind::image, u"p.png"_s);
        // The helper gives each message the time 1000, so the message is taken through JSON to set
        // a time of its own. The times 1000, 1001 and 1002 make m1 the second of three, which is
        // the 2/3 expected below.
        photo = Message::fromJson([&] {
            Json json = photo.toJson();
            json["t"] = 1000 + i;
            return json;
        }());
        place(photo, png(320, 120));
    }
    load(kPager);
    const QVariantMap props { { u"contactId"_s, kAda }, { u"messageId"_s, u"m1"_s } };
    // Arguments to a function written in QML are passed as QVariant, so the map is wrapped and not
    // passed as its own type.
    QMetaObject::invokeMethod(m_window.get(), "openPager", Q_ARG(QVariant, props));
    VELKANI_WAIT_TRUE(visibleNamed(u"media-counter"_s) != nullptr);
    VELKANI_WAIT_EQ(visibleNamed(u"media-counter"_s)->property("text").toString(), u"2/3"_s);
    VELKANI_WAIT_TRUE(!stackBusy());
    tapShown("media-pager-next");
    VELKANI_WAIT_EQ(visibleNamed(u"media-counter"_s)->property("text").toString(), u"3/3"_s);
    // Key presses go to the item with active focus, and the tap on the next button may have left
    // it elsewhere.
    visibleNamed(u"media-pager"_s)->forceActiveFocus();
    QTest::keyClick(m_window.get(), Qt::Key_Left);
    VELKANI_WAIT_EQ(visibleNamed(u"media-counter"_s)->property("text").toString(), u"2/3"_s);

    // The photo itself is drawn, centred on black. With VELKANI_SHOT_DIR set
    // (run under Xvfb) the frame is kept there.
    const QPoint centre(m_window->width() / 2, m_window->height() / 2);
    // The photo may appear some frames after the page does, so the frame is grabbed again until
    // the centre has the photo's colour.
    EXPECT_TRUE(waitUntil([&] {
        settle();
        return m_window->grabWindow().pixelColor(centre) == QColor(Qt::darkCyan);
    }));
    // A 320 by 120 photo fitted into 640 by 480 is at most 640 by 240, which leaves at least 120
    // pixels of background above and below. This point, 4 pixels from the bottom edge, therefore
    // lies outside the photo.
    EXPECT_EQ(m_window->grabWindow().pixelColor(4, m_window->height() - 4), QColor(Qt::black));
    const QByteArray kept = qgetenv("VELKANI_SHOT_DIR");
    if (!kept.isEmpty())
        m_window->grabWindow().save(QDir(QString::fromUtf8(kept)).filePath(u"media-pager.png"_s));
}

// --- the information sheet ----------------------------------------------------

// The rows as key → value.
QMap<QString, QString> rowValues(const QList<MediaInfoRow>& rows)
{
    // The map loses the order of the rows, and a repeated key would keep its last value. Where
    // order or number matters, as for the view-once item, the test looks at the list itself.
    QMap<QString, QString> out;
    for (const MediaInfoRow& row : rows)
        out.insert(row.key, row.value);
    return out;
}

TEST(MediaInfoSizeTest, the_size_comes_from_the_header_alone)
{
    // The cut pieces keep 200 bytes of the PNG and 1024 of the JPEG. A JPEG states its size in a
    // frame header that comes after other segments, so it is given more room.
    const QByteArray pngBytes = encoded(6000, 3000, "PNG");
    const QByteArray jpegBytes = encoded(6000, 3000, "JPEG");
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<QSize> size;
    } cases[] = {
        { "a whole PNG", pngBytes, QSize(6000, 3000) },
        // Cut after their headers: no pixels could decode, the size still reads.
        { "a PNG cut short", pngBytes.left(200), QSize(6000, 3000) },
        { "a JPEG cut short", jpegBytes.left(1024), QSize(6000, 3000) },
        { "no image", QByteArray("%PDF-1.7 not a picture"), std::nullopt },
        { "nothing", QByteArray(), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encodedImageSize(c.bytes), c.size);
    }
}

TEST_F(MediaViewerTest, the_rows_say_what_the_state_knows)
{
    const QString me = u"acct-me"_s;
    const QString bo = u"acct-bo"_s;
    Conversation& group = addChat(Conversation(Contact(u"g:grp"_s, u"Friends"_s, QString()), {}, 0, true,
        Group(u"grp"_s, u"Friends"_s, { me, u"acct-ada"_s, bo }, {}, 1, me)));
    // Fetched after the group has been added, so that the addition cannot leave this pointer out
    // of date.
    const Conversation* ada = state().loadedConversation(kAda);

    Message once = media(u"m-once"_s, MediaKind::image, u"p.png"_s);
    once.setViewOnce(true);
    once.setViewed(true);
    Message doc(u"m-doc"_s, true, QString(), 1000);
    doc.setMediaKind(MediaKind::file);
    // The type row uses the last extension in lower case, so this name gives .gz file. The
    // document has no path, which is why it is reported as not downloaded, and five forward hops
    // are worded as many times instead of as a number.
    doc.setMediaName(u"archive.tar.GZ"_s);
    doc.setMediaSize(1024);
    doc.setStatus(MessageStatus::read);
    doc.setForwardHops(5);
    // All three denials together: 1 for saving and sharing, 2 for forwarding and 4 for copying.
    // The allows row joins their texts in that order.
    doc.setPerms(1 | 2 | 4);
    Message sent(u"m-sent"_s, true, QString(), 1000);
    sent.setMediaKind(MediaKind::image);
    // The spaces around the type must be trimmed before it is shown.
    sent.setContentType(u" image/png "_s);
    sent.setStatus(MessageStatus::read);
    // The group has three members and the sender is not counted as a reader, so one entry here
    // gives read by 1 of 2.
    sent.readBy().insert(bo);

    // A view-once item shows its kind, time and state, and nothing else.
    const QList<MediaInfoRow> onceRows = mediaInfoRows(state(), once, ada);
    // Stops the test if the number differs, since the lines below index into the list.
    ASSERT_EQ(onceRows.size(), 3);
    EXPECT_EQ(onceRows[0], (MediaInfoRow { u"kind"_s, u"Kind"_s, u"Photo"_s }));
    EXPECT_EQ(onceRows[1].label, u"Received"_s);
    EXPECT_EQ(onceRows[2], (MediaInfoRow { u"view-once"_s, u"View once"_s, u"Opened"_s }));

    const QMap<QString, QString> docRows = rowValues(mediaInfoRows(state(), doc, ada));
    EXPECT_EQ(docRows.value(u"name"_s), u"archive.tar.GZ"_s);
    EXPECT_EQ(docRows.value(u"kind"_s), u"Document"_s);
    EXPECT_EQ(docRows.value(u"type"_s), u".gz file"_s);
    EXPECT_EQ(docRows.value(u"size"_s), u"1 KB"_s);
    EXPECT_EQ(docRows.value(u"stored"_s), u"Not downloaded yet"_s);
    EXPECT_EQ(docRows.value(u"from"_s), u"You"_s);
    EXPECT_EQ(docRows.value(u"to"_s), state().contacts().contactDisplay(*ada));
    EXPECT_EQ(docRows.value(u"status"_s), u"Read"_s);
    EXPECT_EQ(docRows.value(u"forwarded"_s), u"Many times"_s);
    EXPECT_EQ(docRows.value(u"allows"_s), u"No saving or sharing · no forwarding · no copying"_s);
    EXPECT_FALSE(docRows.contains(u"disappears"_s));
    EXPECT_FALSE(docRows.contains(u"pinned"_s));

    const QMap<QString, QString> groupRows = rowValues(mediaInfoRows(state(), sent, &group));
    EXPECT_EQ(groupRows.value(u"type"_s), u"image/png"_s);
    EXPECT_EQ(groupRows.value(u"name"_s), u"No name"_s);
    EXPECT_EQ(groupRows.value(u"in"_s), state().contacts().contactDisplay(group));
    EXPECT_EQ(groupRows.value(u"status"_s), u"Read · read by 1 of 2"_s);
    EXPECT_EQ(groupRows.value(u"allows"_s), u"Everything"_s);
    EXPECT_FALSE(groupRows.contains(u"size"_s));
}

TEST_F(MediaViewerTest, the_info_sheet_measures_a_photo_but_not_a_video_or_a_broken_one)
{
    openStore();
    VelkaniStorage::instance().init(false);
    place(media(u"m-png"_s, MediaKind::image, u"big.png"_s), png(6000, 3000));
    place(media(u"m-jpeg"_s, MediaKind::image, u"big.jpg"_s), encoded(6000, 3000, "JPEG"));
    // Neither the junk nor the video holds a picture header, so both must end without a dimensions
    // row, while the rest of the sheet still appears.
    place(media(u"m-junk"_s, MediaKind::image, u"junk.png"_s), QByteArray(512, 'x'));
    place(media(u"m-video"_s, MediaKind::video, u"clip.mp4"_s), QByteArray(512, 'v'));
    load(kHeader);
    QObject* header = m_window->property("header").value<QObject*>();
    header->setProperty("contactId", kAda);

    const struct {
        const char* id;
        QString dimensions; // empty: no such row
    } cases[] = {
        { "m-png", u"6000 × 3000 px"_s },
        { "m-jpeg", u"6000 × 3000 px"_s },
        { "m-junk", QString() },
        { "m-video", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        header->setProperty("messageId", QString::fromUtf8(c.id));
        tapShown("media-info");
        VELKANI_WAIT_TRUE(visibleNamed(u"media-info-sheet"_s) != nullptr);
        QQuickItem* sheet = visibleNamed(u"media-info-sheet"_s);
        QObject* info = sheet->property("info").value<QObject*>();
        // Dimensions are read after the sheet opens. A missing row means something only once
        // measuring has ended, so the wait comes before the checks for both kinds of case.
        VELKANI_WAIT_TRUE(!info->property("measuring").toBool());
        settle();
        EXPECT_EQ(visibleNamed(u"media-info-measuring"_s), nullptr);
        EXPECT_NE(visibleNamed(u"media-info-row-kind"_s), nullptr);
        QQuickItem* dimensions = visibleNamed(u"media-info-value-dimensions"_s);
        if (c.dimensions.isEmpty()) {
            EXPECT_EQ(dimensions, nullptr);
        } else {
            ASSERT_NE(dimensions, nullptr);
            EXPECT_EQ(dimensions->property("text").toString(), c.dimensions);
        }
        // Closes the sheet by finishing its route with an empty result. The wait that follows
        // keeps the next round from finding this sheet, with its old values, under the same name.
        QMetaObject::invokeMethod(KitScopes::routeOf(sheet), "finish", Q_ARG(QVariant, QVariant()));
        VELKANI_WAIT_TRUE(visibleNamed(u"media-info-sheet"_s) == nullptr);
    }
}

TEST_F(MediaViewerTest, the_info_sheet_shares_its_text_and_the_media_only_as_the_sender_allows)
{
    openStore();
    VelkaniStorage::instance().init(false);
    place(media(u"m-open"_s, MediaKind::image, u"open.png"_s), png(8, 8));
    Message denied = media(u"m-denied"_s, MediaKind::image, u"denied.png"_s);
    // Denies saving and forwarding, so the media can go neither out of the app nor into another
    // chat, while the text about it still can.
    denied.setPerms(1 | 2);
    place(denied, png(8, 8));
    load(kHeader);
    // Tall enough for the whole sheet.
    m_window->resize(420, 900);
    QObject* header = m_window->property("header").value<QObject*>();
    header->setProperty("contactId", kAda);

    // Nothing allowed: the buttons stay on and the text goes alone.
    header->setProperty("messageId", u"m-denied"_s);
    tapShown("media-info");
    VELKANI_WAIT_TRUE(visibleNamed(u"media-info-sheet"_s) != nullptr);
    for (const char* key : { "media-info-share-in", "media-info-share-out", "media-info-copy" })
        EXPECT_TRUE(visibleNamed(QString::fromUtf8(key))->isEnabled()) << key;
    EXPECT_EQ(visibleNamed(u"media-info-share-note"_s)->property("english").toString(),
        u"The sender does not allow sharing this media; only its info goes."_s);
    saveScreenShots(m_window.get(), u"media-info-denied"_s);
    tapShown("media-info-share-out");
    VELKANI_WAIT_EQ(m_share.offered.size(), 1);
    EXPECT_TRUE(m_share.offered.first().text.startsWith(u"Media info\nName: denied.png\nKind: Photo\n"_s))
        << m_share.offered.first().text.toStdString();
    // The text was offered without files, although the photo is sealed in the store and could be
    // opened. The permission decides here, not whether the file exists.
    EXPECT_TRUE(m_share.offered.first().files.isEmpty());

    // "Copy info" leaves the same text on the clipboard.
    tapShown("media-info-copy");
    VELKANI_WAIT_EQ(noticeText(), u"Media info copied"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), m_share.offered.first().text);
    QMetaObject::invokeMethod(
        KitScopes::routeOf(visibleNamed(u"media-info-sheet"_s)), "finish", Q_ARG(QVariant, QVariant()));
    VELKANI_WAIT_TRUE(visibleNamed(u"media-info-sheet"_s) == nullptr);

    // Allowed: the text with a copy of the photo, which goes after.
    header->setProperty("messageId", u"m-open"_s);
    tapShown("media-info");
    VELKANI_WAIT_TRUE(visibleNamed(u"media-info-sheet"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"media-info-share-note"_s), nullptr) << "the media goes too: no note";
    tapShown("media-info-share-out");
    // The list still holds the request from the denied photo, so the new one is the second and is
    // read with last().
    VELKANI_WAIT_EQ(m_share.offered.size(), 2);
    ASSERT_EQ(m_share.offered.last().files.size(), 1);
    EXPECT_EQ(m_share.offered.last().files.first().mime, u"image/png"_s);
    EXPECT_TRUE(m_share.offered.last().text.startsWith(u"Media info\nName: open.png\n"_s));
    EXPECT_TRUE(tmpEntries().isEmpty());
}

TEST_F(MediaViewerTest, the_share_note_says_why_only_the_info_goes)
{
    openStore();
    VelkaniStorage::instance().init(false);
    // Has a sealed file behind it, while the away message further down is never placed and so has
    // no path. This is what separates the notes about permission from the one about media missing
    // on the device.
    const Message here = place(media(u"m-here"_s, MediaKind::image, u"h.png"_s), png(4, 4));
    Message once = here;
    once.setViewOnce(true);
    Message away = media(u"m-away"_s, MediaKind::image, u"a.png"_s);
    const struct {
        const char* name;
        Message message;
        qint64 perms;
        MediaShareScope scope;
        QString note;
    } cases[] = {
        { "everything allowed", here, 0, { true, true }, QString() },
        { "view once", once, 0, { false, false }, u"A view-once item stays here; only its info can be shared."_s },
        { "not on this device", away, 0, { false, false },
            u"The media is not on this device yet; only its info goes."_s },
        { "forward only", here, 1, { true, false },
            u"The sender does not allow saving or sharing; Share sends only the info."_s },
        { "share only", here, 2, { false, true },
            u"The sender does not allow forwarding; Forward sends only the info."_s },
        { "nothing", here, 3, { false, false },
            u"The sender does not allow sharing this media; only its info goes."_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Message m = c.message;
        m.setPerms(c.perms);
        // Forward and share are decided separately: bit 1 blocks share and bit 2 blocks forward.
        // With view-once or missing media both are false even though the bits are 0, and the note
        // then gives that reason instead of blaming the sender.
        const MediaShareScope scope = mediaInfoShareScope(state(), m);
        EXPECT_EQ(scope.forward, c.scope.forward);
        EXPECT_EQ(scope.share, c.scope.share);
        EXPECT_EQ(mediaInfoShareNote(m, scope), c.note);
    }
    // One heading line, then label and value for each row in the order given, with no line break
    // at the end. The row's key is not part of the text.
    EXPECT_EQ(mediaInfoText({ { u"kind"_s, u"Kind"_s, u"Photo"_s }, { u"name"_s, u"Name"_s, u"x.png"_s } }),
        u"Media info\nKind: Photo\nName: x.png"_s);
}

TEST_F(MediaViewerTest, measuring_shows_while_the_photo_is_read)
{
    openStore();
    VelkaniStorage::instance().init(false);
    place(media(u"m-png"_s, MediaKind::image, u"p.png"_s), png(640, 480));
    MediaInfoController info;
    QList<bool> seen;
    // Notes the state at each change, because a short measuring phase could begin and end between
    // two looks at the controller. The wait below needs a true somewhere in the list and a false
    // at its end.
    QObject::connect(&info, &MediaInfoController::changed, [&] { seen.append(info.measuring()); });
    info.setContactId(kAda);
    info.setMessageId(u"m-png"_s);
    info.start();
    VELKANI_WAIT_TRUE(!seen.isEmpty() && !seen.last() && seen.contains(true));
    const QVariantList rows = info.rows();
    ASSERT_FALSE(rows.isEmpty());
    // The dimensions come last in the list, added once the photo has been read.
    EXPECT_EQ(rows.last().toMap().value(u"value"_s).toString(), u"640 × 480 px"_s);
    // Only once, however often it is asked.
    info.start();
    // If the second start() measured again, measuring would be true at this point, before any
    // event has been handled.
    EXPECT_FALSE(info.measuring());
}

} // namespace
} // namespace velkani::test
