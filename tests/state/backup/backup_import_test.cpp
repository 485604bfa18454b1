// Restoring an archive over the real encrypted database and file store: an
// archive the app's own backup run wrote to a folder place, imported into a
// second installation of the account, adds what was missing and keeps what
// was there, and a second import adds nothing; the opening's failures with
// their sentences; the three keys; the older sealed forms; the extras.

#include "app/backup/backup_archive.h"
#include "app/backup/backup_key.h"
#include "app/backup/backup_lock.h"
#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/backup/backup_family.h"
#include "tests/state/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kAccount = u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s;
// Ana's account on both sides of a restore. Her contact id differs between the installations, and
// this id is what ties the two chats together.
const QString kAnaAccount = u"aaaaaaaa-1111-4222-8333-444444444444"_s;
// A second phrase, used to seal an archive that the fixture's own phrase must not open.
const QString kOtherPhrase = u"legal winner thank year wave sausage worth useful legal winner thank yellow"_s;
// Expected when the head is cut short or its length cannot be right, and also for an unrelated
// file when a collector is passed.
constexpr QStringView kNotABackup = u"This is not a Velkani backup, or the file is damaged.";
// Expected when none of the keys opens the bytes. Without a collector this includes a file that
// was never a backup, since it cannot be told from one sealed under another phrase.
constexpr QStringView kOtherWords
    = u"This backup was made with different 12 words, so it cannot be opened here (or the file is damaged).";

// Thirty-two copies of one byte in base64, so shareOf(1) and shareOf(2) are different shares that
// are easy to tell apart.
QString shareOf(char byte)
{
    return QString::fromLatin1(QByteArray(32, byte).toBase64());
}

// The wire id is separate from the local id because the sync test needs two messages with
// different ids and the same wire id.
Message textAt(const QString& id, const QString& wire, qint64 at)
{
    Message m(id, false, u"text "_s + id, at);
    m.setWireId(wire);
    return m;
}

// A file that cannot be opened reads as empty, so a missing one shows up as a mismatch in the
// content comparison.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fixture for an account whose installation can be replaced within one test. install() stores
// settings and chats and starts the state over them, reload() picks up settings changed later, and
// wipeInstallation() clears everything so that install() can run again. The two temporary folders
// are separate from the account's data, so archives kept there outlast a wipe.
class BackupImportTest : public test::StoreTest {
protected:
    // The account's settings as the load finds them, then `chats` stored
    // and the state started over them.
    AppState& install(QList<Conversation> chats, const std::map<QString, QString>& settings = {})
    {
        putPhrase();
        put(u"velkani.account_id"_s, kAccount);
        put(u"velkani.onboarded"_s, u"1"_s);
        // Put after the three fixed settings, so a test can override one of them, and before the
        // restart, because a state reads its store once.
        for (const auto& [name, value] : settings)
            put(name, value);
        // Opens the database that seedAll() writes to. This state serves only for seeding:
        // reload() replaces it, so the chats come in through the ordinary load.
        test::await(state().initStore());
        VelkaniStorage::instance().init(false);
        test::await(state().messageStore().seedAll(std::move(chats)));
        return reload();
    }
    // A fresh state over the stored settings, which its store reads once.
    AppState& reload()
    {
        AppState& s = restart();
        test::await(s.loadSettings());
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));
        return s;
    }
    // Another installation of the same account: a new database and data
    // folders, the settings store emptied.
    void wipeInstallation()
    {
        // The order matters. The store is closed, the state destroyed and the database thread
        // drained before the file is removed, so no queued work can still be using it.
        test::await(state().messageStore().close());
        m_state.reset();
        databaseThread().drain();
        QFile::remove(dbPath());
        VelkaniStorage::instance().wipeAll();
        // This takes the phrase and the account id too, which is why install() puts them in each
        // time.
        m_backend.entries().clear();
    }
    // Needs init() to have run, since the result of dirFor() is dereferenced without a check.
    QString mediaFolder()
    {
        const QString dir = *VelkaniStorage::instance().dirFor(u"media");
        QDir().mkpath(dir);
        return dir;
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.path() + u'/' + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        return path;
    }
    // An archive of `document` sealed under `key`, written by the archive writer.
    QString archiveOf(const Json& document, const QString& key, const QString& name = u"doc.velkani"_s)
    {
        // Archives written under the default name share one path, so a test that keeps several at
        // once passes its own names.
        const QString path = m_files.path() + u'/' + name;
        test::await(BackupArchive::write(document, {}, path, key));
        return path;
    }
    // The document's JSON sealed by itself, without a length or any media. The older forms are
    // these bytes with "VLKB1\n", "VLKC1\n" or nothing in front.
    static QByteArray sealed(const Json& document, const QString& key)
    {
        return test::await(MediaCrypto::sealWithKey(QByteArray::fromStdString(document.dump()), key));
    }
    // A small document that restores exactly one message. The wire id is built from the id, so m2
    // gets w-m2, and archives with different ids never hold the same message.
    static Json messageDocument(const char* chat, const char* id)
    {
        return Json { { "contacts", Json::array({ { { "id", chat }, { "nickname", "Lee" } } }) },
            { "messages",
                { { chat,
                    Json::array(
                        { textAt(QString::fromLatin1(id), u"w-"_s + QString::fromLatin1(id), 1000).toJson() }) } } } };
    }
    // Reads the database and not the loaded chat, so the checks see what was really stored. The
    // ids are sorted as text, not by time.
    std::vector<QString> storedIds(AppState& s, const QString& chat)
    {
        std::vector<QString> ids;
        for (const Message& m : test::await(s.messageStore().loadAllMessages(chat)))
            ids.push_back(m.id());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    QTemporaryDir m_folder;
    QTemporaryDir m_files;
};

