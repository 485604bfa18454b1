// Shares through the current sheet: the files made for a share never outlive
// it, whether the sheet showed it, failed or was missing.

#include "app/platform/share_sheet.h"
#include "tests/support/await.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Sheet whose outcome is fixed at construction. It records what it saw, so the test can tell a
// share that was presented and failed from one that was not presented at all.
class ScriptedSheet : public ShareSheet {
public:
    explicit ScriptedSheet(bool fails) : m_fails(fails) { }
    QCoro::Task<> present(QObject*, ShareRequest request) override
    {
        // The files are there while the sheet holds them.
        for (const ShareFile& file : request.files)
            seenAll = seenAll && QFile::exists(file.path);
        // Counted before the throw, so a failing sheet still reports one presentation.
        ++shown;
        if (m_fails)
            throw std::runtime_error("sheet failed");
        co_return;
    }

    int shown = 0;
    bool seenAll = true;

private:
    bool m_fails;
};

TEST(ShareThroughSheet, temporary_files_go_after_every_outcome_and_kept_files_stay)
{
    // The optional carries three states: a sheet that works, a sheet that throws, and none
    // installed.
    struct Row {
        const char* name;
        std::optional<bool> sheetFails; // none: no sheet installed
        bool shown;
    } const rows[] {
        { "sheet shows it", false, true },
        { "sheet fails", true, false },
        { "no sheet", std::nullopt, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString made = dir.filePath(u"made.png"_s);
        const QString kept = dir.filePath(u"kept.png"_s);
        for (const QString& path : { made, kept }) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        }
        // Built in the no-sheet row too, where its counter must stay 0.
        ScriptedSheet sheet(row.sheetFails.value_or(false));
        // The sheet lives for one pass of the loop only, so the previous one is kept here and put
        // back before this one is destroyed; otherwise the current pointer would dangle.
        ShareSheet* previous = ShareSheet::setCurrent(row.sheetFails ? &sheet : nullptr);
        // The flag in each ShareFile decides its fate: true marks made.png for removal after the
        // share, false leaves kept.png alone. A throwing sheet comes back as false rather than as
        // an exception.
        const bool shown = test::await(shareThroughSheet(nullptr,
            ShareRequest { u"text"_s, u"subject"_s,
                { ShareFile { made, u"image/png"_s, true }, ShareFile { kept, u"image/png"_s, false } } }));
        ShareSheet::setCurrent(previous);

        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(sheet.shown, row.sheetFails ? 1 : 0);
        EXPECT_TRUE(sheet.seenAll);
        EXPECT_FALSE(QFile::exists(made));
        EXPECT_TRUE(QFile::exists(kept));
    }
}

} // namespace
} // namespace velkani
