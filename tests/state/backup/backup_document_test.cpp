// The account's backup over a real encrypted database and file store: what
// the document lists and leaves out, the archive opened again in Python
// under an independently derived backup key with every listed file at its
// offset, the user's exports with and without media, and the destination of
// a place with its secret from the store.

#include "app/backup/backup_archive.h"
#include "app/backup/destinations/dest_sftp.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/velkani_storage.h"
#include "app/state/backup/backup_family.h"
#include "tests/state/store_fixture.h"
#include "tests/support/python_oracle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Origin of the message times, in milliseconds. at() adds 60000 for each minute, so a message of
// minute 3 lies 180000 after it.
constexpr qint64 kBase = 1767225600000;
const QString kMine = u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s;
const QString kAna = u"aaaaaaaa-1111-4222-8333-444444444444"_s;
// Goes both into the settings store and to the Python script. The two sides must get the same
// string, or they would arrive at different keys.
const QString kShare = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="_s;

// Larger minute numbers give later messages. A path turns the message into a file message and is
// passed on as given. This helper does not look for the file, which lets a test name one that is
// missing.
Message at(const QString& id, const QString& text, int minuteNo, std::optional<QString> media = std::nullopt)
{
    Message m(id, false, text, kBase + minuteNo * 60000);
    if (media) {
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(std::move(media));
    }
    return m;
}

// Hex in lower case, the form in which the Python script's media digests are compared.
std::string sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Names come out in iteration order, so comparing them with a literal list checks the order of the
// document's members as well as their presence. The list expected in the first test is not
// alphabetical, so it matches only when Json keeps insertion order.
std::vector<std::string> keysOf(const Json& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items())
        keys.push_back(key);
    return keys;
}

// Fixture whose helpers build on each other. folder() opens the store on first use, file() and
// put() lay down files and settings, and booted() then seeds the chats and restarts the state so
// that it loads all of it. Anything the load should find has to be in place before booted() is
// called.
class BackupDocumentTest : public test::StoreTest {
protected:
    // The account's folders exist; files and settings go in before the chats
    // are stored and the state loads as at a start.
    QString folder(QStringView kind)
    {
        // Runs once per test. The phrase and the account id go in before initStore(), and init()
        // has to come before dirFor(), whose result is dereferenced below without a check.
        if (!m_opened) {
            putPhrase();
            put(u"velkani.account_id"_s, kMine);
            test::await(state().initStore());
            // The account's folders, as the load makes them.
            VelkaniStorage::instance().init(false);
            m_opened = true;
        }
        const QString dir = *VelkaniStorage::instance().dirFor(kind);
        // mkpath also succeeds for a folder that exists, so a test may call folder() again just to
        // build an expected path.
        QDir().mkpath(dir);
        return dir;
    }
    // The name is appended as given, so "../outside.enc" lands beside the kind's folder and not in
    // it. An empty array still creates the file, because write() then returns 0, which equals the
    // size.
    QString file(QStringView kind, const QString& name, const QByteArray& bytes)
    {
        const QString path = folder(kind) + u'/' + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        return path;
    }
    // Seeds through the running state's message store and then restarts, so the chats reach the
    // returned state by way of the database. Use the returned reference from then on.
    AppState& booted(QList<Conversation> chats)
    {
        // Opens the store for tests that wrote no file of their own. Without it seedAll() would
        // run before initStore().
        folder(u"media");
        test::await(state().messageStore().seedAll(std::move(chats)));
        AppState& s = restart();
        test::await(s.loadSettings());
        // Awaiting loadSettings() is not enough. The tests dereference loaded chats directly, so
        // both the data and the conversations must be there first.
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }))
            << "the load opened the store";
        return s;
    }
    // Hidden files are listed too, so a leftover whose name begins with a dot would break the
    // comparison. Sorting by name fixes the order.
    QStringList tmpEntries() { return QDir(folder(u"tmp")).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    bool m_opened = false;
};

