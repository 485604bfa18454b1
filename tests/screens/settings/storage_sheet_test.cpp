// The storage sheet over the account's real encrypted database and file
// store, opened as the Back-Up & Storage hub opens it: the byte texts and
// the compact hint against an independent Python formatting of the rules,
// a large write-ahead log folded before the figures show, the sheet with no
// database open, clearing temporary files twice, and compacting after mass
// deletes, which closes the sheet first and shrinks the file.

#include "app/data/velkani_storage.h"
#include "app/screens/settings/storage_sheet.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A settings page as the hubs are: the sheet opens through its function.
constexpr char kPage[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 720; height: 900
        StackView {
            anchors.fill: parent
            initialItem: SettingsPageFrame { objectName: "page"; title: "Back-Up & Storage" }
        }
    })";

// Shared setup for the sheet tests. The window is not loaded in SetUp but on the first openSheet
// call, so a test can fill, delete from or close the database first and have the sheet measure
// that state.
class StorageSheetTest : public test::ScreenStoreTest {
protected:
    void SetUp() override
    {
        openStore();
        // Storage is set up for each test; the clearing test asks this same instance for its
        // temporary directory.
        VelkaniStorage::instance().init(false);
    }
    // Destroys the window while the fixture is still whole, so that no QML item outlives the state
    // it reads.
    void TearDown() override { m_window.reset(); }

    // Loads the page once, opens the sheet through the page's own function and returns only when
    // the figures are ready. Tests can read parts and the health line straight afterwards.
    void openSheet()
    {
        if (!m_window)
            load(kPage);
        QQuickItem* page = m_window->findChild<QQuickItem*>(u"page"_s);
        ASSERT_TRUE(page);
        QVariant route;
        // A QML function hands its result back as a QVariant, so the return argument has that
        // type; the value itself is not used.
        QMetaObject::invokeMethod(page, "showStorageSheet", Q_RETURN_ARG(QVariant, route));
        VELKANI_WAIT_TRUE(sheet() && sheet()->ready());
        settle();
    }
    // Looked up afresh on every call and null when the sheet is not showing. Do not keep the
    // pointer across a tap, since compacting closes the sheet.
    StorageSheetController* sheet() const
    {
        QQuickItem* body = visibleNamed(u"storage-sheet"_s);
        return body ? body->findChild<StorageSheetController*>() : nullptr;
    }
    // A hidden item and an empty text both give an empty string, so use visibleNamed when the
    // difference matters.
    QString shownText(const QString& name) const
    {
        QQuickItem* item = visibleNamed(name);
        return item ? item->property("text").toString() : QString();
    }
    // One conversation of `count` messages with bodies of `bodyBytes`, written
    // in one transaction, so the write-ahead log holds all of it.
    void seed(int count, int bodyBytes)
    {
        Conversation chat(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), {});
        for (int i = 0; i < count; ++i) {
            // Bodies run through the letters a to z. Each is plain ASCII, so its character count
            // is also its size in UTF-8 bytes.
            const QString body(bodyBytes, QChar(char16_t(u'a' + i % 26)));
            chat.messages().append(Message(u"m%1"_s.arg(i), i % 2 == 0, body, 1'700'000'000'000 + qint64(i) * 1000));
        }
        test::await(state().messageStore().seedAll({ chat }));
    }
    QString dbPath() { return state().messageStore().path().value_or(QString()); }
};