// Every merge rule gets an overlap to settle: Ana under two contact ids, Kim's message on both
// sides, a handle on both sides, and circle names that differ only in case and spaces.
TEST_F(BackupImportTest, an_archive_of_a_backup_run_adds_to_a_second_installation_once)
{
    // The first installation: Ana with a photo, Kim, circles, a long status.
    putPhrase();
    // The store is opened here, ahead of install(), because the picture message needs the path of
    // its file and mediaFolder() needs the data root.
    put(u"velkani.account_id"_s, kAccount);
    test::await(state().initStore());
    VelkaniStorage::instance().init(false);
    const QString photoPath = mediaFolder() + u"/photo.enc"_s;
    QFile photo(photoPath);
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly) && photo.write("sealed photo bytes") == 18);
    // QFile buffers what is written, so the file is closed before the backup run reads it.
    photo.close();
    Message picture = textAt(u"m0"_s, u"w-m0"_s, 1000);
    picture.setMediaKind(MediaKind::image);
    picture.setMediaPath(photoPath);
    // Longer than the 140 characters expected after the import, so that the cut shows.
    const QString longStatus(200, u's');
    const BackupPlace place { u"pfold01"_s, u"folder"_s, true, { { u"path"_s, m_folder.path() } } };
    AppState& first
        = install({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kAnaAccount),
                        { picture, textAt(u"m1"_s, u"w-m1"_s, 2000) }),
                      Conversation(Contact(u"c2"_s, u"Kim"_s, u"kim"_s), { textAt(u"k1"_s, u"w-k1"_s, 1500) }) },
            { { u"velkani.backup_places"_s, BackupPlace::listToJson({ place }) }, { u"velkani.handle"_s, u"first"_s },
                { u"velkani.my_status"_s, longStatus }, { u"velkani.circles"_s, uR"({"k1":{"n":" work "}})"_s },
                { u"velkani.circle_of"_s, uR"({"c1":"k1","c2":"k1"})"_s },
                { u"velkani.disappearing"_s, uR"({"c1":3600})"_s }, { u"velkani.starred"_s, uR"(["c1"])"_s } });
    // Counts the messages of every loaded chat, the official one included, because the number
    // returned by the import covers them too.
    qsizetype held = 0;
    for (const Conversation& chat : first.conversations())
        held += chat.messages().size();
    ASSERT_TRUE(test::await(first.backup().backupNow()));
    const QStringList written = QDir(m_folder.path()).entryList(QDir::Files);
    // The run chooses the file's name, so the name is read from the folder, which must hold just
    // this one file.
    ASSERT_EQ(written.size(), 1);
    const QString archive = m_folder.path() + u'/' + written[0];

    // The second: Ana under another id, Kim with her message, its own handle and circles.
    wipeInstallation();
    // No status is set here, so the archived one can fill it. The handle, Kim's circle and her
    // timer are set, and must win over what the archive brings.
    AppState& s = install(
        { Conversation(
              Contact(u"c9"_s, u"Ana here"_s, u"ana"_s, false, kAnaAccount), { textAt(u"x1"_s, u"w-x1"_s, 500) }),
            Conversation(Contact(u"c2"_s, u"Kim"_s, u"kim"_s), { textAt(u"k1"_s, u"w-k1"_s, 1500) }) },
        { { u"velkani.handle"_s, u"second"_s }, { u"velkani.circles"_s, uR"({"w1":{"n":"Work"},"h1":{"n":"Home"}})"_s },
            { u"velkani.circle_of"_s, uR"({"c2":"h1"})"_s }, { u"velkani.disappearing"_s, uR"({"c2":60})"_s } });

    const std::optional<qint64> restored = test::await(s.backup().importBackupFromFile(archive));
    // The result counts the messages in the archive, not the ones that were added: Kim's k1 is
    // already here and still counts.
    ASSERT_EQ(restored, held) << "Ana's two, Kim's one and the official chat's";
    EXPECT_FALSE(s.backup().importError());
    EXPECT_EQ(storedIds(s, u"c9"_s), (std::vector<QString> { u"m0"_s, u"m1"_s, u"x1"_s }))
        << "Ana's messages went into the stored chat of her account";
    EXPECT_EQ(storedIds(s, u"c2"_s), std::vector<QString> { u"k1"_s });
    EXPECT_FALSE(s.loadedConversation(u"c1"_s)) << "no second chat for Ana";
    const Conversation* ana = s.loadedConversation(u"c9"_s);
    ASSERT_TRUE(ana);
    // Looked up by id: the message keeps m0 from the archive although its chat here is c9 and not
    // c1.
    const auto restoredPicture = std::find_if(
        ana->messages().begin(), ana->messages().end(), [](const Message& m) { return m.id() == u"m0"; });
    ASSERT_NE(restoredPicture, ana->messages().end());
    ASSERT_TRUE(restoredPicture->mediaPath());
    // The wipe removed the first installation's copy, so these bytes can only have come out of the
    // archive.
    EXPECT_EQ(readAll(s._resolveMedia(*restoredPicture->mediaPath())), "sealed photo bytes");
    EXPECT_EQ(s.settings().account.handle, u"second"_s) << "a handle the install has is kept";
    // The 200 characters are cut to 140, both in the loaded settings and in the stored value
    // checked next.
    EXPECT_EQ(s.settings().profile.myStatus, QString(140, u's'));
    EXPECT_EQ(stored(u"velkani.my_status"_s), QString(140, u's'));
    // Trimmed and compared without case, the archived name equals "Work", so two circles remain
    // and not three.
    EXPECT_EQ(s.collections().circles.size(), 2u) << "\" work \" merged into \"Work\"";
    // The archived k1 is translated to w1, the circle it was merged into. The archive also puts c2
    // in k1, but this installation already had h1 for it, and that stays.
    EXPECT_EQ(s.collections().circleOf, (std::map<QString, QString> { { u"c1"_s, u"w1"_s }, { u"c2"_s, u"h1"_s } }));
    // The same rule for timers: 3600 fills the gap for c1, while the 60 already set for c2 is
    // kept.
    EXPECT_EQ(s.storeBacked().disappearing, (std::map<QString, qint64> { { u"c1"_s, 3600 }, { u"c2"_s, 60 } }));
    EXPECT_TRUE(s.collections().starred.contains(u"c1"_s));
    EXPECT_EQ(count(u"backup"_s, u"import_ok"), 1u);

    const std::optional<qint64> again = test::await(s.backup().importBackupFromFile(archive));
    EXPECT_EQ(again, held) << "the same count";
    EXPECT_EQ(storedIds(s, u"c9"_s), (std::vector<QString> { u"m0"_s, u"m1"_s, u"x1"_s })) << "nothing doubled";
    EXPECT_EQ(storedIds(s, u"c2"_s), std::vector<QString> { u"k1"_s });
    // If the second import had written the picture again under a new name, the folder would hold
    // two files.
    EXPECT_EQ(QDir(mediaFolder()).entryList(QDir::Files), QStringList { u"photo.enc"_s })
        << "identical bytes left the file as it was";
    EXPECT_FALSE(QFileInfo::exists(*VelkaniStorage::instance().root() + u'/' + BackupLock::kFileName.toString()))
        << "the lock went with the import";
}

