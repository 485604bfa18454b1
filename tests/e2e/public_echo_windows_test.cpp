// A public Echo between two installations in real windows on the local
// relay's Echo service: A (light) and B (dark) open the Echo's screen; A
// posts from the bar and B, after a refresh from the menu, sees it ahead of
// an older post; B Amplifies it and A's count follows; B answers in the
// thread sheet and A's card previews the Reverb. With no share panel, B's
// share of the post puts the post and the Echo's real handle on the
// clipboard with "Copied". Pictures of both windows at each stage go to the
// folder the test prints. A's second post holds a web link, a picture and a
// mail link: B's browser (BROWSER, a recorder) opens the web link only after
// "Leaving Velkani" and "Open", once; "Copy" puts it on the clipboard and
// opens nothing; the picture is a chip that is never fetched; the mail link
// is refused. A posts a Resonance with three pictures from the full composer
// and B sees its carousel, counter and viewer; with review set to "all" B's
// post waits until A approves it in the review queue. A post with a clip and
// three pictures reaches B as a carousel of four pages, the clip first, and
// the clip plays in B's window from the Echo service.

#include "tests/e2e/windows_fixture.h"
#include "tests/screens/ffmpeg_media.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <QTemporaryDir>
#include <memory>
#include <set>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr int kWindowWidth = 520;
constexpr char kEcho[] = "E1";

// Set before the relay and the peers read the deployment.
const bool kEchoesServed = [] {
    LocalRelay::serveEchoes = true;
    qputenv("VELKANI_ECHO_HOSTS", "main.relay.test");
    return true;
}();

class PublicEchoWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kEchoesServed);
        startDisplay(2, kWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(m_browserDir.isValid());
        m_opened = m_browserDir.filePath(u"opened"_s);
        const QString recorder = m_browserDir.filePath(u"browser"_s);
        QFile script(recorder);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" >> '" + m_opened.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("BROWSER", recorder.toUtf8());
        relay().server->addHook([this](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path.endsWith(u"/pic.png"_s))
                ++m_pictureAsked;
            return std::nullopt;
        });
        ASSERT_TRUE(relay().echoes);
        relay().echoes->clear();
        const QString origin = u"https://main.relay.test:"_s + QString::number(relay().cellPort);
        relay().control->announceEchoes(Json { { "public", "on" }, { "open", true }, { "origin", origin } });
        startInstallations(2);
        if (HasFatalFailure())
            return;
    }

    void TearDown() override
    {
        relay().control->announceEchoes(std::nullopt);
        relay().server->clearHooks();
        qunsetenv("BROWSER");
        WindowsTest::TearDown();
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    static Json echoAsk(PeerProcess& peer, const char* op, const Json& more = Json::object())
    {
        Json request { { "op", op }, { "id", kEcho } };
        request.update(more);
        return peer.ask(request);
    }

    void openEcho(int index)
    {
        ASSERT_EQ(peer(index).ask(Json {
                      { "op", "page" }, { "name", "PublicEchoScreen" }, { "properties", { { "echoId", kEcho } } } }),
            ok());
        ASSERT_TRUE(eventually([&] { return shows(peer(index), u"echo-screen"_s); }, kStageWait));
    }

    // The ids of the posts `peer` holds now.
    static std::vector<std::string> postIds(PeerProcess& peer)
    {
        std::vector<std::string> ids;
        for (const Json& post : peer.ask(Json { { "op", "echoLoad" }, { "id", kEcho } }).value("posts", Json::array()))
            ids.push_back(post.value("id", ""));
        return ids;
    }

    // The texts drawn under the item called `name`.
    static std::vector<std::string> textsOf(PeerProcess& peer, const std::string& name)
    {
        return peer.ask(Json { { "op", "texts" }, { "name", name } })
            .value("texts", Json::array())
            .get<std::vector<std::string>>();
    }

    static bool drawsText(PeerProcess& peer, const std::string& name, const std::string& text)
    {
        const std::vector<std::string> drawn = textsOf(peer, name);
        return std::ranges::find(drawn, text) != drawn.end();
    }

    // The display's clipboard as xclip reads it.
    static QString clipboardOfDisplay()
    {
        QProcess xclip;
        xclip.start(u"xclip"_s, { u"-o"_s, u"-selection"_s, u"clipboard"_s });
        EXPECT_TRUE(xclip.waitForFinished(10'000)) << "xclip did not answer";
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    // The links the recording browser was asked to open.
    QStringList opened() const
    {
        QFile file(m_opened);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    void refreshFromMenu(PeerProcess& peer)
    {
        ASSERT_EQ(click(peer, "echo-menu"), ok());
        ASSERT_TRUE(eventually([&] { return shows(peer, u"echo-menu-refresh"_s); }, kStageWait));
        ASSERT_EQ(click(peer, "echo-menu-refresh"), ok());
    }

    QTemporaryDir m_browserDir;
    QString m_opened;
    int m_pictureAsked = 0;
};

TEST_F(PublicEchoWindowsTest, a_posts_b_amplifies_and_answers_and_each_sees_the_other)
{
    const Json aKey = echoAsk(a(), "echoKey");
    ASSERT_TRUE(aKey.contains("pn")) << aKey.dump();
    relay().echoes->createEcho(Json { { "id", kEcho }, { "handle", "garden" }, { "title", "The garden" },
        { "review", "open" }, { "conductor", aKey["pn"] } });
    relay().echoes->seedPosts(QString::fromLatin1(kEcho),
        Json::array({ Json { { "id", "p-old" }, { "pn", "cG5vbGRlcg" }, { "body", "An older word" },
            { "created", 1'790'000'000'000 } } }));
    for (PeerProcess* peer : { &a(), &b() }) {
        ASSERT_EQ(echoAsk(*peer, "echoConsent"), ok());
        const Json attuned
            = echoAsk(*peer, "echoAttune", Json { { "echo", { { "id", kEcho }, { "handle", "garden" } } } });
        ASSERT_FALSE(attuned.contains("error")) << attuned.dump();
    }
    // A's window light, B's dark.
    openWindow(0, Json { { "with", account(1).toStdString() }, { "theme", "light" } });
    openWindow(1, Json { { "with", account(0).toStdString() }, { "theme", "dark" } });
    openEcho(0);
    openEcho(1);
    ASSERT_TRUE(eventually([&] { return textShown(b(), u"An older word"_s, u"echo-list"_s); }, kStageWait));
    shoot("echo-opened");

    // A posts from the bar.
    const std::string body = "First light over the beds";
    ASSERT_EQ(click(a(), "echo-field"), ok());
    ASSERT_EQ(typeText(a(), QString::fromStdString(body)), ok());
    ASSERT_EQ(click(a(), "echo-send"), ok());
    ASSERT_TRUE(eventually([&] { return textShown(a(), QString::fromStdString(body), u"echo-list"_s); }, kStageWait));
    EXPECT_TRUE(eventually(
        [&] {
            return textsOf(a(), "echo-field") == std::vector<std::string> { "" } || !drawsText(a(), "echo-field", body);
        },
        kStageWait));
    std::string posted;
    for (const std::string& id : postIds(a()))
        if (id != "p-old")
            posted = id;
    ASSERT_FALSE(posted.empty());

    // B refreshes from the menu: the new post leads, the older one follows.
    refreshFromMenu(b());
    ASSERT_TRUE(eventually([&] { return textShown(b(), QString::fromStdString(body), u"echo-list"_s); }, kStageWait));
    const std::vector<std::string> order = textsOf(b(), "echo-list");
    // Bodies are rich text: each is found within the text item that draws it.
    const auto at = [&](const std::string& text) {
        return std::ranges::find_if(
            order, [&](const std::string& drawn) { return drawn.find(text) != std::string::npos; });
    };
    const auto newAt = at(body);
    const auto oldAt = at("An older word");
    ASSERT_TRUE(newAt != order.end() && oldAt != order.end());
    EXPECT_LT(newAt - order.begin(), oldAt - order.begin());
    shoot("echo-posted");

    // B Amplifies; A's count follows on its next load.
    const std::string amplify = "echo-amplify-" + posted;
    ASSERT_EQ(click(b(), amplify), ok());
    ASSERT_TRUE(eventually([&] { return drawsText(b(), amplify, "1"); }, kStageWait));
    ASSERT_TRUE(eventually(
        [&] {
            refreshFromMenu(a());
            return eventually([&] { return drawsText(a(), amplify, "1"); }, std::chrono::seconds(3));
        },
        kStageWait));
    shoot("echo-amplified");

    // B answers in the thread; A's card previews the Reverb.
    ASSERT_EQ(click(b(), "echo-reverb-" + posted), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-thread"_s); }, kStageWait));
    ASSERT_TRUE(eventually([&] { return drawsText(b(), "thread-header", ":::garden · 0 Reverbs"); }, kStageWait));
    const std::string reply = "The tulips came up";
    ASSERT_EQ(click(b(), "thread-field"), ok());
    ASSERT_EQ(typeText(b(), QString::fromStdString(reply)), ok());
    ASSERT_EQ(click(b(), "thread-send"), ok());
    ASSERT_TRUE(eventually([&] { return drawsText(b(), "thread-header", ":::garden · 1 Reverb"); }, kStageWait));
    EXPECT_TRUE(textShown(b(), QString::fromStdString(reply), u"thread-rows"_s));
    shoot("echo-thread");
    ASSERT_EQ(click(b(), "thread-close"), ok());
    ASSERT_TRUE(eventually([&] { return !shows(b(), u"echo-thread"_s); }, kStageWait));

    const std::string previews = "echo-previews-" + posted;
    ASSERT_TRUE(eventually(
        [&] {
            refreshFromMenu(a());
            return eventually([&] { return drawsText(a(), previews, reply); }, std::chrono::seconds(3));
        },
        kStageWait));
    EXPECT_TRUE(drawsText(a(), "echo-reverb-" + posted, "1"));
    shoot("echo-reverb-previewed");

    // No share panel in these windows: the text goes to the clipboard.
    ASSERT_EQ(click(b(), "echo-share-" + posted), ok());
    ASSERT_TRUE(eventually([&] { return textShown(b(), u"Copied"_s, u"notice"_s); }, kStageWait));
    EXPECT_EQ(clipboardOfDisplay(),
        QString::fromStdString(body) + u"\n\n— :::garden on Velkani · Echoes → Discover → :::garden"_s);
}

TEST_F(PublicEchoWindowsTest, links_leave_only_after_the_dialog_and_pictures_are_never_fetched)
{
    relay().echoes->createEcho(Json { { "id", kEcho }, { "handle", "garden" }, { "review", "open" } });
    const std::string picture = relay().mainUrl().toStdString() + "/pic.png";
    relay().echoes->seedPosts(QString::fromLatin1(kEcho),
        Json::array({ Json { { "id", "p-links" }, { "pn", "cG5vbGRlcg" }, { "created", 1'790'000'000'000 },
            { "body",
                "[Garden site](https://site.test/page)\n\n![](" + picture + ")\n\n[Write](mailto:x@a.test)" } } }));
    ASSERT_EQ(echoAsk(b(), "echoConsent"), ok());
    ASSERT_FALSE(
        echoAsk(b(), "echoAttune", Json { { "echo", { { "id", kEcho }, { "handle", "garden" } } } }).contains("error"));
    openWindow(1, chatWith(account(0)));
    openEcho(1);
    const std::string link = "echo-body-p-links-0";
    const std::string chip = "echo-body-p-links-1";
    const std::string mail = "echo-body-p-links-2";
    const bool drawn = eventually([&] { return shows(b(), QString::fromStdString(chip)); }, kStageWait);
    shoot("echo-links");
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(textShown(b(), QString::fromStdString("relay.test · relay.test"), QString::fromStdString(chip)))
        << "the chip is labelled by the picture's host";

    ASSERT_EQ(click(b(), mail), ok());
    EXPECT_TRUE(eventually(
        [&] { return textShown(b(), u"Only web links (http/https) can be opened."_s, u"notice"_s); }, kStageWait));
    EXPECT_FALSE(shows(b(), u"echo-link-dialog"_s));

    ASSERT_EQ(click(b(), link), ok());
    ASSERT_TRUE(eventually([&] { return textShown(b(), u"Leaving Velkani"_s, u"echo-link-dialog"_s); }, kStageWait));
    shoot("echo-leaving");
    ASSERT_EQ(click(b(), "echo-link-copy"), ok());
    ASSERT_TRUE(eventually([&] { return textShown(b(), u"Link copied"_s, u"notice"_s); }, kStageWait));
    EXPECT_EQ(clipboardOfDisplay(), u"https://site.test/page"_s);

    ASSERT_EQ(click(b(), link), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-link-dialog"_s); }, kStageWait));
    ASSERT_EQ(click(b(), "echo-link-open"), ok());
    ASSERT_TRUE(eventually([&] { return !opened().isEmpty(); }, kStageWait)) << "the browser was never asked";
    EXPECT_EQ(opened(), QStringList { u"https://site.test/page"_s });

    // The chip asks first, too; staying opens nothing.
    ASSERT_EQ(click(b(), chip), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-link-dialog"_s); }, kStageWait));
    ASSERT_EQ(click(b(), "echo-link-stay"), ok());
    ASSERT_TRUE(eventually([&] { return !shows(b(), u"echo-link-dialog"_s); }, kStageWait));
    EXPECT_EQ(opened().size(), 1);
    EXPECT_EQ(m_pictureAsked, 0) << "a picture in a post was fetched";
}

TEST_F(PublicEchoWindowsTest, pictures_reach_b_as_a_carousel_and_b_s_post_waits_for_a_s_approval)
{
    const Json aKey = echoAsk(a(), "echoKey");
    ASSERT_TRUE(aKey.contains("pn")) << aKey.dump();
    relay().echoes->createEcho(Json { { "id", kEcho }, { "handle", "garden" }, { "title", "The garden" },
        { "review", "open" }, { "conductor", aKey["pn"] } });
    for (PeerProcess* peer : { &a(), &b() }) {
        ASSERT_EQ(echoAsk(*peer, "echoConsent"), ok());
        ASSERT_FALSE(echoAsk(*peer, "echoAttune", Json { { "echo", { { "id", kEcho }, { "handle", "garden" } } } })
                         .contains("error"));
    }
    openWindow(0, Json { { "with", account(1).toStdString() }, { "theme", "light" } });
    openWindow(1, Json { { "with", account(0).toStdString() }, { "theme", "dark" } });
    openEcho(0);
    openEcho(1);

    // A writes a Resonance with three pictures in the full composer.
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 110, 160, 200));
        QPainter(&picture).fillRect(200, 140, 240, 200, Qt::white);
        const QString path = m_browserDir.filePath(u"bed%1.png"_s.arg(i));
        ASSERT_TRUE(picture.save(path));
        paths.push_back(path.toStdString());
    }
    const std::string body = "Three beds in June";
    ASSERT_EQ(click(a(), "echo-rich"), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"resonance-composer"_s); }, kStageWait));
    ASSERT_EQ(click(a(), "composer-body"), ok());
    ASSERT_EQ(typeText(a(), QString::fromStdString(body)), ok());
    ASSERT_EQ(click(a(), "composer-pictures"), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"pick-from-device"_s); }, kStageWait));
    ASSERT_EQ(click(a(), "pick-from-device"), ok());
    ASSERT_EQ(a().ask(Json { { "op", "chooseFile" }, { "paths", paths } }), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"composer-thumb-2"_s); }, kStageWait));
    shoot("pictures-composed");
    ASSERT_EQ(click(a(), "composer-post"), ok());
    ASSERT_TRUE(eventually([&] { return !shows(a(), u"resonance-composer"_s); }, kStageWait));
    std::string posted;
    ASSERT_TRUE(eventually(
        [&] {
            for (const std::string& id : postIds(a()))
                posted = id;
            return !posted.empty();
        },
        kStageWait));

    // B sees the carousel with its counter and the pictures drawn, and a page opens the viewer.
    auto fetched = std::make_shared<std::set<QString>>();
    relay().server->addHook([fetched](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        if (r.method == "GET" && r.path.startsWith(u"/api/echo/E1/media/"_s))
            fetched->insert(r.path);
        return std::nullopt;
    });
    refreshFromMenu(b());
    const QString media = QString::fromStdString("echo-media-" + posted);
    ASSERT_TRUE(eventually([&] { return shows(b(), media); }, kStageWait));
    EXPECT_TRUE(drawsText(b(), "echo-carousel-counter", "1/3"));
    EXPECT_TRUE(shows(b(), u"echo-carousel-dots"_s, media));
    EXPECT_TRUE(eventually([&] { return fetched->size() >= 1; }, kStageWait)) << "no picture was loaded";
    shoot("pictures-at-b");
    ASSERT_EQ(click(b(), "echo-carousel-page-0"), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-viewer"_s); }, kStageWait));
    shoot("pictures-viewer-at-b");
    ASSERT_EQ(click(b(), "echo-viewer-back"), ok());
    ASSERT_TRUE(eventually([&] { return !shows(b(), u"echo-viewer"_s); }, kStageWait));

    // Everyone waits: B's post is A's to approve.
    ASSERT_EQ(echoAsk(a(), "echoModerate", Json { { "what", "review" }, { "target", "all" } }), ok());
    const std::string waiting = "May I show my roses";
    ASSERT_EQ(click(b(), "echo-field"), ok());
    ASSERT_EQ(typeText(b(), QString::fromStdString(waiting)), ok());
    ASSERT_EQ(click(b(), "echo-send"), ok());
    ASSERT_TRUE(
        eventually([&] { return textShown(b(), QString::fromStdString(waiting), u"echo-list"_s); }, kStageWait));
    EXPECT_TRUE(shows(b(), u"echo-pending"_s, u"echo-list"_s)) << "B's own post is marked as waiting";
    const Json queue = echoAsk(a(), "echoPending");
    ASSERT_EQ(queue.value("posts", Json::array()).size(), 1u) << queue.dump();
    const std::string held = queue["posts"][0].value("id", "");
    refreshFromMenu(a());
    EXPECT_FALSE(eventually(
        [&] { return textShown(a(), QString::fromStdString(waiting), u"echo-list"_s); }, std::chrono::seconds(3)))
        << "a post under review went live";
    ASSERT_EQ(click(a(), "echo-menu"), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"echo-menu-queue"_s); }, kStageWait));
    ASSERT_EQ(click(a(), "echo-menu-queue"), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), QString::fromStdString("queue-card-" + held)); }, kStageWait));
    EXPECT_TRUE(textShown(a(), QString::fromStdString(waiting), QString::fromStdString("queue-card-" + held)));
    shoot("review-queue");
    ASSERT_EQ(click(a(), "queue-approve-" + held), ok());
    ASSERT_TRUE(eventually([&] { return !shows(a(), QString::fromStdString("queue-card-" + held)); }, kStageWait));
    ASSERT_EQ(click(a(), "queue-close"), ok());
    ASSERT_TRUE(eventually([&] { return !shows(a(), u"review-queue"_s); }, kStageWait));
    // Approved, it is live for A, and B's copy no longer waits.
    ASSERT_TRUE(eventually(
        [&] {
            refreshFromMenu(a());
            return eventually([&] { return textShown(a(), QString::fromStdString(waiting), u"echo-list"_s); },
                std::chrono::seconds(3));
        },
        kStageWait));
    // The post notice lies over B's bar until it goes.
    ASSERT_TRUE(eventually([&] { return !shows(b(), u"notice"_s); }, kStageWait));
    ASSERT_TRUE(eventually(
        [&] {
            refreshFromMenu(b());
            return eventually([&] { return !shows(b(), u"echo-pending"_s, u"echo-list"_s); }, std::chrono::seconds(3));
        },
        kStageWait));
    shoot("review-approved");
}

