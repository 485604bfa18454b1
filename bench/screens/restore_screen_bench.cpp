// A 200 MiB backup (100 messages, four 50 MiB media files) restored through
// "Restore a backup" into a fresh installation, once from a folder place
// and once from s3rver on loopback: from the tap on "Restore" to the done
// view drawn. Beside it, a plain copy of the backup's bytes out of the
// folder and s3rver's download of them alone. Its settings are held in memory.
//   restore_screen_bench

#include "app/crypto/primitives/random.h"
#include "app/data/account_slots.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/velkani_storage.h"
#include "app/state/backup/backup_family.h"
#include "bench/screens/screen_bench_common.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/support/bench_files.h"
#include "tests/backup/s3_test_server.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;
using velkani::bench::take;

namespace {

// Four files of 52,428,800 bytes make 209,715,200 bytes, the 200 MiB that each restore is later
// checked against.
constexpr int kFiles = 4;
constexpr qint64 kFileBytes = 50 * 1048576;

// Runs the event loop until `holds`; ten minutes without it end the run with `what`.
template <typename Predicate> void waitLong(Predicate holds, const char* what)
{
    // The condition is tested before the deadline on each round, so one that already holds returns
    // without running any events, and one met during the last round still counts.
    const QDeadlineTimer deadline(std::chrono::minutes(10));
    while (!holds()) {
        if (deadline.hasExpired())
            bench::fail(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Waits for the settings first, then for both the data and the conversations, since either may
// arrive later through the event loop. The drain at the end lets queued database work finish
// before the caller goes on.
void loaded(AppState& s)
{
    settle(s.loadSettings());
    waitLong([&] { return s.values().dataReady && s.loadedConversations(); }, "the state did not load");
    databaseThread().drain();
}

// A fresh installation of the account: no database, no data folders.
void wipeInstallation()
{
    // Work still queued for the database has to finish before its file is removed. The storage is
    // a singleton that outlives each installation, so it is set up again after the wipe.
    databaseThread().drain();
    QFile::remove(getDatabasesPath() + u'/' + MessageStore::databaseFileName(AccountSlots::current()));
    VelkaniStorage::instance().wipeAll();
    VelkaniStorage::instance().init(false);
}

// Reads `path` in chunks of 1 MiB into `into`, left to the page cache as
// the restore leaves what it writes.
void plainCopy(const QString& path, const QString& into)
{
    QFile in(path);
    QFile out(into);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        bench::fail("the plain copy could not be opened");
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1048576);
        if (out.write(chunk) != chunk.size())
            bench::fail("the plain copy could not be written");
    }
    // QFile buffers its writes, so a failure can surface only here. This hands the bytes to the
    // system but does not force them to disk.
    if (!out.flush())
        bench::fail("the plain copy could not be written");
}

// The bytes of the media files the installation holds.
qint64 mediaBytes()
{
    // Counts only the files directly in the folder. A missing folder gives an empty listing and so
    // 0, which the check after a restore treats as a failure.
    qint64 total = 0;
    const QString dir = *VelkaniStorage::instance().dirFor(u"media");
    for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

// The tap on "Restore" for the backup `place` holds, to the done view drawn,
// on the restore screen of a fresh installation; the messages it brought back.
double restoreThroughScreen(const BackupPlace& place, qint64* messages)
{
    // The wipe comes before the state is built, so that the state opens on an empty installation
    // and the second run gains nothing from the first.
    wipeInstallation();
    AppState fresh(StateRole::headless);
    bench::openState(fresh);
    loaded(fresh);
    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    // The screen is pushed onto a StackView above an empty item, and the root is a Window so that
    // the created object can be cast to QQuickWindow.
    component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Velkani.Screens\n"
                      "Window { width: 480; height: 860; visible: true\n"
                      "  StackView { anchors.fill: parent; initialItem: Item {}\n"
                      "    Component.onCompleted: push(Qt.resolvedUrl("
                      "\"qrc:/qt/qml/Velkani/Screens/backup/RestoreBackupScreen.qml\")) } }",
        QUrl(u"bench-restore.qml"_s));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        bench::fail(component.errorString().toStdString());
    QQuickItem* page = nullptr;
    bench::waitFor([&] { return (page = bench::itemNamed(window->contentItem(), u"restore-backup-page"_s)); },
        "the restore screen did not open");
    // The controller is reached only through property and method names given as strings, so a
    // renamed one shows up at run time, not when compiling.
    QObject* controller = page->property("controller").value<QObject*>();
    QString key;
    waitLong(
        [&] {
            // The list is read only once the search has ended. The label picks the backup of the
            // wanted place; without a match the key stays empty and the wait goes on to its limit.
            if (controller->property("searching").toBool())
                return false;
            for (const QVariant& row : controller->property("found").toList())
                if (row.toMap()[u"label"_s].toString() == place.title())
                    key = row.toMap()[u"key"_s].toString();
            return !key.isEmpty();
        },
        "the backup was not found");
    QMetaObject::invokeMethod(controller, "restore", Q_ARG(QQuickItem*, page), Q_ARG(QString, key));
    QQuickItem* confirm = nullptr;
    std::optional<QPointF> at;
    // Tapped once it stands still: a sheet still sliding in would take the tap elsewhere.
    bench::waitFor(
        [&] {
            // Drawing a frame on each round lets the animation advance, so the two positions
            // compared below are a frame apart.
            bench::waitFrame(*window);
            confirm = bench::itemNamed(window->contentItem(), u"dialog-confirm"_s);
            if (!confirm || !confirm->isVisible())
                return false;
            const QPointF centre = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2));
            // Stores the new centre and compares the previous one with it. The first round has no
            // previous centre and fails; heights of 840, 700, 620 and 620 pass only on the fourth
            // round.
            return std::exchange(at, centre) == centre;
        },
        "no question before the restore");
    // Each figure starts with nothing left to write back from the one before.
    ::sync();
    const Steady::time_point start = Steady::now();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, at->toPoint());
    waitLong([&] { return !controller->property("done").toString().isEmpty(); }, "the restore did not finish");
    // The controller reports the end before the view shows it, so one more frame is waited for
    // inside the measured time.
    bench::waitFrame(*window);
    const double ms = msSince(start);
    // The count is the third word of the text, split at spaces: "x y 100 z" gives 100, and a word
    // that is no number gives 0. A change in the wording therefore changes the printed count.
    const QString done = controller->property("done").toString();
    *messages = done.section(u' ', 2, 2).toLongLong();
    if (mediaBytes() < kFiles * kFileBytes)
        bench::fail("the restore did not bring the media back");
    // The window goes before the state is closed, so no QML item is left using it.
    window.reset();
    bench::closeState(fresh);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to run before QGuiApplication is constructed, because Qt chooses its platform plugin
    // there.
    bench::screenProcessDefaults();
    QGuiApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    QTemporaryDir folder;
    QTemporaryDir copies;
    test::S3TestServer s3;
    const QString problem = s3.start(QString::fromUtf8(bench::s3rverScript()), u"bench"_s);
    if (!problem.isEmpty())
        bench::fail("s3rver: " + problem.toStdString());

    VelkaniStorage::instance().init(false);
    const QString mediaDir = *VelkaniStorage::instance().dirFor(u"media");
    QDir().mkpath(mediaDir);
    QList<Conversation> history = bench::benchHistory(2, 50);
    for (int i = 0; i < kFiles; ++i) {
        QFile file(mediaDir + u"/f%1.enc"_s.arg(i));
        // Random bytes do not compress, so the backup cannot shrink below the size of its media.
        if (!file.open(QIODevice::WriteOnly) || file.write(randomBytes(kFileBytes)) != kFileBytes)
            bench::fail("a media file could not be written");
        // Files 0 and 2 go to messages 0 and 1 of the first conversation, files 1 and 3 to the
        // same messages of the second. The reference edits the history in place, so this must
        // precede the seeding.
        Message& m = history[i % 2].messages()[i / 2];
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(file.fileName());
    }
    account.seed(history);
    const BackupPlace inFolder { u"pfolder"_s, u"folder"_s, true, { { u"path"_s, folder.path() } } };
    const BackupPlace atS3 { u"ps3rver"_s, u"s3"_s, true,
        { { u"endpoint"_s, s3.endpoint().toString() }, { u"bucket"_s, u"bench"_s }, { u"prefix"_s, u"velkani/"_s },
            { u"access"_s, QString::fromUtf16(test::S3TestServer::kAccess) }, { u"region"_s, u"us-east-1"_s } } };
    {
        // The places must be stored before the state below loads its settings. The secret is kept
        // apart from the place, under a key ending in the place's id.
        SecureStore store;
        settle(store._w(u"velkani.onboarded"_s, u"1"_s));
        settle(store._w(u"velkani.backup_places"_s, BackupPlace::listToJson({ inFolder, atS3 })));
        settle(store._w(u"velkani.backup_secret.ps3rver"_s, QString::fromUtf16(test::S3TestServer::kSecret)));
    }
    {
        AppState s(StateRole::headless);
        loaded(s);
        if (!take(s.backup().backupNow()))
            bench::fail("the backup reached no place");
        // The store is closed here because the first restore begins by deleting its database file.
        settle(s.messageStore().close());
    }
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    if (files.size() != 1)
        bench::fail("the folder holds no single backup");
    const QString backupFile = folder.path() + u'/' + files.front();
    // The size of the folder's backup serves for all four rates, including the two for s3rver.
    const double mib = double(QFileInfo(backupFile).size()) / 1048576.0;

    qint64 fromFolder = 0;
    qint64 fromS3 = 0;
    const double folderMs = restoreThroughScreen(inFolder, &fromFolder);
    const double s3Ms = restoreThroughScreen(atS3, &fromS3);

    ::sync();
    const auto copyStart = Steady::now();
    plainCopy(backupFile, copies.path() + u"/copy"_s);
    const double copyMs = msSince(copyStart);
    double downloadMs = 0;
    {
        AppState s(StateRole::headless);
        const std::shared_ptr<BackupDestination> destination = take(s.backup().destinationOf(atS3));
        // Finding the backup is left out of the download figure; the clock starts only after the
        // listing.
        const std::vector<RemoteBackup> listed = take(destination->list());
        if (listed.size() != 1)
            bench::fail("s3rver holds no single backup");
        ::sync();
        const auto downloadStart = Steady::now();
        settle(destination->download(listed.front(), copies.path() + u"/download"_s, {}));
        downloadMs = msSince(downloadStart);
    }

    std::printf("a %.1f MiB backup (%lld and %lld messages back) restored through the screen\n", mib,
        static_cast<long long>(fromFolder), static_cast<long long>(fromS3));
    // 200 MiB in 400 ms is 200 / 0.4 = 500 MiB/s.
    std::printf("  plain copy        %8.1f ms (%6.1f MiB/s)\n", copyMs, mib / (copyMs / 1000.0));
    std::printf("  s3rver download   %8.1f ms (%6.1f MiB/s)\n", downloadMs, mib / (downloadMs / 1000.0));
    std::printf("  from the folder   %8.1f ms (%6.1f MiB/s)   %5.2f x the plain copy\n", folderMs,
        mib / (folderMs / 1000.0), folderMs / copyMs);
    // The ratio is again to the plain copy, not to the download: 1000 ms against a copy of 400 ms
    // prints 2.50.
    std::printf("  from s3rver       %8.1f ms (%6.1f MiB/s)   %5.2f x the plain copy\n", s3Ms, mib / (s3Ms / 1000.0),
        s3Ms / copyMs);
    return 0;
}
