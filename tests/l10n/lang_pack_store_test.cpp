// The language pack store against a local HTTPS origin: the relay test
// server with a throw-away CA (trusted only by this test's client) serves
// the packs and index that tests/l10n/make_lang_origin.py signs with a
// throw-away key (python3-nacl) for each run.
#include "app/l10n/lang_pack_store.h"

#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"
#include "relay/relay_server.h"
#include "tests/relay/test_certs.h"
#include "tests/support/await.h"
#include "tests/support/closed_port.h"
#include "tests/support/run_folders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Uses EXPECT because ASSERT needs a function that returns void. A file that cannot be opened
// marks the test as failed and yields empty bytes.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The folder must exist already, since QFile does not create it. A failed ASSERT leaves this
// helper only; the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs the origin script once per process: the served files and their key.
struct OriginFiles {
    QTemporaryDir dir;
    PublicKey32 publisher {};

    // The function-local static runs the script on the first call, and later calls return the same
    // files and key. Tests therefore share them and must treat them as read-only.
    static const OriginFiles& get()
    {
        static OriginFiles files = [] {
            OriginFiles made;
            velkani::test::removeAtEndOfRun(made.dir.path());
            QProcess process;
            // Without /usr/bin/python3 the bare name is looked up through PATH.
            const QString python = QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
            // VELKANI_SOURCE_DIR must be set in the environment, as the script's path is built
            // from it. The script gets the output folder as its argument and prints a JSON object
            // with the public key.
            process.start(python,
                { qEnvironmentVariable("VELKANI_SOURCE_DIR") + u"/tests/l10n/make_lang_origin.py"_s, made.dir.path() });
            // The result is not looked at here: a script that fails or takes longer than 30
            // seconds leaves no complete JSON object, which the check on the output reports along
            // with its error stream.
            process.waitForFinished(30000);
            // With exceptions switched off, unreadable output gives a value that is not an object
            // instead of a throw.
            const Json out = Json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
            EXPECT_TRUE(out.is_object()) << process.readAllStandardError().toStdString();
            const QByteArray key
                = QByteArray::fromHex(QByteArray::fromStdString(out.is_object() ? out.value("public_key", "") : ""));
            EXPECT_EQ(key.size(), 32);
            // The smaller of the two sizes keeps the copy inside both the decoded key and the 32
            // bytes of the target, even after the size check above has failed.
            std::copy_n(key.constData(), std::min<qsizetype>(key.size(), 32), made.publisher.begin());
            return made;
        }();
        return files;
    }
    QByteArray file(const QString& name) const { return readFile(dir.filePath(name)); }
};

// Each test gets its own server, port, client and empty folder, while the signed files are shared.
// Requests go from the store through the client to relay.test, which the resolver maps to the
// loopback address. Members are destroyed in reverse order, so the store goes before the client it
// was given, and the client before the resolver and the server.
class LangPackStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto& origin = OriginFiles::get();
        for (const QString& name : { u"index.json"_s, u"de.vlkpack"_s, u"fr.vlkpack"_s }) {
            const QByteArray body = origin.file(name);
            // The body is copied into the handler because the loop variable is gone when a request
            // arrives. The status is read through this at request time, so a test can change it
            // after SetUp.
            relay::Handler serve = [this, body](const relay::RelayRequest&) {
                return status == 200 ? relay::RelayResponse::text(200, body, "application/octet-stream")
                                     : relay::RelayResponse::empty(status);
            };
            server.route("GET", u"/downloads/packs/lang/"_s + name, std::move(serve));
        }
        // Port 0 lets the system choose a free port; the returned value is the real one and goes
        // into the origin URL.
        port = server.listen(QHostAddress::LocalHost, 0, test::TestCerts::get().relay);
        ASSERT_NE(port, 0);
        // URLs use the host name rather than an address, so the failure sentences can be compared
        // with a fixed "relay.test".
        resolver.set(u"relay.test"_s, { QHostAddress::LocalHost });
        client = std::make_unique<HttpClient>(
            std::make_shared<DirectConnectionFactory>(resolver, TlsTrust { { test::TestCerts::get().ca } }));
        store = makeStore(originAt(port));
    }
    // Lang is one object for the whole process; a pack left in use would translate the texts of
    // later tests.
    void TearDown() override { Lang::instance().use(nullptr); }

    static QString originAt(quint16 p) { return u"https://relay.test:"_s + QString::number(p); }
    // Stores made here share the client, folder and key and differ only in their origin. A second
    // store over the same folder thus sees what the first one saved.
    std::unique_ptr<LangStore> makeStore(const QString& origin)
    {
        return std::make_unique<LangStore>(
            *client, LangStore::Settings { folder.filePath(u"lang"_s), origin, OriginFiles::get().publisher });
    }
    QString langPath(const QString& name) const { return folder.filePath(u"lang/"_s + name); }

    // The first entry of the published index: the German pack.
    LangIndexEntry german() { return test::await(store->fetchIndex()).at(0); }

    // The exception surfaces while the task is awaited, so the await has to be inside the try.
    // Success returns a marker text, which makes an unexpected success show up as a plain mismatch
    // in the comparison.
    QString failureOf(QCoro::Task<QByteArray> task)
    {
        try {
            test::await(std::move(task));
        } catch (const LangStoreException& e) {
            return e.message();
        }
        return u"(no failure)"_s;
    }

    QTemporaryDir folder;
    relay::RelayServer server;
    StaticResolver resolver;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<LangStore> store;
    quint16 port = 0;
    // Answer of the pack and index routes; with a value other than 200 they send an empty body.
    int status = 200;
};

} // namespace

