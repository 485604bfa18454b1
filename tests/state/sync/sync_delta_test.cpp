// What this device tells another in a sync and what it sends it, over the
// real encrypted database and file store: the manifest with the store's
// marks, the delta archive built against another device's manifest (what
// travels and what stays behind, the media and recordings it carries),
// opened again under the phrase-only key while a PIN share is held, and
// taken in by a second installation of the account through the backup
// import's sync mode; and a device without its phrase, which sends no
// delta and seals no link.

#include "app/backup/backup_archive.h"
#include "app/backup/backup_key.h"
#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/backup/backup_family.h"
#include "app/state/sync/device_sync_family.h"
#include "app/sync/sync_failure.h"
#include "tests/state/store_fixture.h"
#include "tests/sync/support/memory_pair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Cases write files and settings, seed chats through booted(), and then ask SyncDelta for a
// manifest or for a delta against a manifest. syncDeltaFor compares this device's store with that
// manifest and gives the path of an archive, or nullopt when there is nothing to send or no
// phrase. Chats are matched between devices by account and messages by wire id, since local ids
// differ from one installation to the next. The store is opened once, by the first call of
// folder(), and booted() then restarts the state so that the delta is built from what the database
// gives back.
constexpr qint64 kBase = 1767225600000;
const QString kMine = u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s;
const QString kShare = u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="_s;

QString accountNo(int n)
{
    // The number is padded with zeros to 12 digits, so 1 gives
    // "aaaaaaaa-1111-4222-8333-000000000001".
    return u"aaaaaaaa-1111-4222-8333-%1"_s.arg(n, 12, 10, QChar(u'0'));
}

Message text(const QString& id, const std::optional<QString>& wire, int minuteNo)
{
    // Times are spaced by whole minutes: minuteNo 2 gives kBase + 120000 ms. Without a wire id the
    // message has nothing by which another device could know it.
    Message m(id, false, u"text "_s + id, kBase + minuteNo * 60000);
    m.setWireId(wire);
    return m;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a comparison with known bytes fails in the
    // test instead of stopping it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The document of a delta archive under `key`, and the bytes after it.
struct OpenedDelta {
    Json document;
    // Kept so that a case can work out the expected size of the whole file.
    qint64 sealedBytes = 0;
    QByteArray rest;
};

OpenedDelta openDelta(const QString& path, const QString& key)
{
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith("VLKB2\n"));
    // The header is 10 bytes: 6 of marker and a 4-byte big-endian length. The sealed document
    // starts at byte 10 and the carried files follow it directly.
    const qint64 sealedBytes = qFromBigEndian<quint32>(bytes.constData() + 6);
    // With the wrong key this throws, which the PIN share check relies on.
    const QByteArray plain = test::await(MediaCrypto::open(bytes.mid(10, sealedBytes), key));
    // The rest also holds whatever fills the file up to its rounded size, so callers compare its
    // beginning and not the whole.
    return { Json::parse(plain.toStdString()), sealedBytes, bytes.mid(10 + sealedBytes) };
}

std::map<std::string, Json> asMap(const Json& object)
{
    // Json keeps its keys in the order they were written, and objects with equal entries in
    // another order compare as unequal. A sorted map takes the order out of the comparison.
    std::map<std::string, Json> map;
    for (const auto& [key, value] : object.items())
        map.emplace(key, value);
    return map;
}

class SyncDeltaTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The event log is one instance for the whole process, so entries of an earlier case could
        // otherwise satisfy logged().
        test::await(EventLog::instance().clear());
    }
    QString folder(QStringView kind)
    {
        // The phrase and the account id are put before the store opens, and the storage is
        // initialised before dirFor is asked for a folder, whose result is used unchecked. The
        // flag keeps later calls from opening it all again.
        if (!m_opened) {
            putPhrase();
            put(u"velkani.account_id"_s, kMine);
            test::await(state().initStore());
            VelkaniStorage::instance().init(false);
            m_opened = true;
        }
        const QString dir = *VelkaniStorage::instance().dirFor(kind);
        QDir().mkpath(dir);
        return dir;
    }
    QString file(QStringView kind, const QString& name, const QByteArray& bytes)
    {
        const QString path = folder(kind) + u'/' + name;
        QFile out(path);
        // A failed write gives -1 and so differs from the size, while an empty file passes with 0
        // == 0. The file is closed on return, so its bytes are on disk for the code under test.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        return path;
    }
    AppState& booted(QList<Conversation> chats)
    {
        // Called for its side effect: it opens the store, which seedAll needs, when no file has
        // been written before.
        folder(u"media");
        test::await(state().messageStore().seedAll(std::move(chats)));
        AppState& s = restart();
        test::await(s.loadSettings());
        // The chats may still be loading when loadSettings is done, so both marks are awaited
        // before a case reads them. Cases use the returned state from here on.
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));
        return s;
    }
    // Goes through state() on each call, so it follows a restart.
    SyncDelta& delta() { return state().deviceSync().delta(); }
    QStringList deltaFiles() { return QDir(folder(u"tmp")).entryList({ u"sync-delta-*"_s }, QDir::Files); }
    static bool logged(const char* action)
    {
        for (const DiagEvent& event : EventLog::instance().events()) {
            if (event.cat == u"sync" && event.action == QLatin1StringView(action))
                return true;
        }
        return false;
    }

    // Says that the store is open for the current installation. A case that wipes the installation
    // sets it back to false so that folder() opens a new one.
    bool m_opened = false;
    // A folder outside the application's own, for a file that has to outlast a wipe.
    QTemporaryDir m_files;
};

TEST_F(SyncDeltaTest, the_manifest_names_every_taking_part_chat_with_the_stores_marks)
{
    // No recording files are written in this case, so the manifest's "rec" list comes from the
    // keys of this index. The thumbnail's name is not a key and is not listed.
    put(u"velkani.rec_index"_s, uR"({"rec1.enc":{},"rec2.enc":{"thumb":"rec2.jpg"}})"_s);
    AppState& s = booted({
        Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, accountNo(1)),
            { text(u"m1"_s, u"w-1"_s, 1), text(u"m2"_s, u"w-2"_s, 2), text(u"m3"_s, std::nullopt, 3),
                text(u"m4"_s, u""_s, 4) }),
        Conversation(Contact(u"c2"_s, u"Kim"_s, u"kim"_s, false, accountNo(2)), {}),
        Conversation(Contact(u"c3"_s, u"Name only"_s, u"lee"_s), { text(u"n1"_s, u"w-n1"_s, 1) }),
        Conversation(Contact(u"f:1"_s, u"Focus"_s, QString()), { text(u"f1"_s, u"w-f1"_s, 1) }),
        Conversation(Contact(u"c9"_s, u"Velkani"_s, u"velkani"_s, false, OfficialAccount::accountId()),
            { text(u"o1"_s, u"w-o1"_s, 1) }),
    });
    // The tombstone is a mark beside the message: "w-2" is then listed under "tomb" and still
    // under its chat. In the same chat m3 has no wire id and m4 an empty one, and neither is
    // listed.
    test::await(s.messageStore()._tombstone(u"c1"_s, u"m2"_s));
    test::await(s.messageStore()._noteCleared(u"c2"_s));

    const Json manifest = test::await(delta().syncManifest());
    std::vector<std::string> keys;
    for (const auto& [key, value] : manifest.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "v", "dev", "chats", "tomb", "cleared", "rec" }));
    EXPECT_EQ(manifest["v"], 1);
    EXPECT_EQ(manifest["dev"], "Linux PC");
    EXPECT_EQ(asMap(manifest["chats"]),
        (std::map<std::string, Json> { { "a:" + accountNo(1).toStdString(), Json::array({ "w-1", "w-2" }) },
            { "a:" + accountNo(2).toStdString(), Json::array() } }))
        << "no Focus collection, no official chat, no chat without an account; empty chats too";
    EXPECT_EQ(manifest["tomb"], Json::array({ "w-2" }));
    // The clearing is kept per chat under its account key with the manual clock's time, which has
    // not moved since _noteCleared.
    EXPECT_EQ(manifest["cleared"], Json({ { "a:" + accountNo(2).toStdString(), m_clock.nowMs() } }));
    EXPECT_EQ(manifest["rec"], Json::array({ "rec1.enc", "rec2.enc" }));
}