TEST_F(StorageSheetTest, byte_texts_and_the_compact_hint_follow_an_independent_formatting_of_the_rules)
{
    // Most values sit in neighbouring pairs around a point where the text may change: 999'499 and
    // 999'500 for whole KB, 1'049'999 and 1'050'000 for a tenth of a MB, 1'004'999'999 and
    // 1'005'000'000 for a hundredth of a GB.
    const std::vector<qint64> bytes { 0, 1, 999, 1000, 1499, 1500, 1501, 999'499, 999'500, 999'999, 1'000'000,
        1'049'999, 1'050'000, 9'000'000, 999'949'999, 999'950'000, 999'999'999, 1'000'000'000, 1'004'999'999,
        1'005'000'000, 1'234'567'890, 99'999'999'999 };
    // Pairs of free bytes and database size around two limits, 2'000'000 free bytes and a fifth of
    // the file. For example 2'000'001 × 5 = 10'000'005, so that size is exactly a fifth, and
    // 10'000'004 is just past it.
    const std::vector<std::pair<qint64, qint64>> compact { { 2'000'000, 5'000'000 }, { 2'000'001, 10'000'000 },
        { 3'000'000, 15'000'000 }, { 3'000'001, 15'000'000 }, { 2'000'001, 10'000'005 }, { 2'000'001, 10'000'004 },
        { 5'000'000, 0 }, { 0, 0 }, { 2'000'001, 2'000'001 } };
    Json compactPairs = Json::array();
    for (const auto& [free, db] : compact)
        compactPairs.push_back(Json::array({ free, db }));
    const test::OracleRun run = test::runPythonOracle(u"tests/screens/settings/storage_figures_oracle.py"_s,
        Json { { "bytes", bytes }, { "compact", compactPairs } });
    // Stops here when the script failed, because the loops below index into its output. Results
    // are matched to inputs by position.
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE(bytes[i]);
        EXPECT_EQ(StorageSheetController::formatBytes(bytes[i]),
            QString::fromStdString(run.output["bytes"][i].get<std::string>()));
    }
    for (size_t i = 0; i < compact.size(); ++i) {
        SCOPED_TRACE(compact[i].first);
        EXPECT_EQ(StorageSheetController::compactWorthIt(compact[i].first, compact[i].second),
            run.output["compact"][i].get<bool>());
    }
    // The examples the sheet is known by.
    EXPECT_EQ(StorageSheetController::formatBytes(999'999), u"1000 KB"_s);
    // The unit is picked before rounding, which is why 999'999 stays in KB and reads 1000. GB
    // carry two decimals.
    EXPECT_EQ(StorageSheetController::formatBytes(1'234'567'890), u"1.23 GB"_s);
    EXPECT_FALSE(StorageSheetController::compactWorthIt(3'000'000, 15'000'000)) << "exactly a fifth";
    // When walAfter is present it is the log's size shown first, and wal, the size before the
    // fold, moves into the brackets.
    EXPECT_EQ(StorageSheetController::healthLineOf(Json { { "wal", 9'000'000 }, { "walAfter", 0 },
                  { "checkpointed", true }, { "journal", "wal" }, { "freelist", 0 } }),
        u"Write-ahead log: 0 B (folded from 9.0 MB just now) · journal wal · reclaimable 0 B"_s);
    // KB are whole numbers: 4096 bytes read 4 KB, and 1500 round up to 2 KB.
    EXPECT_EQ(
        StorageSheetController::healthLineOf(Json { { "wal", 4096 }, { "journal", "wal" }, { "freelist", 1500 } }),
        u"Write-ahead log: 4 KB · journal wal · reclaimable 2 KB"_s)
        << "without walAfter the log's own size";
}

TEST_F(StorageSheetTest, a_large_log_is_folded_before_the_figures_show_and_the_line_names_both_sizes)
{
    // 2300 bodies of 4000 bytes are 9'200'000 bytes, enough to take the log past the 9'000'000
    // checked below.
    seed(2300, 4000);
    // Measured before the sheet opens, since opening it empties the log and this size is needed
    // for the expected line.
    const qint64 wal = QFileInfo(dbPath() + u"-wal"_s).size();
    ASSERT_GT(wal, 9'000'000);
    openSheet();
    EXPECT_EQ(QFileInfo(dbPath() + u"-wal"_s).size(), 0) << "folded by a truncating checkpoint";
    EXPECT_EQ(shownText(u"storage.health"_s),
        u"Write-ahead log: 0 B (folded from "_s + StorageSheetController::formatBytes(wal) + u" just now)"_s
            + u" · journal wal · reclaimable 0 B"_s);
    // The database figure was measured after the fold: the file alone.
    const QVariantMap database = sheet()->parts().at(0).toMap();
    EXPECT_EQ(database.value(u"label"_s), u"Encrypted database"_s);
    // The database figure covers the main file and its two side files. The emptied log adds 0, and
    // a file that does not exist would count as 0 too.
    qint64 files = 0;
    for (const char* suffix : { "", "-wal", "-shm" })
        files += QFileInfo(dbPath() + QString::fromLatin1(suffix)).size();
    EXPECT_EQ(database.value(u"size"_s), StorageSheetController::formatBytes(files));
    QStringList labels;
    for (const QVariant& part : sheet()->parts())
        labels.append(part.toMap().value(u"label"_s).toString());
    EXPECT_EQ(labels,
        (QStringList { u"Encrypted database"_s, u"Media"_s, u"Files"_s, u"Profile pictures"_s, u"Temporary"_s }));
    test::saveScreenShots(m_window.get(), u"storage_sheet_folded"_s);
}

TEST_F(StorageSheetTest, without_a_database_there_is_no_health_and_check_and_compact_report_so)
{
    // Closed before the sheet opens, so loading has to finish without a database; openSheet would
    // otherwise wait for ready in vain.
    test::await(state().messageStore().close());
    openSheet();
    EXPECT_FALSE(sheet()->hasHealth());
    EXPECT_EQ(visibleNamed(u"storage.health"_s), nullptr);
    EXPECT_EQ(sheet()->parts().size(), 5);
    // Check comes first because it leaves the sheet open, while compact closes it even when it
    // cannot run, and its notice comes after that.
    tapShown("storage.check");
    VELKANI_WAIT_EQ(noticeText(), u"Database check: unavailable"_s);
    tapShown("storage.compact");
    VELKANI_WAIT_TRUE(visibleNamed(u"storage-sheet"_s) == nullptr);
    VELKANI_WAIT_EQ(noticeText(), u"Could not compact right now"_s);
}

TEST_F(StorageSheetTest, clearing_twice_finds_nothing_left_the_second_time)
{
    // The files go into the app's own temporary directory, where the sheet's clear button looks.
    const QString tmp = *VelkaniStorage::instance().dirFor(u"tmp");
    QFile old(tmp + u"/share-old.bin"_s);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'x'));
    old.close();
    // Dated two hours back once written: a close after it would date it now.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // 7200 seconds is two hours, well past the one-hour limit. Qt sets a file time only on an open
    // file, hence the second open.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
    old.close();
    QFile fresh(tmp + u"/share-new.bin"_s);
    ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
    // The size matters: if this file were cleared as well, the total would be 5700 bytes and the
    // notice would say 6 KB instead of 5.
    fresh.write(QByteArray(700, 'y'));
    fresh.close();

    openSheet();
    tapShown("storage.clear");
    VELKANI_WAIT_EQ(noticeText(), u"Cleared 5 KB of temporary files"_s);
    EXPECT_FALSE(QFile::exists(old.fileName()));
    EXPECT_TRUE(QFile::exists(fresh.fileName())) << "younger than an hour";
    tapShown("storage.clear");
    VELKANI_WAIT_EQ(noticeText(), u"Nothing older than an hour to clear"_s);
    EXPECT_TRUE(visibleNamed(u"storage-sheet"_s) != nullptr) << "the sheet stays open";
}

TEST_F(StorageSheetTest, after_mass_deletes_compact_closes_the_sheet_first_and_the_file_shrinks)
{
    // About 12 MB of bodies in the one conversation that the next line deletes. SQLite keeps the
    // freed pages inside the file, so only compacting makes it smaller.
    seed(3000, 4000);
    test::await(state().messageStore().deleteContact(u"c-ada"_s));
    openSheet();
    ASSERT_TRUE(sheet()->compactHint()) << sheet()->healthLine().toStdString();
    EXPECT_TRUE(visibleNamed(u"storage.compact-hint"_s) != nullptr);
    test::saveScreenShots(m_window.get(), u"storage_sheet_compact_hint"_s);
    // Taken after the sheet has opened, when the large log has been folded into the main file.
    // Measured earlier, the file could lack pages still held in the log.
    const qint64 before = QFileInfo(dbPath()).size();

    tapShown("storage.compact");
    // The sheet is gone before the vacuum has answered.
    EXPECT_EQ(visibleNamed(u"storage-sheet"_s), nullptr);
    // The notice marks the end of the vacuum, so the size is read only after it.
    VELKANI_WAIT_EQ(noticeText(), u"Database compacted"_s);
    const qint64 after = QFileInfo(dbPath()).size();
    // The file must fall below a quarter of its former size, which a small trim would not reach.
    EXPECT_LT(after * 4, before) << before << " → " << after;
    EXPECT_EQ(test::await(state().prefs().checkDatabase()), u"ok"_s);
    const Json health = test::await(state().prefs().storageHealth());
    // A health record without this field gives -1 and fails, so a missing figure cannot pass for
    // an empty free list.
    EXPECT_EQ(health.value("freelist", qint64(-1)), 0);
}

} // namespace
} // namespace velkani
