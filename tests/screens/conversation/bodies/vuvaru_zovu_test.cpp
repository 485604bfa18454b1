// Face reactions in the chat over the whole inbound road: peers' reactions
// and face sets arrive through the local relay, the packs are real WebP
// pictures loaded as the start-up load loads them. The reaction bubble's
// sizes, play rule and placeholders; the face each reaction resolves to
// (the sender's card, the user's own, the character's, none) with a late
// answer for an older key dropped; the mood avatar's frames on the app's
// clock, what reloads it, and the avatar that leaves moods out.

#include "app/crypto/media/media_seal.h"
#include "app/expressive/face_set.h"
#include "app/kit/avatars/mood_avatar.h"
#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/net/relay/relay_api.h"
#include "app/screens/conversation/bodies/vuvaru_zovu_composite.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/media/media_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/theme/theme_qml.h"
#include "tests/expressive/face_drawing_fixtures.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/conversation/reaction_pack_folders.h"
#include "tests/state/road_fixture.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// A face card of one flat colour. The photo passes through JPEG, so the tests compare decoded
// pictures with one another and not with the colour given here.
FaceCard cardOf(QColor colour, bool living)
{
    QImage photo(320, 320, QImage::Format_RGB32);
    photo.fill(colour);
    QImage mask(320, 320, QImage::Format_RGB32);
    mask.fill(qRgb(255, 0, 0));
    // A still card carries the photo alone. The living one adds the mask and the rig, and without
    // a rig the mood avatar draws nothing.
    if (!living)
        return FaceCard(320, encodedImage(photo, "JPEG"));
    return FaceCard(320, encodedImage(photo, "JPEG"), encodedImage(mask, "PNG"), faceRig());
}

// A toon set takes its texture passes on a worker long enough for any wait.
QByteArray faceSetOf(QColor colour, bool living, const QString& style = u"photo"_s)
{
    FaceSet set(style);
    // Only the neutral mood is filled, which is the picture texOf reads back.
    set.put(MmFaceMood::neutral, cardOf(colour, living));
    return set.encode();
}

