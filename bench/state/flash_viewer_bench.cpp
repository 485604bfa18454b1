// A contact's photo Flash opened in the viewer: two peer programs (tests/e2e)
// on the local relay in this process, B's home in a real window. From B's
// request for A's viewer to the photo drawn there, the first time (the
// sealed photo downloaded from the relay, opened and decoded) and again
// after closing it (the opened photo kept by the state); beside it, opening
// the same sealed photo and decoding it alone in this process.
//   scripts/with-display flash_viewer_bench [runs]   (default 5; needs an X display)

#include "app/crypto/media/media_seal.h"
#include "bench/state/peer_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/e2e/installation.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using velkani::bench::ask;
using velkani::bench::fail;
using velkani::bench::msSince;
using velkani::bench::Steady;

namespace {

// A 4,000 × 3,000 photo of soft gradients, as a phone's JPEG.
QByteArray photoJpeg()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(u"#2a6f97"_s));
    sky.setColorAt(1, QColor(u"#f4d35e"_s));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 400; ++i)
        painter.fillRect((i * 97) % 4000, (i * 61) % 3000, 40 + i % 90, 30 + i % 70, QColor::fromHsv(i % 360, 90, 200));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85))
        fail("photo");
    return bytes;
}

double aloneMs(const QByteArray& photo)
{
    const SealedMedia sealed = test::await(MediaCrypto::seal(photo));
    const auto start = Steady::now();
    const QByteArray opened = test::await(MediaCrypto::open(sealed.blob, sealed.keyB64));
    const QImage decoded = QImage::fromData(opened);
    const double ms = msSince(start);
    if (decoded.isNull())
        fail("decode");
    return ms;
}

bool pictureShown(test::PeerProcess& peer)
{
    const Json shown = ask(peer, Json { { "op", "shown" }, { "names", Json::array({ "flash-picture" }) } });
    return shown.value("shown", Json::array()).size() == 1;
}

// From B's request for A's viewer to the photo drawn; the viewer closed after.
double openViewerMs(test::PeerProcess& b, const std::string& author)
{
    const auto start = Steady::now();
    ask(b, Json { { "op", "page" }, { "name", "StoryViewer" }, { "properties", { { "author", author } } } });
    if (!test::waitUntil([&] { return pictureShown(b); }, 60s))
        fail("the photo was never drawn");
    const double ms = msSince(start);
    ask(b, Json { { "op", "click" }, { "name", "flash-close" } });
    if (!test::waitUntil([&] { return !pictureShown(b); }, 60s))
        fail("the viewer did not close");
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("no X display: run it under scripts/with-display");
    QTemporaryDir home;
    bench::preparePeerEnvironment(home, velkani::bench::dbCipherLibrary());
    // The peers draw B's window on the display.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    test::LocalRelay& relay = bench::startLocalRelay();
    const QByteArray photo = photoJpeg();

    std::vector<double> first;
    std::vector<double> again;
    std::vector<double> alone;
    for (int run = 0; run < runs; ++run) {
        test::Installation a;
        test::Installation b;
        for (test::Installation* installation : { &a, &b })
            bench::startPeer(*installation);
        const Json onboardedA = ask(a.peer(), Json { { "op", "onboard" } });
        const Json onboardedB = ask(b.peer(), Json { { "op", "onboard" } });
        ask(a.peer(), Json { { "op", "add" }, { "invite", onboardedB["invite"] } });
        ask(b.peer(), Json { { "op", "add" }, { "invite", onboardedA["invite"] } });
        const std::string accountA = onboardedA["account"].get<std::string>();
        ask(a.peer(),
            Json { { "op", "flashPostMedia" }, { "kind", "image" }, { "b64", photo.toBase64().toStdString() } });
        const auto listed = [&] {
            return ask(b.peer(), Json { { "op", "flashList" }, { "author", accountA } })["items"].size() == 1;
        };
        if (!test::waitUntil(listed, 60s))
            fail("B never held A's Flash");
        ask(b.peer(),
            Json { { "op", "window" }, { "home", true }, { "x", 0 }, { "y", 0 }, { "width", 480 }, { "height", 760 } });
        first.push_back(openViewerMs(b.peer(), accountA));
        again.push_back(openViewerMs(b.peer(), accountA));
        alone.push_back(aloneMs(photo));
    }
    std::printf("a %lld-byte 4000x3000 photo Flash, %d runs of two fresh installations\n",
        static_cast<long long>(photo.size()), runs);
    std::printf("viewer opened to the photo drawn, first time: median %.1f ms\n", bench::median(first));
    std::printf("viewer opened to the photo drawn, again: median %.1f ms\n", bench::median(again));
    std::printf("opening and decoding the sealed photo alone: median %.1f ms\n", bench::median(alone));
    std::printf("ratios: first %.2f, again %.2f\n", bench::median(first) / bench::median(alone),
        bench::median(again) / bench::median(alone));
    relay.TearDown();
    return 0;
}