// Gives one input to each way of dropping out of the media list: view-once, deleted, empty,
// missing, a name that leads out of its folder, and the official account's picture. The messages
// themselves must all stay.
TEST_F(BackupDocumentTest, document_lists_only_media_that_travel_and_keeps_every_message)
{
    const QString kept = file(u"files", u"report.pdf"_s, "pdf bytes");
    const QString photo = file(u"media", u"photo.enc"_s, "photo bytes");
    const QString once = file(u"media", u"once.enc"_s, "once");
    const QString gone = file(u"media", u"gone.enc"_s, "gone");
    const QString empty = file(u"media", u"empty.enc"_s, QByteArray());
    const QString self = file(u"profile", u"self.enc"_s, "me");
    const QString peer = file(u"profile", u"ana.enc"_s, "ana");
    const QString official = file(u"profile", u"official.enc"_s, "official");
    file(u"recordings", u"rec1.enc"_s, "recording one");
    file(u"recordings", u"rec2.enc"_s, "recording two");
    file(u"recordings", u"rec2.jpg"_s, "thumb");
    file(u"transcripts", u"tr1.enc"_s, "words");
    // Written one level above the recordings folder. The recording index below names it as well,
    // so the file exists and is indexed, and still must not be listed.
    file(u"recordings", u"../outside.enc"_s, "not a recording");
    put(u"velkani.self_avatar"_s, self);
    // Both pictures exist on disk, but only Ana's is expected in the media list, with the role
    // "peer".
    put(u"velkani.peer_avatars"_s,
        qstr(Json { { kAna.toStdString(), peer.toStdString() },
            { OfficialAccount::accountId().toStdString(), official.toStdString() } }
                 .dump()));
    // Only the own picture has a key here. Its media entry carries "k-self", while Ana's carries
    // null.
    put(u"velkani.avatar_keys"_s, uR"({"self.enc":"k-self"})"_s);
    // An empty thumb adds nothing, so rec1.enc gives one media entry. rec2.enc names rec2.jpg and
    // gives two.
    put(u"velkani.rec_index"_s, uR"({"../outside.enc":{},"rec1.enc":{"thumb":""},"rec2.enc":{"thumb":"rec2.jpg"}})"_s);
    put(u"velkani.transcripts"_s, uR"({"tr1.enc":{"label":"a"}})"_s);
    put(u"velkani.call_notes"_s, uR"({"n1":{"title":"t","body":"b","ts":1,"rec":"rec1.enc"}})"_s);
    put(u"velkani.handle"_s, u"me"_s);
    put(u"velkani.starred"_s, uR"(["c2","c1"])"_s);
    put(u"velkani.disappearing"_s, uR"({"c1":3600})"_s);

    QList<Message> messages { at(u"m1"_s, u"doc"_s, 1, kept), at(u"m2"_s, u"pic"_s, 2, photo),
        at(u"m3"_s, u"once"_s, 3, once), at(u"m4"_s, u"gone"_s, 4, gone), at(u"m5"_s, u"empty"_s, 5, empty),
        at(u"m6"_s, u"missing"_s, 6, folder(u"media") + u"/missing.enc"_s) };
    // m3 and m4 have files with content, so only these two flags can keep their media out of the
    // list.
    messages[2].setViewOnce(true);
    messages[3].setDeleted(true);
    AppState& s = booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kAna), messages),
        Conversation(Contact(u"c2"_s, u"Kim"_s, u"kim"_s), { at(u"k1"_s, u"yo"_s, 1) }) });

    const CollectedBackup withMedia = test::await(s.backup()._collectBackup(true));
    const Json& doc = withMedia.data;
    EXPECT_EQ(keysOf(doc),
        (std::vector<std::string> { "v", "created", "contacts", "messages", "disappearing", "preauth", "handle",
            "starred", "media", "recording_index", "transcript_index", "call_notes" }));
    EXPECT_EQ(doc["created"], m_clock.nowMs());
    EXPECT_EQ(doc["messages"]["c1"].size(), 6u) << "messages without a media entry are kept";
    // The view-once message, whose file is not listed, still appears in full, equal to its own
    // toJson().
    EXPECT_EQ(doc["messages"]["c1"][2], s.loadedConversation(u"c1"_s)->messages()[2].toJson());
    // Stored as c2, c1 and expected as c1, c2, so the document does not follow the stored order.
    EXPECT_EQ(doc["starred"], Json::array({ "c1", "c2" }));
    EXPECT_EQ(doc["disappearing"], (Json { { "c1", 3600 } }));
    EXPECT_EQ(doc["preauth"], (Json { { "issued", Json::object() }, { "out", Json::object() } }));
    // len is the file's size in bytes, for example 9 for "pdf bytes" and 13 for "recording one".
    // Chat media name their chat and message, while profile pictures carry a role and a key
    // instead.
    const Json expected = Json::array({
        { { "c", "c1" }, { "id", "m1" }, { "cat", "files" }, { "n", "report.pdf" }, { "len", 9 } },
        { { "c", "c1" }, { "id", "m2" }, { "cat", "media" }, { "n", "photo.enc" }, { "len", 11 } },
        { { "cat", "profile" }, { "n", "self.enc" }, { "len", 2 }, { "role", "self" }, { "k", "k-self" } },
        { { "cat", "profile" }, { "n", "ana.enc" }, { "len", 3 }, { "role", "peer" }, { "who", kAna },
            { "k", nullptr } },
        { { "cat", "recordings" }, { "n", "rec1.enc" }, { "len", 13 } },
        { { "cat", "recordings" }, { "n", "rec2.enc" }, { "len", 13 } },
        { { "cat", "recordings" }, { "n", "rec2.jpg" }, { "len", 5 } },
        { { "cat", "transcripts" }, { "n", "tr1.enc" }, { "len", 5 } },
    });
    EXPECT_EQ(doc["media"], expected);
    // Runs parallel to the media list: the path at index i holds the bytes of entry i. The entries
    // carry the bare file name, so the full paths are found only here.
    EXPECT_EQ(withMedia.sources,
        (QStringList { kept, photo, self, peer, folder(u"recordings") + u"/rec1.enc"_s,
            folder(u"recordings") + u"/rec2.enc"_s, folder(u"recordings") + u"/rec2.jpg"_s,
            folder(u"transcripts") + u"/tr1.enc"_s }));
    EXPECT_EQ(doc["call_notes"]["n1"]["rec"], "rec1.enc");
    // The eight files come to 61 bytes, which shows as 0.0 at one decimal.
    EXPECT_EQ(logged(u"backup"_s, u"collected"), std::vector<std::string> { R"({"chats":3,"media":8,"mb":0.0})" })
        << "the two chats and the official one";

    // Leaving out media empties the list and its sources, but the indexes and call notes stay the
    // same as in the full run.
    const CollectedBackup textOnly = test::await(s.backup()._collectBackup(false));
    EXPECT_EQ(textOnly.data["media"], Json::array());
    EXPECT_TRUE(textOnly.sources.isEmpty());
    EXPECT_EQ(textOnly.data["recording_index"], doc["recording_index"]);
    EXPECT_EQ(textOnly.data["transcript_index"], doc["transcript_index"]);
    EXPECT_EQ(textOnly.data["call_notes"], doc["call_notes"]);
}

