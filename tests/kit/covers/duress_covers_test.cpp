/*
 * Checks what two duress-related covers tell the user and what they do with clicks. The pill's
 * counter is tested first as a plain function of taps and spots, then through the QML item, where
 * the text must follow the language and the tap count while the pill is shown. The locked phone
 * cover is laid over a clickable area, which shows whether it keeps clicks to itself.
 */
#include "app/kit/covers/duress_recording_pill.h"
#include "app/l10n/lang.h"
#include "tests/kit/kit_qml_fixture.h"

using namespace velkani;

TEST(DuressPillCounter, reads_as_the_taps_and_spots_recorded)
{
    struct Row {
        int taps;
        int spots;
        const char16_t* text;
    };
    // With no taps the prompt wins, whatever the spot count. A single tap can only lie on one
    // spot, so { 1, 4 } still reads "1 spot". From two taps on, each noun takes its plural by its
    // own count.
    const Row rows[] = {
        { 0, 0, u"Recording — tap your pattern" },
        { 0, 3, u"Recording — tap your pattern" },
        { 1, 1, u"1 tap on 1 spot" },
        { 1, 4, u"1 tap on 1 spot" },
        { 2, 1, u"2 taps on 1 spot" },
        { 3, 2, u"3 taps on 2 spots" },
        { 12, 7, u"12 taps on 7 spots" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.taps << " taps, " << row.spots << " spots");
        EXPECT_EQ(duressPillCounter(row.taps, row.spots), QString::fromUtf16(row.text));
    }
}

namespace {

class DuressCoversTest : public test::QmlWindowTest { };

} // namespace

TEST_F(DuressCoversTest, the_pill_shows_the_counter_translated_and_done_signals)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 200
            property int dones: 0
            DuressRecordingPill {
                objectName: "pill"
                recordedTaps: 3
                spots: 2
                onDone: dones++
            }
        })");
    EXPECT_EQ(text("duress-recording-counter"), u"3 taps on 2 spots");

    // The pack translates only the plural form used here. Its key is the English text with {0} for
    // the taps and {1} for the spots.
    Lang::instance().use(LangPack::parse(
        QStringLiteral(R"({"code":"de","strings":{"{0} taps on {1} spots":"{0} Tipps auf {1} Stellen"}})"), {}));
    EXPECT_EQ(text("duress-recording-counter"), u"3 Tipps auf 2 Stellen");
    // The language is shared by the whole process, so it is put back before other texts are
    // compared in English.
    Lang::instance().use(nullptr);

    find("pill")->setProperty("recordedTaps", 0);
    EXPECT_EQ(text("duress-recording-counter"), u"Recording — tap your pattern");

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("duress-recording-done"));
    EXPECT_EQ(m_window->property("dones").toInt(), 1);
}

TEST_F(DuressCoversTest, the_locked_phone_cover_says_why_and_offers_unlock)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 700
            property int unlocks: 0
            property int clicksBelow: 0
            MouseArea { anchors.fill: parent; onClicked: clicksBelow++ }
            LockedPhoneCover {
                anchors.fill: parent
                onUnlock: unlocks++
            }
        })");
    ASSERT_NE(find("locked-phone-cover"), nullptr);
    EXPECT_EQ(text("locked-phone-title"), u"Your phone is locked");
    EXPECT_EQ(text("locked-phone-line"), u"Unlock it to open Velkani.");

    // One property switches both lines while the cover stays up.
    find("locked-phone-cover")->setProperty("incomingCall", true);
    EXPECT_EQ(text("locked-phone-title"), u"Incoming call");
    EXPECT_EQ(text("locked-phone-line"), u"Connecting…");

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("locked-phone-unlock"));
    // A spot on the cover away from the button: it must neither unlock nor reach the area below.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(m_window->property("unlocks").toInt(), 1);
    EXPECT_EQ(m_window->property("clicksBelow").toInt(), 0);
}
