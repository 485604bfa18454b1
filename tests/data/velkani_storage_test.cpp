// The media file store on real files in a throw-away home folder.
#include "tests/data/storage_fixture.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/data_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using velkani::test::await;

namespace velkani::test {
namespace {

using namespace std::chrono_literals;

// Adds makers for both sealed formats and a list for read failures. A test that wants `reasons`
// filled sets onReadFail itself, since SetUp clears it. That handler captures the fixture, and
// TearDown drops it before the fixture goes away.
class VelkaniStorageTest : public StorageFixture {
protected:
    // A v1 sealed file of `size` bytes in "media", its key text and plaintext.
    SealedFile sealedOf(const QString& name, qint64 size, char fill = 'p')
    {
        // On failure the test is marked as failed and goes on with an empty SealedFile, so the
        // optional is never dereferenced while empty.
        auto written = await(store().sealAndWrite(QStringLiteral("media"), name, QByteArray(size, fill)));
        EXPECT_TRUE(written);
        return written.value_or(SealedFile {});
    }

    // A v2 sealed file of the plaintext, in "media", and its key.
    MediaV2Key v2Of(const QString& name, const QByteArray& plain)
    {
        // The plaintext lies outside the store's folders, so it cannot disturb checks on their
        // contents. The name is fixed, and each call overwrites the last one.
        const QString plainPath = home.filePath(QStringLiteral("v2plain"));
        writeFile(plainPath, plain);
        // Seals straight to the path without going through the store's own writer. The store must
        // be initialised, or there is no path to dereference.
        return await(MediaCryptoV2::sealFile(plainPath, *store().sealedBlobPath(u"media", name)));
    }

