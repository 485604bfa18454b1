// The call picture: I420 frames turned into RGB by the limited-range BT.601
// rule (against published colour-bar values), and drawn under the software
// scene graph, where a VideoOutput draws nothing: fitted on what lies below
// or covering the item, a newer frame replacing the one shown.

#include "app/screens/calls/call_picture.h"
#include "app/screens/screens_qml.h"
#include "tests/kit/kit_qml_fixture.h"

#include <QSGRendererInterface>

#include <array>
#include <cstdlib>
#include <functional>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

using Yuv = std::array<int, 3>;

// An I420 frame of `size` whose 2 × 2 pixel blocks take `yuvOf(block x, block
// y)`; the chroma of an odd last row or column is left out, as Qt lays the
// planes out without it.
QVideoFrame i420Frame(QSize size, const std::function<Yuv(int, int)>& yuvOf)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const Yuv yuv = yuvOf(x / 2, y / 2);
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(yuv[0]);
            if (y / 2 >= size.height() / 2 || x / 2 >= size.width() / 2)
                continue;
            frame.bits(1)[(y / 2) * frame.bytesPerLine(1) + x / 2] = uchar(yuv[1]);
            frame.bits(2)[(y / 2) * frame.bytesPerLine(2) + x / 2] = uchar(yuv[2]);
        }
    }
    frame.unmap();
    return frame;
}

// Colour bars at 100 %, limited range: Y, Cb, Cr and the RGB they stand for.
constexpr Yuv kRed { 81, 90, 240 };
constexpr Yuv kGreen { 145, 54, 34 };
constexpr Yuv kBlue { 41, 240, 110 };

bool near(QColor seen, QColor wanted)
{
    constexpr int kSlack = 3;
    return std::abs(seen.red() - wanted.red()) <= kSlack && std::abs(seen.green() - wanted.green()) <= kSlack
        && std::abs(seen.blue() - wanted.blue()) <= kSlack;
}

std::string describe(QColor colour)
{
    return colour.name().toStdString();
}

} // namespace

TEST(CallPictureColours, i420_bars_turn_into_their_rgb_colours)
{
    const struct {
        const char* name;
        Yuv yuv;
        QColor rgb;
    } cases[] = {
        { "black", { 16, 128, 128 }, QColor(0, 0, 0) },
        { "white", { 235, 128, 128 }, QColor(255, 255, 255) },
        { "mid grey", { 126, 128, 128 }, QColor(128, 128, 128) },
        { "red", kRed, QColor(255, 0, 0) },
        { "green", kGreen, QColor(0, 255, 0) },
        { "blue", kBlue, QColor(0, 0, 255) },
        { "yellow", { 210, 16, 146 }, QColor(255, 255, 0) },
        { "cyan", { 170, 166, 16 }, QColor(0, 255, 255) },
        { "magenta", { 106, 202, 222 }, QColor(255, 0, 255) },
    };
    for (const auto& c : cases) {
        const QImage image = rgbImageOf(i420Frame(QSize(4, 2), [&](int, int) { return c.yuv; }));
        ASSERT_EQ(image.size(), QSize(4, 2)) << c.name;
        EXPECT_TRUE(near(image.pixelColor(3, 1), c.rgb)) << c.name << ": " << describe(image.pixelColor(3, 1));
    }
}

TEST(CallPictureColours, each_chroma_sample_colours_its_block_and_an_odd_frame_keeps_its_even_part)
{
    const auto blocks = [](int bx, int by) {
        if (by == 1)
            return kGreen;
        return bx % 2 == 0 ? kRed : kBlue;
    };
    const struct {
        int x, y;
        QColor rgb;
    } pixels[] = { { 0, 0, Qt::red }, { 1, 1, Qt::red }, { 2, 0, Qt::blue }, { 3, 1, Qt::blue }, { 0, 2, Qt::green },
        { 3, 3, Qt::green } };
    for (const QSize size : { QSize(6, 4), QSize(5, 5) }) {
        const QImage image = rgbImageOf(i420Frame(size, blocks));
        ASSERT_EQ(image.size(), QSize(size.width() & ~1, size.height() & ~1));
        for (const auto& p : pixels)
            EXPECT_TRUE(near(image.pixelColor(p.x, p.y), p.rgb))
                << size.width() << "x" << size.height() << " at " << p.x << "," << p.y << ": "
                << describe(image.pixelColor(p.x, p.y));
    }
}

