// The ambient background's motion rule and phase on the manual clock, and
// its layers in a real offscreen window.
#include "app/kit/brand/ambient_layers.h"
#include "app/kit/brand/ambient_motion.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/support/manual_clock.h"

using namespace velkani;
using namespace std::chrono_literals;

namespace {

// The strength a light palette yields in the window tests below, where the particle layer reports
// the same 0.48. Calm scales it by 0.28, which gives the 0.1344 expected further down.
constexpr double kLightGlow = 0.48;

// Motion outside a test run, so the rule decides alone.
struct Motion {
    // Declared before `motion`, so it is constructed first and destroyed last. The motion is never
    // handed the clock, yet its ticks wait on it, so the clock has to outlive the motion.
    test::ManualClock clock;
    // The first argument says whether this is a test run. With true the timer would stay off, as
    // a_test_run_never_starts_the_timer shows, and no rule could be seen at work.
    AmbientMotion motion { false, nullptr };

    // Being resumed is one of the conditions for running. Setting it here leaves each test only
    // the glow, calm or shown state to vary.
    Motion() { motion.setResumed(true); }
    // Advances by whole ticks. Each one moves the phase by 1/480, so n ticks from a fresh start
    // give n / 480 until the phase wraps.
    void ticks(int n) { clock.advance(n * AmbientMotion::kTick); }
};

} // namespace

TEST(AmbientMotion, a_dark_palette_starts_no_timer)
{
    Motion m;
    m.motion.setGlow(0);
    EXPECT_FALSE(m.motion.running());
    // Checks the clock as well as the flag: a waiting timer would show up here even if running()
    // said false.
    EXPECT_EQ(m.clock.pending(), 0u);
    m.ticks(10);
    EXPECT_EQ(m.motion.phase(), 0);
    EXPECT_EQ(m.motion.strength(), 0);
}

TEST(AmbientMotion, calm_dims_holds_still_and_resets_the_phase)
{
    Motion m;
    m.motion.setGlow(kLightGlow);
    ASSERT_TRUE(m.motion.running());
    m.ticks(3);
    // Three ticks of 1/480 each make 0.00625.
    EXPECT_DOUBLE_EQ(m.motion.phase(), 3.0 / 480);

    m.motion.setCalm(true);
    EXPECT_FALSE(m.motion.running());
    EXPECT_EQ(m.clock.pending(), 0u);
    EXPECT_EQ(m.motion.phase(), 0);
    // 0.48 * 0.28 = 0.1344: calm dims the glow and does not switch it off, so a still picture
    // remains.
    EXPECT_DOUBLE_EQ(m.motion.strength(), 0.1344);
    m.ticks(5);
    EXPECT_EQ(m.motion.phase(), 0);

    m.motion.setCalm(false);
    EXPECT_DOUBLE_EQ(m.motion.strength(), kLightGlow);
    m.ticks(2);
    // Counting began again at 0 when calm was set. Had the old phase been kept, this would be 5 /
    // 480.
    EXPECT_DOUBLE_EQ(m.motion.phase(), 2.0 / 480);
}

TEST(AmbientMotion, the_background_or_a_covering_page_freezes_the_phase_and_showing_again_resumes_it)
{
    struct Case {
        const char* name;
        // A pointer to the setter lets both reasons for a pause run through the same steps, since
        // the motion must treat them alike.
        void (AmbientMotion::*set)(bool);
    };
    for (const Case c : { Case { "app in the background", &AmbientMotion::setResumed },
             Case { "backdrop covered", &AmbientMotion::setShown } }) {
        SCOPED_TRACE(c.name);
        Motion m;
        m.motion.setGlow(kLightGlow);
        m.ticks(4);
        (m.motion.*c.set)(false);
        EXPECT_FALSE(m.motion.running());
        EXPECT_EQ(m.clock.pending(), 0u) << "no tick is left waiting";
        m.ticks(20);
        EXPECT_DOUBLE_EQ(m.motion.phase(), 4.0 / 480) << "a pause keeps the particles where they are";
        (m.motion.*c.set)(true);
        // One tick after the pause gives 4 + 1 = 5 steps. The 20 ticks that passed meanwhile are
        // neither caught up (25 / 480) nor taken as a reason to start over (1 / 480), unlike calm,
        // which resets.
        m.ticks(1);
        EXPECT_DOUBLE_EQ(m.motion.phase(), 5.0 / 480);
    }
}

