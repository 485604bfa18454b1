// 200 MiB between this program and a copy of it in a network namespace of
// its own, across a veth pair with private addresses: a device-sync delta
// through a sealed sync session on the local-network transport, and an
// archive through two transfer engines over the data channel, each against
// a raw TCP copy of the same bytes over the same link. Each run times from
// the order to the other side to its report that the bytes are on its disk.
// The pair and the namespace are made here, so the program needs the right
// to make them: run it as
//   tests/calls/support/private_network.sh build/bench/sync/lan_link_bench

#include "app/calls/gst/gst_media_engine.h"
#include "app/calls/transfer_engine.h"
#include "app/sync/sync_lan_connect.h"
#include "app/sync/sync_lan_offer.h"
#include "app/sync/sync_lan_server.h"
#include "app/sync/sync_session.h"
#include "bench/support/large_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <iostream>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qint64 kBytes = 200LL * 1024 * 1024;
constexpr qint64 kSlice = 32'768;
// Enough in the socket's buffer to keep the link busy, without holding the file.
constexpr qint64 kWriteAhead = 4LL * 1024 * 1024;
const QString kHere = u"10.77.0.1"_s;
const QString kThere = u"10.77.0.2"_s;

Secret<32> benchSyncKey()
{
    std::array<std::uint8_t, 32> key {};
    key.fill(0x5a);
    return Secret<32>(key);
}

// A run that has not ended within this is reported as failed, not waited for.
constexpr auto kRunLimit = std::chrono::minutes(3);

