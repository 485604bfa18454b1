// The wallpaper row and sheet over the real file store: the columns, a
// picture from the computer and one from the chats kept sealed in the
// profile folder under their names, the chats opening it, the replaced
// file deleted when a pattern or the theme's own is taken (and nothing
// outside the kept pictures ever deleted), and "None" as a choice of its
// own that a restart reads back; a picture of the sheet light and dark.

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/kit/sheets/route_result.h"
#include "app/screens/themes/wallpaper_sheet.h"
#include "app/state/app_scope.h"
#include "app/state/appearance/appearance_family.h"
#include "app/state/appearance/wallpaper_pictures.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/themes/chat_window_fixture.h"
#include "tests/support/await.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Makes a flat picture of `width` by `height` pixels and encodes it in memory, so the tests need
// no picture files. `format` is the name of a Qt image writer, here "JPEG" or "PNG".
QByteArray encoded(int width, int height, QColor colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, format);
    return bytes;
}

class WallpaperSheetTest : public ChatWindowTest {
protected:
    // The file store is one instance for the whole process. It is brought up before the editor
    // opens, because the sheet keeps its pictures there, and is reset again after each test.
    void SetUp() override
    {
        VelkaniStorage::instance().init(false);
        openEditor();
    }
    void TearDown() override
    {
        // The window goes first, so nothing on screen is still using the store when it is reset.
        m_window.reset();
        VelkaniStorage::instance().reset();
    }

    // Returns only once the gallery entry is visible and the window has settled, so a caller may
    // tap a card straight away.
    void openSheet()
    {
        tapSeen(u"swatch-Wallpaper"_s);
        VELKANI_WAIT_TRUE(visibleNamed(u"wallpaper-gallery"_s) != nullptr);
        settle();
    }
    // Taps the card with this object name, for example "wallpaper-dots", and waits for the sheet
    // to leave. It therefore suits only cards that close the sheet with a single tap.
    void take(const char* card)
    {
        openSheet();
        tapSeen(QString::fromLatin1(card));
        VELKANI_WAIT_TRUE(visibleNamed(u"wallpaper-sheet"_s) == nullptr);
        settle();
    }
    // The system file dialog still waiting for an answer.
    QObject* openFileDialog() const
    {
        // The dialog is recognised by its class name, and one whose outcome is already reported is
        // passed over. A dialog answered earlier may still hang in the window's object tree and
        // must not be answered twice.
        for (QObject* object : m_window->findChildren<QObject*>())
            if (QByteArray(object->metaObject()->className()).contains("FileDialog"))
                if (auto* outcome = object->property("outcome").value<RouteResult*>(); outcome && !outcome->reported())
                    return object;
        return nullptr;
    }
    // Picks `file` in the gallery picker; the sheet closes with it kept.
    void pickFromGallery(const QString& file)
    {
        // Expects a skin without a picture. If one were already set, the wait for `image` below
        // would pass at once and prove nothing about the new file.
        openSheet();
        tapSeen(u"wallpaper-gallery"_s);
        QObject* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = openFileDialog()) != nullptr; })) << "no file dialog";
        // The answer goes straight into the dialog's result object, since nobody can operate a
        // file dialog here. Closing comes second, so the file is already the outcome when the
        // dialog shuts.
        dialog->property("outcome").value<RouteResult*>()->report(QUrl::fromLocalFile(file));
        QMetaObject::invokeMethod(dialog, "close");
        VELKANI_WAIT_TRUE(chatSkin().image.has_value());
        VELKANI_WAIT_TRUE(visibleNamed(u"wallpaper-sheet"_s) == nullptr);
        settle();
    }
    QString profileFolder() const { return *VelkaniStorage::instance().dirFor(u"profile"); }
    // Keeps a picture through the appearance state without opening the sheet. A failure is
    // recorded and yields an empty path, so the test carries on to its own checks instead of
    // reading an empty optional.
    QString keep(const QByteArray& bytes, const QString& extension)
    {
        const std::optional<QString> path = await(state().appearance().keepWallpaper(bytes, extension));
        EXPECT_TRUE(path);
        return path.value_or(QString());
    }
    // A card that is not visible counts as not chosen, so a false result alone does not prove that
    // the card is there.
    bool chosen(const QString& card) const
    {
        QQuickItem* item = visibleNamed(u"wallpaper-"_s + card);
        return item && item->property("chosen").toBool();
    }
};

