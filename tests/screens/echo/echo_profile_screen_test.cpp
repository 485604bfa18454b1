// The Echo profile of a public Echo in a window over the state and the local
// relay's Echo service: the standing line while it is read and after, with
// its plurals, the badge hint and a badge; the Conductor's topics through the
// topic sheet and picture through the file dialog and the avatar cropper;
// the pack mark; and a reader's profile of an Echo not joined, which
// attunes.

#include "app/screens/echo/avatar_pack_picker.h"
#include "app/screens/echo/echo_profile.h"
#include "tests/screens/echo/echo_window_fixture.h"
#include "tests/screens/screen_shots.h"

#include <QImage>
#include <QTemporaryDir>

namespace velkani::test {
namespace {

// The only thing that matters about this key is that it isn't the user's own, which makes the user
// a plain reader.
const QString kOtherConductor = u"Y29uZHVjdG9yLXBvc3Rlci1rZXktb2YtdGhpcnR5LXQ"_s;

// Tests open the profile as a task in m_opening and compare three views of one change: what the
// controller says, what the window shows, and what the relay was sent, recorded by watch().
class EchoProfileScreenTest : public EchoWindowTest {
protected:
    void TearDown() override
    {
        // The sheet's task was started over the base fixture's page, so it goes first.
        m_opening.reset();
        EchoWindowTest::TearDown();
    }

    // The sheet of `echoId` opened over the page, and its controller.
    EchoProfileController& openProfile(const QString& echoId = u"E1"_s)
    {
        m_opening.emplace(showEchoProfileSheet(page(), {}, echoId));
        EXPECT_TRUE(waitUntil([&] { return first<EchoProfileController>() != nullptr; }));
        return *first<EchoProfileController>();
    }
    // The body of every request to `path` so far.
    std::shared_ptr<std::vector<QByteArray>> watch(const QString& path)
    {
        // The hook and the test share one vector: the test sees it grow with each request, and it
        // stays alive for as long as the server holds the hook.
        auto bodies = std::make_shared<std::vector<QByteArray>>();
        relay().server->addHook([bodies, path](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            // The method is compared too, so reading from the same path adds nothing to the list.
            if (r.method == "POST" && r.path == path)
                bodies->push_back(r.body);
            return std::nullopt;
        });
        return bodies;
    }

    std::optional<QCoro::Task<>> m_opening;
};

TEST_F(EchoProfileScreenTest, the_standing_reads_then_counts_with_its_plurals_and_the_badge_hint)
{
    attuneAndOpen("open");
    // This controller belongs to no sheet. It reads the same state as the one in the window opened
    // below, so their texts can be compared.
    EchoProfileController profile;
    profile.setEchoId(u"E1"_s);
    ASSERT_TRUE(profile.found());
    EXPECT_EQ(profile.handle(), u":::waves"_s);
    EXPECT_EQ(profile.role(), u"Conductor"_s);
    EXPECT_EQ(profile.fact(u"review"_s), u"Open — every post is live at once"_s);
    EXPECT_EQ(profile.fact(u"state"_s), u"Open"_s);
    // Nothing has been read yet, and the line says so instead of showing zeros.
    EXPECT_EQ(profile.standingLine(), u"Standing: reading…"_s);

    ASSERT_EQ(await(echoes().postPublic(u"E1"_s, u"first"_s)), std::nullopt);
    auto opening = showEchoProfileSheet(page(), {}, u"E1"_s);
    // The standing is null until the service has answered.
    VELKANI_WAIT_TRUE(echoes().standing(u"E1"_s) != nullptr);
    // One post takes the singular and zero takes the plural: "1 live post", "0 Amplifies", "0
    // Reverbs". The hint about Bronze is there because one post is still short of three.
    VELKANI_WAIT_EQ(
        profile.standingLine(), u"1 live post · 0 Amplifies received · 0 Reverbs — Bronze at three live posts"_s);
    VELKANI_WAIT_TRUE(shown(u"profile-standing"_s) != nullptr);
    // The sheet has its own controller and must arrive at the same sentence.
    EXPECT_EQ(shown(u"profile-standing"_s)->property("english").toString(), profile.standingLine());
    EXPECT_EQ(profile.standingBadge(), QString());
    EXPECT_EQ(shown(u"profile-standing-badge"_s), nullptr);
    saveScreenShots(m_window.get(), u"echo-profile"_s);
}

TEST_F(EchoProfileScreenTest, a_badged_standing_shows_its_badge_and_the_mark_picker_sets_and_clears_the_pack_mark)
{
    attuneAndOpen("open");
    // The service answers a standing with a badge and one of each count.
    relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        // Only the start of the path is compared, as more follows after "standing/".
        if (r.method != "GET" || !r.path.startsWith(u"/api/echo/E1/standing/"_s))
            return std::nullopt;
        // Counts chosen for the other forms: 3 gives "posts", while 1 gives "Amplify" and "Reverb"
        // in the singular. With a badge the hint is dropped. The null avatar means that no pack
        // mark is set at the start.
        return relay::HookAction::answer(relay::RelayResponse::json(200,
            Json { { "badge", "bronze" }, { "posts", 3 }, { "amps", 1 }, { "reverbs", 1 }, { "velocity", 0 },
                { "avatar", nullptr } }));
    });
    // Opened only after the hook is in place, since the sheet reads the standing and would
    // otherwise get the relay's real one.
    EchoProfileController& profile = openProfile();
    VELKANI_WAIT_EQ(profile.standingLine(), u"3 live posts · 1 Amplify received · 1 Reverb"_s);
    EXPECT_EQ(profile.standingBadge(), u"bronze"_s);
    VELKANI_WAIT_TRUE(shown(u"profile-standing-badge"_s) != nullptr);
    EXPECT_EQ(shown(u"profile-wave-mark"_s)->property("badge").toString(), u"bronze"_s);
    saveScreenShots(m_window.get(), u"echo-profile-badged"_s);