// An import and the schedule compete for one lock. The tick that falls into the import is refused,
// and the next one must succeed without any retry having been set.
TEST_F(BackupImportTest, a_scheduled_backup_due_during_an_import_waits_for_the_first_tick_after_it)
{
    const BackupPlace place { u"pfold01"_s, u"folder"_s, true, { { u"path"_s, m_folder.path() } } };
    AppState& s = install({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), { textAt(u"m1"_s, u"w-m1"_s, 1000) }) },
        { { u"velkani.backup_places"_s, BackupPlace::listToJson({ place }) } });
    // With no earlier run a weekly plan is due straight away, but it starts only on a tick, and
    // that needs the clock to move.
    test::await(s.backup().setBackupPlan(BackupPlan {}.copyWith({ .freq = BackupFrequency::weekly })));
    ASSERT_TRUE(s.backup().scheduleArmed()) << "due at once: no run yet";
    const QString archive
        = archiveOf(messageDocument("c2", "m2"), BackupKey::derive(test::kPhrase, std::nullopt), u"in.velkani"_s);
    // Started but not awaited, so the import is still under way when the clock moves on by a
    // minute.
    auto importing = s.backup().importBackupFromFile(archive);
    m_clock.advance(std::chrono::seconds(60));
    ASSERT_TRUE(test::waitUntil([&] { return count(u"backup"_s, u"busy_elsewhere") == 1u; }))
        << "the import holds the lock";
    // The schedule did find the backup due. It was the lock that stopped the run, not the timing.
    EXPECT_EQ(count(u"backup"_s, u"due"), 1u);
    EXPECT_TRUE(QDir(m_folder.path()).isEmpty());
    EXPECT_FALSE(s.backup().retryAt()) << "a refused start sets no retry";
    // The lock is given up when the import ends, so this has to finish before the next tick.
    EXPECT_EQ(test::await(std::move(importing)), 1);

    m_clock.advance(std::chrono::seconds(60));
    // Waits for the file and for the end of the run, so the counts below are final. Each check
    // makes a new QDir and therefore reads the folder afresh.
    ASSERT_TRUE(test::waitUntil([&] { return !QDir(m_folder.path()).isEmpty() && !s.backup().running(); }));
    // Two due events against a single refusal mean that the second tick got the lock.
    EXPECT_EQ(count(u"backup"_s, u"due"), 2u) << "the first tick after the import ran it";
    EXPECT_EQ(count(u"backup"_s, u"busy_elsewhere"), 1u);
}

