// Chat exports, the contacts file and text into Downloads over a real
// encrypted database: the transcript's exact text, the sealed archive opened
// again in Python under an independently derived backup key, the contacts
// file both ways, free names in Downloads, and exports handed to the share
// sheet and deleted.

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/platform/share_sheet.h"
#include "app/state/chats/chat_export_files.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/contacts/contacts_file.h"
#include "app/state/media/media_family.h"
#include "tests/state/store_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/scoped_runtime_dir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Exports chats, contacts and text from a booted state, then reads the written files back and
// checks names, contents and log lines. booted() seeds the store and reloaded() starts a fresh
// state over the same files, so a seeded chat has gone through a save and a load before it is
// exported. HOME and the config folder point into a temporary folder while a test runs. Expected
// names and times are taken from m_clock, so the clock must stay put between an export and its
// check.
constexpr qint64 kBase = 1767225600000;
const QString kMine = u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s;
const QString kAna = u"aaaaaaaa-1111-4222-8333-444444444444"_s;
const QString kShare = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="_s;

// The local time of `ms` as the first 16 characters of its ISO text.
QString minute(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate).left(16).replace(u'T', u' ');
}

Message at(const QString& id, bool mine, const QString& text, int minuteNo)
{
    // minuteNo 2 gives kBase + 120000, so messages numbered upwards are also in time order. The
    // product is an int and would overflow beyond 35791 minutes.
    return Message(id, mine, text, kBase + minuteNo * 60000);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString& folder)
{
    // Hidden entries are listed too, so a leftover dot file would be noticed. A folder that does
    // not exist also gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class ExportsTest : public test::StoreTest {
protected:
    // Downloads is $HOME/Downloads while no user-dirs file names another.
    ExportsTest() : m_savedHome(qgetenv("HOME")), m_savedConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", m_userHome.path().toUtf8());
        // The config folder moves as well, because a user-dirs file of whoever runs the tests
        // could otherwise send Downloads to a real folder.
        qputenv("XDG_CONFIG_HOME", (m_userHome.path() + u"/config"_s).toUtf8());
    }
    ~ExportsTest() override
    {
        qputenv("HOME", m_savedHome);
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    // A state signed in as kMine whose store holds `chats`, loaded as at a start.
    AppState& booted(QList<Conversation> chats)
    {
        putPhrase();
        put(u"velkani.account_id"_s, kMine);
        test::await(state().initStore());
        test::await(state().messageStore().seedAll(std::move(chats)));
        return reloaded();
    }
    // A fresh state over the same settings and files, loaded as at a start.
    AppState& reloaded()
    {
        AppState& s = restart();
        test::await(s.loadSettings());
        // The wait asks for the ready flag and the loaded list, since chat() needs a list to look
        // in. It is an EXPECT because an ASSERT returns without a value, which a function
        // returning a reference cannot do.
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }))
            << "the load opened the store";
        return s;
    }
    // Returns a copy, so a test can keep the chat across a restart. The id must belong to a loaded
    // chat, because the result is dereferenced unchecked.
    Conversation chat(const QString& id) { return *state().loadedConversation(id); }
    QString downloads() const { return m_userHome.path() + u"/Downloads"_s; }

    test::ScopedRuntimeDir m_runtime;
    QTemporaryDir m_userHome;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
};

