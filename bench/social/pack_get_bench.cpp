// Getting a published 20 MiB reaction pack from the local web origin over
// TLS (the test CA): the state's whole get (download, size and SHA-256
// check, signature check, staging and install into the account's folder,
// load of its manifest), beside the pack store's download with its checks
// alone. The pack is signed with a throw-away key for this run
// (tests/media/oracle/pack_sign.py, python3-nacl). One run of each after a
// warm-up of each.
//   pack_get_bench

#include "app/data/sticker_packs.h"
#include "app/data/velkani_storage.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/resolver.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "bench/support/bench_files.h"
#include "relay/relay_server.h"
#include "tests/relay/test_certs.h"
#include "tests/support/memory_secure_backend.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;
using namespace velkani;

namespace {

using Steady = std::chrono::steady_clock;

constexpr qsizetype kPackBytes = 20 * 1024 * 1024;

// Blocks on the event loop until the task is done and gives its value; a task that throws prints
// its error and ends the run with 1. `T` cannot be void, since the result is kept in an optional.
template <typename T> T settle(QCoro::Task<T> task)
{
    std::optional<T> out;
    // The task and result are parameters, not captures, because a coroutine keeps its parameters
    // in its own frame while captures stay in the lambda object. The reference to `out` holds
    // because the wait below does not return before the coroutine ends.
    auto guarded = [](QCoro::Task<T> t, std::optional<T>& result) -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(t));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
    };
    QCoro::waitFor(guarded(std::move(task), out));
    if (!out)
        std::exit(1);
    return std::move(*out);
}

