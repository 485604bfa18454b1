// Uploads one file to a folder place and stops at the first progress report
// until it is killed: the test's stand-in for an app that dies mid-upload.
//   backup_upload_child <file> <folder> <name>

#include "app/backup/destinations/dest_folder.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<> run(QString file, QString folder, QString name)
{
    velkani::FolderDestination destination(folder, QStringLiteral("folder"));
    auto uploading = destination.upload(file, name, [](qint64, qint64) {
        std::puts("progress");
        std::fflush(stdout);
        // Hold here, half the file written, until the test kills the process.
        while (std::getchar() != EOF) { }
        std::_Exit(3);
    });
    co_await std::move(uploading);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    QTimer::singleShot(0, [&] {
        run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    });
    return app.exec();
}