TEST_F(BackupImportTest, opening_failures_set_their_sentences)
{
    AppState& s = install({});
    const QString otherPhrase = archiveOf(messageDocument("c1", "m1"), BackupKey::derive(kOtherPhrase, std::nullopt));
    QByteArray header = BackupArchive::kMagic.toByteArray();
    // Puts a 32-bit length, highest byte first, and some tail bytes behind the magic. Length 100
    // with a tail of 30 gives 00 00 00 64 and thirty 'z', so the length points 70 bytes past the
    // end.
    const auto withLength = [&](quint32 length, qsizetype tail) {
        QByteArray bytes = header;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((length >> shift) & 0xff));
        return bytes + QByteArray(tail, 'z');
    };
    // Passing a collector changes the answer for a file that is no archive: the same "shopping
    // list" gives kOtherWords without one and kNotABackup with one.
    auto collector = std::make_shared<std::vector<BackupFamily::Collected>>();
    const struct {
        const char* name;
        QString path;
        BackupFamily::ChainCollector readOnly;
        QString sentence;
    } rows[] = {
        { "missing", m_files.path() + u"/gone.velkani"_s, {}, u"That file is not there any more."_s },
        { "shorter_than_its_head", writeFile(u"short"_s, header + QByteArray(2, '\0')), {}, kNotABackup.toString() },
        { "length_zero", writeFile(u"zero"_s, withLength(0, 30)), {}, kNotABackup.toString() },
        { "length_above_2_30", writeFile(u"huge"_s, withLength((1u << 30) + 1, 30)), {}, kNotABackup.toString() },
        { "length_past_the_end", writeFile(u"past"_s, withLength(100, 30)), {}, kNotABackup.toString() },
        { "unrelated_file", writeFile(u"notes.txt"_s, "shopping list"), {}, kOtherWords.toString() },
        { "another_phrase", otherPhrase, {}, kOtherWords.toString() },
        { "collector_given_a_non_archive", writeFile(u"notes2.txt"_s, "shopping list"), collector,
            kNotABackup.toString() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One state serves all the rows in turn, so importError() must describe the latest import
        // and not an earlier one.
        EXPECT_FALSE(test::await(s.backup().importBackupFromFile(row.path, row.readOnly)));
        EXPECT_EQ(s.backup().importError(), row.sentence);
    }
    // The refused file must not have put anything into the collector.
    EXPECT_TRUE(collector->empty());

    m_backend.entries().erase(SecureStore::_k(u"velkani.mnemonic"_s));
    // A new state has no sentence left from the rows above, so an empty importError() here means
    // that none was set.
    AppState& bare = restart();
    EXPECT_FALSE(test::await(bare.backup().importBackupFromFile(otherPhrase)));
    EXPECT_FALSE(bare.backup().importError()) << "no phrase gives no sentence";
    // The same holds for bytes in an older form: without a phrase the import ends before it judges
    // the content.
    EXPECT_FALSE(test::await(bare.backup().importBackupFromBytes("VLKB1\nxyz")));
    EXPECT_FALSE(bare.backup().importError());
}