// Takes a function and not a task: a QCoro task starts running when it is made, so the clock has
// to start before `step()` is called.
template <typename T> double timed(const std::function<QCoro::Task<T>()>& step)
{
    const auto start = Steady::now();
    settle(step());
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// A face-reaction pack whose one sticker file fills it to about 20 MiB,
// signed with a fresh key whose public half it answers.
QByteArray signedPack(const QTemporaryDir& dir, QByteArray& publicKey)
{
    // Random bytes do not compress, so the pack stays at its full size. `fillRange` counts 32-bit
    // words, hence 20,971,520 / 4 = 5,242,880.
    QByteArray picture(kPackBytes, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(picture.data()), kPackBytes / 4);
    // Offsets in "files" count from the end of the manifest: the face takes bytes 0 and 1, and the
    // sticker starts at 2 and runs for the picture's length. They must match the order in which
    // the payload is joined below.
    const Json manifest { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", "big" }, { "name", "Big" }, { "version", 1 },
        { "characters", Json::array({ { { "id", "bo" }, { "name", "Bo" }, { "face", "bo_face.webp" } } }) },
        { "templates",
            Json::array({ { { "id", "wave" }, { "kind", "sticker" }, { "character", "bo" }, { "file", "wave.webp" },
                { "n", 1 }, { "fps", 0 }, { "w", 64 }, { "h", 64 }, { "tags", Json::array({ "wave" }) },
                { "track", Json::array({ Json::array({ 32, 32, 10, 10, 0 }) }) } } }) },
        { "files",
            Json::array({ { { "n", "bo_face.webp" }, { "o", 0 }, { "l", 2 } },
                { { "n", "wave.webp" }, { "o", 2 }, { "l", picture.size() } } }) } };
    const QByteArray text = QByteArray::fromStdString(manifest.dump());
    // The payload is a four-byte big-endian manifest length, the manifest, the two face bytes
    // "ff", then the picture. A file at offset `o` thus starts at 4 + manifest length + `o`.
    QByteArray payload(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), payload.data());
    payload += text + QByteArrayLiteral("ff") + picture;
    QFile in(dir.filePath(u"payload"_s));
    if (!in.open(QIODevice::WriteOnly) || in.write(payload) != payload.size())
        std::exit(1);
    // Closing flushes the payload, which the signing script opens by its path.
    in.close();
    const QString out = dir.filePath(u"big.vlkpack"_s);
    QFile job(dir.filePath(u"job.json"_s));
    if (!job.open(QIODevice::WriteOnly))
        std::exit(1);
    // The job names the payload to read and the pack file to write.
    job.write(Json {
        { "packs", Json::array({ { { "payload", in.fileName().toStdString() }, { "out", out.toStdString() } } }) } }
                  .dump()
                  .c_str());
    job.close();
    QProcess sign;
    sign.start(QStringLiteral(VELKANI_SYSTEM_PYTHON3),
        { velkani::bench::sourceFile(u"tests/media/oracle/pack_sign.py"), job.fileName() });
    // Also fails when Python could not be started or takes over a minute.
    if (!sign.waitForFinished(60000) || sign.exitCode() != 0) {
        std::fprintf(stderr, "pack_sign.py failed: %s\n", sign.readAllStandardError().constData());
        std::exit(1);
    }
    // The script answers with JSON on its standard output; the key is kept as the text found
    // there.
    publicKey = QByteArray::fromStdString(Json::parse(sign.readAllStandardOutput().toStdString())["public_key"]);
    QFile pack(out);
    if (!pack.open(QIODevice::ReadOnly))
        std::exit(1);
    return pack.readAll();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the storage is initialised below, so the run stays out of the user's own data
    // folder.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);

    QTemporaryDir work;
    QByteArray publicKey;
    const QByteArray pack = signedPack(work, publicKey);
    // The key is new on each run, so signing has to come first and the key must be in place before
    // the first get.
    qputenv("VELKANI_PACK_PUBLISHER_KEY", publicKey);

    relay::RelayServer server;
    // Served from memory, so reading the pack file is not part of the timing. The handler holds a
    // reference, and `pack` is declared before the server and outlives it.
    server.route("GET", u"/downloads/packs/big.vlkpack"_s, [&pack](const relay::RelayRequest&) {
        return relay::RelayResponse::text(200, pack, "application/octet-stream");
    });
    const test::TestCerts& certs = test::TestCerts::get();
    // Port 0 lets the system choose a free one, so the origin can only be put together afterwards.
    const quint16 port = server.listen(QHostAddress::LocalHost, 0, certs.relay);
    const QString origin = u"https://relay.test:"_s + QString::number(port);
    qputenv("VELKANI_WEB_ORIGIN", origin.toUtf8());
    StaticResolver resolver;
    // The name leads to loopback, so the URL can carry a host name for the TLS check without any
    // DNS entry.
    resolver.set(u"relay.test"_s, { QHostAddress::LocalHost });
    RelayNetSettings net;
    // Only the address is stored, so `resolver` must live as long as these settings are in use.
    net.resolver = &resolver;
    net.builtinFallbacks = {};
    net.trust = TlsTrust { { certs.ca } };
    VelkaniHttp::configure(std::move(net));

    test::MemorySecureBackend settings;
    SecureBackend::setInstance(&settings);
    VelkaniStorage::instance().init();
    AppState state(StateRole::headless);
    PackFamily& packs = state.media().packs();

    MmPackIndexEntry entry;
    entry.id = u"big"_s;
    entry.name = u"Big"_s;
    entry.file = u"big.vlkpack"_s;
    // The size and hash cover the whole signed file, not just the 20 MiB picture, as that is what
    // the server sends.
    entry.bytes = pack.size();
    entry.sha256 = QString::fromLatin1(QCryptographicHash::hash(pack, QCryptographicHash::Sha256).toHex());
    entry.url = origin + u"/downloads/packs/big.vlkpack"_s;

    // The types are written out because `timed` cannot deduce `T` from a bare lambda.
    const std::function<QCoro::Task<QByteArray>()> download = [&] { return packs.store().download(entry); };
    const std::function<QCoro::Task<QString>()> get = [&] { return packs.mmGetPack(entry); };
    // These two results are thrown away, so first-use costs such as the first connection stay out
    // of the figures. The measured get is therefore the second one for this pack in the same
    // account folder.
    timed(download);
    timed(get);
    const double downloadMs = timed(download);
    const double getMs = timed(get);
    // `settle` notices only exceptions, so this asks whether the pack is really loaded before any
    // figure is printed.
    if (!packs.mmPack(u"big"_s)) {
        std::fprintf(stderr, "the pack did not load\n");
        return 1;
    }
    std::printf("pack file: %.1f MiB\n", double(pack.size()) / (1024 * 1024));
    std::printf("download with size and SHA-256 check alone: %.1f ms\n", downloadMs);
    std::printf("get (download, checks, signature, install, load): %.1f ms\n", getMs);
    // A download of 100 ms and a get of 150 ms would print 1.50: half as long again for the
    // signature, install and load.
    std::printf("ratio: %.2f\n", getMs / downloadMs);
    // Replaces the settings that point to `resolver` before it goes out of scope.
    VelkaniHttp::configure({});
    return 0;
}