    std::vector<QString> reasons;
};

TEST_F(VelkaniStorageTest, folders_follow_the_slot_and_are_private)
{
    for (const QString& slot : { QString(), QStringLiteral("ab3k9xq") }) {
        SCOPED_TRACE(slot.toStdString());
        useSlot(slot);
        store().init();
        // The empty slot uses "velkani" and a named one adds its name after a dash, as in
        // "velkani-ab3k9xq".
        const QString root
            = VelkaniStorage::baseDir() + QStringLiteral("/velkani") + (slot.isEmpty() ? QString() : u'-' + slot);
        ASSERT_EQ(store().root(), root);
        for (const QString& folder : VelkaniStorage::folders())
            EXPECT_TRUE(QFileInfo(root + u'/' + folder).isDir()) << folder.toStdString();
        // This folder has a path but is not created by init(). The sticker pack tests depend on
        // that when they take its absence as proof that nothing was installed.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/stickers")));
        EXPECT_EQ(store().dirFor(u"stickers"), root + QStringLiteral("/stickers"));
        EXPECT_EQ(store().sealedBlobPath(u"files", QStringLiteral("a b")), root + QStringLiteral("/files/a_b"));
        EXPECT_EQ(QFileInfo(root + QStringLiteral("/tmp")).permissions() & 0x0ff, 0); // no group or other rights
        // Without the reset the next round would start from a store still set up for the previous
        // slot.
        store().reset();
    }
}

TEST_F(VelkaniStorageTest, safe_names_keep_only_portable_characters)
{
    // Each replaced character gives one underscore, with no merging: the space and bracket in
    // "photo (1)" become two. The accented letters count as one character each, although they take
    // two bytes in UTF-8. Dots stay, so "../../" loses only its slashes and the result is a single
    // file name.
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        { "my photo (1).jpg", "my_photo__1_.jpg" },
        { "a/b\\c", "a_b_c" },
        { "../../etc/passwd", ".._.._etc_passwd" },
        { "Résumé-v2_final.PDF", "R_sum_-v2_final.PDF" },
        { "tab\tnew\nline", "tab_new_line" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(VelkaniStorage::_safeName(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
    // Before init() every name gets no path, so the checks below would pass without proving
    // anything.
    store().init();
    // Names that would point at the folder itself or its parent get no path.
    EXPECT_FALSE(store().sealedBlobPath(u"media", QStringLiteral("..")));
    EXPECT_FALSE(store().sealedBlobPath(u"media", QStringLiteral(".")));
    EXPECT_FALSE(store().sealedBlobPath(u"media", QString()));
}

TEST_F(VelkaniStorageTest, before_init_every_path_operation_answers_none)
{
    EXPECT_FALSE(store().dirFor(u"media"));
    EXPECT_FALSE(store().sealedBlobPath(u"media", QStringLiteral("x")));
    EXPECT_FALSE(store().writeSealedBlob(u"media", QStringLiteral("x"), QByteArrayLiteral("y")));
    EXPECT_FALSE(await(store().sealAndWrite(QStringLiteral("media"), QStringLiteral("x"), QByteArrayLiteral("y"))));
    EXPECT_FALSE(await(store().tmpPlainCopy(QStringLiteral("/nowhere"), QStringLiteral("k"), QStringLiteral("x"))));
    // The sweep answers with a number of bytes, so having no folder shows as 0 rather than as
    // none.
    EXPECT_EQ(store().sweepTmpOlderThan(1h), 0);
}

TEST_F(VelkaniStorageTest, sealed_files_hold_no_plaintext_and_read_back_through_the_cache)
{
    store().init();
    store().onReadFail = [this](const QString& r) { reasons.push_back(r); };
    const SealedFile file = sealedOf(QStringLiteral("pic.jpg"), 1000, 'q');
    EXPECT_FALSE(readFile(file.path).contains(QByteArray(100, 'q')));
    // The sealed form is 28 bytes longer than its 1000 bytes of plaintext.
    EXPECT_EQ(readFile(file.path).size(), 1028);

    EXPECT_EQ(await(store().readSealed(file.path, file.keyB64)), QByteArray(1000, 'q'));
    EXPECT_TRUE(store().isCached(file.path));
    // A cache hit neither reads nor opens the file again, and stays cached.
    QFile::remove(file.path);
    // The file is gone, so only the cache can answer. The second read shows that a hit does not
    // use up the entry.
    EXPECT_EQ(await(store().readSealed(file.path, file.keyB64)), QByteArray(1000, 'q'));
    EXPECT_EQ(await(store().readSealed(file.path, file.keyB64)), QByteArray(1000, 'q'));
    EXPECT_EQ(store().cacheBytes(), 1000);
    // Without a key nothing is answered, cached or not.
    EXPECT_FALSE(await(store().readSealed(file.path, std::nullopt)));
    // Once the entry is evicted the same call has to go to the disk, where the removed file now
    // gives "missing".
    store().evict(file.path);
    EXPECT_FALSE(await(store().readSealed(file.path, file.keyB64)));

    const SealedFile other = sealedOf(QStringLiteral("other"), 10);
    // The file exists but the key belongs to another one, so this fails on opening the seal, not
    // on finding the file.
    EXPECT_FALSE(await(store().readSealed(other.path, file.keyB64)));
    // The exact list also shows that successful reads and cache hits report nothing.
    EXPECT_EQ(reasons,
        (std::vector<QString> { QStringLiteral("no_key"), QStringLiteral("missing"), QStringLiteral("open_fail") }));
}

TEST_F(VelkaniStorageTest, cache_keeps_the_24_most_recent_within_48_mib)
{
    store().init();
    std::vector<SealedFile> files;
    for (int i = 0; i < 25; ++i)
        files.push_back(sealedOf(QStringLiteral("f%1").arg(i), 100 + i));
    // Fills the cache to its limit of 24 entries, with file 0 the oldest. Reading file 0 again
    // makes file 1 the oldest, so the 25th file has to push out file 1.
    for (int i = 0; i < 24; ++i)
        await(store().readSealed(files[i].path, files[i].keyB64));
    await(store().readSealed(files[0].path, files[0].keyB64)); // now the most recent
    await(store().readSealed(files[24].path, files[24].keyB64));
    EXPECT_EQ(store().cacheEntries(), 24);
    EXPECT_TRUE(store().isCached(files[0].path));
    EXPECT_FALSE(store().isCached(files[1].path));

    // 49 MiB is answered but never cached; exactly 48 MiB is, alone.
    const SealedFile huge = sealedOf(QStringLiteral("huge"), 49 * 1048576);
    EXPECT_EQ(await(store().readSealed(huge.path, huge.keyB64))->size(), 49 * 1048576);
    EXPECT_FALSE(store().isCached(huge.path));
    // An entry of exactly 48 MiB leaves no room for even the small files, so all 24 earlier
    // entries have to go before it fits.
    const SealedFile limit = sealedOf(QStringLiteral("limit"), 48 * 1048576);
    await(store().readSealed(limit.path, limit.keyB64));
    EXPECT_TRUE(store().isCached(limit.path));
    EXPECT_EQ(store().cacheEntries(), 1);
    EXPECT_EQ(store().cacheBytes(), 48 * 1048576);
}

TEST_F(VelkaniStorageTest, overwriting_a_sealed_file_drops_its_stale_plaintext)
{
    store().init();
    const SealedFile first = sealedOf(QStringLiteral("same"), 10, 'a');
    // This read puts the first plaintext in the cache. The second file gets the same path, so an
    // entry that survived the overwrite would answer with the old 'a' bytes.
    await(store().readSealed(first.path, first.keyB64));
    const SealedFile second = sealedOf(QStringLiteral("same"), 10, 'b');
    EXPECT_EQ(await(store().readSealed(second.path, second.keyB64)), QByteArray(10, 'b'));
}

TEST_F(VelkaniStorageTest, v2_files_over_64_mib_stay_out_of_memory_but_copy_to_tmp)
{
    store().init();
    store().onReadFail = [this](const QString& r) { reasons.push_back(r); };
    // 67108865 bytes, one more than 64 MiB. The single 'x' makes the comparison at the end notice
    // data that is copied to the wrong place, which a uniform buffer would hide.
    QByteArray plain(64 * 1048576 + 1, 'v');
    plain[12345] = 'x';
    const MediaV2Key key = v2Of(QStringLiteral("big.mp4"), plain);
    const QString path = *store().sealedBlobPath(u"media", QStringLiteral("big.mp4"));
    EXPECT_FALSE(await(store().readSealed(path, key.encode())));
    EXPECT_EQ(reasons, std::vector<QString> { QStringLiteral("v2_too_large_in_memory") });

    // The refusal above concerns memory only, so the same path and key still give a copy on disk.
    // Its name is a prefix, an underscore and the cleaned name, so "big (1).mp4" ends in
    // "_big__1_.mp4".
    const auto copy = await(store().tmpPlainCopy(path, key.encode(), QStringLiteral("big (1).mp4")));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->startsWith(*store().dirFor(u"tmp") + u'/'));
    EXPECT_TRUE(copy->endsWith(QStringLiteral("_big__1_.mp4")));
    EXPECT_EQ(QFileInfo(*copy).permissions() & 0x0ff, 0);
    EXPECT_EQ(readFile(*copy), plain);
    store().disposeTmp(copy);
    EXPECT_FALSE(QFileInfo::exists(*copy));
}

TEST_F(VelkaniStorageTest, failed_tmp_copies_leave_nothing_and_copies_never_share_a_file)
{
    store().init();
    store().onReadFail = [this](const QString& r) { reasons.push_back(r); };
    const MediaV2Key key = v2Of(QStringLiteral("clip"), QByteArray(3 * 1048576, 'c'));
    const QString path = *store().sealedBlobPath(u"media", QStringLiteral("clip"));
    QByteArray sealed = readFile(path);
    // The changed byte is the third from the end of a 3 MiB file, so anything written out before
    // the damage is noticed would still be lying in tmp.
    sealed[sealed.size() - 3] = static_cast<char>(sealed[sealed.size() - 3] ^ 1);
    writeFile(path, sealed);
    EXPECT_FALSE(await(store().tmpPlainCopy(path, key.encode(), QStringLiteral("clip"))));
    EXPECT_EQ(reasons, std::vector<QString> { QStringLiteral("v2_open_fail") });
    EXPECT_TRUE(QDir(*store().dirFor(u"tmp")).isEmpty());

    const SealedFile small = sealedOf(QStringLiteral("doc.txt"), 50, 'd');
    // Both copies come from the same file under the same name and exist at the same time, so the
    // names have to differ by something other than the requested name.
    const auto a = await(store().tmpPlainCopy(small.path, small.keyB64, QStringLiteral("doc.txt")));
    const auto b = await(store().tmpPlainCopy(small.path, small.keyB64, QStringLiteral("doc.txt")));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(readFile(*a), QByteArray(50, 'd'));
    EXPECT_EQ(QFileInfo(*b).permissions() & 0x0ff, 0);
}

TEST_F(VelkaniStorageTest, start_sweep_spares_backup_work_files_only_under_a_fresh_lock)
{
    const QString tmp = VelkaniStorage::baseDir() + QStringLiteral("/velkani/tmp");
    const QString lock = VelkaniStorage::baseDir() + QStringLiteral("/velkani/backup.lock");
    // One hour counts as a fresh lock and four hours as a stale one. The other file and the folder
    // with its content go in both rounds; only the backup work file depends on the lock.
    for (const auto age : { 1h, 4h }) {
        SCOPED_TRACE(age.count());
        // The tree is made by hand because the sweep under test runs inside init(). This call also
        // creates the parent folder that the lock file is written to.
        QDir().mkpath(tmp + QStringLiteral("/folder"));
        writeFile(tmp + QStringLiteral("/folder/inner"), "x");
        writeFile(tmp + QStringLiteral("/velkani-backup-20260101120000-0a1b2c3d.velkani"), "work");
        writeFile(tmp + QStringLiteral("/123_photo.jpg"), "plain");
        writeFile(lock, "");
        // Has to follow the write, which would set the modification time back to now.
        setAge(lock, age);
        store().init();
        const QStringList left = QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (age == 1h)
            EXPECT_EQ(left, QStringList { QStringLiteral("velkani-backup-20260101120000-0a1b2c3d.velkani") });
        else
            EXPECT_TRUE(left.isEmpty());
        store().reset();
    }
}

TEST_F(VelkaniStorageTest, reset_sweeps_the_plain_copies_of_the_run)
{
    store().init();
    const SealedFile file = sealedOf(QStringLiteral("a"), 5);
    const auto copy = await(store().tmpPlainCopy(file.path, file.keyB64, QStringLiteral("a")));
    ASSERT_TRUE(copy);
    // The copy is not disposed of first, so its removal can only come from reset().
    store().reset();
    EXPECT_FALSE(QFileInfo::exists(*copy));
    EXPECT_EQ(store().cacheEntries(), 0);
}

TEST_F(VelkaniStorageTest, sweep_older_than_counts_only_what_it_deleted)
{
    store().init();
    const QString tmp = *store().dirFor(u"tmp");
    writeFile(tmp + QStringLiteral("/old"), QByteArray(1000, 'o'));
    setAge(tmp + QStringLiteral("/old"), 2h);
    writeFile(tmp + QStringLiteral("/fresh"), QByteArray(10, 'f'));
    // The result is the size of what was deleted: 1000 bytes for the old file, without the 10 of
    // the fresh one. The repeat gives 0 because nothing old is left.
    EXPECT_EQ(store().sweepTmpOlderThan(1h), 1000);
    EXPECT_EQ(QDir(tmp).entryList(QDir::Files), QStringList { QStringLiteral("fresh") });
    EXPECT_EQ(store().sweepTmpOlderThan(1h), 0);
}

TEST_F(VelkaniStorageTest, sweeps_delete_a_link_never_what_it_points_to)
{
    store().init();
    const QString outside = home.filePath(QStringLiteral("keep"));
    QDir().mkpath(outside);
    writeFile(outside + QStringLiteral("/precious"), "x");
    // The link stands for a folder, so a sweep that removed folders with their content and
    // followed links would delete the file behind it.
    QFile::link(outside, *store().dirFor(u"tmp") + QStringLiteral("/link"));
    store().reset();
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/precious")));
}

TEST_F(VelkaniStorageTest, delete_sealed_removes_the_poster_and_wipe_recreates_empty_folders)
{
    store().init();
    const SealedFile file = sealedOf(QStringLiteral("v.mp4"), 20);
    writeFile(VelkaniStorage::posterPathFor(file.path), "poster");
    // Caches the plaintext first, since otherwise the isCached() check after the deletion would
    // hold in any case.
    await(store().readSealed(file.path, file.keyB64));
    store().deleteSealed(file.path);
    EXPECT_FALSE(QFileInfo::exists(file.path));
    EXPECT_FALSE(QFileInfo::exists(file.path + QStringLiteral(".poster.enc")));
    EXPECT_FALSE(store().isCached(file.path));

    sealedOf(QStringLiteral("keep"), 20);
    const QString docs = home.filePath(QStringLiteral("Documents"));
    QDir().mkpath(docs + QStringLiteral("/velkani_media"));
    // Wiping also removes the velkani_media folder under Documents, which lies outside the store's
    // root. The store stays usable: dirFor() still answers and the folders are there again without
    // another init().
    store().wipeAll();
    EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/velkani_media")));
    EXPECT_TRUE(QDir(*store().dirFor(u"media")).isEmpty());
    EXPECT_TRUE(QFileInfo(*store().dirFor(u"backup")).isDir());

    store().avatarKeys.insert(QStringLiteral("me.jpg"), QStringLiteral("k1"));
    // The key is stored under the bare file name but looked up with a full path, so only the last
    // part of the path counts.
    EXPECT_EQ(store().avatarKeyFor(*store().dirFor(u"profile") + QStringLiteral("/me.jpg")), QStringLiteral("k1"));
    EXPECT_FALSE(store().avatarKeyFor(QStringLiteral("other.jpg")));
}

TEST_F(VelkaniStorageTest, old_documents_tree_moves_whole_or_file_by_file)
{
    const QString old = home.filePath(QStringLiteral("Documents/velkani"));
    QDir().mkpath(old + QStringLiteral("/media"));
    writeFile(old + QStringLiteral("/media/a"), "old-a");
    // There is no new root yet, so the old tree moves as a whole and nothing stays behind.
    store().init();
    EXPECT_EQ(readFile(*store().dirFor(u"media") + QStringLiteral("/a")), QByteArrayLiteral("old-a"));
    EXPECT_FALSE(QFileInfo::exists(old));
    store().reset();

    // The reset left the new tree on disk, so this time both trees exist and files move one by
    // one. A file already in the new place wins: "old-a" stays, and "older-a" is left where it
    // was. The missing b moves over, while the subfolder in files is not carried across.
    QDir().mkpath(old + QStringLiteral("/media"));
    QDir().mkpath(old + QStringLiteral("/files/sub"));
    writeFile(old + QStringLiteral("/media/a"), "older-a");
    writeFile(old + QStringLiteral("/media/b"), "old-b");
    store().init();
    EXPECT_EQ(readFile(*store().dirFor(u"media") + QStringLiteral("/a")), QByteArrayLiteral("old-a"));
    EXPECT_EQ(readFile(*store().dirFor(u"media") + QStringLiteral("/b")), QByteArrayLiteral("old-b"));
    EXPECT_FALSE(QFileInfo::exists(*store().dirFor(u"files") + QStringLiteral("/sub")));
    EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/media/a")));
}

} // namespace
} // namespace velkani::test