// Follows the whole path: fetch the index, download, open, save, choose, then restore from disk
// with a second store. Downloading and opening only hand back values; the files come from save()
// and setActiveCode().
TEST_F(LangPackStoreTest, downloaded_pack_is_installed_whole_and_restored_after_restart)
{
    const auto entries = test::await(store->fetchIndex());
    // The repeated "de" and the entry with a bad file name are skipped.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, u"de");
    EXPECT_EQ(entries[0].name, u"Deutsch");
    EXPECT_EQ(entries[1].code, u"fr");
    EXPECT_EQ(entries[0].url, originAt(port) + u"/downloads/packs/lang/de.vlkpack"_s);

    const QByteArray bytes = test::await(store->download(entries[0]));
    const auto opened = store->open(u"de"_s, bytes);
    // The hash the opened pack reports is the one the index lists, and installed() below gives the
    // same value for the saved file.
    EXPECT_EQ(opened->sha256(), entries[0].sha256);
    store->save(u"de"_s, bytes);
    store->setActiveCode(u"de"_s);

    EXPECT_EQ(readFile(langPath(u"de.vlkpack"_s)), bytes);
    // The exact list also shows that saving leaves no temporary file behind. entryList() sorts by
    // name, so "active" comes first.
    EXPECT_EQ(QDir(folder.filePath(u"lang"_s)).entryList(QDir::Files), QStringList({ u"active"_s, u"de.vlkpack"_s }));
    EXPECT_EQ(store->installed(), (std::map<QString, QString> { { u"de"_s, entries[0].sha256 } }));

    // A new store over the same folder, as after a restart.
    const auto restarted = makeStore(originAt(port));
    EXPECT_EQ(restarted->activeCode(), u"de"_s);
    const auto pack = restarted->restore();
    ASSERT_TRUE(pack);
    // restore() does two things: it returns the pack and puts that same object into use in Lang.
    EXPECT_EQ(Lang::instance().pack(), pack);
    EXPECT_EQ(Lang::instance().t(u"Chats"_s), u"Unterhaltungen");
    EXPECT_EQ(Lang::instance().t(u"12 members"_s), u"12 Mitglieder");
}

TEST_F(LangPackStoreTest, index_failures_give_their_sentences)
{
    // failureOf() takes a task that yields bytes, but fetchIndex() yields entries, hence this
    // local variant. It takes the store as a parameter because the last case uses another one.
    const auto failure = [](LangStore& s) {
        try {
            test::await(s.fetchIndex());
        } catch (const LangStoreException& e) {
            return e.message();
        }
        return u"(no failure)"_s;
    };
    // 404 has a sentence of its own, meaning nothing is published; 503 falls under the general one
    // with host and status.
    status = 404;
    EXPECT_EQ(failure(*store), u"No languages are published yet");
    status = 503;
    EXPECT_EQ(failure(*store), u"relay.test answered 503");
    const auto unreachable = makeStore(originAt(test::closedPort()));
    EXPECT_EQ(failure(*unreachable), u"Could not reach relay.test");
}

