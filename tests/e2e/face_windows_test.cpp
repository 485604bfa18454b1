// The user's own face between two installations: in A's window, on the
// stand-in cameras, A opens the reactions tray of its chat with B, sets up
// its face (the front camera in face mode, one photo, the cropper's face
// oval) and reads the notice; A then sends B a face reaction that plays on
// its own face. B stores the reaction and A's face set, which reads as one
// still card of edge 320 in the default face style. Pictures of the window at each stage go to
// the folder the test prints.

#include "app/expressive/face_card.h"
#include "app/expressive/mm_ref.h"
#include "tests/e2e/windows_fixture.h"

#include <QImage>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr int kWindowWidth = 620;

// Set before the peers start: their cameras are the test pattern's.
const bool kStandInCameras = [] {
    qputenv("VELKANI_MEDIA_SOURCES", "test");
    return true;
}();

class FaceWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kStandInCameras);
        startWindows(2, kWindowWidth);
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
    Json keptAtB() { return ask(b(), "peerFace", chatWith(account(0))); }
    bool storedAtB(const QString& text)
    {
        for (const Json& message : stored(b(), account(0)))
            if (message.value("text", "") == text.toStdString() && !message.value("mine", true))
                return true;
        return false;
    }
};

} // namespace

TEST_F(FaceWindowsTest, a_sets_its_face_through_the_camera_and_b_reads_it_as_a_s_one_still_card)
{
    openWindow(0, chatWith(account(1)));
    ASSERT_EQ(click(a(), "attach-sticker"), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"reactions-tray"_s); }, kStageWait));
    ASSERT_EQ(click(a(), "tray-setup"), ok());

    // The camera opens in face mode: the prompt, no video button.
    ASSERT_TRUE(eventually([&] { return shows(a(), u"camera-photo-btn"_s); }, kStageWait));
    EXPECT_TRUE(textShown(a(), u"Your face for reactions\nLook at the camera"_s, u"camera-prompt"_s));
    EXPECT_FALSE(shows(a(), u"camera-video-btn"_s));
    shoot("face-camera");
    ASSERT_EQ(click(a(), "camera-photo-btn"), ok());

    // The photo goes straight to the cropper with its face guide.
    ASSERT_TRUE(eventually([&] { return shows(a(), u"avatar-crop-guide"_s); }, kStageWait));
    EXPECT_TRUE(textShown(a(), u"Frame your face"_s, u"avatar-crop"_s));
    EXPECT_FALSE(shows(a(), u"camera-screen"_s));
    shoot("face-cropper");
    ASSERT_EQ(click(a(), "avatar-crop-use"), ok());
    ASSERT_TRUE(eventually(
        [&] {
            return textShown(
                a(), u"Your face is set. Make it on your phone to have it move with your reactions."_s, u"notice"_s);
        },
        kStageWait));
    shoot("face-set");

    const Json sent
        = ask(a(), "ownFaceReaction", chatWith(account(1)), Json { { "pack", "party" }, { "tmpl", "wave" } });
    ASSERT_EQ(sent, (Json { { "sent", true } }));
    EXPECT_TRUE(eventually([&] {
        return storedAtB(MmRef { u"party"_s, u"wave"_s, u"self"_s }.encode());
    })) << stored(b(), account(0)).dump();
    ASSERT_TRUE(eventually([&] { return keptAtB().value("kept", false); })) << keptAtB().dump();

    const Json kept = keptAtB();
    ASSERT_TRUE(kept["set"].is_object()) << kept.dump();
    EXPECT_EQ(kept["set"]["style"], "toon");
    const Json cards = kept["set"]["cards"];
    ASSERT_EQ(cards.size(), 1u) << kept.dump();
    EXPECT_EQ(cards[0]["mood"], "neutral");
    const std::optional<FaceCard> card
        = FaceCard::decode(QByteArray::fromHex(QByteArray::fromStdString(cards[0].value("encoded", ""))));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->edge(), 320);
    EXPECT_FALSE(card->living()) << "a card made on this desktop is still";
    EXPECT_EQ(QImage::fromData(card->photo()).size(), QSize(320, 320));
}

} // namespace velkani::test