TEST_F(SyncDeltaTest, the_delta_carries_what_the_other_device_lacks_and_nothing_else)
{
    const QString photo = file(u"media", u"photo.enc"_s, "photo bytes");
    const QString report = file(u"files", u"report.pdf"_s, "pdf bytes");
    const QString deletedFile = file(u"media", u"deleted.enc"_s, "deleted bytes");
    const QString empty = file(u"media", u"empty.enc"_s, QByteArray());
    put(u"velkani.pin_share"_s, kShare);

    // One chat per case: its message, what the other device's manifest
    // says of it, and whether and how it travels.
    const auto shaped = [](const QString& id, int minuteNo, const std::function<void(Message&)>& shape) {
        // The wire id is set before the shape runs, so a shape can take it away again, as the row
        // without one does.
        Message m = text(id, u"w-"_s + id, minuteNo);
        shape(m);
        return m;
    };
    const auto withMedia = [](const QString& path) {
        return [path](Message& m) {
            // The photo and the report get the same kind, so the different "cat" each one is given
            // cannot come from it.
            m.setMediaKind(MediaKind::file);
            m.setMediaPath(path);
        };
    };
    const struct Row {
        const char* name;
        std::function<void(Message&)> shape;
        // The other device's view: "held", "tomb", "cleared at" the message, "cleared before" it.
        const char* other;
        bool travels;
        // Empty when no file goes along, which is not the same as staying behind: the deleted
        // message and those with an empty or missing file travel without one.
        std::optional<const char*> mediaCat;
    } rows[] = {
        { "plain", [](Message&) {}, "", true, std::nullopt },
        { "held", [](Message&) {}, "held", false, std::nullopt },
        { "tombstoned", [](Message&) {}, "tomb", false, std::nullopt },
        { "cleared at its sending", [](Message&) {}, "cleared at", false, std::nullopt },
        { "cleared before its sending", [](Message&) {}, "cleared before", true, std::nullopt },
        { "view-once", [](Message& m) { m.setViewOnce(true); }, "", false, std::nullopt },
        { "expired", [](Message& m) { m.setExpiresAt(kBase); }, "", false, std::nullopt },
        { "not yet expired", [this](Message& m) { m.setExpiresAt(m_clock.nowMs() + 60000); }, "", true, std::nullopt },
        { "without a wire id", [](Message& m) { m.setWireId(std::nullopt); }, "", false, std::nullopt },
        { "with a photo", withMedia(photo), "", true, "media" },
        { "with a file", withMedia(report), "", true, "files" },
        { "deleted with its file", [&](Message& m) { withMedia(deletedFile)(m), m.setDeleted(true); }, "", true,
            std::nullopt },
        { "with an empty file", withMedia(empty), "", true, std::nullopt },
        { "with a missing file", withMedia(folder(u"media") + u"/missing.enc"_s), "", true, std::nullopt },
    };
    QList<Conversation> chats;
    Json otherChats = Json::object();
    Json otherTombs = Json::array();
    Json otherCleared = Json::object();
    int n = 0;
    // The row's number ties everything together: row 3 becomes chat "c3" with message "m3" at
    // kBase + 180000 under accountNo(3). The loop over the results finds its row again from the
    // chat id.
    for (const Row& row : rows) {
        ++n;
        const QString chatId = u"c%1"_s.arg(n);
        const Message message = shaped(u"m%1"_s.arg(n), n, row.shape);
        chats.push_back(
            Conversation(Contact(chatId, QString::fromLatin1(row.name), u"h"_s, false, accountNo(n)), { message }));
        const std::string key = "a:" + accountNo(n).toStdString();
        const std::string other = row.other;
        // The other device knows all these chats, with an empty list where it lacks the message.
        // The wire id is read here without a check, which holds because the held and tombstoned
        // rows keep theirs.
        otherChats[key] = other == "held" ? Json::array({ message.wireId()->toStdString() }) : Json::array();
        if (other == "tomb")
            otherTombs.push_back(message.wireId()->toStdString());
        // The limit is exact. Row 4 was sent at kBase + 240000 and cleared at that same time, so
        // it stays behind. Row 5 was sent at kBase + 300000 and cleared one millisecond earlier,
        // so it travels.
        if (other == "cleared at")
            otherCleared[key] = message.t();
        if (other == "cleared before")
            otherCleared[key] = message.t() - 1;
    }
    AppState& s = booted(chats);
    const Json manifest { { "v", 1 }, { "dev", "Linux PC" }, { "chats", otherChats }, { "tomb", otherTombs },
        { "cleared", otherCleared }, { "rec", Json::array() } };

    const std::optional<QString> path = test::await(delta().syncDeltaFor(manifest));
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QRegularExpression(u"/tmp/sync-delta-\\d{16}\\.velkani$"_s).match(*path).hasMatch())
        << path->toStdString();
    // The digits in the name are the manual clock's own count, so the test can work out the exact
    // name.
    EXPECT_EQ(QFileInfo(*path).fileName(), u"sync-delta-%1.velkani"_s.arg(m_clock.sinceEpoch().count()));
    // The phrase alone opens it, though backups here mix in the PIN share.
    EXPECT_ANY_THROW(openDelta(*path, BackupKey::derive(test::kPhrase, kShare)));
    const OpenedDelta opened = openDelta(*path, BackupKey::derive(test::kPhrase, std::nullopt));
    const Json& doc = opened.document;
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "v", "sync", "created", "contacts", "messages", "media" }))
        << "no \"pad\" and no recording index without recordings";
    EXPECT_EQ(doc["sync"], 1);
    EXPECT_EQ(doc["created"], m_clock.nowMs());

    Json expectedMedia = Json::array();
    QByteArray expectedFiles;
    // Media entries follow the inbox's order.
    for (const Conversation& chat : *s.loadedConversations()) {
        bool numbered = false;
        const int index = chat.contact().id().mid(1).toInt(&numbered);
        // Chats of the app's own, such as the official one, are not rows.
        if (!chat.contact().id().startsWith(u'c') || !numbered || index < 1 || index > int(std::size(rows)))
            continue;
        const Row& row = rows[index - 1];
        SCOPED_TRACE(row.name);
        const std::string chatId = chat.contact().id().toStdString();
        // This has to be an ASSERT: reading a missing key of a const Json is undefined, and the
        // messages are read by this key further down.
        ASSERT_EQ(doc["messages"].contains(chatId), row.travels);
        const auto contact = std::find_if(
            doc["contacts"].begin(), doc["contacts"].end(), [&](const Json& entry) { return entry["id"] == chatId; });
        EXPECT_EQ(contact != doc["contacts"].end(), row.travels);
        if (!row.travels)
            continue;
        EXPECT_EQ(*contact,
            Json({ { "id", chatId }, { "nickname", row.name }, { "handle", "h" },
                { "account", chat.contact().accountId()->toStdString() } }));
        EXPECT_EQ(doc["messages"][chatId], Json::array({ chat.messages()[0].toJson() }));
        if (row.mediaCat) {
            const QString source = *chat.messages()[0].mediaPath();
            const QByteArray bytes = readAll(source);
            // The files are joined without any separator, so "len" and the order of the entries
            // are what tells them apart. Here they are 11 and 9 bytes, 20 in all.
            expectedMedia.push_back(Json { { "c", chatId }, { "id", chat.messages()[0].id() }, { "cat", *row.mediaCat },
                { "n", QFileInfo(source).fileName() }, { "len", bytes.size() } });
            expectedFiles += bytes;
        }
    }
    EXPECT_EQ(doc["media"], expectedMedia);
    EXPECT_TRUE(opened.rest.startsWith(expectedFiles)) << "the files follow the document in the order of \"media\"";
    // The size before rounding is the 10-byte header, the sealed document and the 20 bytes of
    // files.
    EXPECT_EQ(QFileInfo(*path).size(), BackupArchive::sizeStep(10 + opened.sealedBytes + expectedFiles.size()))
        << "only the whole file is rounded";
    EXPECT_TRUE(logged("delta_built"));
}