TEST_F(LangPackStoreTest, download_refuses_a_pack_that_does_not_fit_its_entry)
{
    // Fetched while the server still answers 200. Each row below changes one field of a copy, so
    // its sentence can be traced to that field. The sentences use the entry's English name, not
    // "Deutsch".
    const LangIndexEntry entry = german();
    struct Row {
        const char* name;
        LangIndexEntry entry;
        QString sentence;
    };
    LangIndexEntry larger = entry;
    larger.bytes -= 1; // the server sends one byte more than listed
    LangIndexEntry shorter = entry;
    shorter.bytes += 1; // one byte fewer than listed
    LangIndexEntry otherHash = entry;
    // The size stays right, so the download passes the length checks and fails on the hash.
    otherHash.sha256 = LangStore::shaHex("another file");
    LangIndexEntry missing = entry;
    // No route is registered for this name, so the 404 comes from the server itself and not from
    // the status field.
    missing.url = originAt(port) + u"/downloads/packs/lang/xx.vlkpack"_s;
    LangIndexEntry unreachable = entry;
    unreachable.url = originAt(test::closedPort()) + u"/downloads/packs/lang/de.vlkpack"_s;
    const Row rows[] = {
        { "one byte too many", larger, u"German is larger than the list says \u2014 not kept"_s },
        { "one byte too few", shorter, u"German arrived incomplete"_s },
        { "wrong checksum", otherHash, u"German does not match its published checksum \u2014 not kept"_s },
        { "404", missing, u"relay.test answered 404 for German"_s },
        { "unreachable", unreachable, u"Could not reach relay.test"_s },
    };
    for (const Row& row : rows)
        EXPECT_EQ(failureOf(store->download(row.entry)), row.sentence) << row.name;
    // Set only after the rows have run, because the handlers would otherwise answer 503 to the
    // downloads above.
    status = 503;
    EXPECT_EQ(failureOf(store->download(entry)), u"relay.test answered 503 for German");
    // Not even the folder exists: neither creating a store nor a failed download writes to disk.
    EXPECT_FALSE(QFile::exists(folder.filePath(u"lang"_s)));
}