TEST_F(BackupImportTest, each_of_the_three_keys_opens_and_the_older_forms_restore_messages)
{
    const QString oldShare = shareOf(1);
    // A pointer and not a reference, because reload() below replaces the state and s has to follow
    // it.
    AppState* s = &install({}, { { u"velkani.pin_share"_s, shareOf(2) } });
    // Sealed with share 1 while the installation holds share 2. Neither the present share nor the
    // phrase alone opens it, so the first attempt must fail.
    const QString beforeReset
        = archiveOf(messageDocument("c1", "m1"), BackupKey::derive(test::kPhrase, oldShare), u"before.velkani"_s);
    EXPECT_FALSE(test::await(s->backup().importBackupFromFile(beforeReset)));
    EXPECT_EQ(s->backup().importError(), kOtherWords.toString());
    put(u"velkani.pin_share_prev"_s, oldShare);
    // The settings store is read once per state, so the previous share takes effect only after a
    // reload.
    s = &reload();
    EXPECT_EQ(test::await(s->backup().importBackupFromFile(beforeReset)), 1) << "the previous share opens it";
    const QString phraseOnly
        = archiveOf(messageDocument("c2", "m2"), BackupKey::derive(test::kPhrase, std::nullopt), u"plain.velkani"_s);
    EXPECT_EQ(test::await(s->backup().importBackupFromFile(phraseOnly)), 1) << "the phrase-only key opens it";

    // The key from the present share, the third of the three, seals the older forms below.
    const QString key = BackupKey::derive(test::kPhrase, shareOf(2));
    Json withMedia = messageDocument("c3", "m3");
    // Lists a file of 3 bytes although the sealed form has no room for media. The message must
    // still be restored, without a file being made for it.
    withMedia["media"] = Json::array({ { { "c", "c3" }, { "id", "m3" }, { "n", "x.enc" }, { "len", 3 } } });
    const struct {
        const char* name;
        QByteArray bytes;
        const char* chat;
    } rows[] = {
        { "VLKB1", "VLKB1\n" + sealed(messageDocument("c4", "m4"), key), "c4" },
        { "VLKC1", "VLKC1\n" + sealed(messageDocument("c5", "m5"), key), "c5" },
        { "bare", sealed(withMedia, key), "c3" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has its own chat and message id, so the result of 1 and the single stored id
        // belong to that row alone.
        EXPECT_EQ(test::await(s->backup().importBackupFromBytes(row.bytes)), 1);
        EXPECT_EQ(storedIds(*s, QString::fromLatin1(row.chat)).size(), 1u);
    }
    EXPECT_EQ(QDir(mediaFolder()).entryList(QDir::Files), QStringList()) << "the older forms carry no media";
    const Json profile { { "handle", "snap" }, { "status", "hi" } };
    // Zero is a success with no messages restored, unlike the empty result of a failed opening.
    // The handle and status are taken over because this installation has none.
    EXPECT_EQ(test::await(s->backup().importBackupFromBytes(sealed(profile, key))), 0);
    EXPECT_EQ(s->settings().account.handle, u"snap"_s);
    EXPECT_EQ(s->settings().profile.myStatus, u"hi"_s);
    // Listed before the import and compared after it, so the check also holds if the folder was
    // not empty to begin with.
    const QStringList tmp = QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList(QDir::Files);
    // This archive was imported from its file above. It still returns 1, because messages already
    // present are counted too.
    EXPECT_EQ(test::await(s->backup().importBackupFromBytes(readAll(phraseOnly))), 1) << "an archive as bytes";
    EXPECT_EQ(QDir(*VelkaniStorage::instance().dirFor(u"tmp")).entryList(QDir::Files), tmp) << "its spill is gone";
}

// The last argument of the import switches to admitting a delta. Messages are then matched by wire
// id, and new ones do not keep the ids they had on the other device.
TEST_F(BackupImportTest, a_sync_delta_is_admitted_under_local_ids_with_its_refused_media_deleted)
{
    Message had = textAt(u"m5"_s, u"w-have"_s, 1000);
    AppState& s = install({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kAnaAccount), { had }) });
    Message fresh = textAt(u"a2"_s, u"w-new"_s, 2000);
    fresh.setMediaKind(MediaKind::image);
    // Chat d1 is unknown here but carries Ana's account, so its messages belong in c1. a1 has the
    // wire id of the stored m5 and is refused, while a2 is new.
    const Json delta { { "contacts", Json::array({ { { "id", "d1" }, { "account", kAnaAccount.toStdString() } } }) },
        { "messages", { { "d1", Json::array({ textAt(u"a1"_s, u"w-have"_s, 1000).toJson(), fresh.toJson() }) } } },
        { "media",
            Json::array({ { { "c", "d1" }, { "id", "a2" }, { "n", "p.enc" }, { "len", 3 } },
                { { "c", "d1" }, { "id", "a1" }, { "n", "q.enc" }, { "len", 2 } } }) } };
    const QString archive = m_files.path() + u"/delta.velkani"_s;
    // The sources must follow the order of the media list: three bytes for a2, then two for a1.
    test::await(BackupArchive::write(delta, { writeFile(u"p"_s, "ppp"), writeFile(u"q"_s, "qq") }, archive,
        BackupKey::derive(test::kPhrase, std::nullopt)));

    // Only the admitted message counts here, whereas an ordinary import also counts messages that
    // are already present.
    EXPECT_EQ(test::await(s.backup().importBackupFromFile(archive, {}, true)), 1);
    EXPECT_EQ(logged(u"sync"_s, u"admit"), std::vector<std::string> { R"({"kept":1,"dropped":1})" });
    const QList<Message> stored = test::await(s.messageStore().loadAllMessages(u"c1"_s));
    ASSERT_EQ(stored.size(), 2);
    // Takes whichever of the two is not m5, so the test does not depend on the order in which rows
    // are returned.
    const Message& added = stored[0].id() == u"m5" ? stored[1] : stored[0];
    EXPECT_TRUE(added.id().startsWith(u'm')) << "a fresh local id";
    EXPECT_NE(added.id(), u"a2"_s);
    EXPECT_EQ(added.wireId(), u"w-new"_s);
    ASSERT_TRUE(added.mediaPath());
    // The file gets a new name beginning with y and does not keep p.enc from the delta.
    EXPECT_TRUE(QFileInfo(*added.mediaPath()).fileName().startsWith(u'y'));
    EXPECT_EQ(readAll(s._resolveMedia(*added.mediaPath())), "ppp");
    // Both files travelled in the archive, but only the admitted message's file may remain.
    EXPECT_EQ(QDir(mediaFolder()).entryList(QDir::Files), QStringList { QFileInfo(*added.mediaPath()).fileName() })
        << "the refused message's file is gone";
}