TEST_F(WallpaperSheetTest, four_columns_from_520_px_and_three_below)
{
    // 519 and 520 are the two sides of the limit, so moving it by a single pixel fails one of
    // these lines.
    EXPECT_EQ(WallpaperChoice::columns(520), 4);
    EXPECT_EQ(WallpaperChoice::columns(519), 3);
    // The cards share what is left after gaps of 12 px. Four columns have three gaps, (520 - 36) /
    // 4 = 121 px; three columns have two, (519 - 24) / 3 = 165 px.
    EXPECT_DOUBLE_EQ(WallpaperChoice::cardWidth(520), (520 - 3 * 12) / 4.0);
    EXPECT_DOUBLE_EQ(WallpaperChoice::cardWidth(519), (519 - 2 * 12) / 3.0);
    openSheet();
    QQuickItem* grid = visibleNamed(u"wallpaper-grid"_s);
    QQuickItem* sheet = visibleNamed(u"wallpaper-sheet"_s);
    ASSERT_TRUE(grid && sheet);
    // The grid counts its columns from the sheet's width less 40 px, so a sheet needs 560 px to
    // show four.
    const double inner = sheet->width() - 40;
    EXPECT_EQ(grid->property("columns").toInt(), WallpaperChoice::columns(inner));
    // No skin has been set yet, so the theme's own wallpaper must be the one choice marked and
    // none of the ten cards below.
    EXPECT_TRUE(chosen(u"theme"_s));
    for (const char* card :
        { "none", "dots", "grid", "waves", "diagonal", "hex", "rings", "leaves", "crosshatch", "confetti" })
        EXPECT_FALSE(chosen(QString::fromLatin1(card))) << card;
    saveScreenShots(m_window.get(), u"wallpaper-sheet"_s);
}

