// The velkani program: owns the process and the top-level window, loads the
// app library and hands it the command line and the channel messenger.

#include "channels/binary_messenger.h"
#include "channels/c_bridge.h"
#include "channels/c_messenger.h"
#include "host/desktop_registration.h"
#include "host/event_guard.h"
#include "host/host_window.h"
#include "host/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString appLibraryPath()
{
    const QString override = qEnvironmentVariable("VELKANI_APP_LIBRARY");
    if (!override.isEmpty())
        return override;
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"../lib/libvelkani_app.so"_s);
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
    // Taken before Qt reads (and rewrites) the command line.
    const std::vector<QByteArray> args = velkani::host::launchArgumentsUtf8(argc, argv);

    HostApplication application(argc, argv);
    QApplication::setApplicationName(u"Velkani Beta"_s);
    QApplication::setOrganizationName(u"Ostrafen"_s);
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

    // One instance per user: a later launch hands its link over and ends.
    std::optional<QLockFile> instanceLock;
    switch (velkani::host::becomeInstance(instanceLock, sendAppLink, args)) {
    case velkani::host::InstanceRole::handedOver:
        return 0;
    case velkani::host::InstanceRole::stuck:
        std::fprintf(stderr, "velkani: another instance holds the lock and does not answer\n");
        return 1;
    case velkani::host::InstanceRole::primary:
        break;
    }

    velkani::host::registerAppLinks(QCoreApplication::applicationFilePath());

    velkani::channels::ChannelPipe pipe;
    velkani::host::HostWindow host(pipe.hostEnd());
    if (!host.createTopLevel(u"Velkani Beta"_s, QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "velkani: the window cannot be made\n");
        return 1;
    }
    const VelkaniMessenger messenger = velkani::channels::exposeAsC(pipe.appEnd());

    std::vector<const char*> argPointers;
    for (const QByteArray& arg : args)
        argPointers.push_back(arg.constData());
    const VelkaniAppContext context { int(argPointers.size()), argPointers.data(), &messenger, host.window() };
    if (int code = appMain(&context); code != 0) {
        std::fprintf(stderr, "velkani: the app did not start (%d)\n", code);
        return 1;
    }
    return application.exec();
}
