// The colour picker in a real offscreen window: hex texts accepted and
// refused, the bars' ends and thumbs, typed text kept while a bar moves,
// and the HSV conversions checked against Python's colorsys.
#include "app/kit/pickers/colour_picker.h"
#include "app/kit/pickers/hsv_colour.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/python_oracle.h"

#include <QDir>
#include <QImage>

#include <cmath>

using namespace velkani;

namespace {

constexpr char kColourPickerWindow[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Kit
    Window {
        id: window
        width: 400; height: 420
        color: KitTokens.tokens.page
        property bool dark: false
        Binding { target: Theme; property: "dark"; value: window.dark }
        property int reports: 0
        property color last
        VelkaniColourPicker {
            x: 20; y: 20; width: 360
            colour: "#803A7BD5"
            onChanged: c => { reports++; last = c }
        }
    })";

class ColourPickerTest : public test::KitWidgetTest {
protected:
    void SetUp() override { load(kColourPickerWindow); }

    ColourPicker* picker() const { return find("colour-picker")->property("picker").value<ColourPicker*>(); }
    int reports() const { return m_window->property("reports").toInt(); }
    QRgb last() const { return m_window->property("last").value<QColor>().rgba(); }
    bool errorShown() const { return find("colour-picker-hex-bad")->isVisible(); }

    void typeText(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), char(c.toLatin1()));
    }

    // Empties the hex field by keyboard, then types `text` into it.
    void retype(const QString& text)
    {
        click("colour-picker-hex");
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        typeText(text);
    }

    // Presses on the bar `name` at `from` (0..1 of its width) and drags to
    // `to`, which may lie beyond its ends.
    void drag(const char* name, double from, double to)
    {
        settle();
        QQuickItem* bar = find(name);
        auto at = [&](double f) { return bar->mapToScene(QPointF(f * bar->width(), bar->height() / 2)).toPoint(); };
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at(from));
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(m_window.get(), at(from + (to - from) * step / 4));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at(to));
    }
};

