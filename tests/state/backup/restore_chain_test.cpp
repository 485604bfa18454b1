// Restoring from a folder place over the real encrypted database and file
// store: a chain the app's own backup run wrote (a base and three deltas
// that add, edit and delete messages and replace a photo) listed as one
// entry and brought back whole into a second installation, an older member
// only up to itself, and the ends that leave nothing behind in "tmp": a
// delta alone, a damaged member, a file gone from the place, no data root.

#include "app/backup/backup_chain.h"
#include "app/backup/backup_names.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/backup/backup_family.h"
#include "tests/state/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Drives the real backup and restore code end to end, with a temporary folder as the place. A
// first installation is seeded and backed up several times into that folder, then wiped; a second
// one with an empty database restores from the same archives. Stored rows, media files and log
// lines show what came back, and since the wipe lies between them, anything found must have come
// out of an archive. Each installation opens the store and sets up the data folders before it
// reloads, and the reference from the newest reload is the one to use.
const QString kChainAccount = u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s;
const QString kChainAna = u"aaaaaaaa-1111-4222-8333-444444444444"_s;
constexpr QStringView kNotWholeSentence
    = u"This backup is not whole: one of its parts is missing. Try the one before it.";

// An unreadable or missing file gives empty bytes, so a comparison with expected content fails as
// a normal test failure.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RestoreChainTest : public test::StoreTest {
protected:
    // The account with Ana's chat: two photos, two texts; the folder place on.
    AppState& firstInstallation()
    {
        putPhrase();
        // The settings go in before the reload, which is what reads them. The account id must
        // equal the one the second installation uses.
        put(u"velkani.account_id"_s, kChainAccount);
        put(u"velkani.onboarded"_s, u"1"_s);
        put(u"velkani.backup_places"_s, BackupPlace::listToJson({ m_place }));
        test::await(state().initStore());
        VelkaniStorage::instance().init(false);
        // A large base keeps the small deltas from closing the chain.
        Message photo = media(u"m0"_s, u"photo.enc"_s, "photo one", 1000);
        // m3 has a second job: its message is deleted later in the chain, so a restore must also
        // get rid of the file that came with the base.
        Message dropped = media(u"m3"_s, u"drop.enc"_s, QByteArray(900000, 'd'), 1300);
        test::await(
            state().messageStore().seedAll({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kChainAna),
                { photo, text(u"m1"_s, 1100), text(u"m2"_s, 1200), dropped }) }));
        // The rows were seeded straight into the database, so a fresh start is needed for the chat
        // to be loaded from it.
        return reload();
    }
    AppState& reload()
    {
        AppState& s = restart();
        test::await(s.loadSettings());
        // Settings being loaded does not prove the chats are there yet, so both flags are waited
        // for before a test touches a conversation.
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));
        return s;
    }
    Message text(const QString& id, qint64 at)
    {
        // The text is derived from the id, m1 giving "text m1", which lets the tests tell an
        // untouched message from the edited one.
        Message m(id, false, u"text "_s + id, at);
        m.setWireId(u"w-"_s + id);
        return m;
    }
    Message media(const QString& id, const QString& name, const QByteArray& bytes, qint64 at)
    {
        // Built on text(), so a photo carries a text as well; that is why m0 and m3 show up in the
        // text maps.
        Message m = text(id, at);
        m.setMediaKind(MediaKind::image);
        m.setMediaPath(writeMedia(name, bytes));
        return m;
    }
    QString writeMedia(const QString& name, const QByteArray& bytes, QStringView category = u"media")
    {
        // Needs a data root: the result of dirFor is used without a check, so call this only after
        // the storage has been set up.
        const QString dir = *VelkaniStorage::instance().dirFor(category);
        QDir().mkpath(dir);
        QFile file(dir + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // The path is taken first, then the file object is destroyed and its buffer flushed, so
        // the caller gets a path to the complete content.
        return file.fileName();
    }
    // One run of the app's backup, a minute after the last; the chat reads
    // its history from the database again.
    void backUp(AppState& s)
    {
        m_clock.advance(std::chrono::minutes(1));
        s.loadedConversation(u"c1"_s)->setHistoryComplete(false);
        // A failed ASSERT leaves only this helper, not the test that called it. The count of four
        // archives in makeChain is what stops a chain with a missing run from passing there.
        ASSERT_TRUE(test::await(s.backup().backupNow()));
    }
    // The base and three deltas: one message added, one edited, one text
    // and the large photo's message deleted with the first photo replaced.
    void makeChain()
    {
        AppState& s = firstInstallation();
        backUp(s);
        // The message goes into the database only, not into the loaded chat, so the run finds it
        // because backUp makes the chat read its history again.
        ASSERT_TRUE(test::await(s.messageStore().insertMessage(u"c1"_s, text(u"m4"_s, 1400))));
        backUp(s);
        test::await(s.messageStore().updateMessageText(u"c1"_s, u"m1"_s, u"edited m1"_s));
        backUp(s);
        test::await(s.messageStore().deleteMessage(u"c1"_s, u"m2"_s));
        test::await(s.messageStore().deleteMessage(u"c1"_s, u"m3"_s));
        // The replacement has a file name and content of its own, so a restored photo shows which
        // member it came from.
        test::await(s.messageStore().updateMediaPath(u"c1"_s, u"m0"_s, writeMedia(u"photo2.enc"_s, "photo two")));
        backUp(s);
        ASSERT_EQ(atPlace().size(), 4) << atPlace().join(u' ').toStdString();
        // Four files alone could be several bases; grouping them into one chain shows that the
        // later three hang on the first.
        ASSERT_EQ(BackupChain::group(test::await(destination(s)->list())).size(), 1u) << "one chain";
    }
    // Another installation of the account: a new database, data folders and
    // settings with only the phrase and the account.
    AppState& secondInstallation()
    {
        // The order matters: close the store, destroy the state, let the database thread finish
        // its queue, and only then remove the file, so that no late work touches a database that
        // is being deleted.
        test::await(state().messageStore().close());
        m_state.reset();
        databaseThread().drain();
        QFile::remove(dbPath());
        VelkaniStorage::instance().wipeAll();
        // This also clears the list of backup places, so the tests reach the folder through
        // destination(), which works from m_place and not from the settings.
        m_backend.entries().clear();
        putPhrase();
        put(u"velkani.account_id"_s, kChainAccount);
        put(u"velkani.onboarded"_s, u"1"_s);
        // Nothing is seeded here, so chat c1 has no stored messages until a restore brings them.
        test::await(state().initStore());
        VelkaniStorage::instance().init(false);
        return reload();
    }
    std::shared_ptr<BackupDestination> destination(AppState& s, const QString& folder = {})
    {
        // A copy is changed, so pointing one call at another folder leaves m_place as it was. An
        // empty folder means the usual one.
        BackupPlace place = m_place;
        if (!folder.isEmpty())
            place.settings[u"path"_s] = folder;
        return test::await(s.backup().destinationOf(place));
    }
    QStringList atPlace() const { return QDir(m_folder.path()).entryList(QDir::Files, QDir::Name); }
    // The chain's members, oldest first.
    std::vector<RemoteBackup> members(AppState& s)
    {
        // Takes the first chain and needs at least one archive at the place; on an empty folder
        // front() would have nothing to return.
        return BackupChain::group(test::await(destination(s)->list())).front().members;
    }
    static QStringList restoreTemporaries()
    {
        // Uses the "tmp" folder without a check, so it cannot be called once the storage has been
        // reset.
        return QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList({ u"restore-*"_s }, QDir::Files);
    }
    std::map<QString, QString> storedTexts(AppState& s)
    {
        // Keyed by message id, so the comparisons do not depend on the order of the rows.
        std::map<QString, QString> texts;
        for (const Message& m : test::await(s.messageStore().loadAllMessages(u"c1"_s)))
            texts[m.id()] = m.text();
        return texts;
    }
    std::optional<Message> storedMessage(AppState& s, const QString& id)
    {
        // Hands back a copy, because the loaded list is gone when the function returns.
        for (const Message& m : test::await(s.messageStore().loadAllMessages(u"c1"_s)))
            if (m.id() == id)
                return m;
        return std::nullopt;
    }

    // Must stay declared above m_place, whose initializer reads this folder's path; members are
    // built in the order of declaration.
    QTemporaryDir m_folder;
    QTemporaryDir m_other;
    BackupPlace m_place { u"pchain1"_s, u"folder"_s, true, { { u"path"_s, m_folder.path() } } };
};

