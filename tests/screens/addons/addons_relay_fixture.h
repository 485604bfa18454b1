#pragma once

// The reaction packs and learn pages in a window over a booted account,
// with the local relay over TLS as the maker's web origin: it serves the
// published pack index and pack files, and the learn catalogue with a
// poster and real H.264 videos made by ffmpeg, all signed with the
// program's throw-away publisher key (python3-nacl).

#include "app/data/velkani_storage.h"
#include "app/learn/learn_store.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/social/pack_family.h"
#include "tests/screens/addons/page_window.h"
#include "tests/screens/ffmpeg_media.h"
#include "tests/state/relay_fixture.h"
#include "tests/state/social/pack_publisher.h"
#include "tests/support/python_oracle.h"
#include "tests/support/run_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velkani::test {

inline const bool kAddOnsOriginServed = (LocalRelay::serveBoard = true);

// The learn files made once per program: a 2 s H.264 video and a WebP poster.
struct LearnMedia {
    QTemporaryDir dir;
    QByteArray video;
    QByteArray poster;

    static const LearnMedia& get()
    {
        static const LearnMedia media = [] {
            LearnMedia made;
            removeAtEndOfRun(made.dir.path());
            const QString video = made.dir.filePath(QStringLiteral("intro.mp4"));
            const QString poster = made.dir.filePath(QStringLiteral("poster.webp"));
            // Long enough that a busy machine still finds it playing, and pauses it before its end.
            EXPECT_TRUE(makeTestFilm(video, 10)) << "ffmpeg could not make the video";
            EXPECT_TRUE(runFfmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=size=68x120:rate=1"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                poster }))
                << "ffmpeg could not make the poster";
            made.video = read(video);
            made.poster = read(poster);
            return made;
        }();
        return media;
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

class AddOnsRelayTest : public RelayStateTest {
protected:
    static inline const QString kLearn = QStringLiteral("/assets/media/beta/learn/");

    static void SetUpTestSuite() { PageWindow::registerTypes(); }

    void SetUp() override
    {
        ASSERT_TRUE(kAddOnsOriginServed);
        RelayStateTest::SetUp();
        await(state().loadSettings());
        AppScope::instance().setState(&state());
        m_index = Json::array();
        serveIndex();
    }
    void TearDown() override
    {
        m_page.close();
        if (m_state)
            AppScope::instance().release(m_state.get());
        RelayStateTest::TearDown();
    }

    PackFamily& packs() { return state().media().packs(); }

    // ---- packs
    static QByteArray facePack(const char* id, int version)
    {
        const auto entry = [](const char* name, int offset, int length) {
            return Json { { "n", name }, { "o", offset }, { "l", length } };
        };
        const Json wave { { "id", "wave" }, { "kind", "loop" }, { "character", "bo" }, { "file", "wave.webp" },
            { "n", 2 }, { "fps", 10 }, { "w", 64 }, { "h", 64 }, { "tags", Json::array({ "wave" }) },
            { "track", Json::array({ Json::array({ 32, 32, 10, 10, 0 }), Json::array({ 33, 32, 10, 10, 0 }) }) } };
        const Json manifest { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", id },
            { "name", std::string("Faces ") + id }, { "version", version },
            { "characters", Json::array({ { { "id", "bo" }, { "name", "Bo" }, { "face", "bo_face.webp" } } }) },
            { "templates", Json::array({ wave }) },
            { "files", Json::array({ entry("bo_face.webp", 0, 2), entry("wave.webp", 2, 3) }) } };
        return PackPublisher::get().sign(manifest, QByteArrayLiteral("ffwww"));
    }
    // Lists the pack file in the published index and serves it.
    void publish(const char* id, int version, const QByteArray& file)
    {
        const QString name
            = QString::fromLatin1(id) + QStringLiteral("_v") + QString::number(version) + QStringLiteral(".vlkpack");
        m_index.push_back(Json { { "id", id }, { "name", std::string("Faces ") + id }, { "version", version },
            { "file", name.toStdString() }, { "bytes", file.size() },
            { "sha256", QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex().toStdString() },
            { "characters", Json::array({ "Bo" }) }, { "loops", 1 }, { "stickers", 0 } });
        relay().server->route("GET", QStringLiteral("/downloads/packs/") + name, [file](const relay::RelayRequest&) {
            return relay::RelayResponse::text(200, file, "application/octet-stream");
        });
        serveIndex();
    }
    void serveIndex()
    {
        const Json index { { "v", 1 }, { "packs", m_index } };
        relay().server->route("GET", QStringLiteral("/downloads/packs/index.json"),
            [index](const relay::RelayRequest&) { return relay::RelayResponse::json(200, index); });
    }
    size_t requests(const QString& path) const { return statuses("GET", path).size(); }

    // ---- learn
    // One rendition entry of the catalogue; `sha` of none is the file's own.
    static Json rendition(const char* file, const QByteArray& bytes, std::optional<QByteArray> claimed = {})
    {
        const QByteArray& poster = LearnMedia::get().poster;
        return Json { { "file", file }, { "bytes", bytes.size() },
            { "sha256",
                QCryptographicHash::hash(claimed.value_or(bytes), QCryptographicHash::Sha256).toHex().toStdString() },
            { "poster", "poster-v1.webp" }, { "poster_bytes", poster.size() },
            { "poster_sha256", QCryptographicHash::hash(poster, QCryptographicHash::Sha256).toHex().toStdString() },
            { "dur", 2 } };
    }
    static Json video(const char* id, const char* title, std::optional<const char*> section, const Json& file)
    {
        Json entry { { "id", id }, { "title", title }, { "summary", std::string("About ") + title },
            { "files", { { "dark", file }, { "light", file } } } };
        if (section)
            entry["section"] = *section;
        return entry;
    }
    // The catalogue: two sections split by a third, one video whose file
    // is not what was signed, and one without a section.
    static Json catalogue()
    {
        const QByteArray& mp4 = LearnMedia::get().video;
        return Json { { "v", 1 }, { "env", "beta" },
            { "sections", { { "start", "Getting started" }, { "chat", "Chatting" } } },
            { "videos",
                Json::array({ video("intro", "Intro", "start", rendition("intro-v1.mp4", mp4)),
                    video("chats", "Chats", "chat", rendition("intro-v1.mp4", mp4)),
                    video("backup", "Backup", "start", rendition("intro-v1.mp4", mp4)),
                    video("broken", "Broken", std::nullopt,
                        rendition("broken-v1.mp4", mp4, mp4 + QByteArrayLiteral("x"))) }) } };
    }
    // Serves the learn origin; `tampered` changes the catalogue after signing.
    void serveLearn(bool tampered = false)
    {
        const std::string text = catalogue().dump();
        const OracleRun run = runPythonOracle(QStringLiteral("tests/learn/sign_learn_catalog.py"),
            Json { { "seed", PackPublisher::get().seed().toStdString() },
                { "catalogs", Json::array({ tampered ? "tamper:" + text : text }) } });
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QByteArray document = QByteArray::fromStdString(run.output["documents"][0].get<std::string>());
        const auto serve = [this](const QString& name, QByteArray bytes, const char* type) {
            relay().server->route("GET", kLearn + name,
                [bytes, type](const relay::RelayRequest&) { return relay::RelayResponse::text(200, bytes, type); });
        };
        serve(QStringLiteral("index.json"), document, "application/json");
        serve(QStringLiteral("intro-v1.mp4"), LearnMedia::get().video, "video/mp4");
        serve(QStringLiteral("broken-v1.mp4"), LearnMedia::get().video, "video/mp4");
        serve(QStringLiteral("poster-v1.webp"), LearnMedia::get().poster, "image/webp");
    }

    // Where the learn store keeps its copy of the intro video.
    static QString cachedCopy()
    {
        const QByteArray sha = QCryptographicHash::hash(LearnMedia::get().video, QCryptographicHash::Sha256).toHex();
        return LearnStore::defaults().cacheDir + QStringLiteral("/") + QString::fromLatin1(sha)
            + QStringLiteral(".mp4");
    }

    Json m_index;
    PageWindow m_page;
};

} // namespace velkani::test
