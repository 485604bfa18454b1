// The reactions tray over the state's loaded reaction packs (real WebP
// pictures), opened on the chat page of an offscreen window as the composer
// opens it, with the local relay as the web origin of the published pack
// index: one bubble per character drawn with the first pack's face and the
// templates of both packs; the kind switch keeping the search and the
// character; the preview's Send naming pack, template and character; the
// notice for packs from before the moods, inert without updates and leading
// to the packs with one; and the empty tray and the footer.

#include "app/screens/conversation/composer/reactions_tray.h"
#include "app/state/media/media_family.h"
#include "tests/screens/conversation/composer_sheet_fixture.h"
#include "tests/screens/conversation/reaction_pack_folders.h"
#include "tests/screens/screen_shots.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The main relay is the web origin for this binary.
const bool kWebOriginServed = (LocalRelay::serveBoard = true);

struct TrayRun {
    bool done = false;
    std::optional<QString> value;
};

QCoro::Task<> runTray(QQuickItem* page, std::shared_ptr<TrayRun> run)
{
    auto showing = showExpressiveTray(page, {});
    run->value = co_await std::move(showing);
    run->done = true;
}

class ExpressiveTrayTest : public ComposerSheetFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kWebOriginServed);
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        openChatPage(kPeerChat);
    }

    PackFamily& packs() { return state().media().packs(); }
    // Two packs sharing character "a": red and lime faces in the first, blue
    // in the second.
    void loadTwoPacks()
    {
        if (!loadPack(packs(), m_folders, "first", { { "a", "Ada", "red" }, { "b", "Bo", "lime" } },
                { { "a_wave", "Wave", "loop", "a", { "wave", "hello" } },
                    { "a_star", "Star", "sticker", "a", { "star" }, 1, 0 },
                    { "b_wave", "Bo waves", "loop", "b", { "wave" } } })
            || !loadPack(packs(), m_folders, "second", { { "a", "Ada", "blue" }, { "c", "Cy", "yellow" } },
                { { "a_jump", "Jump", "loop", "a", { "jump", "wave" } }, { "c_wave", "Cy", "loop", "c", { "wave" } } }))
            VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)");
    }
    std::shared_ptr<TrayRun> open()
    {
        auto run = std::make_shared<TrayRun>();
        // The run goes on until the tray closes, kept by `run`.
        auto running = runTray(m_window->findChild<QQuickItem*>(u"page"_s), run);
        Q_UNUSED(running);
        EXPECT_TRUE(waitUntil([&] { return shown(u"reactions-tray"_s) != nullptr; })) << "the tray did not open";
        drawn();
        return run;
    }
    // Whether every name shows, and none of `hidden`.
    ::testing::AssertionResult tiles(const QStringList& showing, const QStringList& hidden = {})
    {
        drawn();
        for (const QString& name : showing)
            if (!shown(u"tray-tile-"_s + name))
                return ::testing::AssertionFailure() << name.toStdString() << " does not show";
        for (const QString& name : hidden)
            if (shown(u"tray-tile-"_s + name))
                return ::testing::AssertionFailure() << name.toStdString() << " shows";
        return ::testing::AssertionSuccess();
    }
    void search(const QString& text)
    {
        tap(u"search-input"_s);
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }
    QColor centreOf(const QString& name)
    {
        QQuickItem* item = shown(name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        if (!item)
            return {};
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return m_window->grabWindow().pixelColor(centre.toPoint());
    }
    // Whether an item under `under` draws `text`.
    bool textShownIn(const QString& under, const QString& text)
    {
        QQuickItem* root = shown(under);
        if (!root)
            return false;
        for (QQuickItem* item : root->findChildren<QQuickItem*>())
            if (item->isVisible() && item->property("text").toString() == text)
                return true;
        return false;
    }
    QString nothingText() const
    {
        QQuickItem* item = shown(u"tray-nothing"_s);
        return item ? item->property("text").toString() : QString();
    }

    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
};

TEST_F(ExpressiveTrayTest, a_character_of_two_packs_is_one_bubble_with_the_first_pack_s_face_and_both_packs_templates)
{
    loadTwoPacks();
    if (IsSkipped())
        return;
    open();
    for (const char* id : { "tray-char-a", "tray-char-b", "tray-char-c" })
        EXPECT_TRUE(shown(QString::fromLatin1(id))) << id;
    QQuickItem* header = shown(u"tray-header"_s);
    ASSERT_NE(header, nullptr);
    QStringList bubbles;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName().startsWith(u"tray-char-"_s) && item->objectName().size() == 11)
            bubbles.append(item->objectName());
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(header);
    EXPECT_EQ(bubbles, (QStringList { u"tray-char-a"_s, u"tray-char-b"_s, u"tray-char-c"_s }))
        << "one bubble for \"a\", in pack order";

    // The first character is chosen once the tray shows, and its faces load;
    // once both have arrived the bubble keeps the first pack's red face, not
    // the second's blue.
    VELKANI_WAIT_TRUE(shownIn(shown(u"tray-char-a"_s), u"tray-char-initial"_s) == nullptr);
    drainEvents();
    VELKANI_WAIT_TRUE(centreOf(u"tray-char-a"_s).red() > 200 && centreOf(u"tray-char-a"_s).blue() < 60);
    runAnimationsFor(200);
    EXPECT_GT(centreOf(u"tray-char-a"_s).red(), 200) << "no later face replaces the first pack's";
    EXPECT_TRUE(tiles({ u"first-a_wave"_s, u"second-a_jump"_s }, { u"first-b_wave"_s, u"second-c_wave"_s }));

    tap(u"tray-char-c"_s);
    EXPECT_TRUE(tiles({ u"second-c_wave"_s }, { u"first-a_wave"_s, u"second-a_jump"_s }));
    saveScreenShots(m_window.get(), u"expressive-tray-grid"_s);
}

