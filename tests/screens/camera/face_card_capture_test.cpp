// The capture of the user's own face over the stand-in cameras: the camera
// in face mode, the cropper's face oval, the notice before the save, and
// the saved set read back from its sealed file.

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/expressive/face_set.h"
#include "app/screens/camera/face_card_capture.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Runs a whole face capture in a small window and checks what it reports and what it stores. The
// fixture sets up storage and two test cameras, then start() launches the capture as a coroutine
// that writes into an Outcome. The tests tap controls by object name and wait until the Outcome
// has a result. One test leaves the flow at its two exits, and the other completes it once per
// face style and decodes the saved card.
constexpr char kFaceWindow[] = R"(
    import QtQuick
    Window {
        width: 480; height: 800
        Item { objectName: "host"; anchors.fill: parent }
    })";

// What one run of the capture has reported so far. While the capture is still running, set has no
// value, which keeps "not finished" apart from "finished with false".
struct Outcome {
    std::optional<bool> set;
    QStringList notices;
    // The stored face when each notice came.
    QList<std::optional<QString>> storedAtNotice;
};

class FaceCardCaptureTest : public ScreenTest {
protected:
    FaceCardCaptureTest()
    {
        // Storage is initialised and the camera variables are set before start() loads the window,
        // so the camera page meets them already in place.
        VelkaniStorage::instance().init();
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_TEST_CAMERAS", "back,front");
    }
    ~FaceCardCaptureTest() override
    {
        // The window goes first, so its items are destroyed while the variables and the storage
        // are still there.
        m_window.reset();
        qunsetenv("VELKANI_MEDIA_SOURCES");
        qunsetenv("VELKANI_TEST_CAMERAS");
        VelkaniStorage::instance().reset();
    }

    // Reads the stored string straight from the backend. A missing entry and an empty one both
    // count as no face.
    std::optional<QString> storedFace()
    {
        const auto found = m_backend.entries().find(SecureStore::_k(u"velkani.self_face_card"_s));
        if (found == m_backend.entries().end() || found->second.isEmpty())
            return std::nullopt;
        return found->second;
    }
    void start()
    {
        // The window is loaded once per test; a second start() captures again in the same one.
        if (!m_window)
            load(kFaceWindow);
        // Each run gets a new Outcome, so a wait cannot be satisfied by the result of the run
        // before.
        m_outcome = std::make_shared<Outcome>();
        run(find("host"), state(), m_outcome, [this] { return storedFace(); });
    }
    // The shared pointer and the function are taken by value and live in the coroutine's frame, so
    // the Outcome stays valid across the wait even after m_outcome has moved on to another run.
    static QCoro::Task<> run(QQuickItem* host, AppState& state, std::shared_ptr<Outcome> outcome,
        std::function<std::optional<QString>()> stored)
    {
        // The store is read inside the callback, at the moment of the notice. A later read could
        // not tell whether the save came before or after it.
        auto capturing = captureFaceCard(host, state, [outcome, stored](QString text) {
            outcome->notices.append(text);
            outcome->storedAtNotice.append(stored());
        });
        outcome->set = co_await std::move(capturing);
    }
    void tapOn(const char* name)
    {
        QQuickItem* item = nullptr;
        // The condition also assigns item, so the pointer used below is the one that was found
        // visible. A failed assertion leaves tapOn only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return (item = visibleNamed(QString::fromUtf8(name))) != nullptr; })) << name;
        drainEvents();
        // The click needs window coordinates, so the item's centre is mapped to the scene after
        // pending events have been handled.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    QStringList capturesLeft() const
    {
        return QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList({ u"capture_*"_s }, QDir::Files);
    }

    std::shared_ptr<Outcome> m_outcome;
};

TEST_F(FaceCardCaptureTest, a_closed_camera_or_a_cancelled_cropper_sets_nothing_and_leaves_no_photo)
{
    start();
    tapOn("camera-close-btn");
    VELKANI_WAIT_TRUE(m_outcome->set.has_value());
    EXPECT_FALSE(*m_outcome->set);

    // The second run gets past the camera: a photo is taken and then given up in the cropper.
    start();
    tapOn("camera-photo-btn");
    tapOn("avatar-crop-cancel");
    VELKANI_WAIT_TRUE(m_outcome->set.has_value());
    EXPECT_FALSE(*m_outcome->set);
    // Covers the second run alone, since start() replaced the Outcome of the first.
    EXPECT_TRUE(m_outcome->notices.isEmpty());
    EXPECT_FALSE(storedFace());
    EXPECT_TRUE(capturesLeft().isEmpty()) << "the camera's photo is deleted";
}

TEST_F(FaceCardCaptureTest, a_framed_photo_becomes_one_still_card_in_the_face_style_after_the_notice)
{
    // The first round sets no style and so also checks that toon is the default. The second
    // overwrites the face saved by the first.
    for (const QString& style : { u"toon"_s, u"photo"_s }) {
        SCOPED_TRACE(style.toStdString());
        if (style == u"photo") {
            // The style as the settings load reads it.
            m_backend.entries()[SecureStore::_k(u"velkani.face_style"_s)] = style;
            await(state().loadSettings());
            ASSERT_EQ(state().settings().ui.faceStyle, style);
        }
        start();
        VELKANI_WAIT_TRUE(visibleNamed(u"camera-prompt"_s));
        EXPECT_FALSE(visibleNamed(u"camera-video-btn"_s));
        tapOn("camera-photo-btn");
        VELKANI_WAIT_TRUE(visibleNamed(u"avatar-crop-use"_s));
        EXPECT_EQ(visibleNamed(u"avatar-crop-title"_s)->property("text").toString(), u"Frame your face"_s);
        EXPECT_EQ(visibleNamed(u"avatar-crop-hint"_s)->property("text").toString(),
            u"Fill the oval with your face — pinch to zoom, drag to place."_s);
        // Empty in the toon round; in the photo round it is the value the toon round saved.
        const std::optional<QString> before = storedFace();
        tapOn("avatar-crop-use");
        VELKANI_WAIT_TRUE(m_outcome->set.has_value());
        EXPECT_TRUE(*m_outcome->set);
        EXPECT_EQ(m_outcome->notices,
            QStringList { u"Your face is set. Make it on your phone to have it move with your reactions."_s });
        // Comparing the whole list also proves that there was exactly one notice.
        EXPECT_EQ(m_outcome->storedAtNotice, QList<std::optional<QString>> { before })
            << "the notice comes before the save";
        EXPECT_TRUE(capturesLeft().isEmpty());

        const std::optional<QString> sealed = storedFace();
        ASSERT_TRUE(sealed);
        EXPECT_NE(sealed, before);
        VelkaniStorage& storage = VelkaniStorage::instance();
        // The stored string is not the card itself: it names the sealed file and also yields the
        // key that opens it.
        const std::optional<QByteArray> bytes = await(storage.readSealed(*sealed, storage.avatarKeyFor(*sealed)));
        ASSERT_TRUE(bytes);
        const std::optional<FaceSet> set = FaceSet::decode(*bytes);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->style(), style);
        ASSERT_EQ(set->cards().size(), 1U);
        EXPECT_EQ(set->cards()[0].first, MmFaceMood::neutral);
        EXPECT_EQ(set->cards()[0].second.edge(), 320);
    }
}

} // namespace
} // namespace velkani::test