TEST_F(WallpaperSheetTest, a_gallery_picture_is_kept_sealed_under_its_extension_and_shown_in_the_chats)
{
    const QString picked = m_home.filePath(u"x.JPEG"_s);
    // Twice as wide as high and wider than 2048 px, so keeping it has to scale it: 1500 * 2048 /
    // 3000 = 1024 px of height.
    const QByteArray original = encoded(3000, 1500, Qt::darkCyan, "JPEG");
    {
        // The block closes the file, so its bytes are on disk before the picker is given the path.
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    pickFromGallery(picked);
    const QString path = *chatSkin().image;
    const QFileInfo kept(path);
    EXPECT_EQ(kept.absolutePath(), QFileInfo(profileFolder()).absoluteFilePath());
    // The picked name "x.JPEG" survives only as its extension, in lower case and not shortened to
    // "jpg". The rest of the name is new, and the test fixes its shape but not its digits.
    EXPECT_TRUE(QRegularExpression(u"^wallpaper-\\d{13}\\.jpeg$"_s).match(kept.fileName()).hasMatch())
        << kept.fileName().toStdString();
    EXPECT_EQ(rowSubtitle(u"wallpaper-row"_s), u"Your picture"_s);

    // Nothing of the picture lies in the clear: not its JPEG start, not its bytes.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    EXPECT_FALSE(onDisk.startsWith("\xFF\xD8"));
    EXPECT_FALSE(onDisk.contains(original.mid(200, 64)));
    VelkaniStorage& files = VelkaniStorage::instance();
    // The key is asked for by the full path here and by the bare file name in the next test; both
    // must find it.
    const std::optional<QByteArray> opened = await(files.readSealed(path, files.avatarKeyFor(path)));
    ASSERT_TRUE(opened);
    const QImage picture = QImage::fromData(*opened);
    EXPECT_EQ(picture.size(), QSize(2048, 1024)) << "scaled to 2048 px";
    // The key is kept with the avatars' keys in the secure store.
    const QString keys = m_backend.entries()[SecureStore::_k(u"velkani.avatar_keys"_s)];
    EXPECT_TRUE(keys.contains(kept.fileName()));

    // The chat preview opens the sealed file.
    QQuickItem* backdrop = visibleNamed(u"skin-preview-backdrop"_s);
    ASSERT_TRUE(backdrop);
    // The sealed file has to be read and opened before the preview can show it, so this waits
    // instead of checking once.
    VELKANI_WAIT_TRUE(backdrop->property("pictureShown").toBool());
    openSheet();
    EXPECT_EQ(visibleNamed(u"wallpaper-in-use"_s)->property("english").toString(), u"In use: your picture"_s);
    EXPECT_FALSE(chosen(u"theme"_s));
}

TEST_F(WallpaperSheetTest, a_picture_from_the_chats_is_kept_as_jpg_even_when_it_is_a_png)
{
    const QByteArray png = encoded(640, 480, Qt::magenta, "PNG");
    // Seals the picture the way a chat's media lies on disk. The message below carries the path
    // and the key, and the picker needs both to open it.
    const std::optional<SealedFile> sealed
        = await(VelkaniStorage::instance().sealAndWrite(u"files"_s, u"m1.enc"_s, png));
    ASSERT_TRUE(sealed);
    Message message(u"m1"_s, false, QString(), 1'000);
    message.setMediaKind(MediaKind::image);
    message.setMediaPath(sealed->path);
    message.setMediaKey(sealed->keyB64);
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, QString(), false, u"acct-ada"_s, false), { message }));

    openSheet();
    tapSeen(u"wallpaper-media"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"data-media-0"_s) != nullptr);
    tapShown("data-media-0");
    VELKANI_WAIT_TRUE(chatSkin().image.has_value());
    const QString name = QFileInfo(*chatSkin().image).fileName();
    EXPECT_TRUE(QRegularExpression(u"^wallpaper-\\d{13}\\.jpg$"_s).match(name).hasMatch()) << name.toStdString();
    VelkaniStorage& files = VelkaniStorage::instance();
    const std::optional<QByteArray> opened = await(files.readSealed(*chatSkin().image, files.avatarKeyFor(name)));
    ASSERT_TRUE(opened);
    // Equal bytes mean the picture was neither scaled nor encoded again. The file named .jpg holds
    // PNG data, so whoever reads it must go by the content and not by the extension.
    EXPECT_EQ(*opened, png) << "the chat's bytes, sealed as they came";
}

TEST_F(WallpaperSheetTest, a_pattern_or_the_themes_own_drops_the_picture_and_deletes_its_file)
{
    // The skin has a pattern and a picture at once, so the test shows that taking a pattern clears
    // the picture as well as replacing `grid`.
    ChatSkin skin;
    skin.wallpaper = Wallpaper::grid;
    skin.image = keep(encoded(64, 64, Qt::red, "JPEG"), u"JPG"_s);
    state().appearance().setChatSkin(skin);
    // Without this check the later wait for the file to vanish would also pass if it had never
    // been written.
    ASSERT_TRUE(QFileInfo::exists(*skin.image));
    take("wallpaper-dots");
    EXPECT_EQ(chatSkin().wallpaper, Wallpaper::dots);
    EXPECT_FALSE(chatSkin().image);
    VELKANI_WAIT_TRUE(!QFileInfo::exists(*skin.image));
    // The key is read without a wait of its own, so it has to be gone by the time the file is.
    EXPECT_FALSE(VelkaniStorage::instance().avatarKeyFor(*skin.image));

    skin.image = keep(encoded(64, 64, Qt::blue, "JPEG"), u"jpg"_s);
    state().appearance().setChatSkin(skin);
    take("wallpaper-theme");
    // An empty `wallpaper` stands for the theme's own and differs from Wallpaper::none, which is a
    // stored choice. The `grid` put back with this skin must be cleared too.
    EXPECT_FALSE(chatSkin().wallpaper);
    EXPECT_FALSE(chatSkin().image);
    VELKANI_WAIT_TRUE(!QFileInfo::exists(*skin.image));
}

