// The account's add-on packs against the local relay as the web origin over
// TLS: pack files signed with the program's throw-away publisher key are
// installed, loaded at start and removed in the account's real folders, and
// the published index and packs are fetched from the relay's routes.

#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/state/social/pack_publisher.h"
#include "tests/support/await.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The main relay is the web origin for this binary.
const bool kWebOriginServed = (LocalRelay::serveBoard = true);

// The offset and length cut a file out of the pack's data block, counted from the end of the
// manifest and not from the start of the signed file.
Json entry(const char* name, int offset, int length)
{
    return Json { { "n", name }, { "o", offset }, { "l", length } };
}

// The data "bbbaa" splits into "bbb" for b.webp at 0 and "aa" for a.png at 3. The names are
// deliberately out of alphabetical order here, so the install test can see that the stored file
// list is sorted. The manifest carries no "kind".
QByteArray stickerPack(const char* id, const char* name)
{
    return PackPublisher::get().sign(Json { { "id", id }, { "name", name },
                                         { "files", Json::array({ entry("b.webp", 0, 3), entry("a.png", 3, 2) }) } },
        QByteArrayLiteral("bbbaa"));
}

// A face-reaction pack of one character and one sticker; `expr` gives the
// sticker expression data.
Json faceManifest(const char* id, int version, bool expr = false)
{
    Json wave { { "id", "wave" }, { "kind", "sticker" }, { "character", "bo" }, { "file", "wave.webp" }, { "n", 1 },
        { "fps", 0 }, { "w", 64 }, { "h", 64 }, { "tags", Json::array({ "wave" }) },
        { "track", Json::array({ Json::array({ 32, 32, 10, 10, 0 }) }) } };
    if (expr)
        wave["expr"] = Json::array({ Json::array({ 0.1, 0.2, 0, 0, 0, 0, 0, 0, 0, 0, 0 }) });
    // The shown name is "Faces " plus the id, so id "faces" gives "Faces faces", which the install
    // tests expect back. The two file entries cover the five data bytes of facePack: "ff" for the
    // face, "www" for the sticker.
    return Json { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", id }, { "name", std::string("Faces ") + id },
        { "version", version },
        { "characters", Json::array({ { { "id", "bo" }, { "name", "Bo" }, { "face", "bo_face.webp" } } }) },
        { "templates", Json::array({ wave }) },
        { "files", Json::array({ entry("bo_face.webp", 0, 2), entry("wave.webp", 2, 3) }) } };
}

QByteArray facePack(const char* id, int version, bool expr = false)
{
    return PackPublisher::get().sign(faceManifest(id, version, expr), QByteArrayLiteral("ffwww"));
}

