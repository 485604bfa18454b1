// The reaction view over real WebP packs: shared frame sets, holds given
// back on stop and removal, the animation on the app's clock, and a pack
// picture that fails leaving the view empty and the failure in the log.

#include "app/diag/event_log.h"
#include "app/expressive/view/mm_composite.h"
#include "tests/expressive/reaction_fixtures.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace velkani {
namespace {

// The same size as the views, so a frame is painted without scaling and the centre pixel has a
// plain frame colour.
const QSize kFrame(40, 40);

// One folder of WebP files, the pack over them and the cache that the views share. make() has to
// succeed first, since the other methods look templates up in the pack. The folder counts the
// loads, and the tests tell from that count whether a set was decoded again.
struct Scene {
    test::PackFolder folder;
    std::vector<MmTemplate> templates;
    MmPack pack;
    std::shared_ptr<MmAssets> assets = std::make_shared<MmAssets>();

    // "anim": red, lime, blue at 10 fps; "still": one frame; "nofps": three
    // frames at 0 fps; "fill0".."fill8": to push unheld sets out.
    bool make()
    {
        if (!folder.writeWebp(QStringLiteral("anim"), kFrame, test::colourList("red lime blue")))
            return false;
        templates.push_back(test::templateOf(QStringLiteral("anim"), kFrame, 3, 10));
        if (!folder.writeWebp(QStringLiteral("still"), kFrame, test::colourList("yellow")))
            return false;
        templates.push_back(test::templateOf(QStringLiteral("still"), kFrame, 1, 10));
        if (!folder.writeWebp(QStringLiteral("nofps"), kFrame, test::colourList("white black white")))
            return false;
        templates.push_back(test::templateOf(QStringLiteral("nofps"), kFrame, 3, 0));
        // Nine sets, one more than the eight unheld ones the cache keeps, and small enough that
        // the byte budget plays no part.
        for (int i = 0; i < 9; ++i) {
            const QString id = QStringLiteral("fill%1").arg(i);
            if (!folder.writeWebp(id, QSize(8, 8), test::colourList("gray gray")))
                return false;
            templates.push_back(test::templateOf(id, QSize(8, 8), 2, 5));
        }
        pack = test::packOver(folder, templates);
        return true;
    }

    // The lookup is dereferenced unchecked, so the id must be one that the pack has.
    const MmTemplate& tmpl(const QString& id) const { return *pack.tmpl(id); }
    int loads(const QString& id) const { return folder.loadsOf(id + QStringLiteral(".webp")); }

