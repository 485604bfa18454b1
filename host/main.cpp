// The velkani program: owns the process and the top-level window, loads the
// app library and hands it the command line and the channel messenger.

#include "channels/binary_messenger.h"
#include "channels/c_bridge.h"
#include "channels/c_messenger.h"
#include "host/call_recorder_channel.h"
#include "host/drop_channel.h"
#include "host/event_guard.h"
#include "host/files_channel.h"
#include "host/transcriber_channel.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QLockFile>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

QString appLibraryPath()
{
    const QString override = qEnvironmentVariable("VELKANI_APP_LIBRARY");
    if (!override.isEmpty())
        return override;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/libvelkani_app.so"));
}

// Takes the user's single-instance lock, held for the life of the process.
// False only when a live instance holds it; a lock that cannot be made at
// all (no runtime folder, a write error) lets this process run without one.
// A lock left by a process that is gone is taken over.
bool takeInstanceLock(std::optional<QLockFile>& lock)
{
    lock.reset();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return true;
    lock.emplace(QDir(folder).filePath(QStringLiteral(VELKANI_INSTANCE_NAME ".lock")));
    lock->setStaleLockTime(0); // stale only once its process is gone
    if (lock->tryLock(0))
        return true;
    const bool heldByAnother = lock->error() == QLockFile::LockFailedError;
    lock.reset();
    return !heldByAnother;
}

// Hands this launch over to the running instance, which may still be
// starting: up to 50 attempts, 100 ms apart.
bool activateRunningInstance(VelkaniSendAppLinkFn sendAppLink, const std::vector<const char*>& args)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (sendAppLink(int(args.size()), args.data()))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Catches what escapes an event handler so that one faulty handler cannot
// end the process; the app records it.
class HostApplication : public QApplication {
public:
    using QApplication::QApplication;
    VelkaniReportUncaughtFn reportUncaught = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        return velkani::host::deliverCatching([&] { return QApplication::notify(receiver, event); }, reportUncaught);
    }
};

} // namespace

int main(int argc, char** argv)
{
    HostApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkani Beta"));
    QApplication::setOrganizationName(QStringLiteral("Ostrafen"));
    QApplication::setQuitOnLastWindowClosed(false);

    QLibrary appLibrary(appLibraryPath());
    auto appMain = reinterpret_cast<VelkaniAppMainFn>(appLibrary.resolve(VELKANI_APP_MAIN_SYMBOL));
    auto sendAppLink = reinterpret_cast<VelkaniSendAppLinkFn>(appLibrary.resolve(VELKANI_SEND_APP_LINK_SYMBOL));
    application.reportUncaught
        = reinterpret_cast<VelkaniReportUncaughtFn>(appLibrary.resolve(VELKANI_REPORT_UNCAUGHT_SYMBOL));
    if (!appMain || !sendAppLink) {
        std::fprintf(stderr, "velkani: cannot load the app library: %s\n", qPrintable(appLibrary.errorString()));
        return 1;
    }

    std::vector<QByteArray> utf8Args;
    for (int i = 1; i < argc; ++i)
        utf8Args.push_back(QString::fromLocal8Bit(argv[i]).toUtf8());
    std::vector<const char*> args;
    for (const auto& arg : utf8Args)
        args.push_back(arg.constData());

    // One instance per user: a later launch hands its link over and ends. A
    // primary instance that is just going away gets a second chance at the lock.
    std::optional<QLockFile> instanceLock;
    if (!takeInstanceLock(instanceLock)) {
        if (activateRunningInstance(sendAppLink, args))
            return 0;
        if (!takeInstanceLock(instanceLock))
            return 0;
    }

    QQuickWindow window;
    window.setTitle(QStringLiteral("Velkani Beta"));
    window.resize(1280, 720);

    velkani::channels::ChannelPipe pipe;
    // In the window's order; they go in reverse.
    const velkani::host::CallRecorderChannel recorder(pipe.hostEnd());
    const velkani::host::TranscriberChannel transcriber(pipe.hostEnd());
    const velkani::host::FilesChannel files(pipe.hostEnd());
    // Made last among the channels, so it goes first.
    const velkani::host::DropChannel drop(pipe.hostEnd(), &window);
    const VelkaniMessenger messenger = velkani::channels::exposeAsC(pipe.appEnd());

    const VelkaniAppContext context { int(args.size()), args.data(), &messenger, &window };
    if (int code = appMain(&context); code != 0) {
        std::fprintf(stderr, "velkani: the app did not start (%d)\n", code);
        return 1;
    }

    window.show();
    return application.exec();
}