// Each test starts with loaded settings, an empty published index and a change counter. Tests
// install packs from bytes with install(), or offer them through the relay with publish().
class PacksTest : public RelayStateTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because state() and relay() are used below.
        RelayStateTest::SetUp();
        ASSERT_TRUE(kWebOriginServed);
        // The settings load sets up the account's folders and loads the packs.
        await(state().loadSettings());
        // Connected only after the settings load, so the changes that load reports are not
        // counted. Tests still compare against a value taken just before the step they look at.
        QObject::connect(&state(), &ChangeNotifier::changed, &state(), [this] { ++m_changes; });
        m_index = Json::array();
        // Serves a valid index with no packs, so a test that publishes nothing still gets a
        // well-formed answer.
        serveIndex();
    }

    PackFamily& packs() { return state().media().packs(); }
    // Gives the pack's shown name. A refused pack throws StickerPackError instead, so a test that
    // expects refusal has to catch it.
    QString install(const QByteArray& bytes) { return await(packs().installStickerPack(bytes)); }
    // Sticker packs and face packs share this parent folder, one folder per id. That is why a face
    // pack can take over the id of a sticker pack.
    QString folder(const QString& id) const { return *VelkaniStorage::instance().dirFor(u"stickers") + u'/' + id; }
    // None means the table was never stored, while an empty object means it was stored and holds
    // no sticker pack. Refused installs are checked for the first, removals for the second.
    std::optional<Json> table() const
    {
        const std::optional<QString> text = stored(u"velkani.sticker_packs"_s);
        return text ? std::optional<Json>(Json::parse(text->toStdString())) : std::nullopt;
    }

    // Lists a pack file in the published index and serves it; `bytes` of
    // none serves the file with a checksum that does not match.
    void publish(const char* id, int version, const QByteArray& file, bool matching = true)
    {
        const QString name = QString::fromLatin1(id) + u".vlkpack"_s;
        // For a pack that must fail, the hash is taken over one extra byte. The size and the
        // served file stay right, so only the checksum can give it away.
        const QByteArray sha = QCryptographicHash::hash(matching ? file : file + 'x', QCryptographicHash::Sha256);
        m_index.push_back(Json { { "id", id }, { "name", id }, { "version", version }, { "file", name.toStdString() },
            { "bytes", file.size() }, { "sha256", sha.toHex().toStdString() } });
        // The handler holds its own copy of the bytes, since it answers requests long after this
        // call has returned.
        relay().server->route("GET", u"/downloads/packs/"_s + name, [file](const relay::RelayRequest&) {
            return relay::RelayResponse::text(200, file, "application/octet-stream");
        });
        serveIndex();
    }
    // The handler answers with a copy of m_index taken now. A later change to m_index is not seen
    // by clients until this is called again, which publish() does after each addition.
    void serveIndex()
    {
        const Json index { { "v", 1 }, { "packs", m_index } };
        relay().server->route("GET", u"/downloads/packs/index.json"_s,
            [index](const relay::RelayRequest&) { return relay::RelayResponse::json(200, index); });
    }
    // Counts the GETs the relay has answered for a path, which lets tests prove that something was
    // not asked for.
    size_t requests(const QString& path) const { return statuses("GET", path).size(); }
    QStringList loadedIds()
    {
        QStringList ids;
        for (const MmPack& pack : packs().mmPacks())
            ids.append(pack.id);
        return ids;
    }

    // Entries pile up in the order of publishing, and an id published twice is listed twice. A
    // test that wants a fresh index clears this first.
    Json m_index;
    int m_changes = 0;
};

TEST_F(PacksTest, a_pack_file_installs_or_is_refused_with_its_sentence)
{
    QByteArray altered = stickerPack("cats", "Cats");
    altered[altered.size() - 1] = 'z';
    // Signed with the right key, so its refusal comes from the kind of pack and not from the
    // signature.
    const QByteArray language
        = PackPublisher::get().sign(Json { { "kind", "lang" }, { "id", "de" }, { "name", "Deutsch" },
                                        { "files", Json::array({ entry("de", 0, 1) }) } },
            QByteArrayLiteral("x"));
    // The refused rows have to stay ahead of the good one: they check that no folder and no table
    // exist, which stops being true once "cats" is installed.
    const struct {
        const char* name;
        QByteArray file;
        std::optional<QString> refusal;
    } cases[] = {
        { "altered_byte", altered,
            u"Signature check failed — this pack was not published by Velkani, or it was modified after it was."_s },
        { "language_pack", language, u"This is a language pack, not stickers."_s },
        { "signed_sticker_pack", stickerPack("cats", "Cats"), std::nullopt },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.refusal) {
            try {
                install(row.file);
                // Reached only if the install returned normally, which would otherwise let a
                // refusal row pass unnoticed.
                ADD_FAILURE() << "installed";
            } catch (const StickerPackError& error) {
                EXPECT_EQ(error.sentence(), *row.refusal);
            }
            EXPECT_FALSE(QDir(folder(u"cats"_s)).exists());
            EXPECT_FALSE(QDir(folder(u"de"_s)).exists());
            EXPECT_FALSE(table());
            EXPECT_TRUE(state().collections().stickerPacks.empty());
            continue;
        }
        EXPECT_EQ(install(row.file), u"Cats");
        // Full paths in name order, a.png before b.webp, although the manifest lists them the
        // other way round.
        const Json files = Json::array(
            { (folder(u"cats"_s) + u"/a.png"_s).toStdString(), (folder(u"cats"_s) + u"/b.webp"_s).toStdString() });
        EXPECT_EQ(*table(), (Json { { "cats", { { "n", "Cats" }, { "files", files } } } }));
        EXPECT_EQ(
            logged(u"ui"_s, u"sticker_pack_installed"), std::vector<std::string> { R"({"id":"cats","files":2})" });
        EXPECT_TRUE(packs().mmPacks().empty());
        // Three bytes of b.webp and two of a.png.
        EXPECT_EQ(PackFamily::mmPackBytes(u"cats"_s), 5);
    }
}

