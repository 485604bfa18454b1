// Bubble thumbnails and album tiles, reply quote thumbnails, the selection
// bar's actions, forwarding, sharing messages out and reusing a photo as the
// profile picture or a Flash, over a real application state and its
// encrypted database.
#include "app/data/velkani_storage.h"
#include "app/expressive/mm_ref.h"
#include "app/models/media_album.h"
#include "app/models/story_item.h"
#include "app/platform/share_sheet.h"
#include "app/screens/conversation/actions/message_share.h"
#include "app/screens/conversation/actions/selection_actions.h"
#include "app/screens/conversation/actions/selection_bar.h"
#include "app/screens/conversation/media/media_thumb_geometry.h"
#include "app/screens/conversation/media/quote_thumb.h"
#include "app/screens/media/avatar_cropper.h"
#include "app/screens/media/forward_picker.h"
#include "app/screens/media/photo_reuse.h"
#include "app/state/common/store_backed_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/theme/theme_qml.h"
#include "app/util/json.h"
#include "tests/expressive/reaction_fixtures.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The controller and the bar built from it, with no contact set here: the test finds "selection"
// by its object name and gives it one chat after another.
constexpr char kBar[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 200
        property alias selection: selection
        SelectionController { id: selection; objectName: "selection" }
        SelectionBar { objectName: "bar"; selection: selection; width: parent.width }
    })";

// The whole conversation screen, since the test on it watches the header give way to the selection
// bar and come back, which kBar's bare bar could not show.
constexpr char kScreen[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 900; height: 700
        ConversationScreen { objectName: "screen"; anchors.fill: parent; contactId: "c-ada" }
    })";

// The window's 400 pixels make 72 % of its width 288, above the 280 cap, so the grid is 280 wide.
// Its offset of 20 has to be added to any place looked up in a grabbed picture of the window.
constexpr char kAlbum[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Screens
    Window {
        width: 400; height: 320
        color: Theme.tokens.page
        AlbumGrid { objectName: "album"; x: 20; y: 20; contactId: "c-ada"; messageId: "a0" }
    })";

constexpr char kForward[] = R"(
    import QtQuick
    Window {
        width: 420; height: 760
        Item { objectName: "page"; anchors.fill: parent }
    })";

// Sharing, cropping and flashing are started from an item in a window; this gives them the bare
// "page" and nothing else to tap.
constexpr char kPlain[] = R"(
    import QtQuick
    Window {
        width: 420; height: 300
        Item { objectName: "page"; anchors.fill: parent }
    })";

