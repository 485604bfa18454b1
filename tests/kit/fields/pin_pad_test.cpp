// The PIN pad's rules, the pad in a real offscreen window, the keypad
// rectangle it publishes to the application state, and the duress layer
// that ignores taps on it.
#include "app/kit/covers/duress_touch_layer.h"
#include "app/kit/fields/pin_entry.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/manual_clock.h"

#include <QDir>
#include <QSignalSpy>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// A key press as the keyboard sends it: its key code and its text.
bool press(PinEntryController& pad, char c)
{
    return pad.key(Qt::Key_0 + (c - '0'), QString(QChar::fromLatin1(c)));
}

} // namespace

TEST(PinEntryRules, the_sixth_digit_calls_done_once_and_a_seventh_is_ignored_yet_handled)
{
    PinEntryController pad;
    QSignalSpy done(&pad, &PinEntryController::done);
    for (const char c : std::string("12345"))
        EXPECT_TRUE(press(pad, c));
    EXPECT_EQ(done.count(), 0);
    EXPECT_TRUE(press(pad, '6'));
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toString(), u"123456"_s);

    // Complete: a seventh digit, typed or tapped, changes nothing, yet the
    // keyboard's is reported handled so it does not reach the page.
    EXPECT_TRUE(press(pad, '7'));
    pad.tap(QStringLiteral("8"));
    EXPECT_EQ(pad.typed(), u"123456"_s);
    EXPECT_EQ(done.count(), 1);
    // Completion does not clear: the digits stay until the caller resets.
    EXPECT_TRUE(pad.key(Qt::Key_Backspace, {}));
    EXPECT_EQ(pad.typed(), u"12345"_s);
}

TEST(PinEntryRules, keys_that_are_not_one_ascii_digit_travel_on)
{
    struct Row {
        const char* name;
        int key;
        QString text;
    };
    const Row rows[] = {
        { "a letter", Qt::Key_A, QStringLiteral("a") },
        { "a space", Qt::Key_Space, QStringLiteral(" ") },
        { "two characters", Qt::Key_1, QStringLiteral("12") },
        { "a key without text", Qt::Key_Shift, QString() },
        { "a digit of another script", Qt::Key_unknown, QStringLiteral("\u0663") },
        { "Enter", Qt::Key_Return, QStringLiteral("\r") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PinEntryController pad;
        EXPECT_FALSE(pad.key(row.key, row.text));
        EXPECT_EQ(pad.typed(), QString());
    }
    // Backspace with nothing typed is still the pad's.
    PinEntryController pad;
    EXPECT_TRUE(pad.key(Qt::Key_Backspace, {}));
}

TEST(PinEntryRules, reset_rules_clear_on_a_new_error_a_new_counter_or_enabling_but_not_a_repeated_error)
{
    PinEntryController pad;
    pad.setLength(4);
    const auto type = [&pad](const char* digits) {
        for (const char* c = digits; *c; ++c)
            press(pad, *c);
    };
    type("12");
    pad.setErrorText(QStringLiteral("Wrong PIN"));
    EXPECT_EQ(pad.typed(), QString()) << "a new error clears";
    type("34");
    pad.setErrorText(QStringLiteral("Wrong PIN"));
    EXPECT_EQ(pad.typed(), u"34"_s) << "the same error again keeps the dots";
    pad.setErrorText({});
    EXPECT_EQ(pad.typed(), u"34"_s) << "clearing the error keeps the dots";
    pad.setResetCounter(1);
    EXPECT_EQ(pad.typed(), QString()) << "a new reset counter clears";

    // Disabled: digits, taps and Backspace do nothing; keys stay handled.
    type("5");
    pad.setEnabled(false);
    EXPECT_TRUE(press(pad, '6'));
    pad.tap(QStringLiteral("7"));
    EXPECT_TRUE(pad.key(Qt::Key_Backspace, {}));
    EXPECT_EQ(pad.typed(), u"5"_s);
    pad.setEnabled(true);
    EXPECT_EQ(pad.typed(), QString()) << "turning enabled clears";
}

namespace {

// A page with a PIN pad over a real application state in scope, and the
// duress layer over both, wired to the state as the app root wires it.
class PinPadTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        AppScope::instance().setState(&m_state);
        load(R"(
            import QtQuick
            import Velkani.Kit
            import Velkani.Theme
            Window {
                id: window
                width: 420; height: 760
                color: KitTokens.tokens.page
                property bool padShown: true
                property bool padEnabled: true
                property bool dark: false
                property int dones: 0
                property string digits
                property int pageKeys: 0
                Binding { target: Theme; property: "dark"; value: window.dark }
                DuressTouchLayer {
                    objectName: "layer"
                    anchors.fill: parent
                    Item {
                        objectName: "page"
                        anchors.fill: parent
                        Keys.onPressed: event => window.pageKeys++
                        Loader {
                            objectName: "slot"
                            y: 120
                            anchors.horizontalCenter: parent.horizontalCenter
                            active: window.padShown
                            focus: true
                            sourceComponent: PinEntry {
                                objectName: "pad"
                                width: 320
                                focus: true
                                enabled: window.padEnabled
                                hintText: "Enter your PIN"
                                onDone: d => { window.dones++; window.digits = d }
                            }
                        }
                    }
                }
            })");
        m_layer = find<DuressTouchLayer>("layer");
        ASSERT_NE(m_layer, nullptr);
        m_layer->setAppState(&m_state);
        m_window->requestActivate();
        settle();
    }

    void TearDown() override { AppScope::instance().release(&m_state); }

    QString typed() const { return find("pad")->property("typed").toString(); }
    QRectF keypadRect() const
    {
        QQuickItem* keypad = find("pin-keypad");
        return keypad->mapRectToScene(QRectF(0, 0, keypad->width(), keypad->height()));
    }

    // Takes the pad off the page and waits until it is destroyed.
    void hidePad()
    {
        QPointer<QQuickItem> pad = find("pad");
        m_window->setProperty("padShown", false);
        const auto gone = [&pad] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return pad.isNull();
        };
        VELKANI_WAIT_TRUE(gone());
    }

    AppState m_state { StateRole::headless };
    DuressTouchLayer* m_layer = nullptr;
};

} // namespace