TEST_F(ExpressiveTrayTest, switching_the_kind_keeps_the_search_and_the_character)
{
    loadTwoPacks();
    if (IsSkipped())
        return;
    open();
    VELKANI_WAIT_TRUE(tiles({ u"first-a_wave"_s }));
    search(u"Wave"_s);
    EXPECT_TRUE(tiles({ u"first-a_wave"_s, u"second-a_jump"_s }));

    tap(u"tray-kind-sticker"_s);
    VELKANI_WAIT_EQ(nothingText(), u"Nothing for \"Wave\""_s);
    EXPECT_FALSE(shown(u"tray-grid"_s));
    tap(u"tray-kind-loop"_s);
    EXPECT_TRUE(tiles({ u"first-a_wave"_s, u"second-a_jump"_s }, { u"first-b_wave"_s }));

    search(u" zzz"_s);
    VELKANI_WAIT_EQ(nothingText(), u"Nothing for \"Wave zzz\""_s);
}

TEST_F(ExpressiveTrayTest, send_closes_with_the_template_s_pack_template_and_character_and_back_keeps_the_grid)
{
    loadTwoPacks();
    if (IsSkipped())
        return;
    std::shared_ptr<TrayRun> run = open();
    tap(u"tray-char-b"_s);
    tap(u"tray-kind-sticker"_s);
    tap(u"tray-kind-loop"_s);
    tap(u"tray-tile-first-b_wave"_s);
    VELKANI_WAIT_TRUE(shown(u"tray-preview"_s) != nullptr);
    EXPECT_FALSE(shown(u"tray-grid"_s));
    EXPECT_EQ(shown(u"tray-preview-name"_s)->property("text").toString(), u"Bo waves"_s);
    EXPECT_TRUE(shown(u"tray-preview"_s)->property("play").toBool());
    saveScreenShots(m_window.get(), u"expressive-tray-preview"_s);
    tap(u"tray-back"_s);
    EXPECT_TRUE(tiles({ u"first-b_wave"_s }, { u"first-a_wave"_s }));

    tap(u"tray-tile-first-b_wave"_s);
    tap(u"tray-send"_s);
    VELKANI_WAIT_TRUE(run->done);
    ASSERT_TRUE(run->value);
    EXPECT_EQ(MmRef::decode(*run->value), (MmRef { u"first"_s, u"b_wave"_s, u"b"_s }));
}

TEST_F(ExpressiveTrayTest, a_pack_from_before_the_moods_shows_a_still_notice_until_an_update_is_published)
{
    if (!loadPack(packs(), m_folders, "old", { { "a", "Ada", "red" } },
            { { "a_wave", "Wave", "loop", "a", { "wave" }, 2, 10, false } }))
        VELKANI_SKIP_OR_FAIL("ImageMagick convert and img2webp (packages imagemagick, webp)");
    std::shared_ptr<TrayRun> run = open();
    VELKANI_WAIT_TRUE(
        textShownIn(u"reactions-tray"_s, u"A pack here is from before the moods — faces ride still on it"_s));
    tap(u"tray-notice"_s);
    drawn();
    EXPECT_FALSE(run->done) << "the still notice is not tappable";
    saveScreenShots(m_window.get(), u"expressive-tray-old-pack"_s);
    // A click on the barrier dismisses the tray.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(4, 4));
    VELKANI_WAIT_TRUE(run->done);
    EXPECT_FALSE(run->value);

    const Json index { { "v", 1 },
        { "packs",
            Json::array({ { { "id", "old" }, { "name", "old" }, { "version", 2 }, { "file", "old.vlkpack" },
                { "bytes", 10 }, { "sha256", std::string(64, '0') } } }) } };
    relay().server->route("GET", u"/downloads/packs/index.json"_s,
        [index](const relay::RelayRequest&) { return relay::RelayResponse::json(200, index); });
    await(packs().mmFetchIndex());
    ASSERT_EQ(packs().mmUpdatesAvailable(), 1);
    run = open();
    VELKANI_WAIT_TRUE(textShownIn(u"reactions-tray"_s, u"Update your reaction packs — the new ones carry the moods"_s));
    tap(u"tray-notice"_s);
    VELKANI_WAIT_TRUE(run->done);
    EXPECT_EQ(run->value, u"::get-packs::"_s);
}

TEST_F(ExpressiveTrayTest, without_packs_the_tray_offers_to_get_them_and_the_footer_the_classic_stickers)
{
    std::shared_ptr<TrayRun> run = open();
    EXPECT_TRUE(shown(u"tray-empty"_s));
    EXPECT_FALSE(shown(u"tray-grid"_s));
    EXPECT_FALSE(shown(u"tray-notice"_s));
    EXPECT_TRUE(shown(u"tray-kind-loop"_s) && shown(u"tray-kind-sticker"_s)) << "the header keeps its pills";
    EXPECT_EQ(shown(u"tray-note"_s)->property("text").toString(),
        u"Drawn on your device · nothing fetched, nothing tracked"_s);
    saveScreenShots(m_window.get(), u"expressive-tray-empty"_s);
    tap(u"tray-get-packs"_s);
    VELKANI_WAIT_TRUE(run->done);
    EXPECT_EQ(run->value, u"::get-packs::"_s);

    run = open();
    tap(u"tray-classic-stickers"_s);
    VELKANI_WAIT_TRUE(run->done);
    EXPECT_EQ(run->value, u"::classic-stickers::"_s);
}

} // namespace
} // namespace velkani::test