// The document an oracle script of tests/screens/oracles prints, or a discarded Json
// when python3 could not run it.
Json oracle(const char* script)
{
    // Each way of failing ends in the same discarded value, so callers test it once with
    // is_discarded() and skip or fail there, before they index into the document.
    QProcess python;
    python.start(u"python3"_s, { velkani::test::sourcePath(u"tests/screens/oracles/"_s + QString::fromUtf8(script)) });
    // waitForFinished also returns false when python3 could not be started or ran past 30 seconds;
    // a script that stopped with an error shows in the exit code.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return Json(Json::value_t::discarded);
    // The last argument turns the parser's exceptions off, so output that is not JSON comes back
    // discarded as well instead of throwing out of the test.
    return Json::parse(python.readAllStandardOutput().toStdString(), nullptr, false);
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The wire id is the id with "w-" in front. Replies and quotes name a message by its wire id, so a
// message made as "q1" is quoted as "w-q1".
Message said(const QString& id, const QString& body, qint64 t = 1'000)
{
    Message m(id, false, body, t);
    m.setWireId(u"w-"_s + id);
    return m;
}

// The tests below give perms 4 to a text that may not be copied and 2 to messages that may not be
// forwarded; 0, the default, is what the freely reusable messages carry.
Message ofKind(const QString& id, MediaKind kind, const QString& body = {}, qint64 perms = 0)
{
    Message m = said(id, body);
    m.setMediaKind(kind);
    m.setPerms(perms);
    return m;
}

// Takes the place of the platform's share sheet and notes what it was offered. The decrypted files
// are deleted once present() returns, so whether they exist and what they hold has to be noted
// inside it.
class RecordingShare : public ShareSheet {
public:
    QCoro::Task<> present(QObject*, ShareRequest request) override
    {
        offered.append(request);
        // Appended across requests in one flat list: a share of one file followed by a share of
        // two leaves three entries.
        for (const ShareFile& file : request.files)
            filesWhileShown.append(QFile::exists(file.path));
        for (const ShareFile& file : request.files) {
            QFile shown(file.path);
            // A file that cannot be opened adds an empty array, so the entries keep step with the
            // files offered.
            bytesWhileShown.append(shown.open(QIODevice::ReadOnly) ? shown.readAll() : QByteArray());
        }
        // Nothing is awaited before this point, so the panel counts as closed as soon as the notes
        // are taken and the caller goes on to its clean-up.
        co_return;
    }

    QList<ShareRequest> offered;
    QList<bool> filesWhileShown;
    QList<QByteArray> bytesWhileShown;
};

// Runs each test over its own temporary folder and a recording share sheet. Both the TMPDIR
// variable and the current sheet belong to the whole process, so the fixture keeps the former
// values and puts them back when it goes.
class MessageReuseTest : public test::ScreenStoreTest {
protected:
    // Members are built in the order they are declared, so m_tmp is created under the former
    // TMPDIR and that value is saved before the body points the variable at the new folder. Moving
    // the change into an initializer ahead of them would break this.
    MessageReuseTest() : m_savedTmp(qgetenv("TMPDIR")) { qputenv("TMPDIR", m_tmp.path().toUtf8()); }
    ~MessageReuseTest() override
    {
        // The destructor's body runs before the members are destroyed, so the current sheet stops
        // pointing at m_share while m_share still exists.
        ShareSheet::setCurrent(m_previousShare);
        qputenv("TMPDIR", m_savedTmp);
    }

    // setCurrent hands back the sheet it replaces, which the destructor needs to restore it.
    void SetUp() override { m_previousShare = ShareSheet::setCurrent(&m_share); }

    Conversation& chat(const QString& id, const QString& name, QList<Message> messages = {})
    {
        // The account id comes from the name in lower case: "Ada" gives "acct-ada", the id that
        // the quote test's "pfp:acct-ada" refers to.
        return addChat(Conversation(Contact(id, name, QString(), false, u"acct-"_s + name.toLower()), messages));
    }
    // The database and the file store under the test's private folder.
    void openStoreAndFiles()
    {
        // Tests that use sealed() or plainCopies() start here rather than with openStore() alone,
        // because both helpers go through the file storage set up on the next line.
        openStore();
        VelkaniStorage::instance().init(false);
    }
    // A message whose sealed file holds `plain`.
    Message sealed(const QString& id, MediaKind kind, const QByteArray& plain)
    {
        const std::optional<SealedFile> file
            = test::await(VelkaniStorage::instance().sealAndWrite(u"files"_s, id + u".enc"_s, plain));
        Message m = ofKind(id, kind);
        // A helper that returns a value cannot use ASSERT, so a failed write is recorded here and
        // the message goes back without path or key instead of reading an empty optional.
        EXPECT_TRUE(file);
        if (!file)
            return m;
        // The path and the key have to come from the same sealing: the file on disk is encrypted,
        // and the message is what carries the key to open it.
        m.setMediaPath(file->path);
        m.setMediaKey(file->keyB64);
        m.setMediaName(id + u".bin"_s);
        return m;
    }
    // Looks at the direct entries of the test's own folder, directories included, which is how a
    // leftover temporary folder is found by its name pattern.
    QStringList tmpEntries(const QString& pattern) const
    {
        return QDir(m_tmp.path()).entryList({ pattern }, QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    // The file names in the storage's own "tmp" folder, which is not the folder TMPDIR names. With
    // no such folder the list is empty, which reads the same as no copies left.
    QStringList plainCopies() const
    {
        const std::optional<QString> dir = VelkaniStorage::instance().dirFor(u"tmp");
        return dir ? QDir(*dir).entryList(QDir::Files) : QStringList();
    }

    RecordingShare m_share;
    ShareSheet* m_previousShare = nullptr;
    QTemporaryDir m_tmp;
    QByteArray m_savedTmp;
};

} // namespace

// --- thumbnails and albums ---------------------------------------------------

TEST_F(MessageReuseTest, thumbnail_sizes_and_album_tiles_agree_with_an_independent_evaluation_of_the_rules)
{
    const Json expected = oracle("thumb_rules.py");
    if (expected.is_discarded())
        VELKANI_SKIP_OR_FAIL("python3 did not run the thumbnail oracle");
    for (const Json& c : expected["photos"]) {
        // A null in the script's JSON stands for a size that was not given, which the function
        // takes as an empty optional; reading it as a double would throw.
        const std::optional<double> given
            = c["given"].is_null() ? std::nullopt : std::optional(c["given"].get<double>());
        const QSizeF size = photoThumbSize(c["rw"].get<double>(), c["rh"].get<double>(), given);
        // The trace prints the whole case with a failure, since the loops otherwise give no hint
        // which row of the script's document was being checked.
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(size.width(), c["size"][0].get<double>(), 1e-9);
        EXPECT_NEAR(size.height(), c["size"][1].get<double>(), 1e-9);
    }
    for (const Json& c : expected["videos"]) {
        const std::optional<double> fixed
            = c["fixed"].is_null() ? std::nullopt : std::optional(c["fixed"].get<double>());
        SCOPED_TRACE(c.dump());
        EXPECT_NEAR(videoThumbHeight(c["width"].get<double>(), fixed, c["rw"].get<double>(), c["rh"].get<double>()),
            c["height"].get<double>(), 1e-9);
    }
    for (const Json& c : expected["albums"]) {
        SCOPED_TRACE(c.dump());
        QList<Message> present;
        for (const Json& p : c["present"]) {
            Message m = ofKind(qstr(p[0].get<std::string>()), MediaKind::image);
            // A negative number in the script's data means the message has no album position, so
            // the setter is left out and the message keeps the state it was made with.
            if (p[1].get<int>() >= 0)
                m.setAlbumIdx(p[1].get<int>());
            present.append(m);
        }
        const QList<AlbumTile> tiles = albumTiles(present, c["announced"].get<int>(), c["side"].get<double>());
        // This has to be an ASSERT: the loop below indexes the script's tiles by position, and
        // with a differing count it would reach past the end of one side.
        ASSERT_EQ(tiles.size(), qsizetype(c["tiles"].size()));
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            const Json& t = c["tiles"][size_t(i)];
            EXPECT_NEAR(tiles[i].rect.x(), t["x"].get<double>(), 1e-9) << i;
            EXPECT_NEAR(tiles[i].rect.y(), t["y"].get<double>(), 1e-9) << i;
            EXPECT_NEAR(tiles[i].rect.width(), t["w"].get<double>(), 1e-9) << i;
            EXPECT_NEAR(tiles[i].rect.height(), t["h"].get<double>(), 1e-9) << i;
            EXPECT_EQ(tiles[i].messageId, qstr(t["id"].get<std::string>())) << i;
            EXPECT_EQ(tiles[i].overflow, t["overflow"].get<int>()) << i;
        }
    }
}

TEST_F(MessageReuseTest, an_album_of_seven_with_five_here_draws_four_tiles_and_marks_the_rest)
{
    openStoreAndFiles();
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan };
    QList<Message> album;
    // Positions 3 and 6 are left out of an album announced as seven. The index also picks the
    // colour, so yellow is not drawn and a tile's colour tells which position it shows.
    for (const int idx : { 0, 1, 2, 4, 5 }) {
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(colours[idx]);
        Message m = sealed(u"a"_s + QString::number(idx), MediaKind::image, encoded(picture, "PNG"));
        m.setAlbumId(u"al1"_s);
        m.setAlbumIdx(idx);
        m.setAlbumN(7);
        album.append(m);
    }
    chat(u"c-ada"_s, u"Ada"_s, album);
    // The pictures go to the folder named by the variable when one is set and can be looked at
    // afterwards; otherwise they land in the test's folder and vanish with it.
    const QString shots = qEnvironmentVariable("VELKANI_SHOTS_DIR", m_tmp.path());
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark);
        ThemeQml::instance()->setDark(dark);
        // The scene is loaded again for each theme, so the grid looked up below belongs to the new
        // window and the earlier pointer must not be kept.
        load(kAlbum);
        QQuickItem* grid = find("album");
        ASSERT_EQ(grid->width(), 280) << "the side is min(72 % of the window, 280)";
        // Takes places relative to the grid. With a side of 280 in two rows of two, 70 and 210 are
        // a quarter and three quarters of the side, close to the middle of a tile and away from
        // the gaps.
        const auto pixelAt = [&](double x, double y) {
            // Grabs a fresh picture on each call. The wait below calls it repeatedly until the
            // pictures have been drawn, which a single stored grab could never show.
            return m_window->grabWindow().pixelColor(QPoint(int(grid->x() + x), int(grid->y() + y)));
        };
        // Top left red, top right green, bottom left blue: positions 0 to 2.
        VELKANI_WAIT_TRUE(
            pixelAt(70, 70).red() > 200 && pixelAt(210, 70).green() > 200 && pixelAt(70, 210).blue() > 200);
        EXPECT_NE(visibleNamed(u"album-tile-waiting"_s), nullptr) << "position 3 has not arrived";
        EXPECT_NE(visibleNamed(u"album-overflow"_s), nullptr);
        settle();
        const QImage shot = m_window->grabWindow();
        // Checked once more on the very picture that is saved, so a file is not written from a
        // frame in which the tiles had gone blank again.
        EXPECT_GT(shot.pixelColor(QPoint(int(grid->x() + 70), int(grid->y() + 70))).red(), 200);
        EXPECT_TRUE(shot.save(shots + (dark ? u"/album-dark.png"_s : u"/album-light.png"_s)));
    }
    // The theme object is shared by the whole process, so it is put back to light for the tests
    // that follow.
    ThemeQml::instance()->setDark(false);
}