// Fixture with a booted state, the "party" pack and helpers that send a peer's reaction or face
// set through the relay. Tests read the result from the stored chat, from VuvaruZovuFacts or from
// the views.
class VuvaruZovuTest : public RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        boot();
        // The facts and avatars in these tests are built without a state argument, so the booted
        // state has to stand in AppScope before a test makes one.
        AppScope::instance().setState(&state());
        // "party": Bo's loop of two frames, a sticker, a loop on a
        // background, a one-frame and a three-frame mood, and Zed's loop.
        if (!loadPack(packs(), m_folders, "party", { { "bo", "Bo", "red" }, { "zed", "Zed", "gray" } },
                { { "wave", "Wave", "loop", "bo", { "wave" }, 2, 10 },
                    { "star", "Star", "sticker", "bo", { "star" }, 1, 0 },
                    { "stage", "Stage", "loop", "bo", { "stage" }, 2, 10, true, true },
                    { "nod", "Nod", "sticker", "bo", { "nod" }, 1, 0 },
                    { "cheer", "Cheer", "loop", "bo", { "cheer" }, 3, 5 },
                    { "zed_wave", "Zed waves", "loop", "zed", { "wave" }, 2, 10 } }))
            VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)");
    }
    void TearDown() override
    {
        // The window goes first, so its items are destroyed while the state is still in scope.
        // Only then is the state released and the base torn down.
        m_window.reset();
        AppScope::instance().release(&state());
        RoadTest::TearDown();
    }

    PackFamily& packs() { return state().media().packs(); }
    void sendKind(PeerSide& side, Json payload)
    {
        // Waiting for the one acknowledgement lets callers read the stored result straight after
        // this returns.
        const QString id = deliver(side.peer->id, envelope(side, payload));
        VELKANI_WAIT_EQ(acksOf(id), 1u);
    }
    // The peer's reaction; the local id of the stored message.
    QString react(PeerSide& side, const char* tmpl, const char* face, const char* mid, const char* pack = "party")
    {
        // "p" is the pack, "t" the template and "i" the face: "self" for the sender's own, or a
        // character's id such as "bo". The message is found again by its wire id, so each call in
        // a test needs a fresh mid.
        sendKind(side, Json { { "mm", { { "p", pack }, { "t", tmpl }, { "i", face } } }, { "mid", mid } });
        Conversation* chat = chatWith(side.peer->id);
        for (const Message& m : chat->messages())
            if (m.wireId() == QString::fromLatin1(mid))
                return m.id();
        // A function that returns a value cannot use ASSERT, so the failure is recorded and the
        // caller goes on with an empty id.
        ADD_FAILURE() << "no stored reaction " << mid;
        return {};
    }
    // A peer's face set, uploaded and announced; its path as the state keeps it.
    QString giveFace(PeerSide& side, const QByteArray& set)
    {
        const SealedMedia sealed = await(MediaCrypto::seal(set));
        const RelayApi api(relay().mainUrl());
        const QString blobId = await(api.uploadBlob(side.peer->token, u"application/octet-stream"_s, sealed.blob));
        // The announced size is that of the plain set, not of the sealed blob that was uploaded.
        sendKind(side, Json { { "face", { { "blobId", blobId }, { "key", sealed.keyB64 }, { "size", set.size() } } } });
        // The entry may appear later than the acknowledgement, hence a second wait. It ends as
        // soon as the peer has any card, so it proves the arrival of a peer's first set only; the
        // tests here give each peer at most one.
        EXPECT_TRUE(waitUntil([&] { return state().collections().peerFaceCards.contains(side.peer->id); }));
        const auto& cards = state().collections().peerFaceCards;
        const auto card = cards.find(side.peer->id);
        return card == cards.end() ? QString() : card->second;
    }
    // A message of mine in the peer's chat with `text`, as the send road stores it.
    QString placeMine(PeerSide& side, const QString& text)
    {
        Conversation* chat = chatWith(side.peer->id);
        ++m_placed;
        // The counter keeps local ids and times distinct and rising: the first message is "mine-1"
        // at 1001. It gets no wire id, so it can be found only by the returned local id.
        Message m(u"mine-"_s + QString::number(m_placed), true, text, 1000 + m_placed);
        m.setMediaKind(MediaKind::expression);
        chat->messages().append(m);
        state().update([](AppStateValues&) {});
        return m.id();
    }
    // Takes the contact id from the peer's chat, so the chat must exist already; the caller keeps
    // the facts alive as long as a view uses them.
    std::unique_ptr<VuvaruZovuFacts> factsOf(PeerSide& side, const QString& id)
    {
        auto facts = std::make_unique<VuvaruZovuFacts>();
        facts->setContactId(chatWith(side.peer->id)->contact().id());
        facts->setMessageId(id);
        return facts;
    }
    // No face gives a null picture, so a comparison of two missing faces would pass. That is why
    // an expected picture is checked for null before it is relied on.
    static QImage texOf(const std::shared_ptr<const MmIdentity>& face) { return face ? face->neutral().tex : QImage(); }

    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
    std::unique_ptr<QQuickWindow> m_window;
    int m_placed = 0;
};