TEST_F(ColourPickerTest, hex_texts_are_accepted_or_refused_with_the_error_line)
{
    struct Row {
        const char* typed;
        const char* field; // what the input filter leaves
        QRgb reported; // 0: nothing reported
        bool error;
    };
    const Row rows[] = {
        { "#3a7bd5", "#3a7bd5", 0xFF3A7BD5, false },
        { "3A7BD5", "3A7BD5", 0xFF3A7BD5, false },
        { "3ab", "3ab", 0xFF33AABB, false },
        { "#3AB", "#3AB", 0xFF33AABB, false },
        { "3A7#BD5", "3A7#BD5", 0xFF3A7BD5, false },
        { "3A7BD", "3A7BD", 0, true },
        // The x is dropped; seven digits are no colour.
        { "0x3A7BD5", "03A7BD5", 0, true },
        { "zz 12g", "12", 0, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // Every edit counts, so an accepted prefix reports too: only the
        // last keystroke's report is looked at.
        const QString typed = QString::fromUtf8(row.typed);
        retype(typed.chopped(1));
        const int before = reports();
        typeText(typed.right(1));
        EXPECT_EQ(text("colour-picker-hex"), QString::fromUtf8(row.field));
        EXPECT_EQ(errorShown(), row.error);
        EXPECT_EQ(reports(), before + (row.reported ? 1 : 0));
        if (row.reported) {
            EXPECT_EQ(last(), row.reported);
            EXPECT_EQ(picker()->current().rgba(), row.reported);
        }
    }

    // Refused text never reaches the owner, and emptying the field hides
    // the line without a report.
    retype(QStringLiteral("3A7BD5"));
    const int accepted = reports();
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    EXPECT_TRUE(errorShown());
    EXPECT_EQ(reports(), accepted);
    EXPECT_EQ(picker()->current().rgba(), 0xFF3A7BD5u);
    QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    EXPECT_EQ(text("colour-picker-hex"), QString());
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(reports(), accepted);
}

TEST_F(ColourPickerTest, the_strength_and_brightness_thumbs_show_the_current_colour)
{
    // Their bars start at grey and at black, which carry no hue of their
    // own; the thumbs must not pass through other hues on the way.
    settle();
    for (const char* thumb : { "spectrum-saturation.thumb-fill", "spectrum-value.thumb-fill" }) {
        SCOPED_TRACE(thumb);
        const HsvColour shown = hsvFromArgb(find(thumb)->property("color").value<QColor>().rgba());
        EXPECT_NEAR(shown.hue, picker()->hue(), 1);
        EXPECT_NEAR(shown.saturation, picker()->saturation(), 0.01);
        EXPECT_NEAR(shown.value, picker()->value(), 0.01);
    }
}

TEST_F(ColourPickerTest, a_transparent_start_is_shown_opaque_with_its_six_digits)
{
    EXPECT_EQ(picker()->current().rgba(), 0xFF3A7BD5u);
    EXPECT_EQ(text("colour-picker-hex"), QStringLiteral("3A7BD5"));
    EXPECT_EQ(find("colour-picker-swatch")->property("color").value<QColor>().rgba(), 0xFF3A7BD5u);
}

TEST_F(ColourPickerTest, the_hue_bar_ends_below_360_and_its_thumb_is_a_bare_ring)
{
    drag("spectrum-hue", 0.5, 1.4);
    EXPECT_DOUBLE_EQ(picker()->hue(), 359.9);
    const HsvColour end = { 359.9, picker()->saturation(), picker()->value(), 1 };
    EXPECT_EQ(last(), argbFromHsv(end));
    EXPECT_EQ(find("spectrum-hue.thumb-fill")->property("color").value<QColor>().alpha(), 0);
    // A two-stop bar fills its thumb with the colour under it.
    EXPECT_EQ(
        find("spectrum-saturation.thumb-fill")->property("color").value<QColor>().rgba(), picker()->current().rgba());
    // The thumb stays on the bar at the end.
    QQuickItem* bar = find("spectrum-hue");
    QQuickItem* thumb = find("spectrum-hue.thumb");
    EXPECT_DOUBLE_EQ(thumb->x(), bar->width() - 26);

    drag("spectrum-value", 0.5, -0.5);
    EXPECT_DOUBLE_EQ(picker()->value(), 0.0);
    EXPECT_DOUBLE_EQ(find("spectrum-value.thumb")->x(), 0.0);
}

TEST_F(ColourPickerTest, a_grey_keeps_the_chosen_hue_until_strength_is_raised)
{
    drag("spectrum-saturation", 0.5, -1);
    ASSERT_DOUBLE_EQ(picker()->saturation(), 0.0);
    const QRgb grey = picker()->current().rgba();
    drag("spectrum-hue", 0.1, 1 / 3.0);
    EXPECT_EQ(picker()->current().rgba(), grey);
    drag("spectrum-saturation", 0.0, 2);
    const HsvColour shown = hsvFromArgb(picker()->current().rgba());
    EXPECT_NEAR(shown.hue, 120, 2);
}

TEST_F(ColourPickerTest, while_the_hex_field_has_focus_a_bar_change_keeps_the_typed_text)
{
    retype(QStringLiteral("3A7"));
    const int before = reports();
    drag("spectrum-value", 0.5, 0.2);
    EXPECT_EQ(text("colour-picker-hex"), QStringLiteral("3A7"));
    EXPECT_GT(reports(), before);
    EXPECT_EQ(find("colour-picker-swatch")->property("color").value<QColor>().rgba(), picker()->current().rgba());
    EXPECT_NEAR(picker()->value(), 0.2, 0.02);
    // A bar change also takes the error line away.
    retype(QStringLiteral("3A7B"));
    ASSERT_TRUE(errorShown());
    drag("spectrum-value", 0.5, 0.6);
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(text("colour-picker-hex"), QStringLiteral("3A7B"));
}

// The swatch shows the current colour and the hue track runs red, green,
// blue, in both palettes; the pictures go to VELKANI_SHOT_DIR when it is set.
TEST_F(ColourPickerTest, the_swatch_and_the_hue_track_draw_their_colours_in_both_palettes)
{
    const QString shots = qEnvironmentVariable("VELKANI_SHOT_DIR");
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        m_window->setProperty("dark", dark);
        settle();
        const QImage picture = m_window->grabWindow();
        auto at = [&](const char* name, double u) {
            QQuickItem* item = find(name);
            return picture.pixelColor(item->mapToScene(QPointF(u * item->width(), item->height() / 2)).toPoint());
        };
        EXPECT_EQ(at("colour-picker-swatch", 0.5).rgb(), picker()->current().rgb());
        // Hues 0, 120 and 240 sit at a sixth, a third and two thirds of the
        // track (the ends are under the rounded edge).
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
        };
        EXPECT_TRUE(near(at("spectrum-hue", 1 / 3.0), QColor(0, 255, 0)))
            << at("spectrum-hue", 1 / 3.0).name().toStdString();
        EXPECT_TRUE(near(at("spectrum-hue", 2 / 3.0), QColor(0, 0, 255)))
            << at("spectrum-hue", 2 / 3.0).name().toStdString();
        EXPECT_TRUE(near(at("spectrum-hue", 1 / 6.0), QColor(255, 255, 0)))
            << at("spectrum-hue", 1 / 6.0).name().toStdString();
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            picture.save(shots
                + (dark ? QStringLiteral("/colour-picker-dark.png") : QStringLiteral("/colour-picker-light.png")));
        }
    }
}

