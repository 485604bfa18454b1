/*
 * Loads the launch picture from the app's own bundle, then from temporary folders that hold chosen
 * files, and checks the size of the result. The second test copies the shipped base bytes into
 * those folders, so a real picture stands behind the 240x400 it expects. Results are read through
 * the static picture(), which outlives a single load, so the order of loads matters.
 */
#include "app/screens/onboarding/launch_art.h"

#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velkani;

namespace {

const QString kBase = QStringLiteral("assets/launch/launch-beta.png");
const QString kHighDensity = QStringLiteral("assets/launch/3.0x/launch-beta.png");

// A file that cannot be opened gives an empty array, which the caller must rule out before using
// the bytes.
QByteArray shipped(const QString& relative)
{
    QFile file(LaunchArt::bundleRoot() + u'/' + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void place(const QString& root, const QString& relative, const QByteArray& bytes)
{
    const QString path = root + u'/' + relative;
    // For the 3x path this creates the whole chain down to 3.0x; mkpath also succeeds when the
    // folder already exists.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(LaunchArt, the_app_bundle_gives_the_3x_picture)
{
    test::await(LaunchArt::load());
    EXPECT_EQ(LaunchArt::picture().size(), QSize(720, 1200));
    EXPECT_TRUE(LaunchArt::picture().hasAlphaChannel());
}

TEST(LaunchArt, a_missing_3x_falls_back_to_the_base_and_failures_leave_none)
{
    struct Row {
        const char* name;
        QByteArray base; // empty: the file is missing
        QByteArray highDensity; // empty: the file is missing
        QSize expected; // 0 by 0: no picture
    };
    const QByteArray base = shipped(kBase);
    // Empty bytes would make the first two rows mean "no base file" and test something else.
    ASSERT_FALSE(base.isEmpty());
    const Row rows[] = {
        { "missing_3x_takes_the_base", base, {}, QSize(240, 400) },
        // The variant was read, so its failed decode is final.
        { "undecodable_3x_is_none", base, QByteArrayLiteral("not a picture"), QSize(0, 0) },
        { "no_file_at_all_is_none", {}, {}, QSize(0, 0) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a held picture, so a failure must clear it.
        test::await(LaunchArt::load());
        ASSERT_FALSE(LaunchArt::picture().isNull());

        QTemporaryDir root;
        if (!row.base.isEmpty())
            place(root.path(), kBase, row.base);
        if (!row.highDensity.isEmpty())
            place(root.path(), kHighDensity, row.highDensity);
        test::await(LaunchArt::load(root.path()));
        EXPECT_EQ(LaunchArt::picture().size(), row.expected);
        // QSize(0, 0) counts as empty, so a row without a picture expects null here, while 240x400
        // expects a held one.
        EXPECT_EQ(LaunchArt::picture().isNull(), row.expected.isEmpty());
    }
}