// Each row sends a real reaction and reads the facts directly, with no view. A sticker's side is
// 85% of a loop's (153 of 180), only the template with a background has rounded corners, and a
// missing pack or template keeps the loop's size for its placeholder.
TEST_F(VuvaruZovuTest, the_bubble_sizes_by_kind_plays_only_moving_loops_and_names_what_it_cannot_show)
{
    if (IsSkipped())
        return;
    PeerSide bob = peer();
    const struct {
        const char* name;
        const char* tmpl;
        const char* pack;
        QString shown;
        int side;
        bool play;
        qreal radius;
        QString placeholder;
    } cases[] = {
        { "loop", "wave", "party", u"reaction"_s, 180, true, 0, {} },
        { "sticker", "star", "party", u"reaction"_s, 153, false, 0, {} },
        { "loop_on_a_background", "stage", "party", u"reaction"_s, 180, true, 16, {} },
        { "missing_pack", "wave", "gone", u"missing"_s, 180, false, 0,
            u"A reaction from the \"gone\" pack — tap to get it"_s },
        { "missing_template", "shrug", "party", u"missing"_s, 180, false, 0,
            u"A reaction from the \"party\" pack — tap to get it"_s },
    };
    int n = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Gives "w1-bob" to "w5-bob", one wire id for each row, so react never picks up the
        // message of an earlier row.
        const std::string mid = "w" + std::to_string(++n) + "-bob";
        const auto facts = factsOf(bob, react(bob, row.tmpl, "bo", mid.c_str(), row.pack));
        EXPECT_EQ(facts->shown(), row.shown);
        EXPECT_EQ(facts->side(), row.side);
        EXPECT_EQ(facts->play(), row.play);
        EXPECT_EQ(facts->radius(), row.radius);
        if (!row.placeholder.isEmpty()) {
            EXPECT_EQ(facts->placeholder(), row.placeholder);
        }
    }
    // A loop of one frame or of no frame rate is refused by the pack's
    // reader; the rule still draws one still.
    MmTemplate loop;
    loop.kind = MmKind::loop;
    // Playing needs both more than one frame and a rate above zero: 2 frames at 1 fps move, while
    // 1 frame at 10 fps and 3 frames at 0 fps stay still.
    const struct {
        int frames;
        int fps;
        bool plays;
    } rules[] = { { 2, 1, true }, { 1, 10, false }, { 3, 0, false } };
    for (const auto& rule : rules) {
        loop.n = rule.frames;
        loop.fps = rule.fps;
        EXPECT_EQ(VuvaruZovuFacts::plays(loop), rule.plays) << rule.frames << " frames at " << rule.fps << " fps";
    }
    // Template and face are the ones that work above; the pack id "../x" alone makes the body
    // unreadable. This differs from "missing", where the id is well formed but no such pack is
    // loaded.
    const auto unreadable = factsOf(bob, placeMine(bob, u"{\"p\":\"../x\",\"t\":\"wave\",\"i\":\"bo\"}"_s));
    EXPECT_EQ(unreadable->shown(), u"unreadable"_s);
    EXPECT_EQ(unreadable->placeholder(), u"A reaction this build cannot read"_s);

    // Only the missing pack's placeholder leads to the reaction packs, with its id.
    QSignalSpy pages(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    unreadable->getPack(nullptr);
    EXPECT_TRUE(pages.isEmpty());
    factsOf(bob, react(bob, "wave", "bo", "w9-bob", "gone"))->getPack(nullptr);
    // A hard assertion, because the next lines index the first signal. Its argument 1 is the
    // page's name and argument 2 the page's properties.
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0][1].toString(), u"ReactionPacksScreen"_s);
    EXPECT_EQ(pages[0][2].toMap(), (QVariantMap { { u"packId"_s, u"gone"_s } }));
}

// The face key reads pack/template/source. The source is the path of the sender's card, "own" for
// the user's messages, the id of a named character, or "-" when the sender has no card. Each case
// checks the key and the decoded picture, since a right key could still come with the wrong face.
TEST_F(VuvaruZovuTest, a_reaction_shows_the_sender_s_card_the_own_card_the_character_s_face_or_the_bare_frame)
{
    if (IsSkipped())
        return;
    PeerSide bob = peer();
    PeerSide cy = peer();
    const QString bobCard = giveFace(bob, faceSetOf(Qt::magenta, false));
    // Cyan against the peer's magenta, so that a mix-up of the two cards shows in the pictures.
    await(state().ownAccount().setMyFaceCard(faceSetOf(Qt::cyan, false)));
    const QImage bobFace = texOf(std::make_shared<MmIdentity>(*await(packs().mmIdentityAt(bobCard))));
    ASSERT_FALSE(bobFace.isNull());
    const QImage character = texOf(std::make_shared<MmIdentity>(
        *await(packs().mmFallbackFace(*packs().mmPack(u"party"_s), *packs().mmPack(u"party"_s)->tmpl(u"wave"_s)))));

    // Shows one message in a fresh view and returns its key and picture by value. The view is
    // declared after the facts and so is destroyed before them.
    const auto resolved = [&](const QString& contactId, const QString& id) {
        auto facts = std::make_unique<VuvaruZovuFacts>();
        facts->setContactId(contactId);
        facts->setMessageId(id);
        VuvaruZovuComposite view;
        QSignalSpy faces(&view, &VuvaruZovuComposite::faceResolved);
        view.setFacts(facts.get());
        // The spy is connected before setFacts because an already decoded face may be resolved
        // within that call. Waiting then would run into the timeout, so it waits only if nothing
        // has come yet.
        if (faces.isEmpty()) {
            EXPECT_TRUE(faces.wait(5000)) << id.toStdString();
        }
        return std::make_pair(view.faceKey(), texOf(view.face()));
    };
    const QString fromBob = react(bob, "wave", "self", "w1-bob");
    const QString bobChat = chatWith(bob.peer->id)->contact().id();
    const auto [peerKey, peerFace] = resolved(bobChat, fromBob);
    EXPECT_EQ(peerKey, u"party/wave/"_s + bobCard);
    EXPECT_EQ(peerFace, bobFace) << "the sender's card";

    // "self" in a message of the user's means the user's own card, although the chat is the
    // peer's.
    const MmRef own { u"party"_s, u"wave"_s, u"self"_s };
    const auto [ownKey, ownFace] = resolved(bobChat, placeMine(bob, own.encode()));
    EXPECT_EQ(ownKey, u"party/wave/own"_s);
    EXPECT_EQ(ownFace, texOf(std::make_shared<MmIdentity>(*await(packs().mmFaceFor(own, true)))));
    EXPECT_NE(ownFace, bobFace);

    // This peer has announced no face set, so "self" finds no card and the character of the
    // template steps in.
    const QString fromCy = react(cy, "wave", "self", "w1-cy");
    const auto [cyKey, cyFace] = resolved(chatWith(cy.peer->id)->contact().id(), fromCy);
    EXPECT_EQ(cyKey, u"party/wave/-"_s) << "no card of the sender";
    EXPECT_EQ(cyFace, character) << "the template character's face";
    // The reaction names the character, so the sender's card is left aside even though this peer
    // has one.
    const auto [boKey, boFace] = resolved(bobChat, react(bob, "wave", "bo", "w2-bob"));
    EXPECT_EQ(boKey, u"party/wave/bo"_s);
    EXPECT_EQ(boFace, character);

    // Without the character's picture the frame is drawn alone.
    const QString pictures = m_folders.front()->path();
    // The sender in this case has no card either, so with the character's picture gone no source
    // of a face is left.
    ASSERT_TRUE(QFile::remove(pictures + u"/zed_face.webp"_s));
    PeerSide dee = peer();
    const QString bare = react(dee, "zed_wave", "self", "w1-dee");
    auto facts = factsOf(dee, bare);
    VuvaruZovuComposite view;
    QSignalSpy faces(&view, &VuvaruZovuComposite::faceResolved);
    view.setFacts(facts.get());
    // Here the wait is expected to run its full 500 ms without a signal; the view still reports
    // that it is showing.
    EXPECT_FALSE(faces.wait(500));
    EXPECT_FALSE(view.face());
    EXPECT_TRUE(view.showing());
}