TEST_F(SyncDeltaTest, when_only_recordings_are_missing_the_delta_holds_them_and_no_message)
{
    file(u"recordings"_s, u"rec1.enc"_s, "one");
    file(u"recordings"_s, u"rec2.enc"_s, "two");
    file(u"recordings"_s, u"rec2.jpg"_s, "thumb");
    file(u"recordings"_s, u"rec4.enc"_s, QByteArray());
    // Each entry has its own purpose: rec1 is held by the other device, rec2 has a thumbnail, rec3
    // has no file and a thumbnail that is not a name, rec4 is empty, and the last name leads out
    // of the folder.
    put(u"velkani.rec_index"_s,
        uR"({"rec1.enc":{},"rec2.enc":{"thumb":"rec2.jpg"},"rec3.enc":{"thumb":7},"rec4.enc":{},"../x.enc":{}})"_s);
    booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, accountNo(1)), { text(u"m1"_s, u"w-1"_s, 1) }) });
    Json manifest = test::await(delta().syncManifest());
    // The rest of the manifest is this device's own, so the messages are equal on both sides and
    // only recordings can be missing.
    manifest["rec"] = Json::array({ "rec1.enc" });

    const std::optional<QString> path = test::await(delta().syncDeltaFor(manifest));
    ASSERT_TRUE(path.has_value());
    const OpenedDelta opened = openDelta(*path, BackupKey::derive(test::kPhrase, std::nullopt));
    EXPECT_EQ(opened.document["contacts"], Json::array());
    EXPECT_EQ(opened.document["messages"], Json::object());
    EXPECT_EQ(opened.document["media"],
        Json::parse(R"([{"cat":"recordings","n":"rec2.enc","len":3},{"cat":"recordings","n":"rec2.jpg","len":5}])"))
        << "an empty file, a missing one and a name outside the folder send no bytes";
    // The index carries all entries but the held rec1, including those whose files send no bytes.
    EXPECT_EQ(asMap(opened.document["recording_index"]),
        asMap(Json::parse(R"({"../x.enc":{},"rec2.enc":{"thumb":"rec2.jpg"},"rec3.enc":{"thumb":7},"rec4.enc":{}})")));
    // The thumbnail follows its recording directly: 3 bytes and then 5.
    EXPECT_TRUE(opened.rest.startsWith("twothumb"));
}

