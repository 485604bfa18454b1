// Video posters: the wire poster is the first ladder step's JPEG within
// 24,576 bytes, never enlarged (checked by decoding it back with Qt), and
// posters on demand run one job per video, one at a time, in the order asked.
#include "app/state/app_state.h"
#include "app/state/common/completion.h"
#include "app/state/media_send/video_posters.h"
#include "tests/state/fresh_log.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&out, format, quality));
    return bytes;
}

// Coloured noise over a gradient, drawn in square blocks of `block` pixels,
// so it keeps its detail when scaled down by that factor.
QImage noise(int width, int height, int block, int amplitude)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-amplitude, amplitude);
    QImage cells(width / block, height / block, QImage::Format_RGB32);
    for (int y = 0; y < cells.height(); ++y) {
        for (int x = 0; x < cells.width(); ++x) {
            const int g = x * 255 / cells.width();
            cells.setPixel(x, y,
                qRgb(std::clamp(g + jitter(random), 0, 255), std::clamp(128 + jitter(random), 0, 255),
                    std::clamp(255 - g + jitter(random), 0, 255)));
        }
    }
    return cells.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage decodedPoster(const std::optional<QString>& poster)
{
    if (!poster)
        return {};
    const QByteArray jpeg = QByteArray::fromBase64(poster->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_LE(jpeg.size(), VideoPosters::kWireMaxBytes);
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    return QImage::fromData(jpeg, "JPEG");
}

TEST(WirePoster, takes_the_first_ladder_step_within_the_cap)
{
    const QImage frame = noise(1920, 1080, 6, 160);
    // The frame is one for which quality 55 at 320 pixels is too large.
    const QImage at320 = frame.scaledToWidth(320, Qt::SmoothTransformation);
    ASSERT_GT(encoded(at320, "JPEG", 55).size(), VideoPosters::kWireMaxBytes);
    ASSERT_LE(encoded(at320, "JPEG", 40).size(), VideoPosters::kWireMaxBytes);

    const std::optional<QString> poster = await(VideoPosters::wirePosterFrom(encoded(frame, "PNG")));
    const QImage decoded = decodedPoster(poster);
    // 320 pixels wide within the cap: the second step, as the first is too large.
    EXPECT_EQ(decoded.size(), QSize(320, 180));
}

TEST(WirePoster, keeps_a_narrow_frame_at_its_size)
{
    const QImage frame = noise(100, 60, 1, 40);
    const QImage decoded = decodedPoster(await(VideoPosters::wirePosterFrom(encoded(frame, "PNG"))));
    EXPECT_EQ(decoded.size(), QSize(100, 60));
}

TEST(WirePoster, gives_none_when_nothing_fits_or_nothing_decodes)
{
    struct Row {
        const char* name;
        QByteArray frame;
    };
    // A strip of full noise already 160 pixels wide stays above the cap at every step.
    const std::vector<Row> rows {
        { "no step fits", encoded(noise(160, 1200, 1, 255), "PNG") },
        { "not an image", QByteArray("not an image") },
        { "empty", QByteArray() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(await(VideoPosters::wirePosterFrom(row.frame)), std::nullopt);
    }
}

Message video(const QString& id, std::optional<QString> path)
{
    Message message(id, false, QString(), 1);
    message.setMediaKind(MediaKind::video);
    message.setMediaPath(std::move(path));
    return message;
}

class PosterQueueTest : public StateTest {
protected:
    PosterQueueTest() { startWithFreshLog(m_clock, m_mark); }

    // Records the media path of each job as it starts and ends; a job waits
    // for `m_release`, and the one for `m_failing` throws.
    QCoro::Task<> make(Message message)
    {
        const QString path = message.mediaPath().value_or(QString());
        m_started.push_back(path);
        auto waiting = m_release.wait();
        co_await std::move(waiting);
        m_finished.push_back(path);
        if (path == m_failing)
            throw std::runtime_error("poster failed");
    }

    ManualClock m_clock;
    VideoPosters m_posters { PosterHooks { [this](Message message) { return make(std::move(message)); } } };
    Completion m_release;
    QStringList m_started;
    QStringList m_finished;
    QString m_failing;
};

TEST_F(PosterQueueTest, one_job_per_video_run_one_at_a_time_in_the_order_asked)
{
    Message viewOnce = video(u"v3"_s, u"media/c.enc"_s);
    viewOnce.setViewOnce(true);
    Message photo = video(u"p1"_s, u"media/d.enc"_s);
    photo.setMediaKind(MediaKind::image);

    auto a = m_posters.ensureVideoPoster(video(u"v1"_s, u"media/a.enc"_s));
    auto b = m_posters.ensureVideoPoster(video(u"v2"_s, u"media/b.enc"_s));
    std::vector<QCoro::Task<>> nothingQueued;
    nothingQueued.push_back(m_posters.ensureVideoPoster(video(u"v1-again"_s, u"media/a.enc"_s)));
    nothingQueued.push_back(m_posters.ensureVideoPoster(viewOnce));
    nothingQueued.push_back(m_posters.ensureVideoPoster(photo));
    nothingQueued.push_back(m_posters.ensureVideoPoster(video(u"v4"_s, std::nullopt)));
    for (const QCoro::Task<>& task : nothingQueued)
        EXPECT_TRUE(task.isReady());

    drainEvents();
    EXPECT_EQ(m_started, QStringList { u"media/a.enc"_s });
    EXPECT_FALSE(a.isReady());

    m_release.finish();
    await(std::move(a));
    await(std::move(b));
    EXPECT_EQ(m_started, (QStringList { u"media/a.enc"_s, u"media/b.enc"_s }));
    EXPECT_EQ(m_finished, m_started);
}

TEST_F(PosterQueueTest, a_failed_job_is_logged_and_the_next_one_runs)
{
    m_failing = u"media/a.enc"_s;
    m_release.finish();
    auto a = m_posters.ensureVideoPoster(video(u"v1"_s, u"media/a.enc"_s));
    auto b = m_posters.ensureVideoPoster(video(u"v2"_s, u"media/b.enc"_s));
    EXPECT_NO_THROW(await(std::move(a)));
    await(std::move(b));
    EXPECT_EQ(m_finished, (QStringList { u"media/a.enc"_s, u"media/b.enc"_s }));
    EXPECT_EQ(count(u"error"_s, u"poster_failed"), 1u);
}

TEST_F(PosterQueueTest, the_state_runs_its_poster_jobs_through_the_media_road)
{
    // A video without a key has nothing to seal a poster with: its job ends
    // at once, twice asked or not, and never fails.
    AppState state(StateRole::headless);
    await(state.ensureVideoPoster(video(u"v1"_s, u"media/a.enc"_s)));
    await(state.ensureVideoPoster(video(u"v1"_s, u"media/a.enc"_s)));
    EXPECT_EQ(count(u"error"_s, u"poster_failed"), 0u);
    EXPECT_EQ(count(u"media"_s, u"poster_fail"), 0u);
    await(state.shutdown());
}

} // namespace
} // namespace velkani::test
