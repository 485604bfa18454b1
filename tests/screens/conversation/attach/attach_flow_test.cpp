// The attach flows over the real send road: this account joined to the
// local relay, the real encrypted database, photos and videos made by
// ffmpeg at test time. The pickers, the caption sheet and the review page
// are the flow's hooks, answered here and recorded in the order they came.

#include "app/crypto/media/media_v2_key.h"
#include "app/data/velkani_storage.h"
#include "app/media/attach_types.h"
#include "app/net/relay/relay_protocol.h"
#include "app/screens/conversation/attach/attach_flow.h"
#include "app/screens/conversation/attach/data_picker.h"
#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_scope.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/screens/conversation/composer_road_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The extension comes back as it was typed, while the type lookup ignores case: "DOCX" finds the
// same type as "docx" would. Names without an extension get application/octet-stream. A GIF is
// kept apart from the still images.
TEST(AttachTypes, names_and_types_map_to_the_registered_types)
{
    struct Case {
        QString name;
        std::optional<QString> ext;
        QString type;
        bool video, still, gif;
    };
    const QList<Case> cases {
        { u"report.DOCX"_s, u"DOCX"_s, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s,
            false, false, false },
        { u"sheet.xlsx"_s, u"xlsx"_s, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s, false,
            false, false },
        { u"deck.pptx"_s, u"pptx"_s, u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s,
            false, false, false },
        { u"old.doc"_s, u"doc"_s, u"application/msword"_s, false, false, false },
        { u"photo.HEIC"_s, u"HEIC"_s, u"image/heic"_s, false, true, false },
        { u"sticker.webp"_s, u"webp"_s, u"image/webp"_s, false, true, false },
        { u"scan.bmp"_s, u"bmp"_s, u"image/bmp"_s, false, true, false },
        { u"a.png"_s, u"png"_s, u"image/png"_s, false, true, false },
        { u"clip.MOV"_s, u"MOV"_s, u"video/quicktime"_s, true, false, false },
        { u"clip.webm"_s, u"webm"_s, u"video/webm"_s, true, false, false },
        { u"data.json"_s, u"json"_s, u"application/json"_s, false, false, false },
        // A name that is all extension has none, yet is a GIF by its name.
        { u".gif"_s, std::nullopt, u"application/octet-stream"_s, false, false, true },
        { u"trailing."_s, std::nullopt, u"application/octet-stream"_s, false, false, false },
        { u"noext"_s, std::nullopt, u"application/octet-stream"_s, false, false, false },
        { u"tool.bin"_s, u"bin"_s, u"application/octet-stream"_s, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(attachExtOf(c.name), c.ext);
        EXPECT_EQ(attachContentTypeForExt(attachExtOf(c.name)), c.type);
        EXPECT_EQ(isVideoFile(c.name), c.video);
        EXPECT_EQ(isStillImageFile(c.name), c.still);
        EXPECT_EQ(isGifFile(c.name), c.gif);
    }
    // A GIF by its bytes or its picker's type; a video by its type.
    EXPECT_TRUE(isGifFile(u"anim.bin"_s, std::nullopt, QByteArray("GIF89a")));
    // Three bytes are too short for the signature, so neither the name nor the bytes make this a
    // GIF.
    EXPECT_FALSE(isGifFile(u"anim.bin"_s, std::nullopt, QByteArray("GIF")));
    EXPECT_TRUE(isGifFile(u"x"_s, u"image/gif"_s));
    // The type prefix is enough here: the subtype is not a known one and the name has no
    // extension.
    EXPECT_TRUE(isVideoFile(u"x"_s, u"video/x-anything"_s));
}

// Runs an AttachFlow against the joined relay with each of its questions to the user answered by a
// lambda. Tests set m_picks and m_caption as the answers, then compare m_steps and m_notices with
// what the flow asked and said, and media() with what reached the chat.
class AttachFlowTest : public ComposerRoadFixture {
protected:
    // The relay's announced limit: the state keeps 65,536 bytes less.
    virtual std::optional<qint64> announcedLimit() const { return 2'065'536; }

    // The relay's limit and capabilities are set before SendRoadTest::SetUp(), since the join is
    // when they are announced. Set afterwards, they would come too late for the state that the
    // tests read.
    void SetUp() override
    {
        LocalRelay::get().control->announceMediaLimit(announcedLimit());
        // The relay announces chunked media at the join.
        LocalRelay::get().live->joinResponse["proto"]
            = Json { { "v", 1 }, { "caps", Json::array({ "send_batch", "chunked_media" }) } };
        SendRoadTest::SetUp();
        // A fatal assertion only leaves the function it is in, so a failed base setup has to be
        // noticed here before its objects are used.
        if (HasFatalFailure())
            return;
        openChat();
        m_flow = std::make_unique<AttachFlow>();
        m_flow->setComposer(m_composer.get());
        m_flow->pickFromComputer = [this](bool) -> QCoro::Task<QList<PickedFile>> { co_return std::as_const(m_picks); };
        m_flow->captionSheet = [this](int count, bool isVideo, std::optional<QByteArray> preview,
                                   QString) -> QCoro::Task<std::optional<QString>> {
            // Records the number of items, whether they are videos, and whether a preview came
            // along, as in "caption 1 preview". The preview's content is not looked at.
            m_steps.append(u"caption "_s + QString::number(count) + (isVideo ? u" video"_s : QString())
                + (preview ? u" preview"_s : QString()));
            co_return std::as_const(m_caption);
        };
        m_flow->review = [this](QString path) -> QCoro::Task<std::optional<QVariantMap>> {
            // Keeps what follows the last underscore, which cuts the folder and the scratch copy's
            // prefix and leaves "clip.mp4". A test file with an underscore in its name would be
            // recorded shortened.
            m_steps.append(u"review "_s + path.section(u'_', -1));
            // Answers as a user who accepts the video unchanged, at the same path.
            co_return QVariantMap { { u"path"_s, path }, { u"isVideo"_s, true }, { u"viewOnce"_s, false } };
        };
        m_flow->notice = [this](QString text, QString kind, int) { m_notices.append(kind + u": "_s + text); };
        // Always answers yes, so this question never stops a send in these tests.
        m_flow->thinkTwice = [](QString) -> QCoro::Task<bool> { co_return true; };
    }
    // The hooks hold `this` and use the picks, caption, steps and notices, which are declared
    // after m_flow and would be destroyed before it. Dropping the flow here ends it while they
    // still exist.
    ~AttachFlowTest() override { m_flow.reset(); }

    // A file of `size` bytes (sparse) named `name` in the picks folder.
    QString sized(const QString& name, qint64 size)
    {
        const QString path = m_media.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without writing any data, so even the file over a gigabyte costs next to
        // no time or space.
        file.resize(size);
        return path;
    }
    // A picture made by ffmpeg; false when ffmpeg is missing.
    bool ffmpeg(const QStringList& args)
    {
        if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
            return false;
        QProcess run;
        run.start(u"ffmpeg"_s, QStringList { u"-v"_s, u"error"_s, u"-y"_s } + args);
        return run.waitForFinished(60'000) && run.exitCode() == 0;
    }
    QString picture(const QString& name, const QString& size = u"64x48"_s)
    {
        const QString path = m_media.filePath(name);
        if (!ffmpeg({ u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size="_s + size, u"-frames:v"_s, u"1"_s, path }))
            return {};
        return path;
    }
    QString video(const QString& name)
    {
        const QString path = m_media.filePath(name);
        if (!ffmpeg({ u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=10"_s, u"-t"_s, u"1"_s, u"-pix_fmt"_s,
                u"yuv420p"_s, path }))
            return {};
        return path;
    }
    // Leaves the picker's type unset, so the flow has only the file and its name to go by.
    static PickedFile picked(const QString& path) { return PickedFile { path, path.section(u'/', -1), std::nullopt }; }
    // Returns copies in chat order. Call it again for fresh state; an older list does not follow
    // later changes to a message's status or album.
    QList<Message> media()
    {
        QList<Message> out;
        for (const Message& m : chat(kPeerChat).messages())
            if (m.mediaKind() != MediaKind::none)
                out.append(m);
        return out;
    }
    // Sealed in chunks under a v2 key: the large road.
    static bool chunkedItem(const Message& m)
    {
        return MediaV2Key::decode(m.mediaKey().value_or(QString())).has_value();
    }
    // The message must have a media path. A file that cannot be read gives empty bytes, which the
    // comparison in the test then reports.
    QByteArray plainOf(const Message& m)
    {
        return await(VelkaniStorage::instance().readSealed(*m.mediaPath(), m.mediaKey())).value_or(QByteArray());
    }

    QTemporaryDir m_media;
    std::unique_ptr<AttachFlow> m_flow;
    QList<PickedFile> m_picks;
    // The optional is set and holds an empty text: the sheet is answered, just without a caption.
    std::optional<QString> m_caption = QString();
    QStringList m_steps;
    QStringList m_notices;
};

// The photo is picked first, but the video goes through review and caption before it and is the
// first message in the chat.
TEST_F(AttachFlowTest, a_photo_and_a_video_send_the_video_reviewed_first_and_the_photo_as_jpeg)
{
    // Larger than the picker's longest edge, so it has to be scaled, and exactly 2:1, so the
    // expected height below is half the width.
    const QString png = picture(u"shot.png"_s, u"5000x2500"_s);
    const QString clip = video(u"clip.mp4"_s);
    if (png.isEmpty() || clip.isEmpty())
        VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test media");
    m_picks = { picked(png), picked(clip) };
    await(m_flow->attachFromDevice());

    // The reviewed video gets its own caption sheet, then the photo with its preview.
    EXPECT_EQ(m_steps, (QStringList { u"review clip.mp4"_s, u"caption 1 video"_s, u"caption 1 preview"_s }));
    // The count is waited for before the list is indexed, since the messages may arrive after the
    // flow has returned.
    VELKANI_WAIT_EQ(media().size(), 2);
    const Message sentVideo = media()[0];
    const Message photo = media()[1];
    EXPECT_EQ(sentVideo.mediaKind(), MediaKind::video);
    EXPECT_EQ(photo.mediaKind(), MediaKind::image);
    EXPECT_EQ(photo.contentType(), u"image/jpeg"_s);
    EXPECT_EQ(photo.mediaName(), u"shot.jpg"_s);
    EXPECT_FALSE(photo.albumId()) << "a batch of one is no album";
    // The PNG left as a JPEG scaled into the picker's longest edge.
    const QByteArray bytes = plainOf(photo);
    // FF D8 are the two bytes every JPEG starts with; the name and type alone would not show that
    // the picture was really converted.
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8")) << "not a JPEG";
    const QImage image = QImage::fromData(bytes);
    // The edge is taken from the account's own limits instead of a fixed number, so the test
    // follows them.
    const int edge = int(state().ownAccount().photoPickerLimits().first);
    EXPECT_EQ(image.size(), QSize(edge, edge / 2));
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(u'\n').toStdString();
    // The scratch copy of the video is gone.
    const QString tmp = *VelkaniStorage::instance().dirFor(u"tmp");
    EXPECT_TRUE(QDir(tmp).entryList({ u"pick_*"_s }, QDir::Files).isEmpty());
}

TEST_F(AttachFlowTest, a_small_jpeg_leaves_as_picked_without_its_metadata_blocks)
{
    // A photo compressed before: at the full quality setting a re-encoding would be larger.
    QImage image(640, 480, QImage::Format_RGB32);
    // Fine, irregular detail in each channel, which compresses badly and so makes a high-quality
    // encoding larger than the one at 60.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) ^ (y * 3), (x * y) & 0xFF, (x + 2 * y) & 0xFF));
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG", 60));
    // The same picture with an XMP block naming a place, right after its start.
    const QByteArray xmp = QByteArrayLiteral("http://ns.adobe.com/xap/1.0/") + '\0'
        + QByteArrayLiteral("<x:xmpmeta>GPS 48.8584 2.2945</x:xmpmeta>");
    // The length field of a JPEG segment counts its own two bytes but not the marker. The block is
    // 70 bytes, so the field holds 72, and the tagged file is 74 bytes longer than the plain one.
    const int length = int(xmp.size()) + 2;
    // The segment goes between the two start bytes and the rest of the picture, with its length
    // written high byte first.
    const QByteArray tagged
        = plain.left(2) + QByteArrayLiteral("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + xmp + plain.mid(2);

    struct Case {
        QString name;
        QByteArray picked;
    };
    int sent = 0;
    // Both picks must arrive as the same bytes: the plain file untouched, the tagged one with its
    // extra segment cut out and the picture data not encoded again.
    for (const Case& c : { Case { u"small.jpeg"_s, plain }, Case { u"tagged.jpg"_s, tagged } }) {
        SCOPED_TRACE(c.name.toStdString());
        QFile file(m_media.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.picked);
        // Closing writes out what is still buffered, so the flow reads the whole file.
        file.close();
        m_picks = { picked(file.fileName()) };
        await(m_flow->attachFromDevice());
        ++sent;
        VELKANI_WAIT_EQ(media().size(), sent);
        const Message photo = media().last();
        EXPECT_EQ(photo.contentType(), u"image/jpeg"_s);
        // Whatever the picked extension was, the sent name ends in .jpg: "small.jpeg" becomes
        // "small.jpg".
        EXPECT_EQ(photo.mediaName(), c.name.section(u'.', 0, 0) + u".jpg"_s);
        const QByteArray bytes = plainOf(photo);
        // The size goes first with the picked size beside it, which tells a larger re-encoding
        // from a block that was left in.
        EXPECT_EQ(bytes.size(), plain.size()) << "picked " << c.picked.size();
        EXPECT_EQ(bytes, plain);
    }
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(u'\n').toStdString();
}

TEST_F(AttachFlowTest, a_camera_clip_goes_as_a_video_without_a_second_review_and_its_file_is_deleted)
{
    const QString made = video(u"clip.mp4"_s);
    if (made.isEmpty())
        VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test media");
    // The clip lies in the storage's own tmp folder and not in the test's, as the flow is expected
    // to delete it after sending.
    const QString clip = *VelkaniStorage::instance().dirFor(u"tmp") + u"/clip_42.mp4"_s;
    m_flow->camera = [clip]() -> QCoro::Task<std::optional<QVariantMap>> {
        co_return QVariantMap { { u"path"_s, clip }, { u"isVideo"_s, true }, { u"viewOnce"_s, false } };
    };
    // The camera hook only names the path, so the file has to be there before attachCamera() asks
    // for it.
    ASSERT_TRUE(QFile::copy(made, clip));
    await(m_flow->attachCamera());
    EXPECT_EQ(m_steps, (QStringList { u"caption 1 video"_s })) << "the camera screen reviewed it";
    VELKANI_WAIT_EQ(media().size(), 1);
    EXPECT_EQ(media()[0].mediaKind(), MediaKind::video);
    EXPECT_EQ(media()[0].contentType(), u"video/mp4"_s);
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(u'\n').toStdString();
}

// One item more than an album holds, to show that the cut into albums leaves the batch whole: a
// single caption sheet, and the caption and quote on the first item alone.
TEST_F(AttachFlowTest, thirty_one_photos_go_as_one_batch_with_the_caption_and_reply_on_the_first_only)
{
    const QString first = picture(u"p.png"_s);
    if (first.isEmpty())
        VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test media");
    m_picks = { picked(first) };
    // Copies of one picture under different names, 31 with the first, so ffmpeg runs only once.
    for (int i = 1; i < 31; ++i) {
        const QString copy = m_media.filePath(u"p"_s + QString::number(i) + u".png"_s);
        ASSERT_TRUE(QFile::copy(first, copy));
        m_picks.append(picked(copy));
    }
    // The quoted message is plain text, so media() leaves it out of the count.
    const Message quoted = placeMine(kPeerChat, u"the plan"_s);
    m_chat->armReply(quoted.id());
    m_composer->setViewOnce(false);
    m_caption = u"Trip"_s;

    await(m_flow->attachFromDevice());

    EXPECT_EQ(AttachFlow::captionLine(31), u"Optional — the same caption goes on all 31 items."_s);
    EXPECT_EQ(m_steps, QStringList { u"caption 31"_s }) << "one caption sheet, no preview";
    VELKANI_WAIT_EQ(media().size(), 31);
    const QList<Message> sent = media();
    EXPECT_EQ(sent[0].caption(), u"Trip"_s);
    EXPECT_EQ(sent[0].replyToText(), u"the plan"_s);
    for (int i = 1; i < 31; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sent[i].caption().isEmpty());
        EXPECT_FALSE(sent[i].replyToText());
        EXPECT_EQ(sent[i].contentType(), u"image/jpeg"_s);
    }
    // Albums of 30 and 1, cut by the state from the one batch.
    ASSERT_TRUE(sent[0].albumId());
    for (int i = 1; i < 30; ++i)
        EXPECT_EQ(sent[i].albumId(), sent[0].albumId());
    // The cut leaves the last photo alone, and a lone item gets no album id.
    EXPECT_FALSE(sent[30].albumId());
    // The batch used up the armed reply, so the next message would not quote it again.
    EXPECT_TRUE(m_chat->replyToId().isEmpty());
}

TEST_F(AttachFlowTest, the_single_blob_size_fits_and_one_byte_more_goes_large_or_is_refused)
{
    // The announced 2,065,536 less 65,536 gives a limit of 2,000,000, and a single blob must stay
    // another 4096 bytes below that: 1,995,904 fits.
    const qint64 fits = state().relayMediaLimit() - 4096;
    ASSERT_EQ(fits, 2'000'000 - 4096);
    ASSERT_TRUE(RelayProtocol::has(u"chunked_media"_s));

    // Files and videos: at the limit one blob, one byte more the large road.
    for (const bool isVideo : { false, true }) {
        SCOPED_TRACE(isVideo);
        const QString name = isVideo ? u"v.mp4"_s : u"f.zip"_s;
        // False means the file fits one blob and is left to the caller, with nothing sent from
        // here. True means largeItem() has dealt with it, by sending it or by refusing it with a
        // notice.
        EXPECT_FALSE(await(m_flow->largeItem(sized(name, fits), name, fits, isVideo)));
        EXPECT_TRUE(await(m_flow->largeItem(sized(name, fits + 1), name, fits + 1, isVideo)));
    }
    // Only the two oversized calls made messages; the two that fitted added none.
    VELKANI_WAIT_EQ(media().size(), 2);
    for (const Message& m : media())
        EXPECT_TRUE(chunkedItem(m)) << m.mediaName()->toStdString();
    EXPECT_EQ(media()[0].contentType(), u"application/zip"_s);
    EXPECT_EQ(media()[1].contentType(), u"video/mp4"_s);

    // Photos and captures: one byte more is refused with the size notice.
    EXPECT_FALSE(m_flow->tooLarge(fits));
    EXPECT_TRUE(m_notices.isEmpty());
    // tooLarge() does more than compare: when it returns true it has already shown the notice, so
    // a caller need only stop. Asking about a size that fits stays silent.
    EXPECT_TRUE(m_flow->tooLarge(fits + 1));
    // Sizes are written in millions of bytes, so 1,995,905 rounds to 2.0 MB.
    EXPECT_EQ(m_notices, QStringList { u"error: This item is 2.0 MB — the relay takes up to 2 MB."_s });

    // Through the flows: a file of one byte more goes large without a
    // caption sheet of its own; a capture of one byte more is refused.
    m_notices.clear();
    m_steps.clear();
    m_picks = { picked(sized(u"big.bin"_s, fits + 1)) };
    await(m_flow->attachFileFromDevice());
    VELKANI_WAIT_EQ(media().size(), 3);
    EXPECT_TRUE(chunkedItem(media()[2]));
    const QString capture = sized(u"capture.jpg"_s, fits + 1);
    // The capture is the same size as the file that just went large, but captures have no large
    // road, so the media count stays at three and one notice is added.
    await(m_flow->sendCaptured({ { u"path"_s, capture }, { u"isVideo"_s, false } }));
    EXPECT_EQ(media().size(), 3);
    EXPECT_EQ(m_notices.size(), 1);
}

TEST_F(AttachFlowTest, a_file_over_a_gigabyte_or_a_relay_without_chunks_refuses_the_large_road)
{
    // Above the gigabyte cap while the relay still offers chunked media, so the size alone is the
    // reason for this refusal.
    const qint64 size = 1'100'000'000;
    EXPECT_TRUE(await(m_flow->largeItem(sized(u"huge.iso"_s, size), u"huge.iso"_s, size, false)));
    EXPECT_EQ(m_notices, QStringList { u"error: Files up to 1 GB can be sent — this one is 1100.0 MB."_s });
    // A relay without chunked media refuses what does not fit one blob.
    m_notices.clear();
    // Replaces the capabilities noted at the join with a list that lacks chunked_media.
    RelayProtocol::noteJoin(Json { { "caps", Json::array({ "send_batch" }) } });
    // Too big for one blob and far below the gigabyte cap, which leaves the missing capability as
    // the only reason. The result is still true, because the item has been dealt with by the
    // notice.
    EXPECT_TRUE(await(m_flow->largeItem(sized(u"big.zip"_s, 3'000'000), u"big.zip"_s, 3'000'000, false)));
    EXPECT_EQ(m_notices, QStringList { u"error: "_s + AttachFlow::kNoChunkedNotice });
    EXPECT_TRUE(media().isEmpty());
}

TEST_F(AttachFlowTest, pick_from_data_offers_only_what_may_be_forwarded_and_saved_newest_first)
{
    const QString png = picture(u"a.png"_s);
    if (png.isEmpty())
        VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test media");
    for (const QString& name : { u"one.png"_s, u"two.png"_s, u"three.png"_s }) {
        ASSERT_TRUE(QFile::copy(png, m_media.filePath(name)));
        m_picks = { picked(m_media.filePath(name)) };
        await(m_flow->attachFromDevice());
        // Moves the time on between sends, so the photos get different times and the newest-first
        // order is defined.
        advance(1000ms);
    }
    m_picks = { picked(sized(u"notes.txt"_s, 100)) };
    await(m_flow->attachFileFromDevice());
    VELKANI_WAIT_EQ(media().size(), 4);
    // The sender's denials: the first photo may not be saved, the second
    // not forwarded (bits 1 and 2).
    QList<Message>& messages = chat(kPeerChat).messages();
    // The list is taken by reference, so the denials land in the state that the picker reads. Only
    // three.jpg stays free of both, which leaves one entry under Media and one under Docs.
    for (Message& m : messages) {
        if (m.mediaName() == u"one.jpg"_s)
            m.setPerms(1);
        if (m.mediaName() == u"two.jpg"_s)
            m.setPerms(2);
    }

    // The tabs are passed as docs, media and come back in the picker's own order, media first.
    // Voice is asked for as the starting tab but is not among those offered.
    DataPicker picker(state(), { DataTab::docs, DataTab::media }, DataTab::voice, std::nullopt, true);
    EXPECT_EQ(picker.tabs(), (QStringList { u"media"_s, u"docs"_s }));
    EXPECT_EQ(picker.current(), u"media"_s) << "a tab not offered falls back to the first";
    const QVariantList chips = picker.chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap()[u"label"_s], u"Media · 1"_s);
    EXPECT_EQ(chips[1].toMap()[u"label"_s], u"Docs · 1"_s);
    EXPECT_EQ(picker.rows()[0].toMap()[u"title"_s], u"three.jpg"_s);
    EXPECT_EQ(picker.useLabel(), u"Choose"_s);
    // A choice must outlive a change of tab. The document is tapped first and the photo second, so
    // the button counts two and picked() returns them in that order, not in tab order.
    picker.setCurrent(u"docs"_s);
    picker.tap(0);
    picker.setCurrent(u"media"_s);
    picker.tap(0);
    EXPECT_EQ(picker.useLabel(), u"Use 2"_s);
    const QList<DataItem> chosen = picker.picked();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].message.mediaName(), u"notes.txt"_s) << "picking order";
    EXPECT_EQ(chosen[1].message.mediaName(), u"three.jpg"_s);
    EXPECT_EQ(DataPicker::joinedLabels({ DataTab::media }), u"Media"_s);
    // The labels also follow the fixed tab order, whatever order they are passed in, with "and"
    // before the last.
    EXPECT_EQ(DataPicker::joinedLabels({ DataTab::docs, DataTab::voice, DataTab::media }), u"Media, Voice and Docs"_s);

    DataPicker voice(state(), { DataTab::voice }, std::nullopt, std::nullopt, false);
    EXPECT_TRUE(voice.chips().isEmpty()) << "one tab shows no chips";
    EXPECT_EQ(voice.emptyText(), u"No voice notes in your chats on this device yet."_s);
}

// Reruns the same setup with no limit announced, so the state has to fall back on its own default.
// SetUp() picks this up through the virtual call.
class DefaultLimitAttachTest : public AttachFlowTest {
protected:
    std::optional<qint64> announcedLimit() const override { return std::nullopt; }
};

TEST_F(DefaultLimitAttachTest, a_70_mb_video_goes_large_and_never_through_review)
{
    // The default also keeps 65,536 bytes back, here from 50,000,000.
    ASSERT_EQ(state().relayMediaLimit(), 49'934'464);
    // The file holds nothing but zeros, so its name alone makes it a video. It is over the default
    // limit and under the gigabyte cap.
    m_picks = { picked(sized(u"long.mp4"_s, 70'000'000)) };
    await(m_flow->attachFromDevice());
    // Neither the review page nor a caption sheet was asked for.
    EXPECT_TRUE(m_steps.isEmpty()) << m_steps.join(u", "_s).toStdString();
    VELKANI_WAIT_EQ(media().size(), 1);
    EXPECT_EQ(media()[0].mediaKind(), MediaKind::video);
    EXPECT_TRUE(chunkedItem(media()[0]));
    // A message appears in the chat before its upload is done; the sent status shows that the
    // chunks went through to the relay.
    VELKANI_WAIT_EQ(media()[0].status(), MessageStatus::sent);
}

} // namespace
} // namespace velkani::test
