// The voice-wave avatar: its rings against an independent NumPy evaluation,
// levels beyond the range drawn as the range's end, the fixed 62 px box with
// the avatar centred, and the waves moving on their own.
#include "app/kit/avatars/voice_wave.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QImage>

using namespace velkani;

namespace {

// Geometry is tested directly on VoiceWave, without a window. The drawing tests load a scene and
// reach its items by object name. paintedAt() needs a loaded window with an item called
// "fixed-rings", whose phase the scene itself keeps still.
class VoiceWaveTest : public test::QmlWindowTest {
protected:
    // The rings item painted alone at a fixed phase and `level`.
    QImage paintedAt(double level)
    {
        QQuickItem* rings = find("fixed-rings");
        rings->setProperty("level", level);
        // The scene has to settle between the change of level and the grab, or the picture could
        // still show the level before it.
        settle();
        return m_window->grabWindow();
    }
};

TEST_F(VoiceWaveTest, rings_match_numpy_with_the_level_clamped)
{
    // Two levels lie within the range and two outside it, 3.0 and -1.0. They go unclamped to both
    // the script and VoiceWave, so the points agree only if both treat a level outside the range
    // alike.
    const Json waves = Json::array({
        Json { { "width", 62.0 }, { "phase", 0.0 }, { "level", 0.0 } },
        Json { { "width", 62.0 }, { "phase", 0.37 }, { "level", 0.6 } },
        Json { { "width", 62.0 }, { "phase", 0.9 }, { "level", 3.0 } },
        Json { { "width", 80.0 }, { "phase", 0.5 }, { "level", -1.0 } },
    });
    const test::OracleRun run
        = test::runPythonOracle(QStringLiteral("tests/kit/oracle/voice_wave_oracle.py"), { { "waves", waves } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (size_t w = 0; w < waves.size(); ++w) {
        const double width = waves[w]["width"].get<double>();
        SCOPED_TRACE(w);
        const auto rings = VoiceWave::rings(width, waves[w]["phase"].get<double>(), waves[w]["level"].get<double>());
        for (size_t r = 0; r < rings.size(); ++r) {
            // The centre is the middle of a square box: (31, 31) for a width of 62 and (40, 40)
            // for 80.
            const QPainterPath path = VoiceWave::path(QPointF(width / 2, width / 2), rings[r]);
            const Json& want = run.output["waves"][w][r];
            // The script must give exactly the points that are compared. The path may hold more
            // elements than that, such as one that closes it.
            ASSERT_EQ(want.size(), 181u);
            ASSERT_GE(path.elementCount(), 181);
            for (int p = 0; p < 181; ++p) {
                EXPECT_NEAR(path.elementAt(p).x, want[p][0].get<double>(), 1e-9);
                EXPECT_NEAR(path.elementAt(p).y, want[p][1].get<double>(), 1e-9);
            }
        }
    }
    // The comparison above covers only the points, so the opacities of the two rings at rest are
    // checked here by value.
    EXPECT_DOUBLE_EQ(VoiceWave::rings(62, 0, 0)[0].opacity, 0.95);
    EXPECT_DOUBLE_EQ(VoiceWave::rings(62, 0, 0)[1].opacity, 0.45);
}

TEST_F(VoiceWaveTest, a_level_beyond_one_draws_the_rings_of_level_one)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 62; height: 62; color: "white"
            VoiceWaveRings {
                objectName: "fixed-rings"
                anchors.fill: parent
                phase: 0.25
                startColor: "#00A000"; endColor: "#0000A0"
            }
        })");
    // Phase, size and colours are the same in all three pictures, so any difference comes from the
    // level.
    const QImage quiet = paintedAt(0);
    const QImage full = paintedAt(1);
    const QImage over = paintedAt(3);
    // Without this check the next one would also pass if the level had no effect on the drawing at
    // all.
    EXPECT_NE(quiet, full);
    EXPECT_EQ(full, over);
    // Something is drawn in the gradient's colours, not only white.
    bool inked = false;
    // Both gradient colours have a red of 0 and the page has 255, so a red under 200 can only come
    // from a ring. The search stops at the first such pixel.
    for (int y = 0; y < full.height() && !inked; ++y)
        for (int x = 0; x < full.width() && !inked; ++x)
            inked = full.pixelColor(x, y).red() < 200;
    EXPECT_TRUE(inked);
}

// The box must stay at 62 px although the avatar in it is 34 px, so a row doesn't shift while the
// waves move.
TEST_F(VoiceWaveTest, the_avatar_sits_centred_in_a_fixed_box_while_the_waves_move)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 120; height: 120
            VoiceWaveAvatar {
                level: 0.5
                size: 34
                InitialsAvatar { objectName: "recording-avatar"; size: 34 }
            }
        })");
    QQuickItem* box = find("voice-wave-avatar");
    QQuickItem* avatar = find("recording-avatar");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(avatar, nullptr);
    settle();
    EXPECT_EQ(box->width(), 62);
    EXPECT_EQ(box->height(), 62);
    // (17, 17) is the middle of the 34 px avatar. It must land at (31, 31) in the box, which puts
    // the avatar's corner at (62 - 34) / 2 = 14 on both axes.
    const QPointF centre = avatar->mapToItem(box, QPointF(17, 17));
    EXPECT_NEAR(centre.x(), 31, 1e-9);
    EXPECT_NEAR(centre.y(), 31, 1e-9);

    QObject* rings = find<QObject>("voice-wave-rings");
    EXPECT_DOUBLE_EQ(rings->property("level").toDouble(), 0.5);
    const double first = rings->property("phase").toDouble();
    // Waits for any phase other than the first one seen. Nothing in the test touches the phase, so
    // a change proves that the item runs its own animation.
    EXPECT_TRUE(test::waitUntil([&] { return rings->property("phase").toDouble() != first; }));
}

} // namespace
