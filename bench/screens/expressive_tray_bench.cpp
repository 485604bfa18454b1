// The reactions tray over 5 reaction packs of 60 templates against one pack,
// printed as ratios:
//   open       the tray opened on a chat page until its first frame;
//   keystroke  one character typed into its search until the next frame
//              (the hits searched again and the grid rebuilt).
//   expressive_tray_bench [runs]   (default 5; medians; one warm-up, not counted)
// The packs' pictures are made once with ImageMagick and img2webp. Runs
// offscreen unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb).

#include "app/screens/conversation/composer/reactions_tray.h"
#include "app/state/media/media_family.h"
#include "bench/screens/screen_bench_common.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kTemplates = 60;
constexpr int kCharacters = 4;
const char* const kWords[] = { "wave", "happy", "party", "sad", "wow", "love", "sleepy", "cool", "angry", "laugh" };

void run(const QString& program, const QStringList& args)
{
    if (QProcess::execute(program, args) != 0)
        fail("could not run " + program.toStdString() + " (packages imagemagick, webp)");
}

// One two-frame picture and one face that every template and character share.
void writePictures(const QDir& dir)
{
    run(u"convert"_s, { u"-size"_s, u"64x64"_s, u"xc:orange"_s, u"xc:teal"_s, dir.filePath(u"f_%d.png"_s) });
    run(u"img2webp"_s,
        { u"-lossless"_s, dir.filePath(u"f_0.png"_s), dir.filePath(u"f_1.png"_s), u"-o"_s, dir.filePath(u"t.webp"_s) });
    run(u"convert"_s, { u"-size"_s, u"32x32"_s, u"xc:pink"_s, dir.filePath(u"face.png"_s) });
    run(u"img2webp"_s, { u"-lossless"_s, dir.filePath(u"face.png"_s), u"-o"_s, dir.filePath(u"face.webp"_s) });
}

QByteArray manifest(int pack)
{
    Json characters = Json::array();
    for (int c = 0; c < kCharacters; ++c)
        characters.push_back(Json {
            { "id", "c" + std::to_string(c) }, { "name", "Char " + std::to_string(c) }, { "face", "face.webp" } });
    Json templates = Json::array();
    for (int t = 0; t < kTemplates; ++t) {
        const int word = (t + pack) % 10;
        // Every fourth a sticker (one frame), the others two-frame loops.
        const bool sticker = t % 4 == 3;
        const int frames = sticker ? 1 : 2;
        Json track = Json::array();
        Json expr = Json::array();
        for (int f = 0; f < frames; ++f) {
            track.push_back(Json::array({ 32, 32, 12, 12, 0 }));
            expr.push_back(Json::array({ 0.1 * f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
        }
        templates.push_back(Json { { "id", "t" + std::to_string(t) }, { "name", "Move " + std::to_string(t) },
            { "kind", sticker ? "sticker" : "loop" }, { "character", "c" + std::to_string(t % kCharacters) },
            { "file", "t.webp" }, { "n", frames }, { "fps", sticker ? 0 : 10 }, { "w", 64 }, { "h", 64 },
            { "track", track }, { "tags", Json::array({ kWords[word], kWords[(word + 3) % 10] }) }, { "expr", expr } });
    }
    return QByteArray::fromStdString(Json { { "v", 2 }, { "kind", "vuvaruzovu" },
        { "id", "pack" + std::to_string(pack) }, { "name", "Pack " + std::to_string(pack) },
        { "characters", characters },
        { "templates", templates } }.dump());
}

struct Figures {
    double openMs = 0;
    double keystrokeMs = 0;
};

// One tray opened on a fresh page, then one character typed into its search.
std::pair<double, double> openAndType()
{
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { width: 800; height: 760; visible: true\n"
                      "  Item { objectName: \"page\"; anchors.fill: parent } }",
        QUrl(u"bench.qml"_s));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    waitFrame(*window);
    QQuickItem* page = itemNamed(window->contentItem(), u"page"_s);

    const Steady::time_point start = Steady::now();
    auto opening = showExpressiveTray(page, {});
    Q_UNUSED(opening);
    waitFor([&] { return itemNamed(window->contentItem(), u"tray-grid"_s) != nullptr; }, "the tray did not open");
    waitFrame(*window);
    const double openMs = msSince(start);

    // Let the faces arrive, as a person sees the tray before typing.
    const QDeadlineTimer settled(300);
    while (!settled.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QQuickItem* search = itemNamed(window->contentItem(), u"tray-search"_s);
    const Steady::time_point typed = Steady::now();
    search->setProperty("text", u"w"_s);
    QMetaObject::invokeMethod(search, "edited", Q_ARG(QString, u"w"_s));
    waitFrame(*window);
    const double keystrokeMs = msSince(typed);
    window.reset();
    QCoreApplication::processEvents();
    return { openMs, keystrokeMs };
}

Figures measure(int packs, int runs, const QString& folder)
{
    AppState state(StateRole::headless);
    for (int p = 0; p < packs; ++p)
        state.media().packs()._loadInstalledMmPack(folder, manifest(p));
    if (int(state.media().packs().mmPacks().size()) != packs)
        fail("the packs did not load");
    AppScope::instance().setState(&state);
    openAndType();
    std::vector<double> opens, keys;
    for (int r = 0; r < runs; ++r) {
        const auto [open, key] = openAndType();
        opens.push_back(open);
        keys.push_back(key);
    }
    AppScope::instance().release(&state);
    return { percentile(opens, 0.5), percentile(keys, 0.5) };
}

} // namespace

int main(int argc, char** argv)
{
    ScreenBenchProcess process(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir pictures;
    writePictures(QDir(pictures.path()));

    const Figures one = measure(1, runs, pictures.path());
    const Figures five = measure(5, runs, pictures.path());
    std::printf("expressive tray, %s, %d templates a pack, medians of %d runs\n",
        qPrintable(QGuiApplication::platformName()), kTemplates, runs);
    std::printf("%-22s %11s %11s %8s\n", "", "1 pack", "5 packs", "ratio");
    const auto row = [](const char* name, double a, double b) {
        std::printf("%-22s %9.3fms %9.3fms %7.1fx\n", name, a, b, a > 0 ? b / a : 0.0);
    };
    row("open to first frame", one.openMs, five.openMs);
    row("keystroke to frame", one.keystrokeMs, five.keystrokeMs);
    return 0;
}