// Extra rows are put into the database behind the loaded chats, so the number of messages returned
// tells where each history was read: one from memory, two from the database.
TEST_F(BackupDocumentTest, a_complete_chat_comes_from_memory_and_an_incomplete_one_from_the_database)
{
    AppState& s = booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), { at(u"m1"_s, u"one"_s, 1) }),
        Conversation(Contact(u"c2"_s, u"Kim"_s, u"kim"_s), { at(u"k1"_s, u"one"_s, 1) }) });
    // The count of 1 expected for c1 says something about memory only if the chat is marked
    // complete.
    ASSERT_TRUE(s.loadedConversation(u"c1"_s)->historyComplete());
    // Rows the loaded chats do not hold: only a read of the database finds them.
    ASSERT_TRUE(test::await(s.messageStore().insertMessage(u"c1"_s, at(u"m2"_s, u"two"_s, 2))));
    ASSERT_TRUE(test::await(s.messageStore().insertMessage(u"c2"_s, at(u"k2"_s, u"two"_s, 2))));
    // Both chats now have one loaded message and two rows. This flag is the difference that sends
    // c2 to the database.
    s.loadedConversation(u"c2"_s)->setHistoryComplete(false);

    const ChatHistory history = test::await(s.backup()._fullHistory());
    ASSERT_EQ(history.size(), s.conversations().size());
    std::map<QString, qsizetype> counts;
    // The equal sizes asserted above let one index walk both lists. Counts are kept by contact id,
    // so the checks below do not depend on where c1 and c2 stand in the inbox.
    for (std::size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(history[i].first, s.conversations()[i].contact().id()) << "in inbox order";
        counts[history[i].first] = history[i].second.size();
    }
    EXPECT_EQ(counts[u"c1"_s], 1) << "the complete chat came from memory, not the database";
    EXPECT_EQ(counts[u"c2"_s], 2);
}