TEST_F(BackupImportTest, extras_fill_only_what_is_missing)
{
    AppState& s = install({}, { { u"velkani.call_notes"_s, uR"({"n1":{"title":"mine"}})"_s } });
    const QString recordings = *VelkaniStorage::instance().dirFor(u"recordings");
    QDir().mkpath(recordings);
    // here.enc is put on disk and gone.enc is not. The index of the document below names both, so
    // the file's presence is all that separates them.
    QFile here(recordings + u"/here.enc"_s);
    ASSERT_TRUE(here.open(QIODevice::WriteOnly) && here.write("r") == 1);
    here.close();
    // Only the path is made up here. No file is written to it, and the call below takes it as
    // given.
    const QString picture = mediaFolder() + u"/face.enc"_s;
    const Json document { { "recording_index",
                              { { "here.enc", { { "thumb", "" } } }, { "gone.enc", Json::object() } } },
        { "call_notes", { { "n1", { { "title", "theirs" } } }, { "n2", { { "title", "new" } } } } } };
    const std::vector<Json> faces { { { "role", "self" }, { "path", picture.toStdString() }, { "k", "key-self" } } };
    // Called directly with a document and a list of pictures, so the extras are tested without an
    // archive around them.
    test::await(s.backup()._applyBackupExtras(document, faces));
    EXPECT_EQ(s.settings().profile.selfAvatar, picture);
    EXPECT_TRUE(s.settings().profile.avatarSentTo.isEmpty());
    // The key is filed under the bare file name, not under the full path.
    EXPECT_EQ(VelkaniStorage::instance().avatarKeys.value(u"face.enc"_s), u"key-self"_s);
    EXPECT_TRUE(VelkaniStorage::instance().recordingIndex.contains(u"here.enc"_s));
    EXPECT_FALSE(VelkaniStorage::instance().recordingIndex.contains(u"gone.enc"_s)) << "its file did not come";
    // n1 exists on both sides and keeps the local title. n2 exists only in the document and is
    // added.
    EXPECT_EQ(VelkaniStorage::instance().callNotes.at(u"n1"_s)["title"], "mine");
    EXPECT_EQ(VelkaniStorage::instance().callNotes.at(u"n2"_s)["title"], "new");

    // A second own picture with another path and key. The one set by the first call now counts as
    // present, so it must stay.
    const std::vector<Json> later { { { "role", "self" }, { "path", "/elsewhere/other.enc" }, { "k", "k2" } } };
    test::await(s.backup()._applyBackupExtras(Json::object(), later));
    EXPECT_EQ(s.settings().profile.selfAvatar, picture) << "an own picture is never replaced";
}

} // namespace
} // namespace velkani