TEST_F(PacksTest, a_sticker_id_that_now_carries_a_manifest_leaves_the_table_and_loads_as_a_face_pack)
{
    install(stickerPack("faces", "Old stickers"));
    ASSERT_TRUE(table()->contains("faces"));
    EXPECT_EQ(install(facePack("faces", 1)), u"Faces faces");
    // The table stays stored as an empty object; the entry is taken out, the table itself is not
    // dropped.
    EXPECT_EQ(*table(), Json::object());
    EXPECT_FALSE(state().collections().stickerPacks.contains(u"faces"_s));
    ASSERT_NE(packs().mmPack(u"faces"_s), nullptr);
    EXPECT_EQ(packs().mmIndex().all().size(), 1u);
    EXPECT_EQ(logged(u"mm"_s, u"pack_loaded"), std::vector<std::string> { R"({"id":"faces","n":1})" });
}

TEST_F(PacksTest, a_newer_version_replaces_the_loaded_pack_at_the_end_of_the_list)
{
    install(facePack("faces", 1));
    install(facePack("other", 1));
    install(facePack("faces", 2));
    // Installed as faces, other, faces: the second "faces" drops the first and goes to the back,
    // so the id is listed once.
    EXPECT_EQ(loadedIds(), (QStringList { u"other"_s, u"faces"_s }));
    EXPECT_EQ(packs().mmInstalledVersion(u"faces"_s), 2);
    // An id that is not installed has no version at all, which is different from version 0.
    EXPECT_EQ(packs().mmInstalledVersion(u"gone"_s), std::nullopt);
}

TEST_F(PacksTest, the_start_up_load_passes_over_a_broken_manifest_and_a_missing_folder)
{
    // Before any pack was installed there is no folder of packs. The same
    // error line within 30 s is folded into one, so the clock moves on first.
    advance(std::chrono::seconds(31));
    // The load in SetUp may have logged this line already, so the test compares with the count so
    // far.
    const size_t scans = count(u"error"_s, u"mm_installed_scan_fail");
    // Stored before the restart, so reading it back shows that the settings load got past the
    // failed scan.
    put(u"velkani.face_style"_s, u"photo"_s);
    restart();
    await(state().loadSettings());
    EXPECT_EQ(count(u"error"_s, u"mm_installed_scan_fail"), scans + 1);
    EXPECT_EQ(state().settings().ui.faceStyle, u"photo") << "the load went on";

    install(facePack("faces", 1));
    install(facePack("other", 1));
    install(stickerPack("cats", "Cats"));
    // Spoils the manifest of an installed pack on disk; the running state does not matter, as the
    // restart below reads the folder again.
    QFile manifest(folder(u"other"_s) + u"/manifest.json"_s);
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest.write("{not json");
    manifest.close();
    advance(std::chrono::seconds(31));
    restart();
    await(state().loadSettings());
    EXPECT_EQ(loadedIds(), QStringList { u"faces"_s });
    const std::vector<std::string> fails = logged(u"error"_s, u"mm_pack_parse_fail");
    ASSERT_EQ(fails.size(), 1u);
    // The line names the folder, since an unreadable manifest cannot give an id.
    EXPECT_EQ(Json::parse(fails[0])["dir"], "other");
    EXPECT_TRUE(QFile::exists(manifest.fileName())) << "the pack's files stay";
    EXPECT_TRUE(state().collections().stickerPacks.contains(u"cats"_s)) << "sticker packs come from the table";
    // The folder of packs exists by now, so this second start adds no scan failure to the one from
    // the first.
    EXPECT_EQ(count(u"error"_s, u"mm_installed_scan_fail"), scans + 1);
}

