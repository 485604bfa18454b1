// The cache of decoded pack pictures over real animated WebP files: shared
// decodes, the count of cached sets and their byte budget, held sets, the
// manifest's bounds and a failed decode tried again.

#include "app/expressive/mm_assets.h"
#include "app/expressive/mm_errors.h"
#include "tests/expressive/reaction_fixtures.h"
#include "tests/support/await.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velkani {
namespace {

using test::await;

// At 48 by 32 a two-frame set takes 48 * 32 * 4 * 2 = 12288 bytes, so ten of them stay far below
// the byte budget and the count limit alone drives sets out.
const QSize kSmall(48, 32);

// Templates "t0".. of two frames each, their pictures written; none when a
// tool fails.
std::vector<MmTemplate> twoFrameTemplates(test::PackFolder& folder, int count, QSize size)
{
    std::vector<MmTemplate> templates;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("t%1").arg(i);
        // The caller takes an empty vector to mean a missing tool and skips or fails, so a partly
        // written list must not be returned.
        if (!folder.writeWebp(id, size, test::colourList("white black")))
            return {};
        templates.push_back(test::templateOf(id, size, 2, 5));
    }
    return templates;
}

// A view coming and going: the set requested, decoded and let go.
void requestAndRelease(MmAssets& assets, const MmPack& pack, const MmTemplate& t)
{
    // The returned set is dropped at once. The hold belongs to the request, not to the pointer, so
    // it lasts until the matching release below.
    await(assets.frames(pack, t));
    assets.release(pack, t);
}

TEST(MmAssets, views_of_one_template_share_one_decode)
{
    test::PackFolder folder;
    VELKANI_WRITE_WEBP(folder, QStringLiteral("wave"), kSmall, test::colourList("red lime blue"));
    const MmTemplate wave = test::templateOf(QStringLiteral("wave"), kSmall, 3, 10);
    const MmPack pack = test::packOver(folder, { wave });
    MmAssets assets;

    // Both requests are made before either is awaited, so the second has to join the first instead
    // of starting a decode of its own.
    auto first = assets.frames(pack, wave);
    auto second = assets.frames(pack, wave);
    const MmAssets::FrameSet a = await(std::move(first));
    const MmAssets::FrameSet b = await(std::move(second));
    EXPECT_EQ(a, b);
    ASSERT_EQ(a->images.size(), 3u);
    // "lime" is the colour name for pure 0, 255, 0, which is what Qt::green means; the name
    // "green" would be a darker shade.
    EXPECT_EQ(QColor(a->images[1].pixel(5, 5)), QColor(Qt::green));
    EXPECT_EQ(folder.loadsOf(QStringLiteral("wave.webp")), 1);

    // Both leave: the set stays cached, unheld.
    assets.release(pack, wave);
    // Two requests need two releases; after one the set would still count as held.
    assets.release(pack, wave);
    EXPECT_EQ(await(assets.frames(pack, wave)), a);
    EXPECT_EQ(QColor(await(assets.firstFrame(pack, wave)).pixel(1, 1)), QColor(Qt::red));
    EXPECT_EQ(folder.loadsOf(QStringLiteral("wave.webp")), 2); // the first frame is its own decode
}

TEST(MmAssets, unheld_sets_beyond_eight_leave_oldest_first_and_held_ones_stay)
{
    test::PackFolder folder;
    const std::vector<MmTemplate> templates = twoFrameTemplates(folder, 10, kSmall);
    if (templates.empty())
        VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)");
    const MmPack pack = test::packOver(folder, templates);
    const auto loads = [&](int i) { return folder.loadsOf(templates[size_t(i)].file); };
    MmAssets assets;
    // Ten sets pass through with room for eight unheld ones: t0 and t1 are pushed out, t2 to t9
    // remain.
    for (const MmTemplate& t : templates)
        requestAndRelease(assets, pack, t);
    // The survivors are asked for before t0. Asking for t0 first would decode it anew and could
    // push one of them out.
    for (int i = 2; i < 10; ++i) {
        requestAndRelease(assets, pack, templates[size_t(i)]);
        EXPECT_EQ(loads(i), 1) << i;
    }
    // No release follows, so t0 keeps a hold for the rest of the test, although the returned set
    // is dropped.
    await(assets.frames(pack, templates[0]));
    EXPECT_EQ(loads(0), 2);

    // t0 is held now and the oldest: ten more requests never drop it.
    for (int i = 1; i < 10; ++i)
        requestAndRelease(assets, pack, templates[size_t(i)]);
    await(assets.frames(pack, templates[0]));
    EXPECT_EQ(loads(0), 2);
}