TEST_F(BackupDocumentTest, archive_opens_in_python_with_every_file_at_its_offset_and_sizes_on_their_steps)
{
    // A large file followed by one of ten bytes: a wrong offset or length for the first would also
    // change the digest of the second.
    const QByteArray big = QByteArray(300000, 'b');
    const QString photo = file(u"media", u"photo.enc"_s, big);
    const QString doc = file(u"files", u"doc.enc"_s, "0123456789");
    // With a share in the store the export's key depends on it as well as on the phrase.
    put(u"velkani.pin_share"_s, kShare);
    AppState& s = booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kAna),
        { at(u"m1"_s, u"pic"_s, 1, photo), at(u"m2"_s, u"doc"_s, 2, doc), at(u"m3"_s, u"caf\u00e9"_s, 3) }) });

    const std::optional<QString> path = test::await(s.backup().exportBackupToFile(true));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folder(u"tmp") + u'/' + BackupFamily::exportName(m_clock.nowMs(), true) + u".velkani"_s);
    // The script is handed only the phrase, the share and the path. It gets no key and no offsets,
    // so matching digests mean that it worked out both by itself.
    const test::OracleRun oracle = test::runPythonOracle(u"tests/backup/oracle/backup_archive_oracle.py"_s,
        Json { { "phrase", test::kPhrase }, { "share", kShare }, { "file", *path } });
    // Checked before the output is read, so a failing script is reported with its own error text.
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    const Json& out = oracle.output;
    EXPECT_EQ(out["media"], Json::array({ sha256(big), sha256("0123456789") }));
    // The script reports each figure it found beside the one it expects, so the rule for the steps
    // is not repeated here. The filler must be above zero, or this archive would not show any
    // padding.
    EXPECT_EQ(out["sealed"], out["expected_sealed"]);
    EXPECT_EQ(out["file"], out["expected_file"]);
    EXPECT_GT(out["filler"].get<qint64>(), 0);
    EXPECT_EQ(out["document"]["messages"]["c1"][2], s.loadedConversation(u"c1"_s)->messages()[2].toJson())
        << "text beyond ASCII reads back as written";
    EXPECT_FALSE(out["document"].contains("chain"));
    // The two files come to 300010 bytes, logged as 0.3.
    EXPECT_EQ(logged(u"backup"_s, u"export_ok"), std::vector<std::string> { R"({"files":2,"mb":0.3})" });
}