// --- sharing out ---------------------------------------------------------------

TEST_F(MessageReuseTest, shared_texts_agree_with_a_table_made_independently)
{
    const Json table = oracle("share_texts.py");
    if (table.is_discarded())
        VELKANI_SKIP_OR_FAIL("python3 did not run the share-text oracle");
    const QHash<QString, MediaKind> kinds { { u"none"_s, MediaKind::none }, { u"location"_s, MediaKind::location },
        { u"pay"_s, MediaKind::pay }, { u"poll"_s, MediaKind::poll }, { u"contact"_s, MediaKind::contact },
        { u"image"_s, MediaKind::image }, { u"file"_s, MediaKind::file } };
    // An empty table would run no case at all and let the test pass without checking anything.
    ASSERT_GT(table.size(), 0u);
    for (const Json& c : table) {
        SCOPED_TRACE(c.dump());
        const Message m
            = ofKind(u"m"_s, kinds.value(qstr(c["kind"].get<std::string>())), qstr(c["text"].get<std::string>()));
        const std::optional<QString> shared = shareTextOf(m);
        // Null means the message has no text to share, which is a different answer from an empty
        // text, so the two are compared separately.
        if (c["shared"].is_null())
            EXPECT_EQ(shared, std::nullopt);
        else
            EXPECT_EQ(shared, qstr(c["shared"].get<std::string>()));
    }
}

