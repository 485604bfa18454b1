// Attaching from Data over the real send road: media already in the chat
// (sealed files made here, an M4A and an MP4 by ffmpeg) picked again and
// sent as new messages. The picker, the caption sheet and the review page
// are hooks, answered here and recorded in the order they came.

#include "app/data/velkani_storage.h"
#include "app/screens/conversation/attach/attach_flow.h"
#include "app/screens/conversation/attach/data_attach_flow.h"
#include "tests/screens/conversation/attach/attach_road_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The fixture puts a DataAttachFlow on top of the AttachFlow of the road fixture. A test fills
// `m_picks` with messages made by `placed`, starts the flow, and the `pick` hook hands those picks
// back. From there the caption and review hooks record themselves in `m_steps`, and what went out
// is read from the chat by `sent`. Comparing the two shows both the order of the questions and the
// order of the messages.
class AttachFromDataTest : public AttachRoadFixture {
protected:
    void SetUp() override
    {
        // Checked first, because the voice note and the clip are encoded when a test runs and no
        // media files are kept beside the tests.
        if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the test media");
        SendRoadTest::SetUp();
        // A fatal assertion returns only from the function it stands in, so a failed base set-up
        // has to be noticed here before a chat is opened on top of it.
        if (HasFatalFailure())
            return;
        // `openAttach` creates `m_attach`, so it must come before `setAttach` is given the
        // pointer.
        openAttach();
        m_data = std::make_unique<DataAttachFlow>();
        m_data->setAttach(m_attach.get());
        // The hook reads `m_picks` when it is called, not when it is set, so a test can fill the
        // list after SetUp. It also keeps the tabs and the first tab it was asked for.
        m_data->pick = [this](QList<DataTab> tabs, DataTab first) -> QCoro::Task<std::optional<QList<DataItem>>> {
            m_offered = tabs;
            m_first = first;
            co_return std::as_const(m_picks);
        };
    }
    // The flow goes before the members its `pick` hook writes to, and before the base destructor
    // resets the AttachFlow it was given as a raw pointer.
    ~AttachFromDataTest() override { m_data.reset(); }