TEST_F(RestoreChainTest, a_chain_of_a_base_and_three_deltas_lists_as_one_and_comes_back_whole)
{
    makeChain();
    AppState& s = secondInstallation();
    const std::shared_ptr<BackupDestination> place = destination(s);
    const std::vector<RemoteBackup> entries = test::await(BackupFamily::backupsIn(place));
    ASSERT_EQ(entries.size(), 1u);
    // The entry has to show the cost of the whole chain, so its size is compared with the sum of
    // all four files and not with the newest one.
    qint64 summed = 0;
    for (const QString& name : atPlace())
        summed += QFileInfo(m_folder.path() + u'/' + name).size();
    EXPECT_EQ(entries[0].size, summed);
    EXPECT_EQ(entries[0].name, members(s).back().name) << "the newest member stands for the chain";

    std::vector<std::pair<qint64, qint64>> progress;
    const std::optional<qint64> restored = test::await(s.backup().restoreFrom(
        place, entries[0], [&progress](qint64 done, qint64 total) { progress.emplace_back(done, total); }));
    ASSERT_TRUE(restored) << s.backup().importError().value_or(QString()).toStdString();
    EXPECT_FALSE(s.backup().importError());
    // Of the base's m0 to m3, the deltas edit m1 and delete m2 and m3, and m4 is added, which
    // leaves three.
    EXPECT_EQ(storedTexts(s),
        (std::map<QString, QString> {
            { u"m0"_s, u"text m0"_s }, { u"m1"_s, u"edited m1"_s }, { u"m4"_s, u"text m4"_s } }))
        << "the edit applied, the deletions absent";
    ASSERT_FALSE(progress.empty());
    // One running total must cover all members; a count starting again at zero for each file would
    // break this and the final (summed, summed) pair.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].first, progress[i - 1].first) << "progress moved back at " << i;
    EXPECT_EQ(progress.back(), std::make_pair(summed, summed));
    ASSERT_EQ(logged(u"backup"_s, u"fetched").size(), 1u);
    // A search that may match only at position 0 is a prefix test. It stops before the megabyte
    // value, which depends on the archive sizes.
    EXPECT_EQ(logged(u"backup"_s, u"fetched")[0].rfind(R"({"kind":"folder","parts":4,"mb":)", 0), 0u)
        << logged(u"backup"_s, u"fetched")[0];
    EXPECT_EQ(count(u"backup"_s, u"chain_merged"), 1u);

    const std::optional<Message> photo = storedMessage(s, u"m0"_s);
    ASSERT_TRUE(photo && photo->mediaPath());
    EXPECT_EQ(contentOf(s._resolveMedia(*photo->mediaPath())), "photo two") << "the newer member's file";
    const QStringList media = QDir(*VelkaniStorage::instance().dirFor(u"media")).entryList(QDir::Files);
    EXPECT_FALSE(media.contains(u"drop.enc"_s))
        << "the deleted message's file went: " << media.join(u' ').toStdString();
    EXPECT_TRUE(restoreTemporaries().isEmpty());
}