TEST_F(MessageReuseTest, sharing_leaves_no_decrypted_copy_once_the_panel_returns)
{
    openStoreAndFiles();
    Message photo = sealed(u"p1"_s, MediaKind::image, encoded(QImage(40, 30, QImage::Format_RGB32), "PNG"));
    Message doc = sealed(u"d1"_s, MediaKind::file, "a plain document"_ba);
    Message note = said(u"t1"_s, u"see both"_s);
    chat(u"c-ada"_s, u"Ada"_s, { photo, doc, note });
    load(kPlain);
    QQuickItem* page = find("page");

    // Awaited to its end, so the clean-up after the panel has already run when the checks below
    // look for the file.
    test::await(shareMessage(page, &state(), *state().loadedConversation(u"c-ada"_s), doc));
    ASSERT_EQ(m_share.offered.size(), 1);
    ASSERT_EQ(m_share.offered[0].files.size(), 1);
    // Shows that the file was there while the panel was up; without this, the check for its
    // absence would also pass had it never been written.
    EXPECT_EQ(m_share.filesWhileShown, QList<bool> { true });
    EXPECT_FALSE(QFile::exists(m_share.offered[0].files[0].path));

    SelectionController selection;
    selection.setContactId(u"c-ada"_s);
    for (const QString& id : { u"p1"_s, u"d1"_s, u"t1"_s })
        selection.toggle(id);
    selection.sharePicked(page);
    // sharePicked() is not awaited here, so the test waits for the second request to arrive before
    // reading it.
    VELKANI_WAIT_EQ(m_share.offered.size(), 2);
    const ShareRequest& picked = m_share.offered[1];
    EXPECT_EQ(picked.text, u"see both");
    // Three messages are picked but two files offered: the note travels as the request's text.
    EXPECT_EQ(picked.files.size(), 2);
    // The first entry is from the single share above, the other two from this one.
    EXPECT_EQ(m_share.filesWhileShown, (QList<bool> { true, true, true }));
    // The copies are removed after the panel has returned, which may come later than the request
    // seen above, hence a wait and not a plain check.
    VELKANI_WAIT_TRUE(plainCopies().isEmpty());
    EXPECT_FALSE(selection.selecting());
}