// False when `done` did not hold within the run limit.
bool spinUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// This program again, in peer mode, in a network namespace of its own on
// the far end of a fresh veth pair; it takes JSON lines on its standard
// input and answers JSON lines on its standard output.
class NamespacePeer {
public:
    explicit NamespacePeer(const QByteArray& iceAddress = {})
    {
        run(u"ip"_s, { u"link"_s, u"del"_s, u"benchv0"_s });
        if (!run(u"ip"_s,
                { u"link"_s, u"add"_s, u"benchv0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, u"benchv1"_s })) {
            m_failure = "cannot make a veth pair (run under tests/calls/support/private_network.sh)";
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VELKANI_ICE_ADDRESSES"_s, QString::fromLatin1(iceAddress));
        m_process.setProcessEnvironment(environment);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The namespace's side waits for its end of the pair, then sets it up.
        m_process.start(u"unshare"_s,
            { u"--net"_s, u"--"_s, u"sh"_s, u"-c"_s,
                u"while ! ip link show benchv1 >/dev/null 2>&1; do sleep 0.05; done; ip link set lo up && "
                u"ip addr add %1/24 dev benchv1 && ip link set benchv1 up && exec \"$@\""_s.arg(kThere),
                u"peer"_s, QCoreApplication::applicationFilePath(), u"--peer"_s });
        if (!m_process.waitForStarted()
            || !run(u"ip"_s, { u"link"_s, u"set"_s, u"benchv1"_s, u"netns"_s, QString::number(m_process.processId()) })
            || !run(u"ip"_s, { u"addr"_s, u"add"_s, kHere + u"/24"_s, u"dev"_s, u"benchv0"_s })
            || !run(u"ip"_s, { u"link"_s, u"set"_s, u"benchv0"_s, u"up"_s }))
            m_failure = "cannot set up the other namespace";
    }
    ~NamespacePeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

    const char* failure() const { return m_failure; }
    void send(const Json& line) { m_process.write(QByteArray::fromStdString(line.dump() + "\n")); }
    // Whether a line waits, or it is gone.
    bool answered() const { return !m_lines.empty() || m_process.state() == QProcess::NotRunning; }
    // The next line it answers; null once it is gone.
    Json next()
    {
        spinUntil([this] { return answered(); });
        if (m_lines.empty())
            return nullptr;
        Json line = std::move(m_lines.front());
        m_lines.pop_front();
        return line;
    }
    std::function<void(const Json&)> onSignal;

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            Json line = Json::parse(m_process.readLine().toStdString(), nullptr, false);
            if (line.contains("signal") && onSignal)
                onSignal(line["signal"]);
            else
                m_lines.push_back(std::move(line));
        }
    }

    QProcess m_process;
    std::deque<Json> m_lines;
    const char* m_failure = nullptr;
};

QCoro::Task<> acceptInto(
    LanSyncServer& server, std::shared_ptr<SyncTransport>* transport, std::optional<QString>* failure)
{
    try {
        auto accepting = server.accept();
        *transport = co_await std::move(accepting);
    } catch (const SyncFailure& error) {
        *failure = error.reason();
    }
}

QCoro::Task<> runSession(std::shared_ptr<SyncSession> session, std::optional<QString>* failure, bool* done)
{
    try {
        auto running = session->run();
        co_await std::move(running);
    } catch (const SyncFailure& error) {
        *failure = error.reason();
    }
    *done = true;
}

SyncSessionHooks hooksFor(std::optional<QString> delta)
{
    SyncSessionHooks hooks;
    hooks.manifest = []() -> QCoro::Task<Json> { co_return Json { { "v", 1 } }; };
    hooks.delta = [delta](Json) -> QCoro::Task<std::optional<QString>> { co_return delta; };
    hooks.importDelta = [](QString) -> QCoro::Task<std::optional<qint64>> { co_return 1; };
    return hooks;
}

void BM_LanSyncAcrossTheLink(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        // The session deletes the delta it sent, so each run makes its own.
        const QString delta = dir.path() + u"/delta.vlkb"_s;
        bench::writeLargeFile(delta, kBytes);
        NamespacePeer peer;
        if (peer.failure()) {
            state.SkipWithError(peer.failure());
            return;
        }
        std::unique_ptr<LanSyncServer> server = LanSyncServer::startOn(benchSyncKey(), { kHere });
        state.ResumeTiming();
        std::shared_ptr<SyncTransport> transport;
        std::optional<QString> failure;
        auto accepting = acceptInto(*server, &transport, &failure);
        peer.send(Json { { "mode", "sync" }, { "code", server->offer().encode().toStdString() } });
        // A peer that could not connect says so rather than leave the wait open.
        spinUntil([&] { return transport || failure || peer.answered(); });
        if (!transport) {
            state.SkipWithError(failure.value_or(qstr(peer.next().dump())).toStdString().c_str());
            return;
        }
        bool done = false;
        auto running = runSession(SyncSession::create(transport, hooksFor(delta), dir.path()), &failure, &done);
        const Json report = peer.next();
        const bool ended = spinUntil([&] { return done; });
        state.PauseTiming();
        if (!ended || failure || report.value("bytes", qint64(0)) != kBytes)
            state.SkipWithError(failure.value_or(qstr(report.dump())).toStdString().c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_LanSyncAcrossTheLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

QCoro::Task<> sendFrom(TransferEngine* engine, QString path, std::optional<bool>* done)
{
    auto sending = engine->startSend(std::move(path));
    *done = co_await std::move(sending);
}

void BM_TransferAcrossTheLink(benchmark::State& state)
{
    qputenv("VELKANI_ICE_ADDRESSES", kHere.toLatin1());
    auto media = gst::makeGstMediaEngine(gst::GstEngineSettings::fromEnvironment());
    QTemporaryDir dir;
    const QString archive = dir.path() + u"/out.archive"_s;
    bench::writeLargeFile(archive, kBytes);
    for (auto _ : state) {
        state.PauseTiming();
        NamespacePeer peer(kThere.toLatin1());
        if (peer.failure()) {
            state.SkipWithError(peer.failure());
            return;
        }
        TransferCallbacks callbacks;
        callbacks.iceServers = []() -> QCoro::Task<Json> { co_return Json::array(); };
        callbacks.signal = [&peer](const Json& signal) { peer.send(Json { { "signal", signal } }); };
        TransferEngine sender(std::move(callbacks), [&]() -> MediaEngine& { return *media; });
        peer.onSignal = [&sender](const Json& signal) {
            QTimer::singleShot(0, [&sender, signal] {
                auto applying = sender.onSignal(signal);
                Q_UNUSED(applying);
            });
        };
        state.ResumeTiming();
        peer.send(Json { { "mode", "transfer" } });
        const Json ready = peer.next();
        std::optional<bool> sent;
        auto sending = sendFrom(&sender, archive, &sent);
        const Json report = peer.next();
        const bool ended = spinUntil([&] { return sent.has_value(); });
        state.PauseTiming();
        if (!ended || !ready.value("ready", false) || !*sent || report.value("bytes", qint64(0)) != kBytes)
            state.SkipWithError(sender.error().value_or(qstr(report.dump())).toStdString().c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_TransferAcrossTheLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Streams `path` to the first connection, `kWriteAhead` at most in flight.
void serveFile(QTcpServer& server, QFile& file)
{
    QObject::connect(&server, &QTcpServer::newConnection, [&server, &file] {
        QTcpSocket* socket = server.nextPendingConnection();
        const auto feed = [socket, &file] {
            while (socket->bytesToWrite() < kWriteAhead) {
                const QByteArray slice = file.read(kSlice);
                if (slice.isEmpty()) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(slice);
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        feed();
    });
}

void BM_RawTcpAcrossTheLink(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.path() + u"/raw.bin"_s;
    bench::writeLargeFile(source, kBytes);
    for (auto _ : state) {
        state.PauseTiming();
        NamespacePeer peer;
        if (peer.failure()) {
            state.SkipWithError(peer.failure());
            return;
        }
        QFile file(source);
        QTcpServer server;
        if (!file.open(QIODevice::ReadOnly) || !server.listen(QHostAddress(kHere), 0)) {
            state.SkipWithError("cannot serve the file");
            return;
        }
        serveFile(server, file);
        state.ResumeTiming();
        peer.send(Json { { "mode", "raw" }, { "port", server.serverPort() } });
        const Json report = peer.next();
        state.PauseTiming();
        if (report.value("bytes", qint64(0)) != kBytes)
            state.SkipWithError(report.dump().c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_RawTcpAcrossTheLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The peer mode: one order from the standard input, its report on the
// standard output, each one JSON line.
void answer(const Json& line)
{
    std::cout << line.dump() << std::endl;
}

// Lines of the standard input, read straight from its descriptor so that
// none wait in a buffer the socket notifier does not see.
class InputLines {
public:
    // Reads what is there (blocking when nothing is); false at the end.
    bool fill()
    {
        char chunk[65536];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        m_buffer.append(chunk, got);
        return true;
    }
    std::optional<Json> take()
    {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0)
            return std::nullopt;
        Json line = Json::parse(m_buffer.left(end).toStdString(), nullptr, false);
        m_buffer.remove(0, end + 1);
        return line;
    }

private:
    QByteArray m_buffer;
};

QCoro::Task<> peerSync(QString code, QString folder, bool* done)
{
    try {
        const std::optional<LanSyncOffer> offer = LanSyncOffer::parse(code);
        if (!offer)
            throw SyncFailure(u"not a code"_s);
        auto connecting = lanConnect(*offer, benchSyncKey());
        std::shared_ptr<SyncTransport> transport = co_await std::move(connecting);
        // What arrived, as the import finds it on disk.
        qint64 bytes = 0;
        SyncSessionHooks hooks = hooksFor(std::nullopt);
        hooks.importDelta = [&bytes](QString path) -> QCoro::Task<std::optional<qint64>> {
            bytes = QFile(path).size();
            co_return 1;
        };
        auto running = SyncSession::create(transport, std::move(hooks), folder)->run();
        co_await std::move(running);
        answer(Json { { "done", true }, { "bytes", bytes } });
    } catch (const SyncFailure& failure) {
        answer(Json { { "error", failure.reason().toStdString() } });
    }
    *done = true;
}

void peerRaw(quint16 port, const QString& folder)
{
    QTcpSocket socket;
    QFile out(folder + u"/raw.bin"_s);
    if (!out.open(QIODevice::WriteOnly))
        return answer(Json { { "error", "cannot write" } });
    qint64 bytes = 0;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { bytes += out.write(socket.readAll()); });
    socket.connectToHost(QHostAddress(kHere), port);
    spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    bytes += out.write(socket.readAll());
    out.flush();
    answer(Json { { "bytes", bytes } });
}

QCoro::Task<> receiveInto(TransferEngine* engine, QString path, std::optional<std::optional<QString>>* received)
{
    auto receiving = engine->startReceive(std::move(path));
    *received = co_await std::move(receiving);
}

void peerTransfer(const QString& folder, InputLines& lines)
{
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    auto media = gst::makeGstMediaEngine(gst::GstEngineSettings::fromEnvironment());
    TransferCallbacks callbacks;
    callbacks.iceServers = []() -> QCoro::Task<Json> { co_return Json::array(); };
    callbacks.signal = [](const Json& signal) { answer(Json { { "signal", signal } }); };
    TransferEngine receiver(std::move(callbacks), [&]() -> MediaEngine& { return *media; });
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        if (!lines.fill())
            return input.setEnabled(false);
        while (const std::optional<Json> line = lines.take()) {
            const Json signal = line->value("signal", Json());
            if (!signal.is_null()) {
                auto applying = receiver.onSignal(signal);
                Q_UNUSED(applying);
            }
        }
    });
    std::optional<std::optional<QString>> received;
    auto receiving = receiveInto(&receiver, folder + u"/in.archive"_s, &received);
    answer(Json { { "ready", true } });
    if (!spinUntil([&] { return received.has_value(); }))
        return answer(Json { { "error", "the archive did not arrive" } });
    answer(Json { { "done", received->has_value() }, { "bytes", QFile(folder + u"/in.archive"_s).size() } });
}

int peerMain()
{
    InputLines lines;
    std::optional<Json> first;
    while (!(first = lines.take()))
        if (!lines.fill())
            return 1;
    const Json order = *first;
    QTemporaryDir dir;
    const std::string mode = order.value("mode", "");
    if (mode == "sync") {
        bool done = false;
        auto syncing = peerSync(qstr(order.value("code", "")), dir.path(), &done);
        spinUntil([&] { return done; });
    } else if (mode == "raw") {
        peerRaw(order.value("port", quint16(0)), dir.path());
    } else if (mode == "transfer") {
        peerTransfer(dir.path(), lines);
    }
    return 0;
}

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--peer")
        return velkani::peerMain();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