TEST(CallPictureColours, a_step_reads_every_nth_pixel_each_way)
{
    // 2 × 2 blocks red, blue, red, blue across; green on the second block row.
    const QImage image = rgbImageOf(i420Frame(QSize(16, 8),
                                        [](int bx, int by) {
                                            if (by >= 2)
                                                return kGreen;
                                            return bx % 2 == 0 ? kRed : kBlue;
                                        }),
        2);
    ASSERT_EQ(image.size(), QSize(8, 4));
    EXPECT_TRUE(near(image.pixelColor(0, 0), Qt::red)) << describe(image.pixelColor(0, 0));
    EXPECT_TRUE(near(image.pixelColor(1, 1), Qt::blue)) << describe(image.pixelColor(1, 1));
    EXPECT_TRUE(near(image.pixelColor(7, 3), Qt::green)) << describe(image.pixelColor(7, 3));
}

TEST(CallPictureColours, a_frame_of_another_format_gives_no_picture)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(4, 4), QVideoFrameFormat::Format_NV12));
    EXPECT_TRUE(rgbImageOf(frame).isNull());
    EXPECT_TRUE(rgbImageOf(QVideoFrame()).isNull());
}

class CallPictureDrawing : public QmlWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // As in the test windows and on a machine without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QmlWindowTest::SetUpTestSuite();
        registerScreensQmlTypes();
    }
    void SetUp() override
    {
        load(R"(
import QtQuick
import Velkani.Screens
Window {
    width: 200; height: 100; color: "#ff00ff"
    CallPicture { objectName: "fit"; width: 100; height: 100; fillMode: CallPicture.Fit }
    CallPicture { objectName: "crop"; x: 100; width: 100; height: 100; fillMode: CallPicture.Crop }
}
)");
    }
    // A wide 2:1 frame, its left half `left` and its right half `right`.
    void show(Yuv left, Yuv right)
    {
        const QVideoFrame frame = i420Frame(QSize(160, 80), [&](int bx, int) { return bx < 40 ? left : right; });
        for (const char* name : { "fit", "crop" })
            find<CallPicture>(name)->videoSink()->setVideoFrame(frame);
        settle();
    }
    QColor at(int x, int y) { return m_window->grabWindow().pixelColor(x, y); }
};

TEST_F(CallPictureDrawing, a_frame_draws_fitted_or_covering_and_a_newer_frame_replaces_it)
{
    if (HasFatalFailure())
        return;
    const QColor below("#ff00ff");
    EXPECT_TRUE(near(at(50, 50), below)) << "nothing drawn before a frame";

    show(kRed, kBlue);
    const struct {
        const char* where;
        int x, y;
        QColor rgb;
    } fitted[] = {
        // Fitted: 100 × 50 in the middle, what lies below above and under it.
        { "fit, above", 50, 10, below },
        { "fit, under", 50, 90, below },
        { "fit, left half", 20, 50, Qt::red },
        { "fit, right half", 80, 50, Qt::blue },
        // Covering: the frame's middle 80 × 80 over the whole square.
        { "crop, top left", 102, 2, Qt::red },
        { "crop, bottom left", 102, 97, Qt::red },
        { "crop, top right", 197, 2, Qt::blue },
        { "crop, bottom right", 197, 97, Qt::blue },
    };
    const QImage shown = m_window->grabWindow();
    for (const auto& p : fitted)
        EXPECT_TRUE(near(shown.pixelColor(p.x, p.y), p.rgb)) << p.where << ": " << describe(shown.pixelColor(p.x, p.y));

    show(kGreen, kGreen);
    EXPECT_TRUE(near(at(20, 50), Qt::green)) << describe(at(20, 50));
    EXPECT_TRUE(near(at(197, 97), Qt::green)) << describe(at(197, 97));
}

} // namespace velkani::test
