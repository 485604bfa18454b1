// Frame times while the conversation screen scrolls through 500 photos and
// through 100 albums of four, against 500 texts, printed side by side. The
// photos are small sealed JPEGs in the file store, decoded as the bubbles
// draw them (660 px cache width for a single photo, 420 for album tiles).
//   media_rows_bench [--shots DIR]   (one warm-up pass over the texts, not
//   counted; with --shots, DIR/photos-* and DIR/albums-* show each chat's
//   newest rows in both themes before it scrolls)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; for real frames:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb <build>/bench/screens/media_rows_bench

#include "app/data/velkani_storage.h"
#include "bench/screens/screen_bench_common.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/support/bench_files.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kRows = 500;
constexpr int kAlbums = 100;
constexpr int kAlbumSize = 4;
constexpr int kScrollFrames = 900;
constexpr double kScrollStepPx = 60;

QByteArray photoBytes(int i)
{
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
    QPainter(&image).fillRect(100, 100, 300 + (i % 5) * 60, 200, Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

Message photo(const QString& id, int i, const SealedFile& file)
{
    Message m(id, i % 2 == 0, QString(), kEpochMs + qint64(i) * 60000);
    m.setWireId(id + u"-w"_s);
    m.setMediaKind(MediaKind::image);
    m.setMediaPath(file.path);
    m.setMediaKey(file.keyB64);
    return m;
}

// Texts, single photos, or albums of four, `kRows` rows each way but the
// albums (`kAlbums` rows); the photos share a few sealed files.
QList<Conversation> chats()
{
    std::vector<SealedFile> files;
    for (int i = 0; i < 12; ++i) {
        std::optional<SealedFile> file
            = take(VelkaniStorage::instance().sealAndWrite(u"files"_s, u"p%1.enc"_s.arg(i), photoBytes(i)));
        if (!file)
            fail("sealing a photo failed");
        files.push_back(*file);
    }
    QList<Message> texts;
    QList<Message> photos;
    QList<Message> albums;
    for (int i = 0; i < kRows; ++i) {
        texts.append(Message(u"t%1"_s.arg(i), i % 2 == 0, u"see you at the station at eight, by the clock"_s,
            kEpochMs + qint64(i) * 60000));
        photos.append(photo(u"p%1"_s.arg(i), i, files[size_t(i) % files.size()]));
    }
    for (int a = 0; a < kAlbums; ++a)
        for (int k = 0; k < kAlbumSize; ++k) {
            Message m = photo(u"a%1-%2"_s.arg(a).arg(k), a, files[size_t(a + k) % files.size()]);
            m.setAlbumId(u"album%1"_s.arg(a));
            m.setAlbumIdx(k);
            m.setAlbumN(kAlbumSize);
            albums.append(m);
        }
    return { benchChat(u"texts"_s, texts), benchChat(u"photos"_s, photos), benchChat(u"albums"_s, albums) };
}

struct Figures {
    FrameFigures frames;
    int rows = 0;
};

Figures scroll(const QString& contactId, const QString& shots = {})
{
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window = openConversationScreen(engine, contactId);
    QQuickItem* list = childItem(*window, u"message-list"_s);
    saveThemeShots(*window, shots, contactId);
    const std::vector<double> frames = frameTimes(*window, kScrollFrames, [list](int) {
        // Bottom to top: older rows lie above; back down once at the top.
        const double origin = list->property("originY").toDouble();
        double y = list->property("contentY").toDouble() - kScrollStepPx;
        if (y < origin)
            y = origin + list->property("contentHeight").toDouble() - list->property("height").toDouble();
        list->setProperty("contentY", y);
    });
    const Figures f { frameFigures(frames), list->property("count").toInt() };
    closeConversationScreen(window);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    screenProcessDefaults();
    QGuiApplication app(argc, argv);
    const QString shots = argc == 3 && std::string(argv[1]) == "--shots" ? QString::fromLocal8Bit(argv[2]) : QString();
    const AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    AppState state(StateRole::headless);
    openState(state);
    VelkaniStorage::instance().init(false);
    state.setConversations(chats());

    // A warm-up pass (QML compiled, fonts and the glyph cache filled), not counted.
    scroll(u"texts"_s);
    const Figures texts = scroll(u"texts"_s);
    const Figures photos = scroll(u"photos"_s, shots);
    const Figures albums = scroll(u"albums"_s, shots);

    std::printf("conversation scroll, %s: %d frames of %.0f px\n", qPrintable(QGuiApplication::platformName()),
        kScrollFrames, kScrollStepPx);
    std::printf("%-22s %11s %11s %11s\n", "", "500 texts", "500 photos", "100 albums");
    const auto row = [](const char* name, double a, double b, double c) {
        std::printf("%-22s %9.3fms %9.3fms %9.3fms\n", name, a, b, c);
    };
    row("frame median", texts.frames.median, photos.frames.median, albums.frames.median);
    row("frame p95", texts.frames.p95, photos.frames.p95, albums.frames.p95);
    row("frame p99", texts.frames.p99, photos.frames.p99, albums.frames.p99);
    row("frame longest", texts.frames.longest, photos.frames.longest, albums.frames.longest);
    std::printf("%-22s %11d %11d %11d\n", "rows in the list", texts.rows, photos.rows, albums.rows);

    closeState(state);
    return 0;
}
