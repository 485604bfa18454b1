// The velkani program: owns the process and the top-level window, loads the
// app library and hands it the command line and the channel messenger.

#include "channels/binary_messenger.h"
#include "channels/c_bridge.h"
#include "channels/c_messenger.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QQuickWindow>

#include <cstdio>
#include <vector>

namespace {

QString appLibraryPath()
{
    const QString override = qEnvironmentVariable("VELKANI_APP_LIBRARY");
    if (!override.isEmpty())
        return override;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/libvelkani_app.so"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkani Beta"));
    QApplication::setOrganizationName(QStringLiteral("Ostrafen"));
    QApplication::setQuitOnLastWindowClosed(false);

    QQuickWindow window;
    window.setTitle(QStringLiteral("Velkani Beta"));
    window.resize(1280, 720);

    QLibrary appLibrary(appLibraryPath());
    auto appMain = reinterpret_cast<VelkaniAppMainFn>(appLibrary.resolve(VELKANI_APP_MAIN_SYMBOL));
    if (!appMain) {
        std::fprintf(stderr, "velkani: cannot load the app library: %s\n", qPrintable(appLibrary.errorString()));
        return 1;
    }

    velkani::channels::ChannelPipe pipe;
    const VelkaniMessenger messenger = velkani::channels::exposeAsC(pipe.appEnd());

    std::vector<QByteArray> utf8Args;
    for (int i = 1; i < argc; ++i)
        utf8Args.push_back(QString::fromLocal8Bit(argv[i]).toUtf8());
    std::vector<const char*> args;
    for (const auto& arg : utf8Args)
        args.push_back(arg.constData());

    const VelkaniAppContext context{int(args.size()), args.data(), &messenger, &window};
    if (int code = appMain(&context); code != 0) {
        std::fprintf(stderr, "velkani: the app did not start (%d)\n", code);
        return 1;
    }

    window.show();
    return application.exec();
}