TEST_F(PublicEchoWindowsTest, a_clip_and_three_pictures_reach_b_as_four_pages_and_the_clip_plays_there)
{
    // What the Echo service holds for a post made on a phone: the clip, its
    // poster frame and three pictures, served by address as posted media are.
    const QString clipPath = m_browserDir.filePath(u"clip.mp4"_s);
    ASSERT_TRUE(makeTestVideo(clipPath)) << "ffmpeg (package ffmpeg) made no clip";
    QFile clipFile(clipPath);
    ASSERT_TRUE(clipFile.open(QIODevice::ReadOnly));
    auto media = std::make_shared<std::map<QString, std::pair<QByteArray, QByteArray>>>();
    (*media)[u"vid1"_s] = { clipFile.readAll(), "video/mp4" };
    const auto jpeg = [](const QColor& colour) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG");
        return bytes;
    };
    (*media)[u"vid1p"_s] = { jpeg(Qt::darkGray), "image/jpeg" };
    for (int i = 1; i <= 3; ++i)
        (*media)[u"m%1"_s.arg(i)] = { jpeg(QColor::fromHsv(i * 100, 160, 200)), "image/jpeg" };
    auto clipFetches = std::make_shared<int>(0);
    relay().server->addHook([media, clipFetches](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        const QString prefix = u"/api/echo/E1/media/"_s;
        if (r.method != "GET" || !r.path.startsWith(prefix))
            return std::nullopt;
        const auto found = media->find(r.path.mid(prefix.size()));
        if (found == media->end())
            return std::nullopt;
        if (found->first == u"vid1"_s)
            ++*clipFetches;
        return relay::HookAction::answer(relay::RelayResponse::text(200, found->second.first, found->second.second));
    });
    relay().echoes->createEcho(Json { { "id", kEcho }, { "handle", "garden" }, { "review", "open" } });
    relay().echoes->seedPosts(QString::fromLatin1(kEcho),
        Json::array({ Json { { "id", "p-clip" }, { "pn", "cG5vbGRlcg" }, { "body", "The beds in spring" },
            { "media", { "vid1", "m1", "m2", "m3" } }, { "created", 1'790'000'000'000 } } }));
    ASSERT_EQ(echoAsk(b(), "echoConsent"), ok());
    ASSERT_FALSE(
        echoAsk(b(), "echoAttune", Json { { "echo", { { "id", kEcho }, { "handle", "garden" } } } }).contains("error"));
    openWindow(1, Json { { "with", account(0).toStdString() }, { "theme", "dark" } });
    openEcho(1);

    // Four pages, the clip's first with its play sign.
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-media-p-clip"_s); }, kStageWait));
    EXPECT_TRUE(drawsText(b(), "echo-carousel-counter", "1/4"));
    EXPECT_TRUE(shows(b(), u"echo-carousel-dots"_s, u"echo-media-p-clip"_s));
    EXPECT_TRUE(shows(b(), u"echo-carousel-play"_s, u"echo-carousel-page-0"_s));
    shoot("clip-carousel-at-b");

    // The clip's page opens the clip screen; the clip loads from the service and plays.
    ASSERT_EQ(click(b(), "echo-carousel-page-0"), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-clip"_s); }, kStageWait));
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-clip-scrub"_s); }, kStageWait))
        << "the clip never loaded" << (shows(b(), u"echo-clip-failed"_s) ? " (it failed)" : "");
    EXPECT_GE(*clipFetches, 1);
    EXPECT_FALSE(shows(b(), u"echo-clip-failed"_s));
    // It plays on: the player's place in the clip moves on while it plays.
    const auto player = [&] { return b().ask(Json { { "op", "clipPlayer" } }); };
    ASSERT_TRUE(eventually([&] { return player().value("playing", false); }, kStageWait)) << player().dump();
    const double first = player().value("played", 0.0);
    EXPECT_TRUE(eventually(
        [&] {
            const Json now = player();
            return now.value("playing", false) && now.value("played", 0.0) != first;
        },
        kStageWait))
        << player().dump();
    EXPECT_FALSE(player().value("failed", true));
    shoot("clip-playing-at-b");
    ASSERT_EQ(click(b(), "echo-clip-close"), ok());
    ASSERT_TRUE(eventually([&] { return !shows(b(), u"echo-clip"_s); }, kStageWait));
}

} // namespace

} // namespace velkani::test