// The toon card is the slow answer and the character's face the quick one. The view is moved from
// the first to the second before the card is ready.
TEST_F(VuvaruZovuTest, an_answer_for_an_older_face_key_is_dropped)
{
    if (IsSkipped())
        return;
    PeerSide bob = peer();
    const QString card = giveFace(bob, faceSetOf(Qt::magenta, true, u"toon"_s));
    const QString own = react(bob, "wave", "self", "w1-bob");
    const QString other = react(bob, "wave", "bo", "w2-bob");
    const QImage character = texOf(std::make_shared<MmIdentity>(
        *await(packs().mmFallbackFace(*packs().mmPack(u"party"_s), *packs().mmPack(u"party"_s)->tmpl(u"wave"_s)))));

    // The card is not decoded yet when the view moves on to another reaction.
    const auto facts = factsOf(bob, own);
    VuvaruZovuComposite view;
    QSignalSpy faces(&view, &VuvaruZovuComposite::faceResolved);
    view.setFacts(facts.get());
    // The key changes at once in setFacts, ahead of the face. That is what lets a late answer be
    // told from a current one.
    EXPECT_EQ(view.faceKey(), u"party/wave/"_s + card);
    facts->setMessageId(other);
    EXPECT_EQ(view.faceKey(), u"party/wave/bo"_s);
    VELKANI_WAIT_EQ(faces.count(), 1);
    // The card's decode ends well within this wait; its late answer sets nothing.
    EXPECT_FALSE(faces.wait(5000)) << "the card's late answer set a face";
    // The count alone does not tell which face was set; the picture shows that it was the later
    // key's.
    EXPECT_EQ(texOf(view.face()), character);
}