TEST_F(RestoreChainTest, an_older_member_restores_the_chain_only_up_to_itself)
{
    makeChain();
    AppState& s = secondInstallation();
    // Members run from oldest to newest, so index 1 is the first delta, the one that added m4. The
    // edit, the deletions and the new photo come after it.
    const RemoteBackup second = members(s)[1];
    ASSERT_TRUE(test::await(s.backup().restoreFrom(destination(s), second)));
    // All five messages are expected, m1 with its first text, since this point in the chain lies
    // before the edit and the deletions.
    EXPECT_EQ(storedTexts(s),
        (std::map<QString, QString> { { u"m0"_s, u"text m0"_s }, { u"m1"_s, u"text m1"_s }, { u"m2"_s, u"text m2"_s },
            { u"m3"_s, u"text m3"_s }, { u"m4"_s, u"text m4"_s } }));
    ASSERT_EQ(logged(u"backup"_s, u"fetched").size(), 1u);
    EXPECT_NE(logged(u"backup"_s, u"fetched")[0].find(R"("parts":2)"), std::string::npos)
        << "the members after it were not fetched";
    const std::optional<Message> photo = storedMessage(s, u"m0"_s);
    ASSERT_TRUE(photo && photo->mediaPath());
    EXPECT_EQ(contentOf(s._resolveMedia(*photo->mediaPath())), "photo one");
}