TEST_F(MessageReuseTest, reaction_of_an_installed_pack_is_shared_as_its_picture)
{
    openStoreAndFiles();
    const QDir folder(*VelkaniStorage::instance().dirFor(u"stickers") + u"/party"_s);
    ASSERT_TRUE(folder.mkpath(u"."_s));
    // The two frames differ in colour so that the shared picture tells which frame it was taken
    // from, and the red face is found in neither of them.
    if (!test::writeWebp(folder, u"wave"_s, QSize(64, 64), test::colourList("blue lime"))
        || !test::writeWebp(folder, u"bo_face"_s, QSize(32, 32), test::colourList("red")))
        VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)");
    // The names here tie the pack together: the folder "party" matches the id, the files are those
    // written above, and the character "bo" is named by the template and by the messages below.
    // The track has two rows for the two frames, both placing the face at 32, 32.
    const Json manifest { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", "party" }, { "name", "Party" },
        { "characters", Json::array({ { { "id", "bo" }, { "name", "Bo" }, { "face", "bo_face.webp" } } }) },
        { "templates",
            Json::array({ { { "id", "wave" }, { "name", "Wave" }, { "kind", "loop" }, { "character", "bo" },
                { "file", "wave.webp" }, { "n", 2 }, { "fps", 12 }, { "w", 64 }, { "h", 64 },
                { "track", Json::array({ Json::array({ 32, 32, 10, 10, 0 }), Json::array({ 32, 32, 10, 10, 0 }) }) },
                { "tags", Json::array({ "wave" }) } } }) } };
    QFile file(folder.filePath(u"manifest.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(manifest.dump()));
    // Closed before anything reads the pack, so the buffered manifest is on disk.
    file.close();
    const Message installed = ofKind(u"x1"_s, MediaKind::expression, MmRef { u"party"_s, u"wave"_s, u"bo"_s }.encode());
    const Message missing = ofKind(u"x2"_s, MediaKind::expression, MmRef { u"other"_s, u"wave"_s, u"bo"_s }.encode());
    chat(u"c-ada"_s, u"Ada"_s, { installed, missing });
    load(kPlain);
    QQuickItem* page = find("page");

    // The message of the pack that is not installed goes first: the sheet has recorded nothing
    // yet, so an empty list proves that it was not offered.
    test::await(shareMessage(page, &state(), *state().loadedConversation(u"c-ada"_s), missing));
    EXPECT_TRUE(m_share.offered.isEmpty());
    test::await(shareMessage(page, &state(), *state().loadedConversation(u"c-ada"_s), installed));
    ASSERT_EQ(m_share.offered.size(), 1);
    ASSERT_EQ(m_share.bytesWhileShown.size(), 1);
    const QImage png = QImage::fromData(m_share.bytesWhileShown[0], "PNG");
    // The 64-pixel template is shown 8 times as large. The track's 32, 32 lands on 256, 256, where
    // the face is red, while 20, 20 falls on 2.5, 2.5 of the template, clear of the face, where
    // the first frame is blue and the second would be lime.
    ASSERT_EQ(png.size(), QSize(512, 512));
    EXPECT_EQ(png.pixelColor(20, 20), QColor(Qt::blue)); // frame 0
    EXPECT_EQ(png.pixelColor(256, 256), QColor(Qt::red)); // the character's face in the oval
    EXPECT_FALSE(QFile::exists(m_share.offered[0].files[0].path));
}

// --- selection -------------------------------------------------------------------

TEST_F(MessageReuseTest, skip_notes_count_what_each_action_left_out)
{
    Message sticker1 = ofKind(u"s1"_s, MediaKind::sticker, u"pack:1"_s);
    Message sticker2 = ofKind(u"s2"_s, MediaKind::sticker, u"pack:2"_s);
    Message guarded = ofKind(u"t1"_s, MediaKind::none, u"secret plan"_s, 4);
    const SelectionPick copied = copyPick({ { sticker1 }, { sticker2 }, { guarded } });
    EXPECT_TRUE(copied.texts.isEmpty());
    // skipNote takes the refused count before the unfit one, though its sentence names the unfit
    // first. Here the two stickers are unfit and the text with perms 4 is refused, together 3.
    EXPECT_EQ(skipNote(SkipKind::copied, copied.denied, copied.unfit),
        u"3 skipped — 2 are view-once, deleted or a kind that cannot be copied; 1 the sender did not allow to be "
        u"copied.");

    Message once = ofKind(u"v1"_s, MediaKind::image);
    once.setViewOnce(true);
    Message location = ofKind(u"l1"_s, MediaKind::location, u"52.52,13.4"_s);
    Message refused = ofKind(u"f1"_s, MediaKind::file, {}, 2);
    const Message plain = ofKind(u"t2"_s, MediaKind::none, u"hello"_s);
    // The view-once photo and the location are unfit and the file with perms 2 is refused, which
    // leaves the plain text as the one message to send.
    const SelectionPick forwarded = forwardPick({ { once }, { location }, { refused }, { plain } });
    ASSERT_EQ(forwarded.messages.size(), 1);
    EXPECT_EQ(forwarded.messages.first().id(), u"t2");
    EXPECT_EQ(skipNote(SkipKind::forwarded, forwarded.denied, forwarded.unfit),
        u"3 skipped — 2 are view-once, deleted or a kind that cannot be forwarded; 1 the sender did not allow to be "
        "forwarded.");
    EXPECT_EQ(
        skipNote(SkipKind::shared, 0, 1), u"1 skipped — 1 is view-once, deleted or a kind that cannot be shared.");
    // A count of zero drops its half of the sentence, and with both at zero the note is empty, so
    // there is nothing to show.
    EXPECT_EQ(skipNote(SkipKind::shared, 2, 0), u"2 skipped — 2 the sender did not allow to be shared.");
    EXPECT_EQ(skipNote(SkipKind::copied, 0, 0), QString());
}

TEST_F(MessageReuseTest, the_selection_bar_offers_no_report_in_focus_collections_or_echo_groups)
{
    // The same message goes into all four chats, so a difference in the bar comes from the kind of
    // chat and not from what was picked.
    const Message m = said(u"m1"_s, u"hi"_s);
    chat(u"c-ada"_s, u"Ada"_s, { m });
    addChat(Conversation(Contact(u"g:plain"_s, u"Hikers"_s, QString()), { m }, 0, true,
        Group(u"plain"_s, u"Hikers"_s, { u"acct-me"_s }, {}, 1, u"acct-me"_s)));
    // Like the plain group above but with an EchoMeta as the last argument, and this one is
    // expected to lose the report button.
    addChat(Conversation(Contact(u"g:echo"_s, u"Echo"_s, QString()), { m }, 0, true,
        Group(u"echo"_s, u"Echo"_s, { u"acct-me"_s }, {}, 1, u"acct-me"_s, QString(), std::nullopt, false, {}, 0,
            EchoMeta(u"echo"_s, u"k"_s))));
    addChat(Conversation(Contact(u"f:1"_s, u"Home"_s, u"Focus · only on this device"_s), { m }));
    load(kBar);
    struct Case {
        const char* chat;
        bool report;
    } cases[] = { { "c-ada", true }, { "g:plain", true }, { "g:echo", false }, { "f:1", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chat);
        auto* selection = find<SelectionController>("selection");
        selection->setContactId(QString::fromUtf8(c.chat));
        // The id is the same in each round, so a pick carried over from the chat before would be
        // toggled off here. The count of 1 below shows that changing the chat starts a new
        // selection.
        selection->toggle(u"m1"_s);
        settle();
        EXPECT_EQ(visibleNamed(u"select-report"_s) != nullptr, c.report);
        // Forwarding is offered in each chat, which shows that a missing report button is not just
        // a bar that failed to appear.
        EXPECT_NE(visibleNamed(u"select-forward"_s), nullptr);
        EXPECT_EQ(find("select-count")->property("text").toString(), u"1 selected");
    }
}

TEST_F(MessageReuseTest, picked_rows_turn_the_header_into_the_selection_bar_and_copy_in_list_order)
{
    Message notice = said(u"s1"_s, u"Ada joined"_s, 500);
    notice.setSystem(true);
    chat(u"c-ada"_s, u"Ada"_s, { notice, said(u"m1"_s, u"one"_s, 1'000), said(u"m2"_s, u"two"_s, 2'000) });
    load(kScreen);
    settle();
    QObject* controller = m_window->findChild<QObject*>(u"conversation-controller"_s);
    ASSERT_NE(controller, nullptr);
    // What a long press on the bubble does.
    QMetaObject::invokeMethod(controller, "toggleRow", Q_ARG(QString, u"m2"_s));
    settle();
    EXPECT_NE(visibleNamed(u"chat-selection-bar"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"chat-header"_s), nullptr);
    EXPECT_NE(visibleNamed(u"picked-m2"_s), nullptr);
    EXPECT_NE(visibleNamed(u"unpicked-m1"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"unpicked-s1"_s), nullptr) << "a system notice is never a toggle";

    // Picked after m2 although it stands before it in the list; the copied text still begins with
    // "one", so the order comes from the chat and not from the taps.
    tapShown("select-row-m1");
    EXPECT_EQ(find("select-count")->property("text").toString(), u"2 selected");
    tapShown("select-copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"one\n\ntwo");
    EXPECT_EQ(noticeText(), u"Copied 2 messages");
    settle();
    EXPECT_EQ(visibleNamed(u"chat-selection-bar"_s), nullptr);
    EXPECT_NE(visibleNamed(u"chat-header"_s), nullptr);
}

// --- forwarding ------------------------------------------------------------------

TEST_F(MessageReuseTest, forwarding_fills_the_first_chat_first_and_names_the_chats_a_refused_item_missed)
{
    openStore();
    // The groups and messages of this account are told apart by this id, so it is set before the
    // chats are added.
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    chat(u"c-ada"_s, u"Ada"_s,
        { said(u"m1"_s, u"one"_s, 1'000), ofKind(u"m2"_s, MediaKind::none, u"not yours"_s, 2),
            said(u"m3"_s, u"three"_s, 3'000) });
    chat(u"c-bo"_s, u"Bo"_s);
    chat(u"c-cy"_s, u"Cy"_s);
    // The message counts of Bo and Cy at each change of the state, kept because the end result
    // alone cannot show which chat was filled first.
    QList<std::pair<qsizetype, qsizetype>> seen;
    QObject::connect(&state(), &AppState::changed, [&] {
        const Conversation* bo = state().loadedConversation(u"c-bo"_s);
        const Conversation* cy = state().loadedConversation(u"c-cy"_s);
        if (bo && cy)
            seen.append({ bo->messages().size(), cy->messages().size() });
    });
    load(kForward);
    showForwardPickerMulti(find("page"), u"c-ada"_s, { u"m1"_s, u"m2"_s, u"m3"_s });
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-bo"_s) != nullptr);
    tapShown("forward-to-c-bo");
    tapShown("forward-to-c-cy");
    tapShown("forward-send");

    const QString bo = state().contacts().contactDisplay(*state().loadedConversation(u"c-bo"_s));
    const QString cy = state().contacts().contactDisplay(*state().loadedConversation(u"c-cy"_s));
    // The notice counts messages, not copies: m1 and m3 reach two chats, which makes four copies
    // but "2 forwarded". The refused m2 is counted once and both chats it missed are named.
    VELKANI_WAIT_EQ(noticeText(), u"2 forwarded to 2 :Handles · 1 not forwarded to "_s + bo + u", "_s + cy);
    EXPECT_EQ(state().loadedConversation(u"c-bo"_s)->messages().size(), 2);
    EXPECT_EQ(state().loadedConversation(u"c-cy"_s)->messages().size(), 2);
    // Pairs such as 1, 0 then 2, 0 then 2, 1 fit the rule; 1, 1 would mean that Cy was served
    // before Bo had both messages.
    for (const auto& [toBo, toCy] : seen)
        EXPECT_TRUE(toCy == 0 || toBo == 2) << "Cy got an item while Bo had " << toBo;
}

// --- quote thumbnails --------------------------------------------------------------

TEST_F(MessageReuseTest, quote_thumbnails_leave_out_what_cannot_be_shown_and_follow_an_edit_mid_list)
{
    Message photo = ofKind(u"q1"_s, MediaKind::image);
    Message gone = ofKind(u"q2"_s, MediaKind::image);
    gone.setDeleted(true);
    Message once = ofKind(u"q3"_s, MediaKind::image);
    once.setViewOnce(true);
    const Message voice = ofKind(u"q4"_s, MediaKind::voice);
    Message reply = said(u"r1"_s, u"nice"_s, 9'000);
    reply.setReplyToWire(u"w-q1"_s);
    chat(u"c-ada"_s, u"Ada"_s, { said(u"first"_s, u"a"_s), photo, gone, once, voice, reply, said(u"last"_s, u"z"_s) });
    // The stories are written straight into the state behind its const accessor. One ended a
    // millisecond ago and the other has a minute left, far longer than the checks below take.
    const_cast<StoreBackedState&>(state().storeBacked()).stories = {
        StoryItem { .id = u"old"_s, .kind = u"image"_s, .expires = QDateTime::currentMSecsSinceEpoch() - 1 },
        StoryItem { .id = u"live"_s, .kind = u"text"_s, .expires = QDateTime::currentMSecsSinceEpoch() + 60'000 }
    };
    const Conversation& c = *state().loadedConversation(u"c-ada"_s);
    // An empty key means that no thumbnail is shown. A story that is not found gives the same
    // answer as one that has ended, and the photo q1 has no file yet, so it is reported as
    // missing.
    struct Case {
        const char* ref;
        const char* key;
    } cases[] = { { "w-q2", "" }, { "w-q3", "" }, { "w-q4", "" }, { "w-unloaded", "" },
        { "story:old", "quote-thumb-flash-ended" }, { "story:missing", "quote-thumb-flash-ended" },
        { "story:live", "quote-thumb-flash" }, { "w-q1", "quote-thumb-image-missing" },
        { "pfp:acct-ada", "quote-thumb-avatar" } };
    for (const Case& k : cases)
        EXPECT_EQ(replyQuoteThumb(state(), c, false, nullptr, QString::fromUtf8(k.ref)).key, QString::fromUtf8(k.key))
            << k.ref;
    EXPECT_EQ(replyQuoteThumb(state(), c, false, nullptr, u"pfp:acct-ada"_s).initials,
        Contact::initialsOf(u"Ada"_s).toUpper());

    // Knows just the chat and the reply; the photo is reached through the reply's wire id. No
    // setter is called again below, so the new key has to come from the change of state.
    QuoteThumbFacts facts;
    facts.setContactId(u"c-ada"_s);
    facts.setMessageId(u"r1"_s);
    EXPECT_EQ(facts.key(), u"quote-thumb-image-missing");
    const QString file = m_tmp.filePath(u"q1.enc"_s);
    // Creating the file empty is enough, since key() and path() are checked here and the picture
    // itself is not decoded.
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    // The edit is made inside update() so that the change is announced. The photo stands in the
    // middle of the list, with the reply and another message after it, so watching the last
    // message alone would miss it.
    state().update([&](AppStateValues&) {
        state().loadedMessage(u"c-ada"_s, u"q1"_s)->setMediaPath(file);
        state().loadedMessage(u"c-ada"_s, u"q1"_s)->setMediaKey(u"key"_s);
    });
    EXPECT_EQ(facts.key(), u"quote-thumb-image");
    EXPECT_EQ(facts.path(), file);
}

// --- profile photo and Flash ------------------------------------------------------

// The viewer's header offers the reuse of a photo it may reuse: "My Avatar"
// and "Flash it" always, "Group Avatar" once the user administers a group
// (picked in a sheet when the viewer's chat is not one); a view-once photo
// gets no button.
TEST_F(MessageReuseTest, the_viewer_header_offers_avatar_group_avatar_and_flash_for_a_reusable_photo)
{
    openStoreAndFiles();
    state().update([](AppStateValues& values) { values.accountId = u"acct-me"_s; });
    const QByteArray jpeg = encoded(QImage(64, 48, QImage::Format_RGB32), "JPEG");
    const Message photo = sealed(u"p1"_s, MediaKind::image, jpeg);
    // The same picture as p1, so the view-once mark is what takes the button away at the end.
    Message once = sealed(u"p2"_s, MediaKind::image, jpeg);
    once.setViewOnce(true);
    chat(u"c-ada"_s, u"Ada"_s, { photo, once });
    load(R"(
        import QtQuick
        import Velkani.Screens
        Window {
            id: window
            width: 420; height: 300
            property string messageId: "p1"
            MediaViewerHeader { objectName: "header"; width: parent.width; contactId: "c-ada"; messageId: window.messageId }
        })");
    settle();
    // Lists the entries on show in a fixed order, so one comparison checks both those that must be
    // there and those that must not.
    auto entriesShown = [&] {
        QStringList shown;
        for (const char* value : { "mine", "group", "flash" })
            if (visibleNamed(u"media-avatar-"_s + QString::fromUtf8(value)))
                shown.append(QString::fromUtf8(value));
        return shown;
    };
    tapShown("media-avatar");
    VELKANI_WAIT_TRUE(visibleNamed(u"media-avatar-mine"_s) != nullptr);
    EXPECT_EQ(entriesShown(), QStringList({ u"mine"_s, u"flash"_s }));
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    // Waits until the menu is gone before the button is tapped again, as a tap while it closes
    // could hit the menu and not the button.
    VELKANI_WAIT_TRUE(visibleNamed(u"media-avatar-menu"_s) == nullptr);

    // The account appears in both lists of this group, where the groups of the selection test
    // leave the second one empty; this is what brings the "group" entry into the menu.
    addChat(Conversation(Contact(u"g:team"_s, u"Team"_s, QString()), {}, 0, true,
        Group(u"team"_s, u"Team"_s, { u"acct-me"_s }, { u"acct-me"_s }, 1, u"acct-me"_s)));
    tapShown("media-avatar");
    VELKANI_WAIT_TRUE(visibleNamed(u"media-avatar-group"_s) != nullptr);
    EXPECT_EQ(entriesShown(), QStringList({ u"mine"_s, u"group"_s, u"flash"_s }));
    // From a chat that is not one of those groups it asks which group first,
    // then frames the photo.
    tapShown("media-avatar-group");
    VELKANI_WAIT_TRUE(visibleNamed(u"admin-group-picker"_s) != nullptr);
    tapShown("admin-group-g:team");
    VELKANI_WAIT_TRUE(visibleNamed(u"avatar-crop-use"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"admin-group-picker"_s), nullptr);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(visibleNamed(u"avatar-crop-use"_s) == nullptr);

    // The header's message id is bound to this window property, so it moves to the view-once photo
    // without a new scene.
    m_window->setProperty("messageId", u"p2"_s);
    settle();
    EXPECT_EQ(visibleNamed(u"media-avatar"_s), nullptr) << "a view-once photo is not reused";
}

TEST_F(MessageReuseTest, a_photo_reused_as_avatar_is_a_centred_512_square_png)
{
    QImage wide(1200, 800, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // The centred square begins at (1200 - 800) / 2 = 200, exactly where the blue does, so red
    // remains at both sides. The painter is a temporary that ends with this statement, before the
    // image is encoded.
    QPainter(&wide).fillRect(200, 0, 800, 800, Qt::blue);
    load(kPlain);
    // Starts the cropper and keeps its task unfinished. Awaiting it here would wait for a tap that
    // comes on the next line.
    auto cropping = showAvatarCropper(find("page"), encoded(wide, "JPEG"));
    tapShown("avatar-crop-use");
    const std::optional<QByteArray> cropped = test::await(std::move(cropping));
    ASSERT_TRUE(cropped);
    // These are the eight bytes each PNG file begins with, so the result is known to have been
    // encoded anew and not passed on as JPEG.
    EXPECT_TRUE(cropped->startsWith("\x89PNG\r\n\x1a\n"));
    const QImage square = QImage::fromData(*cropped, "PNG");
    EXPECT_EQ(square.size(), QSize(512, 512));
    // One pixel of the result covers 800 / 512 = 1.56 of the source, so the corner points lie
    // about 3 to 5 source pixels inside the blue. A crop shifted further sideways would bring in
    // red, and the bound of 60 leaves room for JPEG blur.
    for (const QPoint at : { QPoint(2, 2), QPoint(509, 509), QPoint(256, 256) })
        EXPECT_LT(qRed(square.pixel(at)), 60) << at.x() << "," << at.y() << " is outside the centred square";
}

TEST_F(MessageReuseTest, flashing_a_photo_leaves_no_flash_folder_whether_posting_worked_or_not)
{
    openStoreAndFiles();
    const QByteArray jpeg = encoded(QImage(64, 48, QImage::Format_RGB32), "JPEG");
    const Message photo = sealed(u"p1"_s, MediaKind::image, jpeg);
    chat(u"c-ada"_s, u"Ada"_s, { photo });
    load(kPlain);
    for (const bool posted : { true, false }) {
        SCOPED_TRACE(posted);
        QString postedPath;
        QByteArray postedBytes;
        // Reads the file while posting is under way, because the folder no longer exists once
        // flashMediaIt has finished. The captured locals outlive the task, which is awaited within
        // the same round.
        FlashPoster post = [&](QString path) -> QCoro::Task<bool> {
            postedPath = path;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                postedBytes = file.readAll();
            co_return posted;
        };
        test::await(flashMediaIt(find("page"), &state(), photo, post));
        // Also shows that the poster was called at all: otherwise the path would still be empty
        // and this would fail.
        EXPECT_TRUE(QFileInfo(postedPath).dir().dirName().startsWith(u"flash_")) << postedPath.toStdString();
        EXPECT_EQ(QFileInfo(postedPath).fileName(), u"flash.jpg");
        // The bytes equal the original JPEG, so the photo was decrypted for posting without being
        // encoded again.
        EXPECT_EQ(postedBytes, jpeg);
        // Looks in m_tmp, where the fixture points TMPDIR, and is checked after success and after
        // failure, since the clean-up must not depend on the outcome of the post.
        EXPECT_EQ(tmpEntries(u"flash_*"_s), QStringList());
        EXPECT_EQ(noticeText(), posted ? u"Flashed"_s : u"Could not post that Flash"_s);
    }
}