// Nine messages give seven lines: m6 is deleted and m7 is view-once, so neither gets a line, while
// m2 and m8 stay as placeholders that hide their text. Those two are withheld by different routes,
// m2 through its own permissions and m8 through a mark on its wire id.
TEST_F(ExportsTest, transcript_is_the_header_then_one_line_per_kept_message_with_withheld_placeholders)
{
    QList<Message> messages { at(u"m1"_s, true, u"hi there"_s, 1), at(u"m2"_s, false, u"secret one"_s, 2),
        at(u"m3"_s, false, QString(), 3), at(u"m4"_s, false, QString(), 4), at(u"m5"_s, true, u"12.5, 77.1"_s, 5),
        at(u"m6"_s, false, u"gone"_s, 6), at(u"m7"_s, false, u"once"_s, 7), at(u"m8"_s, false, u"secret two"_s, 8),
        at(u"m9"_s, true, QString(), 9) };
    messages[1].setPerms(1);
    messages[2].setMediaKind(MediaKind::image);
    messages[2].setMediaName(u"beach.jpg"_s);
    messages[3].setMediaKind(MediaKind::file);
    messages[4].setMediaKind(MediaKind::location);
    messages[5].setDeleted(true);
    messages[6].setViewOnce(true);
    messages[7].setWireId(u"w8"_s);
    messages[8].setMediaKind(MediaKind::voice);
    AppState& s = booted({ Conversation(Contact(u"c1"_s, u"Team A."_s, u"team"_s), messages),
        Conversation(Contact(u"c2"_s, u"Kim"_s, u"kim"_s), {}) });
    // The mark goes to the state that will do the export and reaches m8 through the wire id set
    // above. Without it "secret two" would be written out.
    s.media()._markNoSave(u"w8"_s);

    const std::optional<QString> path = test::await(s.chats().exportChatTranscript(chat(u"c1"_s)));
    ASSERT_TRUE(path);
    // The chat is displayed as ":Team A.", and its colon, space and full stop each become an
    // underscore. "_Team_A_" then meets the joining underscore on either side, which gives the
    // doubled ones.
    EXPECT_EQ(path->section(u'/', -1), u"velkani_chat__Team_A__%1.txt"_s.arg(m_clock.nowMs()));
    EXPECT_TRUE(path->startsWith(*ExportFiles::tmpFolder() + u'/'));
    const QString who = u":Team A."_s;
    const QStringList expected {
        u"Velkani \u2014 chat export"_s,
        u"with:      "_s + who,
        u"exported:  "_s + minute(m_clock.nowMs()),
        u"messages:  7"_s,
        u"note: generated on-device \u00b7 view-once, unsent and not-to-be-saved messages are excluded by design"_s,
        u"not saved: 2"_s,
        QString(40, u'-'),
        u"[%1] Me: hi there"_s.arg(minute(kBase + 60000)),
        u"[%1] %2: [not saved: the sender did not allow saving]"_s.arg(minute(kBase + 2 * 60000), who),
        u"[%1] %2: [photo \u00b7 beach.jpg]"_s.arg(minute(kBase + 3 * 60000), who),
        u"[%1] %2: [file \u00b7 attachment]"_s.arg(minute(kBase + 4 * 60000), who),
        u"[%1] Me: [location \u00b7 12.5, 77.1]"_s.arg(minute(kBase + 5 * 60000)),
        u"[%1] %2: [not saved: the sender did not allow saving]"_s.arg(minute(kBase + 8 * 60000), who),
        u"[%1] Me: [voice note]"_s.arg(minute(kBase + 9 * 60000)),
    };
    EXPECT_EQ(QString::fromUtf8(readAll(*path)), expected.join(u'\n') + u'\n');
    EXPECT_EQ(logged(u"msg"_s, u"export_chat"), std::vector<std::string> { R"({"count":7})" });

    // Nothing stored: the loaded messages are used; a deleted and a
    // view-once message give no line and no withheld count.
    QList<Message> loaded { at(u"x1"_s, false, u"gone"_s, 1), at(u"x2"_s, false, u"once"_s, 2) };
    loaded[0].setDeleted(true);
    loaded[1].setViewOnce(true);
    Conversation unstored(Contact(u"c2"_s, u"Kim"_s, u"kim"_s), loaded);
    const std::optional<QString> empty = test::await(s.chats().exportChatTranscript(unstored));
    ASSERT_TRUE(empty);
    const QStringList lines = QString::fromUtf8(readAll(*empty)).split(u'\n');
    // With nothing withheld the "not saved" line is left out, so the dashes follow the note
    // directly. The last empty entry comes from the newline that ends the file.
    EXPECT_EQ(lines.mid(3), (QStringList { u"messages:  0"_s, expected[4], QString(40, u'-'), QString() }));
}

