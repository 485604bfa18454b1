// Face reactions between two installations in real windows, each with the
// reaction packs of folders made at test time installed in its profile: A
// picks a reaction of a pack both hold in its tray and sends it, and B's
// bubble plays it; one of a pack only A holds shows B the placeholder that
// names it. A with a living face card sets a mood and A's avatar moves in
// B's chat list. Pictures of the windows at each stage go to the folder the
// test prints.

#include "app/expressive/face_set.h"
#include "tests/e2e/windows_fixture.h"
#include "tests/expressive/face_drawing_fixtures.h"
#include "tests/screens/conversation/reaction_pack_folders.h"

#include <QImage>
#include <QThread>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr int kReactionsWindowWidth = 620;

class ReactionsWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        startWindows(2, kReactionsWindowWidth);
        if (HasFatalFailure())
            return;
        // "party": Bo's three-frame wave with expressions, at both; "solo": Ky's jump, only at A.
        if (!writePackFolder(QDir(m_party.path()), "party", { { "bo", "Bo", "orange" } },
                { { "wave", "Wave", "loop", "bo", { "wave" }, 3, 8 } })
            || !writePackFolder(QDir(m_solo.path()), "solo", { { "ky", "Ky", "purple" } },
                { { "jump", "Jump", "loop", "ky", { "jump" }, 2, 8 } }))
            VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)");
        for (const auto& [index, folder] : { std::pair { 0, &m_party }, { 1, &m_party }, { 0, &m_solo } })
            ASSERT_EQ(ask(peer(index), "loadPack", chatWith(account(1 - index)),
                          Json { { "folder", folder->path().toStdString() } }),
                ok());
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
    // A sends the tile `tile` from its tray, after choosing `character`.
    void sendFromTray(const char* character, const char* tile)
    {
        ASSERT_EQ(click(a(), "attach-sticker"), ok());
        ASSERT_TRUE(eventually([&] { return shows(a(), u"tray-grid"_s); }, kStageWait));
        ASSERT_EQ(click(a(), std::string("tray-char-") + character), ok());
        ASSERT_TRUE(eventually([&] { return shows(a(), QString::fromLatin1(tile)); }, kStageWait));
        shoot(std::string("tray-") + character);
        ASSERT_EQ(click(a(), tile), ok());
        ASSERT_TRUE(eventually([&] { return shows(a(), u"tray-send"_s); }, kStageWait));
        shoot(std::string("preview-") + character);
        ASSERT_EQ(click(a(), "tray-send"), ok());
    }
    QString windowShot(PeerProcess& program, const QString& name)
    {
        const QString path = m_pictures.filePath(name);
        program.ask(Json { { "op", "shot" }, { "path", path.toStdString() } });
        return path;
    }

    QTemporaryDir m_party;
    QTemporaryDir m_solo;
    QTemporaryDir m_pictures;
};

} // namespace

TEST_F(ReactionsWindowsTest, b_plays_a_reaction_of_a_pack_both_hold_and_names_the_pack_it_lacks)
{
    if (IsSkipped())
        return;
    openWindow(0, chatWith(account(1)));
    openWindow(1, chatWith(account(0)));

    sendFromTray("bo", "tray-tile-party-wave");
    ASSERT_TRUE(eventually(
        [&] { return shows(b(), u"vuvaru-zovu-reaction"_s, QString::fromLatin1(kMessageList)); }, kStageWait));
    EXPECT_FALSE(shows(b(), u"vuvaru-zovu-placeholder"_s, QString::fromLatin1(kMessageList)));
    shoot("reaction-plays");

    sendFromTray("ky", "tray-tile-solo-jump");
    ASSERT_TRUE(
        eventually([&] { return textShown(b(), u"A reaction from the \"solo\" pack — tap to get it"_s); }, kStageWait));
    shoot("reaction-placeholder");
}

TEST_F(ReactionsWindowsTest, a_s_mood_moves_a_s_avatar_in_b_s_chat_list)
{
    if (IsSkipped())
        return;
    QImage mask(320, 320, QImage::Format_RGB32);
    mask.fill(qRgb(255, 0, 0));
    FaceSet set(u"photo"_s);
    set.put(MmFaceMood::neutral,
        FaceCard(320, encodedImage(patternImage(320), "JPEG"), encodedImage(mask, "PNG"), faceRig()));
    ASSERT_EQ(ask(a(), "setFace", chatWith(account(1)), Json { { "hex", set.encode().toHex().toStdString() } }), ok());
    // The first-run tour has been seen: the chat list shows bare.
    ASSERT_EQ(b().ask(Json { { "op", "shell" }, { "tourSeen", true } }), ok());
    openApp(1);
    ASSERT_TRUE(eventually([&] { return shows(b(), u"screen.HomeScreen"_s); }, kStageWait));
    ASSERT_TRUE(eventually([&] { return !shows(b(), u"launch.layer"_s); }, kStageWait));
    ASSERT_TRUE(eventually([&] { return shows(b(), u"chats-list"_s); }, kStageWait));
    EXPECT_FALSE(shows(b(), u"avatar-mood"_s));

    const Json sent
        = ask(a(), "ownFaceReaction", chatWith(account(1)), Json { { "pack", "party" }, { "tmpl", "wave" } });
    ASSERT_EQ(sent, (Json { { "sent", true } }));
    const bool moved = eventually([&] { return shows(b(), u"avatar-mood"_s, u"chats-list"_s); }, kStageWait);
    shoot("mood-avatar");
    ASSERT_TRUE(moved) << "B keeps A's face: " << ask(b(), "peerFace", chatWith(account(0))).dump();

    // Three frames at 8 fps: two pictures a fifth of a second apart differ.
    const QImage before(windowShot(b(), u"mood-1.png"_s));
    QThread::msleep(200);
    const QImage after(windowShot(b(), u"mood-2.png"_s));
    ASSERT_FALSE(before.isNull());
    EXPECT_NE(before, after) << "the avatar moves";
    shoot("mood-avatar-later");
}

} // namespace velkani::test
