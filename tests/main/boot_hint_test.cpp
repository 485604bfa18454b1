/*
 * Checks how two start-up flags, onboarded and app lock, travel between process-wide memory and a
 * small file in the application-support folder. The tests set the flags, save or write the file by
 * hand, load it and look at the flags again. Because the flags outlive a test, the fixture clears
 * them after the base fixture has chosen a fresh folder.
 */
#include "app/main/boot_hint.h"

#include "shell_fixture.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>

using velkani::BootHint;
using velkani::test::await;

namespace {

class BootHintTest : public velkani::test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        BootHint::set(false, false);
    }
    QByteArray fileBytes() const
    {
        // The marker tells a file that can't be opened from one that is empty.
        QFile file(BootHint::currentPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    void writeFile(const QByteArray& bytes) const
    {
        QDir().mkpath(appSupport());
        QFile file(BootHint::currentPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(BootHintTest, file_name_carries_the_slot_and_is_slash_joined)
{
    EXPECT_EQ(BootHint::filePath(u"/d"_qs, QString()), u"/d/boot.hint"_qs);
    EXPECT_EQ(BootHint::filePath(u"/d"_qs, u"out"_qs), u"/d/boot-out.hint"_qs);
    EXPECT_EQ(BootHint::filePath(u"/d"_qs, u"a23abcd"_qs), u"/d/boot-a23abcd.hint"_qs);
}

TEST_F(BootHintTest, save_writes_the_exact_bytes_without_line_end)
{
    const struct {
        bool o, l;
        const char* bytes;
    } rows[] = { { true, false, "o=1;l=0" }, { true, true, "o=1;l=1" }, { false, false, "o=0;l=0" },
        { false, true, "o=0;l=1" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        await(BootHint::save(row.o, row.l));
        EXPECT_EQ(fileBytes(), QByteArray(row.bytes));
        // Turns both flags the other way first, so the values seen after the load must have come
        // from the file.
        BootHint::set(!row.o, !row.l);
        await(BootHint::load());
        EXPECT_EQ(BootHint::onboarded(), row.o);
        EXPECT_EQ(BootHint::appLock(), row.l);
    }
}

TEST_F(BootHintTest, missing_file_leaves_the_flags_as_they_were)
{
    BootHint::set(true, true);
    await(BootHint::load());
    EXPECT_TRUE(BootHint::onboarded());
    EXPECT_TRUE(BootHint::appLock());
}

TEST_F(BootHintTest, hand_written_file_counts_only_the_two_substrings)
{
    // Order and surrounding text don't matter: "l=1" sets the lock although it stands before
    // "o=0".
    writeFile("junk l=1 and o=0 x");
    await(BootHint::load());
    EXPECT_FALSE(BootHint::onboarded());
    EXPECT_TRUE(BootHint::appLock());
}

TEST_F(BootHintTest, unreadable_file_reads_as_not_onboarded_and_unlocked)
{
    QDir().mkpath(BootHint::currentPath()); // a folder where the file should be
    // Starts from true, so the two false values prove that the load cleared them, unlike with a
    // missing file.
    BootHint::set(true, true);
    await(BootHint::load());
    EXPECT_FALSE(BootHint::onboarded());
    EXPECT_FALSE(BootHint::appLock());
}

} // namespace