TEST_F(LangPackStoreTest, only_a_genuine_pack_of_the_requested_language_opens)
{
    const QByteArray german = OriginFiles::get().file(u"de.vlkpack"_s);
    const QByteArray french = OriginFiles::get().file(u"fr.vlkpack"_s);
    QByteArray tampered = german;
    // One byte near the end is overwritten and the length stays the same, so only a check over the
    // content can notice it.
    tampered[tampered.size() - 3] = 'X';
    // Catches std::exception because the refusals are not of one type: signature and container
    // errors come from the layer shared with sticker packs, language errors from LangFormatError.
    const auto refusal = [this](const QString& code, const QByteArray& bytes) {
        try {
            store->open(code, bytes);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return u"(opened)"_s;
    };
    EXPECT_EQ(refusal(u"de"_s, tampered),
        u"Signature check failed \u2014 this pack was not published by Velkani, or it was modified after it was.");
    // These seven bytes are refused by the outer container's check, whose wording speaks of
    // sticker packs even when a language was asked for.
    EXPECT_EQ(refusal(u"de"_s, "VLKPK1\n"), u"Not a Velkani sticker pack");
    // The French pack is properly signed, so the signature alone is not enough: the code inside
    // must equal the requested one. A malformed request, as in the next check, gets a different
    // text.
    EXPECT_EQ(refusal(u"de"_s, french), u"Corrupt language pack");
    EXPECT_EQ(refusal(u"de/../fr"_s, french), u"Not a Velkani language pack");
    // The built-in publisher key does not know this run's throw-away key.
    const LangStore builtIn(*client, LangStore::defaults());
    EXPECT_THROW(builtIn.open(u"de"_s, german), std::exception);
}

TEST_F(LangPackStoreTest, active_choice_and_installed_files_are_read_with_care)
{
    const QByteArray german = OriginFiles::get().file(u"de.vlkpack"_s);
    // This first save also creates the folder, which writeFile() needs.
    store->save(u"de"_s, german);
    // A French pack stored under the German name, a file whose name is no
    // code, and a broken pack: none of them is usable.
    store->save(u"it"_s, OriginFiles::get().file(u"fr.vlkpack"_s));
    writeFile(langPath(u"Not-A-Code.vlkpack"_s), german);
    writeFile(langPath(u"es.vlkpack"_s), "broken");

    // The line break is trimmed when the choice is read, so a file edited by hand still works.
    writeFile(langPath(u"active"_s), "de\n");
    EXPECT_EQ(store->activeCode(), u"de"_s);
    EXPECT_TRUE(store->restore());

    // The event log is shared by the whole process, so new events are counted from its present
    // size.
    const size_t mark = EventLog::instance().events().size();
    EXPECT_EQ(store->loadInstalled(u"it"_s), nullptr);
    EXPECT_EQ(store->loadInstalled(u"es"_s), nullptr);
    // No file exists for "pt". That is an ordinary case and logs nothing, which is why three
    // failed loads add only two events.
    EXPECT_EQ(store->loadInstalled(u"pt"_s), nullptr);
    const auto& events = EventLog::instance().events();
    ASSERT_EQ(events.size(), mark + 2);
    EXPECT_EQ(events[mark].action, u"load_fail");
    // The event names the exception type, here the one thrown for a broken outer container.
    EXPECT_EQ(events[mark + 1].data->dump(), R"({"code":"es","err":"StickerPackError"})");

    // Listing goes by file name and does not open the packs, so the mislabelled "it" and the
    // broken "es" are counted although neither can be loaded.
    const std::map<QString, QString> installed = store->installed();
    EXPECT_EQ(installed.size(), 3u); // de, es, it; not the name that is no code
    EXPECT_FALSE(installed.contains(u"Not-A-Code"_s));

    // The German pack is in use since the restore above, so the first round also shows that a
    // failed restore puts Lang back to English. "es" is a well-formed code whose pack is broken;
    // the other contents give no usable code.
    for (const QByteArray& content : { QByteArray(""), QByteArray(" \n"), QByteArray("../de"), QByteArray("es") }) {
        writeFile(langPath(u"active"_s), content);
        EXPECT_EQ(store->restore(), nullptr) << content.constData();
        EXPECT_EQ(Lang::instance().pack(), nullptr);
    }

    // English needs no pack, so choosing it deletes the file, just as choosing nothing does below.
    // "de" is set first each time so that there is a file to delete.
    store->setActiveCode(u"de"_s);
    store->setActiveCode(u"en"_s);
    EXPECT_FALSE(QFile::exists(langPath(u"active"_s)));
    store->setActiveCode(u"de"_s);
    store->setActiveCode(std::nullopt);
    EXPECT_FALSE(store->activeCode());

    store->remove(u"de"_s);
    store->remove(u"de"_s); // already gone: ignored
    EXPECT_FALSE(QFile::exists(langPath(u"de.vlkpack"_s)));
}

TEST(LangPackIndex, malformed_entries_are_skipped_and_a_malformed_index_refused)
{
    const QString sha(64, u'a');
    // Starts from a valid entry and overwrites the given keys, so each bad row differs from a good
    // one in a single field.
    const auto entry = [&sha](Json changes) {
        Json e { { "code", "de" }, { "name", "Deutsch" }, { "english", "German" }, { "file", "de.vlkpack" },
            { "bytes", 1024 }, { "sha256", sha } };
        e.update(changes);
        return e;
    };
    // Sizes may go up to 4194304 bytes (4 * 1024 * 1024), so one byte more is skipped. Several bad
    // rows carry the code "de" and come before the unchanged entry, which is still accepted: a
    // skipped entry does not use up its code. The last row repeats a code already accepted and is
    // dropped, so the first valid one wins.
    const Json langs = Json::array({
        entry({ { "name", std::string(41, 'x') } }),
        entry({ { "bytes", 0 } }),
        entry({ { "bytes", 4194305 } }),
        entry({ { "bytes", 1.5 } }),
        entry({ { "sha256", QString(64, u'A') } }),
        entry({ { "file", "de.pack" } }),
        entry({ { "file", "../de.vlkpack" } }),
        entry({ { "code", "../x" } }),
        "not an object",
        entry({ { "code", "pt-BR" }, { "english", "" }, { "bytes", 4194304 } }),
        entry(Json::object()),
        entry({ { "name", "Zweites" } }),
    });
    const auto entries = LangStore::parseIndex(
        QByteArray::fromStdString(Json { { "v", 1 }, { "langs", langs } }.dump()), u"https://o.test"_s);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, u"pt-BR");
    // An empty English name is replaced by the code.
    EXPECT_EQ(entries[0].english, u"pt-BR");
    EXPECT_EQ(entries[1].name, u"Deutsch");
    EXPECT_EQ(entries[1].url, u"https://o.test/downloads/packs/lang/de.vlkpack");

    // Wrong version, wrong type of "langs", broken JSON, a list at the top and a version given as
    // text all end in the same sentence; a parse error does not reach the caller as such.
    for (const char* text :
        { R"({"v":2,"langs":[]})", R"({"v":1,"langs":{}})", "{", "[]", R"({"v":"1","langs":[]})" }) {
        try {
            LangStore::parseIndex(text, {});
            ADD_FAILURE() << text;
        } catch (const LangStoreException& e) {
            EXPECT_EQ(e.message(), u"The language list could not be read") << text;
        }
    }
}

TEST(LangPackIndex, size_labels_round_as_published)
{
    // Below 1048576 bytes the size is rounded up to whole KB: 1025 / 1024 is just over 1 and gives
    // 2 KB, and 1048575 gives 1024 KB. From 1048576 on it is shown in MB with one decimal, so
    // 1572864 / 1048576 gives 1.5 MB.
    const std::pair<qint64, const char16_t*> rows[] = {
        { 1, u"1 KB" },
        { 1024, u"1 KB" },
        { 1025, u"2 KB" },
        { 1048575, u"1024 KB" },
        { 1048576, u"1.0 MB" },
        { 1572864, u"1.5 MB" },
        { 4194304, u"4.0 MB" },
    };
    for (const auto& [bytes, label] : rows) {
        LangIndexEntry entry;
        entry.bytes = bytes;
        EXPECT_EQ(entry.sizeLabel(), QString::fromUtf16(label)) << bytes;
    }
}