TEST_F(WallpaperSheetTest, only_kept_pictures_are_ever_deleted)
{
    // A skin from elsewhere may name any file; replacing it deletes nothing.
    const QString outside = m_home.filePath(u"wallpaper-1.jpg"_s);
    // Each file meets half of the rule: `outside` has a fitting name in the wrong folder, and this
    // one lies in the profile folder under another name. Only folder and name together make a kept
    // picture.
    const QString unkept = profileFolder() + u"/avatar.enc"_s;
    for (const QString& path : { outside, unkept }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    // As text this path begins with the profile folder, yet it leads out of it, so comparing the
    // beginnings of paths would not be enough.
    EXPECT_FALSE(WallpaperPictures::isKept(profileFolder() + u"/../wallpaper-1.jpg"_s));
    for (const QString& path : { outside, unkept, profileFolder() + u"/../wallpaper-1.jpg"_s }) {
        SCOPED_TRACE(path.toStdString());
        state().appearance().setChatSkin(ChatSkin {}.copyWith({ .image = path }));
        state().appearance().setChatSkin(ChatSkin {});
        // A deletion that rightly never happens gives no signal to wait for. Settling gives a
        // wrongly started one time to show before the files are checked.
        settle();
        EXPECT_TRUE(QFileInfo::exists(outside));
        EXPECT_TRUE(QFileInfo::exists(unkept));
    }
    // Only J, P, E and g are left of this text, which gives "jpeg" in lower case. The next line
    // loses its slashes, so an extension cannot lead into another folder, and "--" leaves nothing
    // and falls back to "jpg".
    EXPECT_EQ(WallpaperPictures::extensionOf(u".J-P_E g!"_s), u"jpeg"_s);
    EXPECT_EQ(WallpaperPictures::extensionOf(u"/home/u/picture"_s), u"homeupicture"_s);
    EXPECT_EQ(WallpaperPictures::extensionOf(u"--"_s), u"jpg"_s);
}

TEST_F(WallpaperSheetTest, none_is_a_choice_of_its_own_that_a_restart_reads_back)
{
    // The default theme's default wallpaper is a pattern; "None" is plain.
    take("wallpaper-none");
    EXPECT_EQ(chatSkin().wallpaper, Wallpaper::none);
    EXPECT_EQ(rowSubtitle(u"wallpaper-row"_s), u"None"_s);
    // The choice is written some time after the tap. Restarting before the entry exists could load
    // the old settings.
    VELKANI_WAIT_TRUE(m_backend.entries().count(SecureStore::_k(u"velkani.chat_skin"_s)) > 0);

    // A restart: a fresh state loads what was stored, and the sheet over it
    // still has "None" chosen.
    m_window.reset();
    AppState restarted(StateRole::headless);
    await(restarted.loadSettings());
    EXPECT_EQ(ChatSkin::decode(restarted.values().chatSkin).wallpaper, Wallpaper::none);
    // The new state has to be in the scope before the editor opens, as the screen takes its state
    // from there. The theme is handed the stored skin separately on the next line.
    AppScope::instance().setState(&restarted);
    ThemeQml::instance()->setChatSkin(restarted.values().chatSkin);
    openEditor();
    openSheet();
    EXPECT_TRUE(chosen(u"none"_s));
    EXPECT_FALSE(chosen(u"theme"_s));
    EXPECT_EQ(visibleNamed(u"wallpaper-in-use"_s)->property("english").toString(), u"In use: None"_s);
    // `restarted` is a local, so the window using it must go first and the scope must let go of it
    // before the test ends. The scope then gets back the state that the fixture owns.
    m_window.reset();
    AppScope::instance().release(&restarted);
    AppScope::instance().setState(m_state.get());
}

} // namespace
} // namespace velkani::test