// The archive is a full copy where the transcript is a selection, so deleted and view-once
// messages are expected inside. Opening it in Python would expose a mistake that the app makes
// alike when sealing and opening.
TEST_F(ExportsTest, archive_opens_independently_under_the_backup_key_of_phrase_and_pin_share)
{
    QList<Message> messages { at(u"m1"_s, true, u"hi"_s, 1), at(u"m2"_s, false, u"gone"_s, 2),
        at(u"m3"_s, false, u"once"_s, 3) };
    messages[1].setDeleted(true);
    messages[2].setViewOnce(true);
    put(u"velkani.disappearing"_s, uR"({"c1":3600})"_s);
    booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kAna), messages),
        Conversation(Contact(u"c2"_s, u"Kim"_s, u"kim"_s), { at(u"k1"_s, true, u"yo"_s, 1) }) });

    struct Row {
        const char* name;
        std::optional<QString> share;
    };
    const Row rows[] { { "phrase only", std::nullopt }, { "mixed with the PIN share", kShare } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The phrase-only row has to run first, since nothing here removes a stored share. The
        // reload gives the second export a state that started with the share in place.
        if (row.share) {
            put(u"velkani.pin_share"_s, *row.share);
            reloaded();
        }
        const std::optional<QString> path = test::await(state().chats().exportChatArchive(chat(u"c1"_s)));
        ASSERT_TRUE(path);
        EXPECT_EQ(path->section(u'/', -1),
            u"velkani-chat-_Ana-%1.velkani"_s.arg(
                QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).toString(u"yyyy-MM-ddHHmm"_s)));
        const QByteArray bytes = readAll(*path);
        EXPECT_TRUE(bytes.startsWith("VLKC1\n"));
        const test::OracleRun oracle = test::runPythonOracle(u"tests/state/oracle/chat_archive_oracle.py"_s,
            Json { { "phrase", test::kPhrase }, { "share", row.share ? Json(*row.share) : Json() },
                { "file", bytes.toBase64().toStdString() } });
        ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
        const Json& doc = oracle.output["document"];
        std::vector<std::string> keys;
        for (const auto& [key, value] : doc.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string> { "v", "created", "contacts", "messages", "disappearing" }));
        EXPECT_EQ(doc["v"], 1);
        EXPECT_EQ(doc["created"], m_clock.nowMs());
        // c2 is in the store too but must not appear; the messages and the timer below are held to
        // c1 in the same way.
        EXPECT_EQ(doc["contacts"],
            Json::array({ Json {
                { "id", "c1" }, { "nickname", "Ana" }, { "handle", "ana" }, { "account", kAna.toStdString() } } }));
        ASSERT_EQ(doc["messages"].size(), 1u);
        ASSERT_EQ(doc["messages"]["c1"].size(), 3u) << "deleted and view-once messages travel too";
        EXPECT_TRUE(Message::fromJson(doc["messages"]["c1"][1]).deleted());
        EXPECT_TRUE(Message::fromJson(doc["messages"]["c1"][2]).viewOnce());
        EXPECT_EQ(doc["disappearing"], (Json { { "c1", 3600 } }));
        EXPECT_EQ(oracle.output["phrase_only_opens"], false);
    }
    EXPECT_EQ(logged(u"backup"_s, u"chat_export_ok"), (std::vector<std::string> { R"({"msgs":3})", R"({"msgs":3})" }));
}

// The two refusals look alike to the caller but not in the log: a share of 31 bytes is logged with
// its reason, while a missing phrase gives none without an entry.
TEST_F(ExportsTest, archive_gives_none_without_a_phrase_or_with_a_share_of_the_wrong_length)
{
    put(u"velkani.pin_share"_s, QString::fromLatin1(QByteArray(31, 'x').toBase64()));
    booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), { at(u"m1"_s, true, u"hi"_s, 1) }) });
    // Copied out here because the state restarted below is used without loading its chats.
    const Conversation ana = chat(u"c1"_s);
    EXPECT_EQ(test::await(state().chats().exportChatArchive(ana)), std::nullopt);
    EXPECT_EQ(logged(u"backup"_s, u"chat_export_fail"),
        std::vector<std::string> { R"({"err":"CryptoArgumentError: backup share must be 32 bytes"})" });

    m_backend.entries().erase(SecureStore::_k(u"velkani.mnemonic"_s));
    EXPECT_EQ(test::await(restart().chats().exportChatArchive(ana)), std::nullopt);
    EXPECT_EQ(logged(u"backup"_s, u"chat_export_fail").size(), 1u) << "no phrase is no failure to log";
    EXPECT_EQ(entriesOf(*ExportFiles::tmpFolder()), QStringList()) << "no file is left behind";
}