TEST_F(PacksTest, removing_a_pack_deletes_its_folder_and_an_unknown_id_changes_nothing)
{
    install(facePack("faces", 1));
    install(stickerPack("cats", "Cats"));
    const Json before = *table();
    const int changes = m_changes;

    // An unknown id is not an error: the call completes, but tells no listener, writes no log line
    // and leaves the table alone.
    await(packs().removeStickerPack(u"nope"_s));
    EXPECT_EQ(m_changes, changes);
    EXPECT_EQ(*table(), before);
    EXPECT_TRUE(logged(u"ui"_s, u"sticker_pack_removed").empty());

    // The face pack is not in the table and the sticker pack is, yet the same call removes both
    // and logs each.
    await(packs().removeStickerPack(u"faces"_s));
    await(packs().removeStickerPack(u"cats"_s));
    EXPECT_EQ(packs().mmPack(u"faces"_s), nullptr);
    EXPECT_FALSE(QDir(folder(u"faces"_s)).exists());
    EXPECT_FALSE(QDir(folder(u"cats"_s)).exists());
    EXPECT_EQ(*table(), Json::object());
    EXPECT_EQ(logged(u"ui"_s, u"sticker_pack_removed").size(), 2u);
    EXPECT_GT(m_changes, changes);
    EXPECT_EQ(PackFamily::mmPackBytes(u"faces"_s), 0) << "a missing folder weighs nothing";
}

TEST_F(PacksTest, the_index_is_fetched_once_per_600_seconds_unless_forced)
{
    // The index offers version 2 while version 1 is installed, so exactly one update is due once
    // the index is known.
    publish("faces", 2, facePack("faces", 2));
    install(facePack("faces", 1));
    EXPECT_EQ(packs().mmUpdatesAvailable(), 0) << "no index yet";

    const QString path = u"/downloads/packs/index.json"_s;
    const std::vector<MmPackIndexEntry> fetched = await(packs().mmFetchIndex());
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].version, 2);
    EXPECT_EQ(packs().mmInstalledVersion(u"faces"_s), 1);
    const int changes = m_changes;
    EXPECT_EQ(await(packs().mmFetchIndex()).size(), 1u);
    EXPECT_EQ(requests(path), 1u);
    EXPECT_EQ(m_changes, changes) << "a cached answer tells nobody";
    EXPECT_EQ(packs().mmUpdatesAvailable(), 1);

    // A greatest age of zero makes even an index fetched a moment ago too old, which forces a
    // request.
    await(packs().mmFetchIndex(std::chrono::milliseconds(0)));
    EXPECT_EQ(requests(path), 2u);
    // Exactly 600 seconds is already too old, so the third request goes out without being forced.
    advance(std::chrono::seconds(600));
    await(packs().mmFetchIndex());
    EXPECT_EQ(requests(path), 3u);
}

TEST_F(PacksTest, a_published_pack_is_got_with_progress_and_installed)
{
    const QByteArray file = facePack("faces", 3);
    publish("faces", 3, file);
    const std::vector<MmPackIndexEntry> entries = await(packs().mmFetchIndex());
    ASSERT_EQ(entries.size(), 1u);
    // Keeps the last progress report, which has to equal the full file size. The reference capture
    // holds because await() returns only when the download has ended.
    qint64 last = 0;
    EXPECT_EQ(await(packs().mmGetPack(entries[0], [&last](qint64 got, qint64) { last = got; })), u"Faces faces");
    EXPECT_EQ(last, file.size());
    EXPECT_EQ(packs().mmInstalledVersion(u"faces"_s), 3);
    EXPECT_EQ(logged(u"mm"_s, u"pack_got"), std::vector<std::string> { R"({"id":"faces","v":3})" });
}