TEST_F(PinPadTest, keypad_taps_and_keyboard_digits_complete_once_and_other_keys_reach_the_page)
{
    for (const char* key : { "pin-key-1", "pin-key-2", "pin-key-3" })
        click(key);
    EXPECT_EQ(typed(), u"123"_s);
    click("pin-key-backspace");
    EXPECT_EQ(typed(), u"12"_s);

    QTest::keyClick(m_window.get(), Qt::Key_9, {}, 1);
    EXPECT_EQ(typed(), u"129"_s);
    QTest::keyClick(m_window.get(), Qt::Key_A);
    QTest::keyClick(m_window.get(), Qt::Key_Space);
    EXPECT_EQ(m_window->property("pageKeys").toInt(), 2);
    for (const Qt::Key key : { Qt::Key_4, Qt::Key_5, Qt::Key_6 })
        QTest::keyClick(m_window.get(), key);
    EXPECT_EQ(m_window->property("dones").toInt(), 1);
    EXPECT_EQ(m_window->property("digits").toString(), u"129456"_s);

    // A seventh digit is swallowed by the pad, not passed to the page.
    QTest::keyClick(m_window.get(), Qt::Key_7);
    click("pin-key-8");
    EXPECT_EQ(typed(), u"129456"_s);
    EXPECT_EQ(m_window->property("dones").toInt(), 1);
    EXPECT_EQ(m_window->property("pageKeys").toInt(), 2);
    // All six dots filled (the fill animates in).
    VELKANI_WAIT_EQ(find("pin-dot-5")->property("color").value<QColor>().alpha(), 255);
}

TEST_F(PinPadTest, a_disabled_pad_is_dimmed_and_ignores_taps_and_keys)
{
    click("pin-key-1");
    m_window->setProperty("padEnabled", false);
    settle();
    EXPECT_DOUBLE_EQ(find("pin-keypad")->opacity(), 0.45);
    click("pin-key-2");
    click("pin-key-backspace");
    QTest::keyClick(m_window.get(), Qt::Key_3);
    EXPECT_EQ(typed(), u"1"_s);
    EXPECT_EQ(m_window->property("dones").toInt(), 0);
}

TEST_F(PinPadTest, the_keypad_rectangle_is_in_the_state_after_a_frame_and_gone_after_disposal)
{
    ASSERT_TRUE(m_state.pinKeypadRect());
    EXPECT_EQ(*m_state.pinKeypadRect(), keypadRect());
    EXPECT_GT(keypadRect().height(), 4 * 60);

    hidePad();
    EXPECT_EQ(m_state.pinKeypadRect(), std::nullopt);
}

TEST_F(PinPadTest, taps_on_the_keypad_never_reach_the_duress_pattern)
{
    test::ManualClock clock;
    QObject::connect(m_layer, &DuressTouchLayer::tapped, &m_state,
        [this](int column, int row) { m_state.ownAccount().duressTouch(column, row); });
    m_state.ownAccount().duressStartRecording();
    m_layer->setRecording(true);

    const QRectF keypad = keypadRect();
    for (const QPointF at : { keypad.center(), keypad.topLeft() + QPointF(2, 2), keypad.bottomRight() - QPointF(2, 2) })
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at.toPoint());
    EXPECT_EQ(m_state.values().duressRecordedTaps, 0);

    // Beside the keypad, and once the pad is gone where it was, taps count.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, 700));
    EXPECT_EQ(m_state.values().duressRecordedTaps, 1);
    hidePad();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, keypad.center().toPoint());
    EXPECT_EQ(m_state.values().duressRecordedTaps, 2);
}

// Both palettes draw the keys on their second surface; the pictures go to
// VELKANI_SHOT_DIR when it is set.
TEST_F(PinPadTest, the_pad_draws_its_keys_in_both_palettes)
{
    const QString shots = qEnvironmentVariable("VELKANI_SHOT_DIR");
    click("pin-key-1");
    click("pin-key-2");
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        m_window->setProperty("dark", dark);
        QQuickItem* key = find("pin-key-5");
        QQuickItem* dot = find("pin-dot-1");
        // Until the theme's and the dots' animations have come to rest.
        const auto still = [&] {
            const QColor before = key->property("color").value<QColor>();
            settle();
            return dot->property("color").value<QColor>().alpha() == 255
                && key->property("color").value<QColor>() == before;
        };
        VELKANI_WAIT_TRUE(still());
        const QColor surface2 = key->property("color").value<QColor>();
        const QImage picture = m_window->grabWindow();
        const QPoint inside = key->mapToScene(QPointF(10, key->height() / 2)).toPoint();
        EXPECT_EQ(picture.pixelColor(inside).rgb(), surface2.rgb());
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            picture.save(shots + (dark ? u"/pin-pad-dark.png"_s : u"/pin-pad-light.png"_s));
        }
    }
}