TEST_F(RestoreChainTest, broken_chains_and_failed_downloads_leave_no_temporary_file)
{
    makeChain();
    AppState& s = secondInstallation();
    const std::vector<RemoteBackup> chain = members(s);

    // A delta alone at a place.
    QFile::copy(m_folder.path() + u'/' + chain[1].name, m_other.path() + u'/' + chain[1].name);
    const std::shared_ptr<BackupDestination> lone = destination(s, m_other.path());
    const std::vector<RemoteBackup> loneEntries = test::await(BackupFamily::backupsIn(lone));
    // A delta without its base is still listed; the refusal comes only when it is restored.
    ASSERT_EQ(loneEntries.size(), 1u);
    EXPECT_FALSE(test::await(s.backup().restoreFrom(lone, loneEntries[0])));
    EXPECT_EQ(s.backup().importError(), kNotWholeSentence.toString());
    EXPECT_EQ(count(u"backup"_s, u"chain_broken"), 1u);
    EXPECT_TRUE(restoreTemporaries().isEmpty());

    // The second member damaged inside its sealed document.
    QFile damaged(m_folder.path() + u'/' + chain[1].name);
    // Opened for reading and writing because write-only would cut the file to nothing. Six bytes
    // are overwritten at offset 40 and the length stays the same.
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(damaged.seek(40));
    damaged.write("damage");
    // Closing flushes the change to disk before the restore reads the file.
    damaged.close();
    // Restoring the newest member needs every one before it, so damage in the second is enough to
    // refuse all four.
    EXPECT_FALSE(test::await(s.backup().restoreFrom(destination(s), chain.back())));
    EXPECT_TRUE(s.backup().importError());
    EXPECT_TRUE(restoreTemporaries().isEmpty());
    // The base was intact, so an empty chat shows that members are not applied one by one as they
    // turn out readable.
    EXPECT_TRUE(storedTexts(s).empty()) << "nothing applied";

    // A whole archive gone from the place: the destination's sentence.
    const RemoteBackup gone { BackupNames::make(QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), QTimeZone::utc())), 10,
        std::nullopt, std::nullopt };
    EXPECT_FALSE(test::await(s.backup().restoreFrom(destination(s), gone)));
    EXPECT_EQ(s.backup().importError(), u"That backup is not in the folder any more."_s);
    // The whole list is compared, so the two failures before this one must have logged no
    // "fetch_fail" of their own.
    EXPECT_EQ(
        logged(u"backup"_s, u"fetch_fail"), std::vector<std::string> { R"({"kind":"folder","code":"not_found"})" });
    EXPECT_TRUE(restoreTemporaries().isEmpty());

    // No data root, so no "tmp" to bring anything down into.
    VelkaniStorage::instance().reset();
    // Kept last because without a data root the helpers that look into the data folders can no
    // longer be used.
    EXPECT_FALSE(test::await(s.backup().restoreFrom(destination(s), chain.back())));
    EXPECT_EQ(s.backup().importError(), u"This device has no room to bring the backup down."_s);
}

TEST_F(RestoreChainTest, two_pictures_of_one_peer_keep_the_newest_and_the_older_file_goes)
{
    firstInstallation();
    // Replaces Ana's picture by writing the file and pointing the setting at it, then reloads. It
    // returns the new state's address, and the caller must drop the pointer it held before.
    const auto pictureOfAna = [this](const QString& name, const QByteArray& bytes) {
        const QString path = writeMedia(name, bytes, u"profile");
        put(u"velkani.peer_avatars"_s, u"{\""_s + kChainAna + u"\":\""_s + path + u"\"}"_s);
        // A picture goes into a backup with the key it is sealed under.
        put(u"velkani.avatar_keys"_s, u"{\"ana1.enc\":\"key one\",\"ana2.enc\":\"key two\"}"_s);
        return &reload();
    };
    AppState* s = pictureOfAna(u"ana1.enc"_s, "picture one");
    backUp(*s);
    s = pictureOfAna(u"ana2.enc"_s, "picture two");
    ASSERT_TRUE(test::await(s->messageStore().insertMessage(u"c1"_s, text(u"m4"_s, 1400))));
    backUp(*s);
    ASSERT_EQ(atPlace().size(), 2);

    AppState& fresh = secondInstallation();
    // Asking for the newest member brings down both archives, so both pictures arrive and the
    // restore has to choose.
    ASSERT_TRUE(test::await(fresh.backup().restoreFrom(destination(fresh), members(fresh).back())));
    const auto picture = fresh.collections().peerAvatars.find(kChainAna);
    ASSERT_NE(picture, fresh.collections().peerAvatars.end());
    EXPECT_EQ(contentOf(picture->second), "picture two");
    const QStringList pictures = QDir(*VelkaniStorage::instance().dirFor(u"profile")).entryList(QDir::Files);
    EXPECT_TRUE(pictures.contains(u"ana2.enc"_s));
    // Only one path per peer is kept, so a leftover older file would have nothing pointing to it.
    EXPECT_FALSE(pictures.contains(u"ana1.enc"_s)) << "the older copy was deleted";
}

} // namespace
} // namespace velkani