TEST_F(SyncDeltaTest, equal_content_gives_no_delta)
{
    file(u"recordings"_s, u"rec1.enc"_s, "one");
    put(u"velkani.rec_index"_s, uR"({"rec1.enc":{}})"_s);
    booted({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, accountNo(1)),
        { text(u"m1"_s, u"w-1"_s, 1), text(u"m2"_s, u"w-2"_s, 2) }) });
    // This device's own manifest stands for a device that holds exactly the same.
    const Json mine = test::await(delta().syncManifest());

    EXPECT_EQ(test::await(delta().syncDeltaFor(mine)), std::nullopt);
    EXPECT_TRUE(logged("delta_empty"));
    EXPECT_FALSE(logged("delta_built"));
    // A comparison that finds nothing to send leaves no file in the temporary folder.
    EXPECT_EQ(deltaFiles(), QStringList());
}

TEST_F(SyncDeltaTest, a_device_without_its_phrase_sends_no_delta_and_seals_no_link)
{
    AppState& s = booted(
        { Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, accountNo(1)), { text(u"m1"_s, u"w-1"_s, 1) }) });
    // A device that holds no chats lacks m1, so there is something to send and the nullopt below
    // comes from the missing phrase.
    const Json lacking { { "v", 1 }, { "chats", Json::object() } };
    DeviceSync& run = s.deviceSync().run();
    run.startLinkedSync(u"dev-second"_s, u"Linux PC"_s);
    auto [here, there] = test::memoryPair();
    // The same call succeeds first with the phrase in place, so the later failure can be put down
    // to its removal.
    EXPECT_NE(test::await(run._sealLinked(here, true)), nullptr) << "with the phrase";

    // The entry is taken straight out of the backend, and the state is restarted so that it starts
    // without a phrase.
    m_backend.entries().erase(SecureStore::_k(u"velkani.mnemonic"_s));
    AppState& without = restart();
    EXPECT_EQ(test::await(without.deviceSync().delta().syncDeltaFor(lacking)), std::nullopt);
    EXPECT_EQ(deltaFiles(), QStringList());
    DeviceSync& bare = without.deviceSync().run();
    bare.startLinkedSync(u"dev-second"_s, u"Linux PC"_s);
    auto [mine, theirs] = test::memoryPair();
    std::optional<QString> failure;
    try {
        test::await(bare._sealLinked(mine, true));
    } catch (const SyncFailure& error) {
        failure = error.reason();
    }
    EXPECT_EQ(failure, u"This device has no identity yet."_s);
    EXPECT_TRUE(mine->closed());
    EXPECT_TRUE(mine->sent().empty()) << "nothing moves";
}