    tap(u"profile-mark"_s);
    VELKANI_WAIT_TRUE(first<AvatarPackPickerModel>() != nullptr);
    EXPECT_EQ(shown(u"pack-use-wave-mark"_s), nullptr) << "no pack mark to leave yet";
    // Taken from the picker's first result, so the test doesn't depend on which glyphs the pack
    // holds. The key names the glyph to tap, while the code is what is stored and shown as the
    // avatar.
    const QString code = first<AvatarPackPickerModel>()->results().front().toMap().value(u"code"_s).toString();
    const QString key = first<AvatarPackPickerModel>()->results().front().toMap().value(u"key"_s).toString();
    tap(u"pack-glyph-"_s + key);
    VELKANI_WAIT_EQ(noticeText(), u"Mark set"_s);
    EXPECT_EQ(profile.ownAvatar(), code);
    EXPECT_EQ(shown(u"profile-wave-mark"_s)->property("avatar").toString(), code);

    // With a pack mark the picker offers the drawn wave-mark again.
    tap(u"profile-mark"_s);
    tap(u"pack-use-wave-mark"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Back to your wave-mark"_s);
    // Leaving the pack mark stores no other mark; an empty avatar stands for the drawn wave-mark.
    EXPECT_EQ(profile.ownAvatar(), QString());
}

TEST_F(EchoProfileScreenTest, the_conductor_sets_the_topics_and_a_picture_through_the_cropper)
{
    attuneAndOpen("open");
    // Both watches are set before the profile opens, so no request can slip past them.
    const auto topicRequests = watch(u"/api/echo/E1/mod"_s);
    const auto pictures = watch(u"/api/echo/E1/avatar"_s);
    EchoProfileController& profile = openProfile();
    EXPECT_TRUE(profile.canSetPicture());
    VELKANI_WAIT_TRUE(shown(u"profile-set-topics"_s) != nullptr);
    EXPECT_EQ(shown(u"profile-no-topics"_s), nullptr);

    tap(u"profile-set-topics"_s);
    VELKANI_WAIT_TRUE(shown(u"echo-topics-sheet"_s) != nullptr);
    EXPECT_FALSE(shown(u"echo-topics-save"_s)->isEnabled()) << "nothing picked yet";
    tap(u"topic-pick-travel"_s);
    tap(u"topic-pick-food"_s);
    VELKANI_WAIT_TRUE(shown(u"echo-topics-save"_s)->isEnabled());
    saveScreenShots(m_window.get(), u"echo-topics-sheet"_s);
    tap(u"echo-topics-save"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Topics set"_s);
    ASSERT_EQ(topicRequests->size(), 1u);
    // Topics have no path of their own; they go as one kind of moderation action, told apart by
    // "op".
    EXPECT_EQ(parseJson(topicRequests->front()).value("op", ""), "topics");
    // The topics come back in the order they were picked.
    VELKANI_WAIT_EQ(profile.topics(), (QStringList { u"travel"_s, u"food"_s }));
    VELKANI_WAIT_TRUE(shown(u"topic-chip-food"_s) != nullptr);
    // The button is offered only while the Echo has no topics, so it gives way to the chips.
    EXPECT_EQ(shown(u"profile-set-topics"_s), nullptr);

    // A picture wider than high: the cropper's square is what the service gets, as JPEG.
    QTemporaryDir dir;
    // 900 by 600 is deliberately not square: only a crop can make the two sides equal in the check
    // below.
    QImage photo(900, 600, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString path = dir.filePath(u"echo.png"_s);
    ASSERT_TRUE(photo.save(path));
    tap(u"profile-set-picture"_s);
    chooseInFileDialog(QUrl::fromLocalFile(path));
    tap(u"avatar-crop-use"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Picture set"_s);
    ASSERT_EQ(pictures->size(), 1u);
    // The picture travels as base64 in the URL alphabet without padding, so it has to be decoded
    // with the same options.
    const QByteArray sent = QByteArray::fromBase64(parseJson(pictures->front()).value("b64", "").c_str(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Every JPEG begins with the bytes FF D8. The source was a PNG, so the picture was encoded
    // anew on its way.
    EXPECT_TRUE(sent.startsWith("\xff\xd8")) << "the picture leaves as JPEG";
    const QImage square = QImage::fromData(sent, "JPEG");
    EXPECT_EQ(square.width(), square.height());
    // The limit is checked against the decoded bytes, not the longer base64 text.
    EXPECT_LE(sent.size(), PublicEchoFamily::kMaxEchoPictureBytes);
    // The stored Echo is waited for, as it need not be updated by the time the notice appears.
    VELKANI_WAIT_EQ(echoes().stored().attuned.find(u"E1"_s)->avatar, std::optional<QString>(u"1"_s));
    saveScreenShots(m_window.get(), u"echo-profile-edited"_s);
}

TEST_F(EchoProfileScreenTest, a_reader_of_an_echo_not_joined_edits_nothing_and_attunes_from_its_profile)
{
    // The Echo is put into the stored directory before the state is opened, so the profile can
    // find E2 although the user has not attuned to it.
    put(u"velkani.echo_public"_s,
        QString::fromStdString(Json {
            { "dir", Json::array({ Json { { "id", "E2" }, { "handle", "meadow" }, { "title", "The meadow" } } }) } }
                                   .dump()));
    joinOpen(relay().mainUrl());
    // The directory entry is only local; attuning asks the relay, which therefore has to know the
    // same Echo.
    relay().echoes->createEcho(
        Json { { "id", "E2" }, { "handle", "meadow" }, { "title", "The meadow" }, { "conductor", kOtherConductor } });
    showWindow();
    EchoProfileController& profile = openProfile(u"E2"_s);
    ASSERT_TRUE(profile.found());
    EXPECT_TRUE(profile.canAttune());
    EXPECT_FALSE(profile.canSetPicture());
    EXPECT_FALSE(profile.canSetTopics());
    // Someone who has not joined has no role, so the text is empty rather than a word for a
    // reader.
    EXPECT_EQ(profile.role(), QString());
    VELKANI_WAIT_TRUE(shown(u"profile-attune"_s) != nullptr);
    // A reader sees that there are no topics but gets no button to set them.
    EXPECT_NE(shown(u"profile-no-topics"_s), nullptr);
    EXPECT_EQ(shown(u"profile-set-topics"_s), nullptr);
    EXPECT_EQ(shown(u"profile-set-picture"_s), nullptr);
    EXPECT_NE(shown(u"profile-share"_s), nullptr);
    saveScreenShots(m_window.get(), u"echo-profile-not-joined"_s);

    tap(u"profile-attune"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Attuned to :::meadow"_s);
    EXPECT_NE(echoes().stored().attuned.find(u"E2"_s), nullptr);
    // The open sheet follows the change in place: the same controller stops offering to attune and
    // the button goes, while sharing stays.
    VELKANI_WAIT_TRUE(!profile.canAttune());
    VELKANI_WAIT_TRUE(shown(u"profile-attune"_s) == nullptr);
    EXPECT_NE(shown(u"profile-share"_s), nullptr);
}

} // namespace
} // namespace velkani::test