// Five chats are set and one is exported. c1 has an account; the others drop out as a group, a
// sample contact, a contact without an account and the official account.
TEST_F(ExportsTest, contacts_file_carries_only_linked_people_and_a_second_import_adds_nothing)
{
    const QString ana = kAna;
    // Sample contacts live in memory only, so the list is set here.
    AppState& s = booted({});
    s.setConversations({
        Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, ana), {}),
        Conversation(Contact(u"g:team"_s, u"Team"_s, QString(), false, u"bbbbbbbb-1111-4222-8333-444444444444"_s), {}),
        Conversation(Contact(u"c2"_s, u"Sample"_s, u"s"_s, false, u"cccccccc-1111-4222-8333-444444444444"_s, true), {}),
        Conversation(Contact(u"c3"_s, u"Label only"_s, u"x"_s), {}),
        Conversation(Contact(u"c4"_s, u"Official"_s, u"o"_s, false, OfficialAccount::accountId()), {}),
    });
    const std::optional<QString> path = test::await(s.contacts().exportContactsToFile());
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, *ExportFiles::tmpFolder() + u"/velkani-contacts.json"_s);
    const QString exported
        = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC).toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"_s);
    EXPECT_EQ(QString::fromUtf8(readAll(*path)),
        u"{\n \"velkani_contacts\": 1,\n \"exported\": \"%1\",\n \"contacts\": [\n  {\n   \"name\": \"Ana\",\n"
        u"   \"handle\": \"ana\",\n   \"acct\": \"%2\"\n  }\n ]\n}"_s.arg(exported, ana));
    EXPECT_EQ(logged(u"contact"_s, u"export"), std::vector<std::string> { R"({"n":1})" });

    // Without the official chat listed, its account is still left out.
    s.conversations().removeIf([](const Conversation& c) { return c.contact().id() == u"c4"; });
    const QString newcomer = u"dddddddd-1111-4222-8333-444444444444"_s;
    const QString other = u"EEEEEEEE-1111-4222-8333-444444444444"_s;
    // Nine entries go in, two are added and four skipped, which leaves three that enter neither
    // count. The padded first entry shows that name, handle and account are trimmed before use.
    const QString file = u"{\"velkani_contacts\": 1, \"contacts\": ["
                         u"{\"name\": \" Dee \", \"handle\": \" dee \", \"acct\": \" %1 \"},"
                         u"{\"name\": 5, \"acct\": \"%2\"},"
                         u"{\"name\": \"Me\", \"acct\": \"%3\"},"
                         u"{\"name\": \"Ana again\", \"acct\": \"%4\"},"
                         u"{\"name\": \"Official\", \"acct\": \"%5\"},"
                         u"{\"name\": \"Short\", \"acct\": \"abc-123\"},"
                         u"{\"name\": \"Blank\", \"acct\": \"  \"}, {\"acct\": 7}, \"text\"]}"_s.arg(
                             newcomer, other, kMine, ana, OfficialAccount::accountId());
    EXPECT_EQ(test::await(s.contacts().importContactsFromText(file)), std::make_pair(2, 4));
    // The pointer looks into the state's own list, so it is used up before the next import, which
    // may change that list.
    const Conversation* dee = nullptr;
    for (const Conversation& c : s.conversations())
        dee = c.contact().accountId() == newcomer ? &c : dee;
    ASSERT_NE(dee, nullptr);
    EXPECT_EQ(dee->contact().nickname(), u"Dee"_s);
    EXPECT_EQ(dee->contact().handle(), u"dee"_s);
    // The two people added before are known by now, so they join the four skipped ones: 2 + 4 = 6.
    EXPECT_EQ(test::await(s.contacts().importContactsFromText(file)), std::make_pair(0, 6)) << "every entry is skipped";
    EXPECT_EQ(logged(u"contact"_s, u"import"),
        (std::vector<std::string> { R"({"added":2,"skipped":4})", R"({"added":0,"skipped":6})" }));

    // Each text breaks one condition: the version is 2, 1.5 or a string, the contacts are no
    // array, the root is no object, or the JSON is broken. One import_fail entry per text makes
    // the six below.
    for (const QString& notAFile : { u"{\"velkani_contacts\": 2, \"contacts\": []}"_s,
             u"{\"velkani_contacts\": 1.5, \"contacts\": []}"_s, u"{\"velkani_contacts\": \"1\", \"contacts\": []}"_s,
             u"{\"velkani_contacts\": 1, \"contacts\": {}}"_s, u"1"_s, u"{"_s }) {
        SCOPED_TRACE(notAFile.toStdString());
        EXPECT_EQ(test::await(s.contacts().importContactsFromText(notAFile)), std::nullopt);
    }
    EXPECT_EQ(count(u"contact"_s, u"import_fail"), 6u);
}