TEST_F(SyncDeltaTest, a_second_installation_takes_in_the_delta_through_the_sync_import_once)
{
    const QString photo = file(u"media", u"photo.enc"_s, "photo bytes");
    Message withPhoto = text(u"m2"_s, u"w-2"_s, 2);
    withPhoto.setMediaKind(MediaKind::file);
    withPhoto.setMediaPath(photo);
    booted({ Conversation(
        Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, accountNo(1)), { text(u"m1"_s, u"w-1"_s, 1), withPhoto }) });
    // The other installation holds the first message only.
    const Json other { { "v", 1 }, { "chats", { { "a:" + accountNo(1).toStdString(), Json::array({ "w-1" }) } } } };
    // The manifest is keyed by account and wire id, so it lists "w-1" and leaves m2 with its photo
    // to travel.
    const std::optional<QString> path = test::await(delta().syncDeltaFor(other));
    ASSERT_TRUE(path.has_value());
    const QString kept = m_files.filePath(u"delta.velkani"_s);
    // The delta lies in the application's temporary folder, so it is copied out before the wipe
    // below.
    ASSERT_TRUE(QFile::copy(*path, kept));

    // The other installation: the first message only, under its own ids.
    test::await(state().messageStore().close());
    m_state.reset();
    // The order matters: the store is closed, the state dropped and the database thread's queued
    // work finished before the database file is removed, so nothing still uses it.
    databaseThread().drain();
    QFile::remove(dbPath());
    VelkaniStorage::instance().wipeAll();
    // Makes booted() put the phrase and the account id again and open a new store. The archive
    // opens there because the phrase is the same.
    m_opened = false;
    AppState& there = booted(
        { Conversation(Contact(u"c7"_s, u"Ana"_s, u"ana"_s, false, accountNo(1)), { text(u"x1"_s, u"w-1"_s, 1) }) });

    // The result counts the messages taken in. The chat here is "c7" and not "c1", so w-2 reaches
    // it through the account number.
    EXPECT_EQ(test::await(there.backup().importBackupFromFile(kept, {}, true)), 1);
    const QList<Message> held = test::await(there.messageStore().loadAllMessages(u"c7"_s));
    ASSERT_EQ(held.size(), 2);
    // Looked up by wire id, the one id that is the same on both installations.
    const auto arrived
        = std::find_if(held.begin(), held.end(), [](const Message& m) { return m.wireId() == u"w-2"_s; });
    ASSERT_NE(arrived, held.end());
    ASSERT_TRUE(arrived->mediaPath().has_value());
    // The path is the one the import gave the message here, so the photo came out of the archive.
    EXPECT_EQ(readAll(*arrived->mediaPath()), "photo bytes");
    // Both wire ids are held by now, so a repeated import adds nothing.
    EXPECT_EQ(test::await(there.backup().importBackupFromFile(kept, {}, true)), 0) << "nothing twice";
}

} // namespace
} // namespace velkani