    // Whether the template's set is still held: nine other sets pass
    // through the cache, which keeps a held set and lets an unheld one go.
    bool held(const QString& id)
    {
        // If the count stands at 2 and the set was let go, the request after the loop decodes it
        // again, the count becomes 3 and the answer is false.
        const int before = loads(id);
        for (int i = 0; i < 9; ++i) {
            const MmTemplate& fill = tmpl(QStringLiteral("fill%1").arg(i));
            auto waiting = assets->frames(pack, fill);
            QCoro::waitFor(std::move(waiting));
            assets->release(pack, fill);
        }
        auto again = assets->frames(pack, tmpl(id));
        QCoro::waitFor(std::move(again));
        // Gives back the hold taken by the check itself, so held() can be called again. A set that
        // was gone is cached again afterwards, unheld.
        assets->release(pack, tmpl(id));
        return loads(id) == before;
    }
};

// Play is set before the reaction, so the view knows whether to animate when its template arrives.
// No identity is passed, so the centre shows the pack picture's own colour.
std::unique_ptr<MmComposite> viewOf(Scene& scene, const QString& id, bool play)
{
    auto view = std::make_unique<MmComposite>();
    view->setSize(40);
    view->setWidth(40);
    view->setHeight(40);
    view->setPlay(play);
    view->setReaction(scene.assets, scene.pack, scene.tmpl(id), nullptr);
    return view;
}

// Paints the view by hand, with no window. The image starts transparent, so an alpha of 0 at the
// centre means the view drew nothing there.
QColor shown(MmComposite& view)
{
    QImage out(40, 40, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    view.paint(&p);
    p.end();
    return out.pixelColor(20, 20);
}

// A macro, because the scene must be declared in the test's own scope and the skip has to act on
// the test itself. The caller's semicolon closes the body of the if.
#define VELKANI_MAKE_SCENE(scene)                                                                                      \
    Scene scene;                                                                                                       \
    if (!(scene).make())                                                                                               \
    VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)")

TEST(MmComposite, two_playing_views_share_one_set_and_animate_on_the_clock)
{
    test::ManualClock clock;
    VELKANI_MAKE_SCENE(scene);
    auto a = viewOf(scene, QStringLiteral("anim"), true);
    auto b = viewOf(scene, QStringLiteral("anim"), true);
    ASSERT_TRUE(test::waitUntil([&] { return shown(*a) == QColor(Qt::red) && shown(*b) == QColor(Qt::red); }));
    // Red alone may come from the first frame's own decode; one pending timer per view shows that
    // the animation has started.
    ASSERT_TRUE(test::waitUntil([&] { return clock.pending() == 2; }));
    // One decode of the first frame, one of the whole set.
    EXPECT_EQ(scene.loads(QStringLiteral("anim")), 2);

    // At 10 frames a second one frame lasts 100 ms, so this step shows frame 1, lime. With the 200
    // ms below the time is 300 ms, frame 3, which wraps to frame 0, red.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(shown(*a), QColor(Qt::green));
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(shown(*b), QColor(Qt::red));

    // One view is left and its hold alone must keep the set cached; the set may go only after the
    // second view has.
    a.reset();
    EXPECT_TRUE(scene.held(QStringLiteral("anim")));
    b.reset();
    EXPECT_FALSE(scene.held(QStringLiteral("anim")));
}

TEST(MmComposite, one_frame_or_no_rate_never_asks_for_frames)
{
    test::ManualClock clock;
    VELKANI_MAKE_SCENE(scene);
    for (const char* id : { "still", "nofps" }) {
        SCOPED_TRACE(id);
        auto view = viewOf(scene, QString::fromUtf8(id), true);
        ASSERT_TRUE(test::waitUntil([&] { return shown(*view).alpha() == 255; }));
        // Gives a late request for the frames the chance to run before the loads are counted. One
        // load means that only the first frame was decoded.
        test::drainEvents();
        EXPECT_EQ(scene.loads(QString::fromUtf8(id)), 1);
        EXPECT_EQ(clock.pending(), 0u);
    }
}

TEST(MmComposite, play_off_gives_the_hold_back_and_shows_frame_zero)
{
    test::ManualClock clock;
    VELKANI_MAKE_SCENE(scene);
    auto view = viewOf(scene, QStringLiteral("anim"), true);
    ASSERT_TRUE(test::waitUntil([&] { return clock.pending() == 1; }));
    clock.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(shown(*view), QColor(Qt::green));

    view->setPlay(false);
    // No events are run in between: the first frame, the cancelled timer and the returned hold
    // must all follow from setPlay directly.
    EXPECT_EQ(shown(*view), QColor(Qt::red));
    EXPECT_EQ(clock.pending(), 0u);
    EXPECT_FALSE(scene.held(QStringLiteral("anim")));
}

TEST(MmComposite, view_removed_while_decoding_gives_the_hold_back_when_it_ends)
{
    test::ManualClock clock;
    VELKANI_MAKE_SCENE(scene);
    auto view = viewOf(scene, QStringLiteral("anim"), true);
    // Gone before its first frame, and so before its set, has decoded.
    ASSERT_TRUE(test::waitUntil([&] { return scene.loads(QStringLiteral("anim")) >= 1; }));
    view.reset();
    // Waiting for the same first frame lets the decode in flight finish, and draining the events
    // then lets whatever the removed view left behind run to its end.
    auto warm = scene.assets->firstFrame(scene.pack, scene.tmpl(QStringLiteral("anim")));
    QCoro::waitFor(std::move(warm));
    test::drainEvents();
    EXPECT_FALSE(scene.held(QStringLiteral("anim")));

    // Removed while its set decodes: the request in flight gives the hold back.
    auto playing = viewOf(scene, QStringLiteral("anim"), true);
    ASSERT_TRUE(test::waitUntil([&] { return scene.loads(QStringLiteral("anim")) >= 2; }));
    playing.reset();
    auto frames = scene.assets->frames(scene.pack, scene.tmpl(QStringLiteral("anim")));
    QCoro::waitFor(std::move(frames));
    // Returns the hold of the request made just above, so a hold still found below could only be
    // the removed view's.
    scene.assets->release(scene.pack, scene.tmpl(QStringLiteral("anim")));
    test::drainEvents();
    EXPECT_FALSE(scene.held(QStringLiteral("anim")));
}

TEST(MmComposite, failing_pack_picture_leaves_the_view_empty_and_is_logged)
{
    test::ManualClock clock;
    VELKANI_MAKE_SCENE(scene);
    // A template of the pack whose picture was never written, so its decode fails.
    MmTemplate missing = test::templateOf(QStringLiteral("gone"), kFrame, 3, 10);
    scene.pack.templates.push_back(missing);
    // The log is shared by the whole process and may hold earlier events, so growth is what
    // counts. The size check also keeps back() away from an empty log.
    const size_t before = EventLog::instance().events().size();
    auto view = viewOf(scene, QStringLiteral("gone"), true);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto events = EventLog::instance().events();
        return events.size() > before && events.back().action == u"uncaught";
    }));
    EXPECT_EQ(shown(*view).alpha(), 0);
}

} // namespace
} // namespace velkani