    // The given arguments go between the common flags and the output path, and `-y` lets a name be
    // written again without a question. A run that fails or takes over a minute is recorded as a
    // test failure, and a file that can't be opened gives empty bytes.
    QByteArray ffmpeg(const QString& name, const QStringList& args)
    {
        const QString path = m_work.filePath(name);
        QProcess run;
        run.start(u"ffmpeg"_s, QStringList { u"-v"_s, u"error"_s, u"-y"_s } + args + QStringList { path });
        EXPECT_TRUE(run.waitForFinished(60'000) && run.exitCode() == 0);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QByteArray jpeg(QColor colour)
    {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "JPEG");
        return bytes;
    }
    // A message of the chat whose media is sealed on disk, as a received one is.
    DataItem placed(MediaKind kind, const QString& name, std::optional<QString> type, const QByteArray& plain)
    {
        // The counter goes up first, so the ids run "old-1", "old-2" and the times 1001, 1002, in
        // the order the messages are placed.
        const QString id = u"old-"_s + QString::number(++m_placed);
        const std::optional<SealedFile> sealed
            = await(VelkaniStorage::instance().sealAndWrite(u"files"_s, id + u".enc"_s, plain));
        EXPECT_TRUE(sealed);
        // The message is made as not mine, which keeps it out of `sent`. Otherwise the picked
        // originals would be counted with the new messages.
        Message message(id, false, QString(), 1000 + m_placed);
        message.setMediaKind(kind);
        // An empty name or a missing type is left unset, so the flow has to find one itself: an
        // unnamed image goes out as "photo.jpg", and "b.pdf" without a type as application/pdf.
        if (!name.isEmpty())
            message.setMediaName(name);
        if (type)
            message.setContentType(*type);
        message.setMediaPath(sealed->path);
        // Path and key belong together, as reading the sealed file back needs both. The size below
        // is that of the plain bytes, not of the sealed file.
        message.setMediaKey(sealed->keyB64);
        message.setMediaSize(plain.size());
        chat(kPeerChat).messages().append(message);
        return DataItem { chat(kPeerChat), message };
    }
    // Takes the chat's own messages with media, in chat order. That leaves out the placed
    // originals, which are not mine, and the quoted text, which is mine but has no media.
    QList<Message> sent()
    {
        QList<Message> out;
        for (const Message& m : chat(kPeerChat).messages())
            if (m.mine() && m.mediaKind() != MediaKind::none)
                out.append(m);
        return out;
    }
    // Lists the storage's tmp folder, where a scratch copy left behind by the flow would show.
    static QStringList tmpFiles() { return QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList(QDir::Files); }

    QTemporaryDir m_work;
    std::unique_ptr<DataAttachFlow> m_data;
    QList<DataItem> m_picks;
    QList<DataTab> m_offered;
    std::optional<DataTab> m_first;
    int m_placed = 0;
};

// Seven picks of mixed kinds must come out grouped by kind, with the picking order kept inside
// each group: picks 5, 2, 6, 3, 1, 4, 7 in that order.
TEST_F(AttachFromDataTest, picks_go_voice_documents_video_then_photos_each_in_picking_order)
{
    // Tone and test picture come from ffmpeg's built-in lavfi sources, so no input file is needed.
    const QByteArray voice = ffmpeg(
        u"note.m4a"_s, { u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=1"_s, u"-c:a"_s, u"aac"_s });
    const QByteArray clip = ffmpeg(u"clip.mp4"_s,
        { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=10"_s, u"-t"_s, u"1"_s, u"-pix_fmt"_s,
            u"yuv420p"_s });
    // Picked in an order that mixes the kinds.
    m_picks = {
        placed(MediaKind::image, u"first.jpg"_s, u"image/jpeg"_s, jpeg(Qt::red)),
        placed(MediaKind::file, u"b.pdf"_s, std::nullopt, "%PDF-1.4 b"),
        placed(MediaKind::video, QString(), u"video/mp4"_s, clip),
        placed(MediaKind::image, QString(), std::nullopt, jpeg(Qt::green)),
        placed(MediaKind::voice, QString(), u"audio/aac"_s, voice),
        placed(MediaKind::file, QString(), u"text/plain"_s, "plain words"),
        placed(MediaKind::image, u"third.jpg"_s, u"image/jpeg"_s, jpeg(Qt::blue)),
    };
    // A reply armed before picking goes with the first item sent.
    const Message quoted = placeMine(kPeerChat, u"the plan"_s);
    m_chat->armReply(quoted.id());

    // The signal only starts the flow and gives nothing to await, so the lines below wait for its
    // results. The "docs" in it must reach the picker as the tab to open first.
    Q_EMIT m_attach->fromDataRequested(u"docs"_s);
    VELKANI_WAIT_EQ(sent().size(), 7);
    VELKANI_WAIT_TRUE(m_steps.size() == 4);
    EXPECT_EQ(m_offered, (QList<DataTab> { DataTab::media, DataTab::voice, DataTab::docs }));
    EXPECT_EQ(m_first, DataTab::docs);
    // Two documents share one sheet, the video is reviewed and then captioned alone, and three
    // photos share the last sheet. The voice note asks for nothing. The unnamed video's scratch
    // copy is called "video.mp4", and the hook drops the time from the middle of its name.
    EXPECT_EQ(
        m_steps, (QStringList { u"caption 2"_s, u"review pick video.mp4"_s, u"caption 1 video"_s, u"caption 3"_s }));

    const QList<Message> out = sent();
    const QList<std::pair<MediaKind, QString>> expected {
        { MediaKind::voice, u"voice.m4a"_s },
        { MediaKind::file, u"b.pdf"_s },
        { MediaKind::file, u"file"_s },
        { MediaKind::video, QString() },
        { MediaKind::image, u"first.jpg"_s },
        { MediaKind::image, u"photo.jpg"_s },
        { MediaKind::image, u"third.jpg"_s },
    };
    for (qsizetype i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].mediaKind(), expected[i].first);
        // An empty expected name means the name is not compared, which here is the video's.
        if (!expected[i].second.isEmpty()) {
            EXPECT_EQ(out[i].mediaName(), expected[i].second);
        }
    }
    EXPECT_EQ(out[0].contentType(), u"audio/aac"_s) << "a picked voice note keeps its type";
    EXPECT_EQ(plainOf(out[0]), voice);
    EXPECT_EQ(out[0].replyToText(), u"the plan"_s) << "the reply goes with the first item";
    EXPECT_FALSE(out[1].replyToText());
    // This type was worked out from the name "b.pdf", while the next one was set on a message
    // without a name and is carried over.
    EXPECT_EQ(out[1].contentType(), u"application/pdf"_s);
    EXPECT_EQ(out[2].contentType(), u"text/plain"_s);
    EXPECT_EQ(out[1].caption(), u"again"_s);
    EXPECT_EQ(plainOf(out[2]), QByteArray("plain words"));
    EXPECT_EQ(out[3].caption(), u"again"_s) << "the reviewed video keeps its caption";
    EXPECT_EQ(out[4].caption(), u"again"_s) << "the batch's caption goes on its first photo";
    EXPECT_EQ(out[5].caption(), QString());
    // The photos went as one album.
    ASSERT_TRUE(out[4].albumId());
    EXPECT_EQ(out[5].albumId(), out[4].albumId());
    EXPECT_EQ(out[6].albumId(), out[4].albumId());
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(u'\n').toStdString();
    // Neither the voice note's plain copy nor the video's scratch copy is left.
    EXPECT_FALSE(tmpFiles().contains(DataAttachFlow::kVoiceCopyName));
    for (const QString& name : tmpFiles())
        EXPECT_FALSE(name.startsWith(u"pick_"_s)) << name.toStdString();
}

// Cancelling one group's caption sheet drops only that group, and the groups after it still ask
// and send.
TEST_F(AttachFromDataTest, cancelled_documents_still_let_the_video_and_a_single_photo_with_preview_go)
{
    const QByteArray clip = ffmpeg(u"clip.mp4"_s,
        { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48:rate=10"_s, u"-t"_s, u"1"_s, u"-pix_fmt"_s,
            u"yuv420p"_s });
    m_picks = {
        placed(MediaKind::file, u"a.pdf"_s, std::nullopt, "%PDF a"),
        placed(MediaKind::file, u"b.pdf"_s, std::nullopt, "%PDF b"),
        placed(MediaKind::video, u"trip.mp4"_s, u"video/mp4"_s, clip),
        placed(MediaKind::image, QString(), std::nullopt, jpeg(Qt::yellow)),
        // A message whose file is gone is passed over without a notice.
        [this] {
            // The file is sealed normally and then removed, so the message still has its path and
            // key but nothing to read. It must not count as a photo: with it the last sheet would
            // ask for two, and the hook would cancel that one too.
            DataItem gone = placed(MediaKind::image, u"gone.jpg"_s, std::nullopt, jpeg(Qt::black));
            QFile::remove(*gone.message.mediaPath());
            return gone;
        }(),
    };
    // The hook cancels a sheet for exactly two items that is not for a video. Only the two
    // documents match, as the video and the one readable photo each ask with a count of 1.
    m_cancelCount = 2;
    // Called directly rather than through the signal, so the flow can be awaited to its end.
    await(m_data->_attachFromData(DataTab::media));
    VELKANI_WAIT_EQ(sent().size(), 2);
    // The photo's sheet carries a preview because it is for one photo. The sheet for three photos
    // in the test above had none.
    EXPECT_EQ(m_steps,
        (QStringList { u"caption 2"_s, u"review pick trip.mp4"_s, u"caption 1 video"_s, u"caption 1 preview"_s }));
    EXPECT_EQ(sent()[0].mediaKind(), MediaKind::video);
    EXPECT_EQ(sent()[1].mediaName(), u"photo.jpg"_s);
    EXPECT_FALSE(sent()[1].albumId()) << "a batch of one is no album";
    EXPECT_TRUE(m_notices.isEmpty()) << m_notices.join(u'\n').toStdString();
}

} // namespace
} // namespace velkani::test
