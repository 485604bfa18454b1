/*
 * Checks which sticker paths a pack may show and answer, and the sheet that offers them. Real
 * files in a temporary folder, one of them behind a link, test the path rule first directly and
 * then through StickerPickerModel. A pack installed from a payload built by hand must pass the
 * same rule. The sheet tests then click through tabs and stickers and await the answer, which is a
 * path, the add-pack token or nothing.
 */
#include "app/data/sticker_packs.h"
#include "app/kit/emoji/sticker_assets.h"
#include "app/kit/emoji/sticker_picker.h"
#include "app/util/json.h"
#include "tests/data/storage_fixture.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

using namespace velkani;

namespace {

// An installed pack's folder with two pictures, and a picture outside it.
class StickerFolder {
public:
    StickerFolder()
    {
        // The folders have to exist first, because QImage::save does not create them.
        QDir(m_root.path()).mkpath(QStringLiteral("stickers/cats"));
        folder = m_root.filePath(QStringLiteral("stickers/cats"));
        inside = picture(folder + QStringLiteral("/a.png"), Qt::red);
        second = picture(folder + QStringLiteral("/b.png"), Qt::blue);
        outside = picture(m_root.filePath(QStringLiteral("elsewhere.png")), Qt::green);
        link = folder + QStringLiteral("/link.png");
        // The link's own path lies in the pack folder but its target does not, so comparing path
        // texts alone would let it through.
        QFile::link(outside, link);
    }

    // Writes a small picture of one colour and hands the path back, so creating a file and keeping
    // its path is one step.
    static QString picture(const QString& path, Qt::GlobalColor colour)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(path);
        return path;
    }

    QString folder;
    QString inside;
    QString second;
    QString outside;
    QString link;

private:
    // Deletes the whole tree when the object ends, so a StickerFolder must live as long as its
    // paths are in use.
    QTemporaryDir m_root;
};

} // namespace

TEST(StickerPathsTest, only_paths_inside_the_pack_folder_are_drawn_or_answered)
{
    StickerFolder files;
    const QString missing = files.folder + QStringLiteral("/gone.webp");
    // The folder is stickers/cats below the root, so two steps up lead to the root and this names
    // the same file as files.outside, although the text begins with the pack folder.
    const QString climbing = files.folder + QStringLiteral("/../../elsewhere.png");
    // All the forbidden paths except files.second are listed in the pack, so it is their place and
    // not a missing entry that rules them out.
    const StickerPack pack { QStringLiteral("Cats"),
        { files.inside, files.outside, files.link, climbing, missing,
            QStringLiteral("assets/stickers/velkani_v1/happy.webp"), QStringLiteral("relative.png") },
        files.folder };
    struct Case {
        QString path;
        bool allowed;
    };
    const Case cases[] = {
        { files.inside, true },
        // A missing file inside the folder can still be tapped; its send fails.
        { missing, true },
        { files.outside, false },
        { files.link, false },
        { climbing, false },
        { QStringLiteral("assets/stickers/velkani_v1/happy.webp"), false },
        { QStringLiteral("relative.png"), false },
        // Not listed in the pack at all.
        { files.second, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(stickerInPack(pack, c.path), c.allowed);
    }
    StickerPickerModel model({ pack });
    // Index 0 is the built-in pack, so the first pack handed in is number 1.
    model.setSelected(1);
    QStringList drawn;
    for (const QVariant& sticker : model.stickers())
        drawn.append(sticker.toMap().value(QStringLiteral("path")).toString());
    // Of the seven listed paths two remain, in the pack's order. The missing file stays, as the
    // model does not need it to exist.
    EXPECT_EQ(drawn, QStringList({ files.inside, missing }));
    // A refused path is answered with an empty string, even though the pack lists it.
    EXPECT_EQ(model.answerFor(files.outside), QString());
    EXPECT_EQ(model.answerFor(files.inside), files.inside);
}

TEST(StickerPathsTest, the_built_in_pack_ships_its_twelve_pictures)
{
    const StickerPack pack = builtInStickerPack();
    ASSERT_EQ(pack.stickers.size(), 12);
    EXPECT_EQ(pack.stickers.first(), QStringLiteral("assets/stickers/velkani_v1/happy.webp"));
    EXPECT_EQ(pack.stickers.last(), QStringLiteral("assets/stickers/velkani_v1/party.webp"));
    // With no packs handed in, the model still offers the built-in one, already selected.
    StickerPickerModel model({});
    EXPECT_EQ(model.stickers().size(), 12);
    for (const QString& path : pack.stickers) {
        SCOPED_TRACE(path.toStdString());
        // The listed paths are not opened as they stand; stickerAssetPath turns each into one that
        // QImage can read.
        const QImage image(stickerAssetPath(path));
        EXPECT_FALSE(image.isNull()) << "not a readable WebP in the app's resources";
    }
}

namespace {

class InstalledStickerTest : public test::StorageFixture { };

} // namespace

TEST_F(InstalledStickerTest, an_installed_pack_offers_its_pictures_from_its_own_folder)
{
    // The store is set up before the install, which puts the pack's folder under its "stickers"
    // directory.
    store().init();
    const Json manifest { { "id", "cats_2" }, { "name", "Cats" },
        { "files",
            Json::array({ Json { { "n", "b.png" }, { "o", 0 }, { "l", 4 } },
                Json { { "n", "a.webp" }, { "o", 4 }, { "l", 4 } } }) } };
    const QByteArray text = QByteArray::fromStdString(manifest.dump());
    // The payload is the manifest's size in four big-endian bytes, the manifest itself, then the
    // pictures' bytes. With a manifest of 100 bytes the head would be 00 00 00 64 and the pictures
    // would begin at byte 104. The eight letters give each of the two files four bytes.
    QByteArray payload(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), payload.data());
    payload += text + QByteArrayLiteral("abcdefgh");
    const InstalledPack installed = StickerPackFile::installVerified(payload);

    // The pack as the state keeps it: its name, folder and picture paths.
    const QString folder = *store().dirFor(u"stickers") + QStringLiteral("/cats_2");
    // The folder is named by the manifest's id, "cats_2", while the pack shows its name, "Cats".
    const StickerPack pack { installed.name, { folder + QStringLiteral("/a.webp"), folder + QStringLiteral("/b.png") },
        folder };
    EXPECT_EQ(installed.name, QStringLiteral("Cats"));
    for (const QString& path : pack.stickers)
        EXPECT_TRUE(stickerInPack(pack, path)) << path.toStdString();
    StickerPickerModel model({ pack });
    model.setSelected(1);
    EXPECT_EQ(model.stickers().size(), 2) << "damaged pictures are still offered";
}