TEST(HsvColour, conversions_agree_with_python_colorsys_over_a_grid)
{
    Json rgb = Json::array(), hsv = Json::array();
    for (int r = 0; r <= 255; r += 17)
        for (int g = 0; g <= 255; g += 17)
            for (int b = 0; b <= 255; b += 17)
                rgb.push_back({ r, g, b });
    std::vector<double> hues;
    for (int h = 0; h < 360; h += 15)
        hues.push_back(h);
    hues.push_back(359.9);
    for (const double h : hues)
        for (int s = 0; s <= 10; ++s)
            for (int v = 0; v <= 10; ++v)
                hsv.push_back({ h, s / 10.0, v / 10.0 });
    const test::OracleRun run = test::runPythonOracle(
        QStringLiteral("tests/kit/oracle/colorsys_oracle.py"), { { "rgb", rgb }, { "hsv", hsv } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    for (size_t i = 0; i < rgb.size(); ++i) {
        const Argb argb = 0xFF000000u | Argb(rgb[i][0].get<int>()) << 16 | Argb(rgb[i][1].get<int>()) << 8
            | Argb(rgb[i][2].get<int>());
        SCOPED_TRACE(testing::Message() << std::hex << argb);
        const HsvColour ours = hsvFromArgb(argb);
        const Json& want = run.output["hsv"][i];
        EXPECT_NEAR(ours.hue / 360, want[0].get<double>(), 1e-9);
        EXPECT_NEAR(ours.saturation, want[1].get<double>(), 1e-9);
        EXPECT_NEAR(ours.value, want[2].get<double>(), 1e-9);
        // And back to the same channels.
        EXPECT_EQ(argbFromHsv(ours), argb);
    }
    // Every channel is the nearest whole value; an exact half may go either
    // way with floating point.
    auto agrees = [](int ours, double unit) {
        const double scaled = unit * 255;
        if (std::abs(scaled - std::floor(scaled) - 0.5) < 1e-6)
            return ours == int(std::floor(scaled)) || ours == int(std::ceil(scaled));
        return ours == int(std::lround(scaled));
    };
    for (size_t i = 0; i < hsv.size(); ++i) {
        const HsvColour given = { hsv[i][0].get<double>(), hsv[i][1].get<double>(), hsv[i][2].get<double>(), 1 };
        SCOPED_TRACE(testing::Message() << given.hue << " " << given.saturation << " " << given.value);
        const Argb ours = argbFromHsv(given);
        const Json& want = run.output["rgb"][i];
        EXPECT_EQ(colour::alpha(ours), 255);
        EXPECT_TRUE(agrees(colour::red(ours), want[0].get<double>())) << colour::red(ours);
        EXPECT_TRUE(agrees(colour::green(ours), want[1].get<double>())) << colour::green(ours);
        EXPECT_TRUE(agrees(colour::blue(ours), want[2].get<double>())) << colour::blue(ours);
    }
}

} // namespace