// A folder standing under the fixed file name makes the write fail whatever rights the tests run
// with. Ana has no account, so even an empty selection gets as far as the write.
TEST_F(ExportsTest, a_contacts_file_that_cannot_be_written_leaves_nothing_and_is_logged)
{
    AppState& s = booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), {}) });
    const QString folder = *ExportFiles::tmpFolder();
    ASSERT_TRUE(QDir(folder).mkdir(u"velkani-contacts.json"_s));
    EXPECT_EQ(test::await(s.contacts().exportContactsToFile()), std::nullopt);
    EXPECT_EQ(logged(u"contact"_s, u"export_fail"), std::vector<std::string> { R"({"err":"ExportWriteError"})" });
}

// Shows what it is given, or fails; the files are there while it holds them.
class RecordingSheet : public ShareSheet {
public:
    explicit RecordingSheet(bool fails) : m_fails(fails) { }
    // The request is taken by value, so the coroutine owns it while it runs. The co_return makes
    // this a coroutine, so the throw reaches whoever awaits the task, not the plain call.
    QCoro::Task<> present(QObject*, ShareRequest request) override
    {
        for (const ShareFile& file : request.files)
            held.append({ file.path, QFile::exists(file.path) && file.temporary });
        if (m_fails)
            throw std::runtime_error("sheet failed");
        co_return;
    }
    QList<std::pair<QString, bool>> held;

private:
    bool m_fails;
};

TEST_F(ExportsTest, an_export_handed_to_the_share_sheet_is_deleted_once_it_is_done_or_failed)
{
    AppState& s = booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s), { at(u"m1"_s, true, u"hi"_s, 1) }) });
    for (const bool fails : { false, true }) {
        SCOPED_TRACE(fails ? "failing sheet" : "showing sheet");
        RecordingSheet sheet(fails);
        // setCurrent returns the sheet it replaces, which is put back before the local one goes
        // out of scope at the end of the round.
        ShareSheet* before = ShareSheet::setCurrent(&sheet);
        const std::optional<QString> path = test::await(s.chats().exportChatTranscript(chat(u"c1"_s)));
        ASSERT_TRUE(path);
        EXPECT_EQ(test::await(s.chats().shareExport(*path, u"text/plain"_s)), !fails);
        ShareSheet::setCurrent(before);
        EXPECT_EQ(sheet.held, (QList<std::pair<QString, bool>> { { *path, true } }));
        EXPECT_FALSE(QFile::exists(*path));
        // The transcript's name holds the time in milliseconds, so one step gives the second round
        // a file name of its own.
        m_clock.advance(std::chrono::milliseconds(1));
    }
}

// The rows depend on their order: a name gets its "(1)" because an earlier row wrote that file, so
// five rows must leave five files.
TEST_F(ExportsTest, text_into_downloads_takes_a_free_clean_name_and_never_replaces_a_file)
{
    AppState& s = booted({});
    struct Row {
        QString name;
        QString file;
    };
    // A name without an extension gets ".txt", and the dot that starts ".profile" does not count
    // as one. Slashes become underscores, so the result stays a single name inside Downloads. The
    // number goes before the extension, as in "v2 (1).csv".
    const Row rows[] {
        { u"notes"_s, u"notes.txt"_s },
        { u"notes"_s, u"notes (1).txt"_s },
        { u".profile"_s, u".profile.txt"_s },
        { u"../up/report v2.csv"_s, u".._up_report v2.csv"_s },
        { u"../up/report v2.csv"_s, u".._up_report v2 (1).csv"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        const QString text = u"caf\u00e9 "_s + row.file;
        const std::optional<QString> path = test::await(s.chats().exportTextToDownloads(row.name, text));
        EXPECT_EQ(path, downloads() + u'/' + row.file);
        EXPECT_EQ(readAll(downloads() + u'/' + row.file), text.toUtf8());
    }
    EXPECT_EQ(entriesOf(downloads()).size(), 5);
    // The first row's text is 14 UTF-16 units long: 5 for the accented word with its space and 9
    // for "notes.txt".
    EXPECT_EQ(logged(u"data"_s, u"export_text_ok").front(), R"({"bytes":14})");

    // A file where the Downloads folder should be: no folder can be had.
    ASSERT_TRUE(QDir(downloads()).removeRecursively());
    QFile blocker(downloads());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(test::await(s.chats().exportTextToDownloads(u"notes"_s, u"x"_s)), std::nullopt);
    EXPECT_EQ(logged(u"error"_s, u"export_text_fail"), std::vector<std::string> { R"({"err":"no_downloads"})" });
}

} // namespace
} // namespace velkani
