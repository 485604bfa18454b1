// The attach flows' own sheets in a window: the caption sheet with its line
// for many items and the trimmed text it answers, and the where-from sheet
// with its two choices.

#include "app/screens/conversation/attach/attach_routes.h"
#include "app/screens/media/photo_pick.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// A bare window whose "host" item the tests look up and pass to the sheets, pages and pickers as
// the place to open from.
constexpr char kWindow[] = R"(
    import QtQuick
    Window {
        width: 800; height: 700
        Item { objectName: "host"; anchors.fill: parent }
    })";

class AttachSheetsTest : public ScreenTest {
protected:
    // Clicks the middle of the item, mapped to scene coordinates because the mouse event goes to
    // the window. A missing item is a fatal failure that leaves only this helper, so the calling
    // test goes on to its next wait.
    void tapOn(const char* name)
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        ASSERT_TRUE(item) << name;
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
};

TEST_F(AttachSheetsTest, the_caption_sheet_names_the_count_and_answers_the_trimmed_text)
{
    load(kWindow);
    // The outer optional says whether the sheet has answered at all, the inner one what it
    // answered. A cancelled sheet therefore gives a filled outer value holding an empty inner one,
    // which a single optional could not tell from still waiting.
    std::optional<std::optional<QString>> answer;
    auto run = [&]() -> QCoro::Task<> {
        auto asking = showCaptionSheet(find("host"), 31, false, std::nullopt, u"  Trip  "_s);
        answer = co_await std::move(asking);
    };
    // The task is dropped but keeps running, as QCoro tasks start at once and live on without
    // their handle. `run` and `answer` are used by reference, so they must stay alive until the
    // answer has come, which the wait below sees to.
    run();
    VELKANI_WAIT_TRUE(visibleNamed(u"caption-line"_s));
    EXPECT_EQ(visibleNamed(u"caption-line"_s)->property("english").toString(),
        u"Optional — the same caption goes on all 31 items."_s);
    tapOn("caption-send");
    VELKANI_WAIT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, u"Trip"_s);

    // Without the reset the second wait would pass at once on the first sheet's answer.
    answer.reset();
    run();
    VELKANI_WAIT_TRUE(visibleNamed(u"caption-cancel"_s));
    tapOn("caption-cancel");
    VELKANI_WAIT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt) << "cancelled";
}

// Both choices must be on the sheet, and tapping the computer's must answer `PickSource::device`.
TEST_F(AttachSheetsTest, the_where_from_sheet_offers_the_computer_and_data)
{
    load(kWindow);
    std::optional<std::optional<PickSource>> answer;
    auto run = [&]() -> QCoro::Task<> {
        auto asking = askPickSource(find("host"), u"Files"_s, u"Attach documents"_s);
        answer = co_await std::move(asking);
    };
    run();
    VELKANI_WAIT_TRUE(visibleNamed(u"pick-from-data"_s));
    EXPECT_TRUE(visibleNamed(u"pick-from-device"_s));
    tapOn("pick-from-device");
    VELKANI_WAIT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, PickSource::device);
}

TEST_F(AttachSheetsTest, the_file_pickers_open_in_the_pictures_folder_or_else_at_home)
{
    load(kWindow);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The start folder is looked up under HOME, so the test points it at an empty temporary folder
    // and puts the old value back at the end.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // The system picker the window has open, and the folder it opened in.
    const auto openDialog = [this]() -> QObject* {
        // The dialog is known by having both a `currentFolder` and a `fileMode` property, so the
        // search does not depend on its type or on an object name.
        for (QObject* child : m_window->findChildren<QObject*>())
            if (child->property("currentFolder").isValid() && child->property("fileMode").isValid())
                return child;
        return nullptr;
    };
    // Opens a picker, reads its start folder and rejects it so that nothing is picked. It then
    // waits until the dialog is gone, because `openDialog` returns the first match and the next
    // round could otherwise read the old one.
    const auto folderOf = [&](const std::function<void()>& open) {
        open();
        QObject* dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = openDialog()) != nullptr; }, 20s)) << "no picker opened";
        if (!dialog)
            return QUrl();
        const QUrl folder = dialog->property("currentFolder").toUrl();
        QMetaObject::invokeMethod(dialog, "reject");
        EXPECT_TRUE(waitUntil([&] { return openDialog() == nullptr; }, 20s)) << "the picker stayed";
        return folder;
    };
    const auto attaching = [this] { pickFilesFromComputer(find("host"), true); };
    const auto photo = [this] { pickPhotoFromComputer(QPointer<QQuickItem>(find("host"))); };

    // Each picker is tried twice, first without a Pictures folder and then with one. The folder is
    // removed at the end of the round so that the second picker also starts without it.
    for (const auto& open : { std::function<void()>(attaching), std::function<void()>(photo) }) {
        EXPECT_EQ(folderOf(open), QUrl::fromLocalFile(home.path())) << "no Pictures folder";
        ASSERT_TRUE(QDir(home.path()).mkpath(u"Pictures"_s));
        EXPECT_EQ(folderOf(open), QUrl::fromLocalFile(home.path() + u"/Pictures"_s));
        ASSERT_TRUE(QDir(home.path() + u"/Pictures"_s).removeRecursively());
    }
    qputenv("HOME", oldHome);
}

// The test writes no file at the path it passes, so the review shows its no-preview item and must
// still let the video be sent.
TEST_F(AttachSheetsTest, the_review_of_a_picked_video_answers_the_video_to_send)
{
    load(kWindow);
    std::optional<std::optional<QVariantMap>> answer;
    auto run = [&]() -> QCoro::Task<> {
        // Not a playable video: it is still reviewed and sent as it is.
        auto asking = showVideoReview(find("host"), u"/tmp/pick_1_clip.mp4"_s);
        answer = co_await std::move(asking);
    };
    run();
    VELKANI_WAIT_TRUE(visibleNamed(u"camera-review-no-preview"_s));
    tapOn("camera-review-send");
    VELKANI_WAIT_TRUE(answer.has_value());
    // The inner optional has to be filled before the map is read through the double dereference
    // below. An empty one would mean the review was closed without sending.
    ASSERT_TRUE(*answer);
    EXPECT_EQ((**answer)[u"path"_s], u"/tmp/pick_1_clip.mp4"_s);
    EXPECT_EQ((**answer)[u"isVideo"_s], true);
    EXPECT_EQ((**answer)[u"viewOnce"_s], false);
}

} // namespace
} // namespace velkani::test