TEST_F(BackupDocumentTest, exports_name_by_the_minute_and_need_a_phrase_and_a_data_root)
{
    const QString photo = file(u"media", u"photo.enc"_s, "photo");
    AppState& s = booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), { at(u"m1"_s, u"pic"_s, 1, photo) }) });
    // Worked out before the clock moves. The five seconds added below must stay within the same
    // minute for both media exports to share this name.
    const QString minute = BackupFamily::exportName(m_clock.nowMs(), true);

    const std::optional<QString> first = test::await(s.backup().exportBackupToFile(true));
    m_clock.advance(std::chrono::seconds(5));
    const std::optional<QString> second = test::await(s.backup().exportBackupToFile(true));
    const std::optional<QString> text = test::await(s.backup().exportBackupToFile(false));
    ASSERT_TRUE(first && second && text);
    EXPECT_EQ(*first, *second);
    // The text export adds "-text" to the name. It sorts first because '-' comes before '.'.
    EXPECT_EQ(tmpEntries(), (QStringList { minute + u"-text.velkani"_s, minute + u".velkani"_s }))
        << "the second export of the minute replaced the first";
    // Each export is logged, including the one whose file was replaced, so there are three lines
    // for two files.
    EXPECT_EQ(logged(u"backup"_s, u"export_ok"),
        (std::vector<std::string> { R"({"files":1,"mb":0.0})", R"({"files":1,"mb":0.0})", R"({"files":0,"mb":0.0})" }));

    // Successes and failures are added together, so a new line of either kind would break the
    // equality at the end.
    const size_t events = logged(u"backup"_s, u"export_ok").size() + logged(u"backup"_s, u"export_fail").size();
    // The backend holds entries under the key that _k() makes from the name. The restart gives a
    // state that has not seen the phrase.
    m_backend.entries().erase(SecureStore::_k(u"velkani.mnemonic"_s));
    AppState& fresh = restart();
    EXPECT_EQ(test::await(fresh.backup().exportBackupToFile(true)), std::nullopt) << "no phrase, no export";

    VelkaniStorage::instance().reset();
    // Called directly with a ready document and key, because exportBackupToFile() would already
    // stop at the missing phrase and never reach the check for a data root.
    EXPECT_EQ(test::await(fresh.backup()._writeArchive(
                  Json { { "v", 1 } }, {}, u"x"_s, QString::fromLatin1(QByteArray(32, 'k').toBase64()))),
        std::nullopt);
    EXPECT_EQ(logged(u"backup"_s, u"export_ok").size() + logged(u"backup"_s, u"export_fail").size(), events)
        << "neither a missing phrase nor a missing data root is a failure to log";
}

TEST_F(BackupDocumentTest, a_place_gets_its_secret_from_the_store_and_a_failure_never_shows_it)
{
    // The secret is stored apart from the place, under a name that ends in the place's id, p1. The
    // place built below holds just a host and a port.
    put(u"velkani.backup_secret.p1"_s, uR"({"pw":"s3cret"})"_s);
    AppState& s = booted({});
    // Nothing listens on the port: the failure must not carry the secret.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Closing the server leaves a number at which a
    // connection is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString unused = QString::number(probe.serverPort());
    probe.close();
    const BackupPlace sftp { u"p1"_s, u"sftp"_s, true, { { u"host"_s, u"127.0.0.1"_s }, { u"port"_s, unused } } };
    const std::unique_ptr<BackupDestination> destination = test::await(s.backup().destinationOf(sftp));
    // The cast shows which class was built and gives access to its settings. The unique_ptr keeps
    // ownership, so this pointer is valid only as long as destination lives.
    const auto* built = dynamic_cast<const SftpDestination*>(destination.get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->settings().credentials.password, u"s3cret"_s);
    EXPECT_FALSE(built->settings().hostKey.has_value());
    try {
        // ADD_FAILURE() does not throw, so an upload that wrongly succeeds is reported and the
        // rest of the test still runs.
        test::await(destination->upload(folder(u"tmp") + u"/x"_s, u"x"_s, {}));
        ADD_FAILURE() << "an upload reached a server where nothing listens";
    } catch (const BackupDestError& error) {
        EXPECT_EQ(error.code(), u"network"_s);
        EXPECT_FALSE(error.message().contains(u"s3cret"_s));
    }

    // The cloud key comes from the stored phrase; without one the place
    // cannot be built.
    const BackupPlace cloud { u"p2"_s, u"cloud"_s, true, {} };
    EXPECT_NE(test::await(s.backup().destinationOf(cloud)), nullptr);
    m_backend.entries().erase(SecureStore::_k(u"velkani.mnemonic"_s));
    try {
        // A fresh state has to look for the phrase in the store again, whereas the previous one
        // has just built a cloud place with it.
        test::await(restart().backup().destinationOf(cloud));
        ADD_FAILURE() << "a cloud place was built without a recovery phrase";
    } catch (const BackupDestError& error) {
        EXPECT_EQ(error.code(), u"config"_s);
    }
}

} // namespace
} // namespace velkani