TEST(AmbientMotion, the_phase_wraps_below_one)
{
    Motion m;
    m.motion.setGlow(kLightGlow);
    double last = 0;
    bool wrapped = false;
    // One full round is 480 ticks, so 490 cross the wrap once and end 10 ticks into the second
    // round.
    for (int i = 0; i < 490; ++i) {
        m.ticks(1);
        const double phase = m.motion.phase();
        ASSERT_GE(phase, 0);
        ASSERT_LT(phase, 1);
        // The phase grows with every tick, so a value below the one before it can only come from
        // the wrap.
        wrapped = wrapped || phase < last;
        last = phase;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_NEAR(last, 10.0 / 480, 1e-9);
}

TEST(AmbientMotion, a_test_run_never_starts_the_timer)
{
    // Built by hand because the Motion helper passes false for the test run.
    test::ManualClock clock;
    AmbientMotion motion(true, nullptr);
    motion.setResumed(true);
    motion.setGlow(kLightGlow);
    // Leaving calm starts the timer in an ordinary run, so the round trip checks that this path
    // respects the test run too.
    motion.setCalm(true);
    motion.setCalm(false);
    EXPECT_FALSE(motion.running());
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(AmbientParticles, the_layout_is_fixed_and_particles_rise_and_re_enter_at_the_bottom)
{
    // One colour four times is enough here, as only positions and movement are compared.
    const std::array<QColor, 4> palette { Qt::red, Qt::red, Qt::red, Qt::red };
    const auto particles = makeAmbientParticles(palette);
    ASSERT_EQ(particles.size(), 17u);
    // A second call must give the same positions, so the layout cannot depend on a seed that
    // changes between calls.
    const auto again = makeAmbientParticles(palette);
    for (size_t i = 0; i < particles.size(); ++i) {
        const AmbientParticle& p = particles[i];
        EXPECT_EQ(p.x, again[i].x);
        EXPECT_TRUE(p.radius >= 0.6 && p.radius < 2.1);
        EXPECT_TRUE(p.rise >= 0.06 && p.rise < 0.28);
        EXPECT_TRUE(p.sway >= 0.004 && p.sway < 0.016);
    }
    // A hand-made particle: at t = 0.5 it has risen 0.25 of the height and
    // wrapped round from 0.1 to 0.85; the sway is sin(pi) = 0 there.
    AmbientParticle p;
    // Positions are fractions of the area, so x = 0.5 on a width of 200 is 100 px and y = 0.1 on a
    // height of 1000 is 100 px.
    p.x = 0.5;
    p.y = 0.1;
    p.rise = 0.5;
    p.sway = 0.01;
    const QPointF centre = p.centreAt(0.5, QSizeF(200, 1000));
    EXPECT_NEAR(centre.y(), 850, 1e-9);
    EXPECT_NEAR(centre.x(), 100, 1e-9);
    // At t = 0.25 the sway peaks, sin(pi / 2) = 1, so the particle stands its full 0.01 to the
    // right: 0.51 * 200 = 102 px.
    EXPECT_NEAR(p.centreAt(0.25, QSizeF(200, 1000)).x(), (0.5 + 0.01) * 200, 1e-9);
    EXPECT_NEAR(p.twinkleAt(0), 0.5, 1e-12);
}

namespace {

class AmbientBackgroundTest : public test::QmlWindowTest {
protected:
    void show(bool dark)
    {
        m_dark = dark;
        load(dark ? kDark : kLight);
        settle();
    }
    // Gives null when the scene has no particle layer, which the dark test relies on.
    QQuickItem* particles() const { return find("ambient-particles"); }
    AmbientMotion* motion() const { return find("background")->property("motion").value<AmbientMotion*>(); }

    bool m_dark = false;
    // `calm` is bound to a window property, so a test can switch it from outside while the scene
    // stays loaded.
    static constexpr const char* kLight = R"(
        import QtQuick
        import Velkani.Kit
        import Velkani.Theme
        Window {
            id: window
            width: 300; height: 400
            property bool calm: false
            Binding { target: Theme; property: "dark"; value: false }
            AmbientBackground { objectName: "background"; anchors.fill: parent; calm: window.calm }
        })";
    static constexpr const char* kDark = R"(
        import QtQuick
        import Velkani.Kit
        import Velkani.Theme
        Window {
            width: 300; height: 400
            Binding { target: Theme; property: "dark"; value: true }
            AmbientBackground { objectName: "background"; anchors.fill: parent }
        })";
};

} // namespace

TEST_F(AmbientBackgroundTest, a_dark_palette_paints_only_the_page_colour_without_a_particle_layer)
{
    show(true);
    EXPECT_EQ(particles(), nullptr);
    EXPECT_FALSE(motion()->running());
    const QImage picture = m_window->grabWindow();
    const QColor page = find("ambient-glow")->property("pageColour").value<QColor>();
    // Includes (40, 40), the spot the light palette tints, so a glow left on in the dark would
    // show there.
    for (const QPoint at : { QPoint(40, 40), QPoint(150, 200), QPoint(280, 380) })
        EXPECT_EQ(picture.pixelColor(at).rgb(), page.rgb());
}

TEST_F(AmbientBackgroundTest, a_light_palette_draws_glows_and_particles_and_calm_dims_them)
{
    // Without the mark the motion would be free to animate, and the running() check below would
    // fail for a reason that has nothing to do with the layers.
    ASSERT_EQ(qEnvironmentVariable("VELKANI_TEST_RUN"), u"true") << "run through ctest, which marks the test run";
    show(false);
    ASSERT_NE(particles(), nullptr);
    EXPECT_DOUBLE_EQ(particles()->property("strength").toDouble(), 0.48);
    // The glow tints the top-left corner away from the page colour.
    const QColor page = find("ambient-glow")->property("pageColour").value<QColor>();
    EXPECT_NE(m_window->grabWindow().pixelColor(40, 40).rgb(), page.rgb());
    EXPECT_FALSE(motion()->running()) << "a test run never animates";

    m_window->setProperty("calm", true);
    settle();
    EXPECT_DOUBLE_EQ(particles()->property("strength").toDouble(), 0.48 * 0.28);
    // Glow and particles must dim together, so both layers are read after the one change.
    EXPECT_DOUBLE_EQ(find("ambient-glow")->property("strength").toDouble(), 0.48 * 0.28);
}