namespace {

class StickerSheetTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        load(R"(
            import QtQuick
            import Velkani.Kit
            Window {
                width: 900; height: 760
                color: "white"
                Item { objectName: "home"; anchors.fill: parent }
            })");
    }

    QCoro::Task<std::optional<QString>> open(std::vector<StickerPack> packs)
    {
        auto answer = showStickerPicker(find("home"), std::move(packs));
        // The void lambda lets a wait that leaves by a plain return compile in a function
        // returning a task.
        [&] { VELKANI_WAIT_TRUE(find("sticker-picker")); }();
        settle();
        return answer;
    }

    // False for an item that does not exist as well as for a hidden one, so a false result does
    // not tell the two apart.
    bool visible(const char* name) const
    {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
};

} // namespace

TEST_F(StickerSheetTest, without_installed_packs_the_built_in_pack_shows_without_tabs_and_add_answers_the_token)
{
    auto answer = open({});
    EXPECT_EQ(text("classic-stickers-heading"), QStringLiteral("Velkani · Classic Stickers"));
    EXPECT_FALSE(visible("sticker-pack-tabs"));
    // Index 11 is the last of the twelve pictures; its loading is awaited before the sheet is
    // saved as an image.
    VELKANI_WAIT_EQ(find("sticker-image-11")->property("status").toInt(), 1 /* Image.Ready */);
    if (const QString shots = qEnvironmentVariable("VELKANI_SHOT_DIR"); !shots.isEmpty()) {
        settle();
        m_window->grabWindow().save(QDir(shots).filePath(QStringLiteral("sticker-sheet-light.png")));
    }
    click("sticker-add-pack");
    VELKANI_WAIT_TRUE(answer.isReady());
    // The token comes back in the place of a path, so a caller has to compare the answer with it
    // before using it as a file.
    EXPECT_EQ(test::await(std::move(answer)), std::optional<QString>(QStringLiteral("::add-pack::")));
}

TEST_F(StickerSheetTest, a_tab_selects_an_installed_pack_whose_sticker_answers_its_own_path)
{
    // Declared before the answer, so the pictures are still on disk while the sheet is open.
    StickerFolder files;
    auto answer = open({ { QStringLiteral("Empty"), {}, files.folder },
        { QStringLiteral("Cats"), { files.outside, files.inside }, files.folder } });
    ASSERT_TRUE(visible("sticker-pack-tabs"));
    // Tab 0 is the built-in pack, which makes "Empty" tab 1 and "Cats" tab 2.
    click("sticker-pack-1");
    VELKANI_WAIT_EQ(text("classic-stickers-heading"), QStringLiteral("Empty · Classic Stickers"));
    EXPECT_FALSE(find("sticker-0")) << "an empty pack shows an empty grid";
    EXPECT_TRUE(visible("sticker-add-pack"));
    click("sticker-pack-2");
    VELKANI_WAIT_EQ(text("classic-stickers-heading"), QStringLiteral("Cats · Classic Stickers"));
    settle();
    // Cells are numbered after the filter: the outside path comes first in the pack, yet the
    // inside one becomes sticker-0 and there is no sticker-1.
    EXPECT_FALSE(find("sticker-1")) << "the outside path is not drawn";
    click("sticker-0");
    VELKANI_WAIT_TRUE(answer.isReady());
    EXPECT_EQ(test::await(std::move(answer)), std::optional<QString>(files.inside));
}

TEST_F(StickerSheetTest, dismissing_the_sheet_answers_nothing)
{
    auto answer = open({});
    // The point lies near the window's corner, on the barrier beside the panel.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    VELKANI_WAIT_TRUE(answer.isReady());
    EXPECT_EQ(test::await(std::move(answer)), std::nullopt);
}
