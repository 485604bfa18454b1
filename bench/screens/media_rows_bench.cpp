// Frame times while the conversation screen scrolls through 500 photos and
// through 100 albums of four, against 500 texts, printed side by side. The
// photos are small sealed JPEGs in the file store, decoded as the bubbles
// draw them (660 px cache width for a single photo, 420 for album tiles).
//   media_rows_bench   (one warm-up pass over the texts, not counted)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; for real frames:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb <build>/bench/screens/media_rows_bench

#include "app/data/db_thread.h"
#include "app/data/velkani_storage.h"
#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/theme/theme_qml.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/state/road_bench_common.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::fail;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;
using velkani::bench::take;

namespace {

constexpr qint64 kEpochMs = 1767225600000;
constexpr int kRows = 500;
constexpr int kAlbums = 100;
constexpr int kAlbumSize = 4;
constexpr int kScrollFrames = 900;
constexpr double kScrollStepPx = 60;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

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
    const auto conversation = [](const QString& id, QList<Message> messages) {
        return Conversation(Contact(id, u"Chat "_s + id, id, false, u"acct-"_s + id), std::move(messages));
    };
    return { conversation(u"texts"_s, texts), conversation(u"photos"_s, photos), conversation(u"albums"_s, albums) };
}

void waitFrame(QQuickWindow& window)
{
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { drawn = true; });
    window.update();
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!drawn && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    if (!drawn)
        fail("no frame was drawn");
}

struct Figures {
    double median = 0;
    double p95 = 0;
    double p99 = 0;
    double longest = 0;
    int rows = 0;
};

Figures scroll(const QString& contactId)
{
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velkani.Screens\n"
                      "Window { width: 480; height: 860; visible: true\n"
                      "  property alias contactId: screen.contactId\n"
                      "  ConversationScreen { id: screen; anchors.fill: parent } }",
        QUrl(u"bench.qml"_s));
    QObject* made = component.beginCreate(engine.rootContext());
    if (!made)
        fail(component.errorString().toStdString());
    made->setProperty("contactId", contactId);
    component.completeCreate();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(made));
    if (!window)
        fail("the screen is not in a window");
    waitFrame(*window);
    QQuickItem* list = window->findChild<QQuickItem*>(u"message-list"_s);
    if (!list)
        fail("no message-list on the screen");
    std::vector<double> frames;
    Steady::time_point last = Steady::now();
    for (int i = 0; i < kScrollFrames; ++i) {
        // Bottom to top: older rows lie above; back down once at the top.
        const double origin = list->property("originY").toDouble();
        double y = list->property("contentY").toDouble() - kScrollStepPx;
        if (y < origin)
            y = origin + list->property("contentHeight").toDouble() - list->property("height").toDouble();
        list->setProperty("contentY", y);
        waitFrame(*window);
        frames.push_back(msSince(last));
        last = Steady::now();
    }
    Figures f { percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 0.99),
        *std::max_element(frames.begin(), frames.end()), list->property("count").toInt() };
    window.reset();
    databaseThread().drain();
    QCoreApplication::processEvents();
    return f;
}

void registerQml()
{
    registerL10nQmlTypes();
    registerThemeQmlTypes();
    registerKitQmlTypes();
    registerScreensQmlTypes();
    qmlRegisterSingletonType<AppScope>("Velkani.State", 1, 0, "AppScope", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QJSEngine::setObjectOwnership(&AppScope::instance(), QJSEngine::CppOwnership);
        return &AppScope::instance();
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(MEDIA_ROWS_BENCH_DBCIPHER);
    AppState state(StateRole::headless);
    settle(state.initStore());
    VelkaniStorage::instance().init(false);
    state.setConversations(chats());
    AppScope::instance().setState(&state);
    registerQml();

    // A warm-up pass (QML compiled, fonts and the glyph cache filled), not counted.
    scroll(u"texts"_s);
    const Figures texts = scroll(u"texts"_s);
    const Figures photos = scroll(u"photos"_s);
    const Figures albums = scroll(u"albums"_s);

    std::printf("conversation scroll, %s: %d frames of %.0f px\n", qPrintable(QGuiApplication::platformName()),
        kScrollFrames, kScrollStepPx);
    std::printf("%-22s %11s %11s %11s\n", "", "500 texts", "500 photos", "100 albums");
    const auto row = [](const char* name, double a, double b, double c) {
        std::printf("%-22s %9.3fms %9.3fms %9.3fms\n", name, a, b, c);
    };
    row("frame median", texts.median, photos.median, albums.median);
    row("frame p95", texts.p95, photos.p95, albums.p95);
    row("frame p99", texts.p99, photos.p99, albums.p99);
    row("frame longest", texts.longest, photos.longest, albums.longest);
    std::printf("%-22s %11d %11d %11d\n", "rows in the list", texts.rows, photos.rows, albums.rows);

    AppScope::instance().release(&state);
    databaseThread().drain();
    settle(state.messageStore().close());
    return 0;
}