TEST_F(PacksTest, the_automatic_update_runs_once_and_passes_over_what_it_need_not_get)
{
    // The variable keeps the automatic update from fetching, so this test has to take it away
    // first.
    qunsetenv("VELKANI_TEST_RUN");
    install(facePack("broken", 1));
    install(facePack("faces", 1));
    install(facePack("same", 2));
    // Published ahead of "faces" on purpose: if one failed checksum ended the run, "faces" would
    // stay at version 1.
    publish("broken", 2, facePack("broken", 2), false);
    publish("faces", 2, facePack("faces", 2));
    publish("same", 2, facePack("same", 2));
    publish("absent", 1, facePack("absent", 1));

    await(packs().mmAutoUpdatePacks());
    EXPECT_EQ(packs().mmInstalledVersion(u"faces"_s), 2) << "the failing pack before it stopped nothing";
    EXPECT_EQ(packs().mmInstalledVersion(u"broken"_s), 1);
    EXPECT_EQ(packs().mmPack(u"absent"_s), nullptr);
    // The index alone is enough to pass over a pack that is not installed or is already at the
    // offered version, so neither file is requested.
    EXPECT_EQ(requests(u"/downloads/packs/absent.vlkpack"_s), 0u);
    EXPECT_EQ(requests(u"/downloads/packs/same.vlkpack"_s), 0u);
    EXPECT_EQ(logged(u"mm"_s, u"pack_auto_updated"), std::vector<std::string> { R"({"id":"faces","from":1,"to":2})" });
    EXPECT_EQ(logged(u"mm"_s, u"pack_auto_update_fail").size(), 1u);

    // A later join of the run asks nothing, whatever is published by then.
    m_index.clear();
    // Version 3 would be a real update for "same", and 601 seconds outlast the cached index. Only
    // the once-per-run rule can hold the request count at one.
    publish("same", 3, facePack("same", 3));
    advance(std::chrono::seconds(601));
    await(packs().mmAutoUpdatePacks());
    EXPECT_EQ(requests(u"/downloads/packs/index.json"_s), 1u);
    EXPECT_EQ(packs().mmInstalledVersion(u"same"_s), 2);
    // The environment belongs to the whole process, so the variable is put back for the tests that
    // follow.
    qputenv("VELKANI_TEST_RUN", "true");
}

TEST_F(PacksTest, the_automatic_update_fetches_nothing_in_a_test_run_or_when_switched_off)
{
    for (const bool testRun : { true, false }) {
        SCOPED_TRACE(testRun);
        // The check happens once per run, so each case needs a fresh start to be a case of its
        // own.
        restart();
        if (testRun) {
            qputenv("VELKANI_TEST_RUN", "true");
        } else {
            // With the variable gone, only the stored switch is left to stop the update.
            qunsetenv("VELKANI_TEST_RUN");
            await(packs().setPacksAutoUpdate(false));
            EXPECT_EQ(stored(u"velkani.packs_auto"_s), u"0");
        }
        await(packs().mmAutoUpdatePacks());
        // The check counts as done even when it was not allowed to fetch.
        EXPECT_TRUE(packs().mmAutoChecked());
        EXPECT_EQ(requests(u"/downloads/packs/index.json"_s), 0u);
    }
    qputenv("VELKANI_TEST_RUN", "true");
}

TEST_F(PacksTest, faces_and_moods_need_a_card_a_sender_and_expression_data)
{
    // Made without expression data, and no face card is set up, so each lookup below has to come
    // back empty.
    install(facePack("faces", 1));
    const MmRef self { u"faces"_s, u"wave"_s, u"self"_s };
    EXPECT_FALSE(await(packs().mmFaceFor(self, false)));
    EXPECT_FALSE(await(packs().mmFaceFor(self, true))) << "no face card of mine";
    EXPECT_FALSE(await(packs().mmFaceFor(MmRef { u"gone"_s, u"wave"_s, u"bo"_s }, true)));
    EXPECT_FALSE(await(packs().mmFaceFor(MmRef { u"faces"_s, u"wave"_s, u"zed"_s }, true))) << "no such character";
    EXPECT_FALSE(packs().mmMoodFor(std::nullopt));
    EXPECT_FALSE(packs().mmMoodFor(u"self"_s));
}

} // namespace
} // namespace velkani::test