TEST(MmAssets, large_unheld_sets_leave_by_the_byte_budget_before_the_count)
{
    test::PackFolder folder;
    const QSize large(2048, 2048); // 16 MiB a frame, 32 MiB a set
    const std::vector<MmTemplate> templates = twoFrameTemplates(folder, 4, large);
    if (templates.empty())
        VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)");
    const MmPack pack = test::packOver(folder, templates);
    MmAssets assets;
    for (const MmTemplate& t : templates)
        requestAndRelease(assets, pack, t);
    // Four sets would need 128 MiB. The fourth pushes t0 out, leaving 3 * 32 MiB = 96 MiB, while
    // four sets are still well under the count limit of eight.
    EXPECT_EQ(assets.frameBytes(), qint64(3) * 32 * 1024 * 1024);
    // The three kept sets are read first, since decoding t0 again would push one of them out.
    for (int i = 3; i >= 1; --i) {
        requestAndRelease(assets, pack, templates[size_t(i)]);
        EXPECT_EQ(folder.loadsOf(templates[size_t(i)].file), 1) << i;
    }
    await(assets.frames(pack, templates[0]));
    EXPECT_EQ(folder.loadsOf(templates[0].file), 2);
}

TEST(MmAssets, pictures_outside_the_manifest_bounds_fail)
{
    test::PackFolder folder;
    VELKANI_WRITE_WEBP(folder, QStringLiteral("three"), kSmall, test::colourList("red lime blue"));
    // The file has three frames and this template declares two: the surplus frame is left out and
    // the decode succeeds.
    MmTemplate two = test::templateOf(QStringLiteral("three"), kSmall, 2, 5);
    MmTemplate wider = test::templateOf(QStringLiteral("three"), QSize(96, 32), 3, 5);
    // The new id keeps this template apart from the first one, while both read the same file. That
    // file is 48 wide, not the declared 96, so the set and the first frame both fail.
    wider.id = QStringLiteral("wider");
    const MmPack pack = test::packOver(folder, { two, wider });
    MmAssets assets;
    EXPECT_EQ(await(assets.frames(pack, two))->images.size(), 2u);
    EXPECT_THROW(await(assets.frames(pack, wider)), MmAssetError);
    EXPECT_THROW(await(assets.firstFrame(pack, wider)), MmAssetError);
}

TEST(MmAssets, failed_decode_is_tried_again)
{
    test::PackFolder folder;
    const MmTemplate late = test::templateOf(QStringLiteral("late"), kSmall, 2, 5);
    const MmPack pack = test::packOver(folder, { late });
    MmAssets assets;
    // The picture has not been written yet, so both kinds of request fail.
    EXPECT_THROW(await(assets.frames(pack, late)), MmAssetError);
    EXPECT_THROW(await(assets.firstFrame(pack, late)), MmAssetError);
    assets.release(pack, late);

    VELKANI_WRITE_WEBP(folder, QStringLiteral("late"), kSmall, test::colourList("red blue"));
    EXPECT_EQ(await(assets.frames(pack, late))->images.size(), 2u);
    EXPECT_EQ(QColor(await(assets.firstFrame(pack, late)).pixel(0, 0)), QColor(Qt::red));
    // Two failed tries and two good ones: a failure is not remembered, and each try counts as a
    // load even when there is no file.
    EXPECT_EQ(folder.loadsOf(QStringLiteral("late.webp")), 4);
}

} // namespace
} // namespace velkani