// The "cheer" mood has 3 frames at 5 fps, so a frame lasts 200 ms. The clock is the fixture's and
// moves only through advance, which makes the frame numbers exact.
TEST_F(VuvaruZovuTest, the_mood_avatar_moves_through_the_frames_and_reloads_only_for_a_new_template)
{
    if (IsSkipped())
        return;
    PeerSide bob = peer();
    react(bob, "cheer", "self", "w1-bob");
    MoodAvatar avatar;
    avatar.setAccountId(bob.peer->id);
    // A mood alone is not enough: the avatar shows one only once the account's face card is known
    // as well.
    EXPECT_FALSE(avatar.shown()) << "no face card of bob yet";
    const QString card = giveFace(bob, faceSetOf(Qt::magenta, true));
    VELKANI_WAIT_TRUE(avatar.drawing());
    EXPECT_EQ(avatar.loads(), 1);
    ASSERT_TRUE(avatar.animating()) << "three frames at 5 fps";
    EXPECT_EQ(avatar.frame(), 0);
    avatar.setVisible(true);
    advance(std::chrono::milliseconds(200));
    EXPECT_EQ(avatar.frame(), 1);
    advance(std::chrono::milliseconds(400));
    // 600 ms in all are three steps, and 3 modulo 3 is frame 0. The next 200 ms lead to frame 1,
    // where the repeated reaction must leave it.
    EXPECT_EQ(avatar.frame(), 0) << "wrapped after the last expression";
    advance(std::chrono::milliseconds(200));

    // The same mood set again only moves its time.
    react(bob, "cheer", "self", "w2-bob");
    EXPECT_EQ(avatar.loads(), 1);
    EXPECT_EQ(avatar.frame(), 1);

    // A one-frame mood starts again at frame 0 and starts no timer.
    react(bob, "nod", "self", "w3-bob");
    // The load is counted as soon as the new template arrives, while drawing has to be waited for.
    EXPECT_EQ(avatar.loads(), 2);
    EXPECT_EQ(avatar.frame(), 0);
    VELKANI_WAIT_TRUE(avatar.drawing());
    EXPECT_FALSE(avatar.animating());
    // If the old mood's timer still ran, 1000 ms would be five steps and leave frame 2, so frame 0
    // shows that it has stopped.
    advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(avatar.frame(), 0);
    EXPECT_EQ(moodAvatarFor(&state(), bob.peer->id)->ref.tmpl, u"nod"_s);
    EXPECT_FALSE(moodAvatarFor(&state(), QString()));
    Q_UNUSED(card);
}

// Two peers with the same mood, one with a still card and one with a living card. The first shows
// that a mood can be shown without being drawn; the second serves the three kinds of avatar in
// QML.
TEST_F(VuvaruZovuTest, a_still_card_draws_no_mood_and_groups_and_focus_leave_moods_out)
{
    if (IsSkipped())
        return;
    PeerSide bob = peer();
    PeerSide cy = peer();
    const QString still = giveFace(bob, faceSetOf(Qt::magenta, false));
    giveFace(cy, faceSetOf(Qt::yellow, true));
    react(bob, "cheer", "self", "w1-bob");
    react(cy, "cheer", "self", "w1-cy");
    // Proves that the still card decodes, so the missing drawing below comes from the card having
    // no rig and not from a failed load.
    ASSERT_TRUE(await(packs().mmIdentityAt(still)));

    MoodAvatar avatar;
    avatar.setAccountId(bob.peer->id);
    EXPECT_TRUE(avatar.shown()) << "a mood with a known card stands in the avatar";
    VELKANI_WAIT_EQ(avatar.loads(), 1);
    // Lets results already queued be handled before the check that nothing is drawn.
    QCoreApplication::processEvents();
    EXPECT_FALSE(avatar.drawing()) << "a still face has no rig";

    registerL10nQmlTypes();
    registerThemeQmlTypes();
    registerKitQmlTypes();
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    // All three avatars get the same account, whose card is living, so only the group and
    // focusCollection flags can make the difference.
    const QByteArray account = cy.peer->id.toUtf8();
    component.setData("import QtQuick\nimport Velkani.Kit\nWindow { width: 200; height: 80\n"
                      "Row { InitialsAvatar { objectName: \"person\"; size: 60; accountId: \""
            + account + "\" }\nInitialsAvatar { objectName: \"group\"; size: 60; group: true; accountId: \"" + account
            + "\" }\nInitialsAvatar { objectName: \"focus\"; size: 60; focusCollection: true; accountId: \"" + account
            + "\" } } }",
        QUrl(u"inline.qml"_s));
    m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(m_window) << component.errorString().toStdString();
    m_window->show();
    // Gives false both for an avatar without a visible mood and for a name that is not in the
    // window.
    const auto moodShown = [&](const char* name) {
        QQuickItem* avatarItem = m_window->findChild<QQuickItem*>(QString::fromLatin1(name));
        return avatarItem && shownNamed(avatarItem, u"avatar-mood"_s) != nullptr;
    };
    // Waiting for the plain avatar first gives the other two their time to load, so their missing
    // moods are not just a matter of being early.
    VELKANI_WAIT_TRUE(moodShown("person"));
    EXPECT_FALSE(moodShown("group"));
    EXPECT_FALSE(moodShown("focus"));
    auto* person = m_window->findChild<QQuickItem*>(u"person"_s)->findChild<MoodAvatar*>();
    ASSERT_NE(person, nullptr);
    VELKANI_WAIT_TRUE(person->drawing());
}

} // namespace
} // namespace velkani::test
