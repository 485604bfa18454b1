// The app's first launch and a signed-in start, each in a process of its
// own, through the app's entry point in a 480 x 860 window, as the velkani
// program starts it, against the local relay program on loopback:
//   terms   an empty profile's start to the terms screen's first frame;
//   home    "Accept & Continue" to the home's first frame (quick start is
//           shown busy for at least 700 ms, so that is its floor);
//   again   the signed-in start of the same profile to the home's first frame.
// The settings are held in memory by the tests' backend and handed from the
// first process to the second in a file, with the data folder.
//   first_launch_bench   (one run)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "app/crypto/pq/native_pq_library.h"
#include "app/data/db/cipher_library.h"
#include "app/data/secure_backend.h"
#include "app/state/state_wiring.h"
#include "bench/screens/screen_bench_common.h"
#include "bench/support/bench_files.h"
#include "channels/binary_messenger.h"
#include "channels/c_bridge.h"
#include "host/drop_channel.h"
#include "host/files_channel.h"
#include "tests/support/memory_secure_backend.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

extern "C" int velkani_app_main(const VelkaniAppContext* context);

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 860;
const QString kPhaseFirst = u"--first"_s;
const QString kPhaseAgain = u"--again"_s;

// The settings as lines of "key<TAB>value", values without line breaks.
void saveSettings(test::MemorySecureBackend& backend, const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        fail("cannot write the settings");
    for (const auto& [key, value] : backend.entries())
        out.write((key + u'\t' + QString(value).replace(u'\n', u"\\n"_s) + u'\n').toUtf8());
}

void loadSettings(test::MemorySecureBackend& backend, const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        fail("cannot read the settings");
    for (const QByteArray& line : in.readAll().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            backend.entries()[QString::fromUtf8(line.left(tab))]
                = QString::fromUtf8(line.mid(tab + 1)).replace(u"\\n"_s, u"\n"_s);
    }
}

bool showing(QQuickWindow& window, const QString& name)
{
    const QQuickItem* item = itemNamed(window.contentItem(), name);
    return item && item->isVisible() && item->width() > 0;
}

// One start of the app in this process; prints its figures.
int runPhase(const QString& phase, const QString& settings, int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Velkani Beta"_s);
    QCoreApplication::setOrganizationName(u"Ostrafen"_s);
    test::MemorySecureBackend backend;
    if (phase == kPhaseAgain)
        loadSettings(backend, settings);
    SecureBackend::setInstance(&backend);

    QQuickWindow window;
    window.resize(kWidth, kHeight);
    channels::ChannelPipe pipe;
    const host::FilesChannel files(pipe.hostEnd(), [&window] { return &window; });
    const host::DropChannel drop(pipe.hostEnd(), &window);
    const VelkaniMessenger messenger = channels::exposeAsC(pipe.appEnd());
    const VelkaniAppContext context { 0, nullptr, &messenger, &window };

    const Steady::time_point start = Steady::now();
    if (velkani_app_main(&context) != 0)
        fail("the app did not start");
    window.show();
    if (phase == kPhaseFirst) {
        waitFor([&] { return showing(window, u"eula.accept"_s); }, "the terms never showed");
        waitFrame(window);
        const double termsMs = msSince(start);
        // The launch picture lies over the terms until it lifts, and takes the taps meanwhile.
        waitFor([&] { return !showing(window, u"launch.layer"_s); }, "the launch picture never lifted");
        const double liftedMs = msSince(start);
        const QQuickItem* accept = itemNamed(window.contentItem(), u"eula.accept"_s);
        const Steady::time_point accepting = Steady::now();
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
            accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2)).toPoint());
        waitFor([&] { return showing(window, u"screen.HomeScreen"_s); }, "the home never showed");
        waitFrame(window);
        const double homeMs = msSince(accepting);
        std::printf("first launch, %s, one run\n", qPrintable(QGuiApplication::platformName()));
        std::printf("  empty profile's start to the terms' first frame   %8.1f ms\n", termsMs);
        std::printf("  the launch picture lifted                         %8.1f ms\n", liftedMs);
        std::printf(
            "  \"Accept & Continue\" to the home's first frame     %8.1f ms  (700 ms shown busy at least)\n", homeMs);
        // The tour over the home means onboarding is complete and saved.
        waitFor([&] { return showing(window, u"tour-overlay"_s); }, "the tour never showed");
    } else {
        waitFor([&] { return showing(window, u"screen.HomeScreen"_s); }, "the home never showed");
        waitFrame(window);
        std::printf("  signed-in start to the home's first frame         %8.1f ms\n", msSince(start));
    }
    std::fflush(stdout);
    settle(StateWiring::beforeQuit());
    saveSettings(backend, settings);
    SecureBackend::setInstance(nullptr);
    return 0;
}

// Starts the relay program on a free loopback port; its port.
quint16 startRelay(QProcess& relay, const QString& data)
{
    relay.start(
        QString::fromUtf8(relayProgram()), { u"--data"_s, data, u"--address"_s, u"127.0.0.1"_s, u"--port"_s, u"0"_s });
    if (!relay.waitForStarted(5000))
        fail("the relay program did not start");
    const QRegularExpression listening(uR"(listening on [^:]+:(\d+))"_s);
    QString output;
    while (relay.waitForReadyRead(10000)) {
        output += QString::fromUtf8(relay.readAllStandardOutput());
        if (const auto match = listening.match(output); match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    fail("the relay program named no port");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    screenProcessDefaults();
    if (argc == 3)
        return runPhase(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), argc, argv);

    QCoreApplication app(argc, argv);
    const QTemporaryDir folder;
    QProcess relay;
    const QString url = u"http://127.0.0.1:"_s + QString::number(startRelay(relay, folder.path() + u"/relay"_s));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, folder.path() + u"/data"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, folder.path() + u"/run"_s);
    env.insert(u"VELKANI_RELAY_URL"_s, url);
    env.insert(u"VELKANI_ACCOUNT_DIRECTORY"_s, url);
    env.insert(QString::fromLatin1(kDbCipherLibraryEnv), QString::fromUtf8(dbCipherLibrary()));
    env.insert(QString::fromLatin1(kPqLibraryEnv), QString::fromUtf8(pqLibrary()));
    QDir().mkpath(folder.path() + u"/run"_s);
    QFile::setPermissions(
        folder.path() + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString settings = folder.path() + u"/settings.txt"_s;
    for (const QString& phase : { kPhaseFirst, kPhaseAgain }) {
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(), { phase, settings });
        if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
            fail("a start failed");
    }
    relay.kill();
    relay.waitForFinished(5000);
    return 0;
}
