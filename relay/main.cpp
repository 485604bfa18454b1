// velkani-relay: the local relay server as a program, for running the app on
// one machine. Listens on the given address and port (plain, or TLS with a
// certificate and key in PEM), optionally on a second TLS port that serves
// the relay cells' host names, and writes its JSON-lines log to a file.
// --directory-port adds the account directory on an origin of its own (same
// TLS identity), placing every new account as --directory-place says.
// Every limit of RelayLimits has a flag of its own; --admin adds the control
// routes (control_routes.h) for loopback peers.

#include "relay/board_gates.h"
#include "relay/board_posts.h"
#include "relay/board_routes.h"
#include "relay/control_routes.h"
#include "relay/directory_routes.h"
#include "relay/discovery_routes.h"
#include "relay/echo_routes.h"
#include "relay/live_routes.h"
#include "relay/lost_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"
#include "relay/security_notices.h"
#include "relay/turn_grants.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

// One numeric flag over one field of the limits.
struct LimitFlag {
    // Serves to register the flag, to look up its value and to name it in the error message.
    QCommandLineOption option;
    // False when the value does not fit the field.
    std::function<bool(velkani::relay::RelayLimits&, qint64)> apply;
};

// One table drives both the registration of the flags and their application in main(), so a new
// numeric limit needs just one more entry here.
std::vector<LimitFlag> limitFlags()
{
    using velkani::relay::RelayLimits;
    // `field` is a pointer to a member of RelayLimits. Being `auto`, it keeps the member's own
    // type, so the fields may differ in width while each setter still has the same signature.
    const auto flag = [](const char* name, const char* help, auto field) {
        return LimitFlag { QCommandLineOption(
                               QString::fromLatin1(name), QString::fromLatin1(help), QStringLiteral("n")),
            [field](RelayLimits& limits, qint64 value) {
                using Field = std::remove_reference_t<decltype(limits.*field)>;
                // Tested before the cast, because narrowing would silently change the value. For a
                // 32-bit int field 2147483647 is accepted, while 2147483648 and 0 are refused and
                // the field stays as it was.
                if (value <= 0 || value > qint64(std::numeric_limits<Field>::max()))
                    return false;
                limits.*field = Field(value);
                return true;
            } };
    };
    return { flag("max-head-bytes", "Largest request head.", &RelayLimits::maxHeadBytes),
        flag("max-body-bytes", "Largest request body.", &RelayLimits::maxBodyBytes),
        flag("max-frame-bytes", "Largest WebSocket frame.", &RelayLimits::maxFrameBytes),
        flag("max-message-bytes", "Largest WebSocket message.", &RelayLimits::maxMessageBytes),
        flag("idle-ms", "Idle connection or WebSocket time limit.", &RelayLimits::idleMs),
        flag("head-ms", "Time limit for a request head.", &RelayLimits::headMs),
        flag("body-ms", "Time limit for a request body.", &RelayLimits::bodyMs),
        flag("log-lines", "Lines the in-memory log keeps.", &RelayLimits::logLines),
        flag("log-bytes", "Bytes the in-memory log keeps.", &RelayLimits::logBytes),
        flag("max-anonymous-body-bytes", "Largest body of a request that is not signed in.",
            &RelayLimits::maxAnonymousBodyBytes),
        flag("max-anonymous-message-bytes", "Largest message on the anonymous sealed lane.",
            &RelayLimits::maxAnonymousMessageBytes),
        flag("max-connections-per-address", "Open connections from one client address.",
            &RelayLimits::maxConnectionsPerAddress),
        flag("max-connections", "Open connections in all.", &RelayLimits::maxConnections),
        flag("body-stall-ms", "Time in which a body must bring --min-body-bytes-per-stall.", &RelayLimits::bodyStallMs),
        flag("min-body-bytes-per-stall", "Bytes a body must bring within --body-stall-ms.",
            &RelayLimits::minBodyBytesPerStall) };
}

} // namespace

// Reads the options, wires the services together, then listens and runs the event loop. The order
// matters: callbacks are set on the REST options before the REST routes are registered, the live
// routes come after those, and listening starts once the relay's routes are in place. Returns 2
// for an unusable option, file or database, 1 when a port cannot be bound, else the event loop's
// result. The services are locals of main() and refer to one another, so they must stay in scope
// until exec() returns.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // The default is loopback, so other machines can connect only when another address is given.
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Address to listen on."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free port)."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption cert(
        QStringLiteral("tls-cert"), QStringLiteral("PEM certificate for TLS."), QStringLiteral("file"));
    const QCommandLineOption key(
        QStringLiteral("tls-key"), QStringLiteral("PEM private key for TLS (RSA or EC)."), QStringLiteral("file"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("JSON-lines log file."), QStringLiteral("file"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the relay database."),
        QStringLiteral("folder"), QStringLiteral("relay-data"));
    const QCommandLineOption cellPort(QStringLiteral("cell-port"),
        QStringLiteral("Second TLS port for the relay cells' host names (the certificate must name them)."),
        QStringLiteral("port"));
    const QCommandLineOption admin(
        QStringLiteral("admin"), QStringLiteral("Add the control routes under /admin/ for loopback peers."));
    const QCommandLineOption directoryPort(
        QStringLiteral("directory-port"), QStringLiteral("TLS port of the account directory."), QStringLiteral("port"));
    const QCommandLineOption directoryPlace(QStringLiteral("directory-place"),
        QStringLiteral("Where the directory places new accounts: cellN=host[:port]."), QStringLiteral("place"),
        QStringLiteral("cell1=cell1.relay.local"));
    const QCommandLineOption echoKey(QStringLiteral("echo-key"),
        QStringLiteral("RSA private key (PEM) of the Echo service's attune signatures; without it no Echo service."),
        QStringLiteral("file"));
    const QCommandLineOption turnSecret(QStringLiteral("turn-secret-file"),
        QStringLiteral("File holding the static auth secret shared with the TURN server; without it no TURN."),
        QStringLiteral("file"));
    const QCommandLineOption turnUri(QStringLiteral("turn-uri"),
        QStringLiteral("A TURN URI handed out with the credentials (repeatable)."), QStringLiteral("uri"));
    const QCommandLineOption turnTtl(QStringLiteral("turn-ttl"), QStringLiteral("Lifetime of TURN credentials in s."),
        QStringLiteral("seconds"), QStringLiteral("3600"));
    const QCommandLineOption mediaE2ee(QStringLiteral("media-e2ee"),
        QStringLiteral("Tell joining apps whether calls may seal their media (on or off); unset: not told."),
        QStringLiteral("on|off"));
    parser.addOptions({ address, port, cert, key, log, data, cellPort, admin, directoryPort, directoryPlace, echoKey,
        turnSecret, turnUri, turnTtl, mediaE2ee });
    // Kept for the whole of main(): the options must be added before process() parses the
    // arguments, and the setters run after it.
    const std::vector<LimitFlag> limits = limitFlags();
    for (const LimitFlag& flag : limits)
        parser.addOption(flag.option);
    // Ends the program by itself on --help or an unknown option, so the code below sees arguments
    // that parsed.
    parser.process(app);

    velkani::relay::RelayServer server;
    velkani::relay::RelayLimits chosen;
    // A flag that was not given is skipped, which leaves the default of RelayLimits in force.
    for (const LimitFlag& flag : limits) {
        if (!parser.isSet(flag.option))
            continue;
        bool ok = false;
        const qint64 value = parser.value(flag.option).toLongLong(&ok);
        // `ok` is false for text that is not a whole number, such as "10k"; apply() then checks
        // the range. The first bad flag stops the start.
        if (!ok || !flag.apply(chosen, value)) {
            std::fprintf(stderr, "velkani-relay: --%s takes a positive number\n", qPrintable(flag.option.names()[0]));
            return 2;
        }
    }
    server.setLimits(chosen);
    server.addStandardRoutes();
    std::unique_ptr<velkani::relay::RelayDb> db;
    // The constructor reports failure by throwing. Holding the database in a unique_ptr lets it be
    // created inside the try block and still be used after it.
    try {
        db = std::make_unique<velkani::relay::RelayDb>(parser.value(data));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velkani-relay: cannot open the database: %s\n", error.what());
        return 2;
    }
    // One instance is shared by its own route, the REST routes, the sealed lane and the Echo
    // service, so they all work with the same proof state.
    velkani::relay::RelayPow pow;
    velkani::relay::registerPowRoute(server, pow);
    velkani::relay::LiveNotices notices;
    velkani::relay::RestOptions rest;
    // Taken before the live routes exist; notices.attach() below supplies them.
    rest.onNotice = notices.sink();
    velkani::relay::TurnSettings turnSettings;
    if (parser.isSet(turnSecret)) {
        QFile secret(parser.value(turnSecret));
        if (!secret.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "velkani-relay: cannot read the TURN secret\n");
            return 2;
        }
        // Text files often end in a newline, which would otherwise become part of the secret:
        // "abc\n" is used as "abc". It has to equal the TURN server's secret byte for byte.
        turnSettings.secret = secret.readAll().trimmed();
    }
    turnSettings.uris = parser.values(turnUri);
    // toLongLong() gives 0 for text that is not a number, so such a value, zero and negative ones
    // all become 1 second.
    turnSettings.ttlS = std::max<qint64>(1, parser.value(turnTtl).toLongLong());
    velkani::relay::TurnGrants turn(std::move(turnSettings));
    // Captures `turn` by reference, so `turn` must outlive the REST routes' use of this callback.
    rest.turn = [&turn](const QString& account) { return turn.answerFor(account); };
    velkani::relay::LiveLostFlags lostFlags;
    rest.onLostReport = lostFlags.sink();
    velkani::relay::registerRestRoutes(server, *db, pow, rest);
    velkani::relay::SqliteItemQueue queue(*db);
    // The server owns the routes and hands back a reference; the code below uses it to push frames
    // without owning anything.
    velkani::relay::LiveRoutes& live = velkani::relay::registerLiveRoutes(server, queue, *db, pow);
    // The sinks were handed to the REST routes earlier. No port is open yet, so no client request
    // can arrive between that registration and these two calls.
    notices.attach(live);
    lostFlags.attach(live);
    velkani::relay::RelayControl control(server, live, *db);
    // Any value except "off" counts as on. Without the option the call is not made at all, which
    // is a third state, distinct from off.
    if (parser.isSet(mediaE2ee))
        control.announceMediaE2ee(parser.value(mediaE2ee) != u"off");
    if (parser.isSet(admin))
        control.addAdminRoutes();
    // The key is generated at each start and not read from a file, so it differs from one run to
    // the next.
    velkani::relay::BoardReports board(server, *db, velkani::relay::BoardAbuseKey::generate());
    velkani::relay::BoardGateOptions gateOptions;
    gateOptions.onCode = [&live](const QString& account, const velkani::Json& payload) {
        // No device list is passed, so the code goes to every live socket of the account, joined
        // or not. It is not queued: an account without a live socket gets nothing from this push.
        live.push(account, QStringLiteral("verify:code"), payload);
    };
    velkani::relay::BoardGates gates(server, board.pow(), std::move(gateOptions));
    velkani::relay::BoardPosts boardPosts(server, board.pow());
    velkani::relay::DiscoveryService discovery(server, *db, queue);
    if (parser.isSet(admin))
        discovery.addAdminRoutes();
    // Declared outside the block so that the service lives as long as the event loop; it stays
    // null without --echo-key.
    std::unique_ptr<velkani::relay::EchoService> echoes;
    if (parser.isSet(echoKey)) {
        QFile pem(parser.value(echoKey));
        try {
            // Throwing here sends an unreadable file down the same path as a key the service
            // rejects: one message and exit code 2.
            if (!pem.open(QIODevice::ReadOnly))
                throw std::runtime_error("unreadable file");
            echoes = std::make_unique<velkani::relay::EchoService>(server, *db, pow, pem.readAll());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "velkani-relay: cannot use the Echo key: %s\n", error.what());
            return 2;
        }
        if (parser.isSet(admin))
            echoes->addAdminRoutes();
    }
    // Without --log the first test fails and setLogFile() is not called, so no file is opened.
    if (parser.isSet(log) && !server.setLogFile(parser.value(log))) {
        std::fprintf(stderr, "velkani-relay: cannot open the log file\n");
        return 2;
    }

    // Stays empty without a certificate, and listen() then serves plain connections.
    std::optional<velkani::relay::TlsIdentity> tls;
    // True when exactly one of the two is given; neither or both is fine.
    if (parser.isSet(cert) != parser.isSet(key)) {
        std::fprintf(stderr, "velkani-relay: --tls-cert and --tls-key go together\n");
        return 2;
    }
    if (parser.isSet(cert)) {
        QFile certFile(parser.value(cert));
        QFile keyFile(parser.value(key));
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "velkani-relay: cannot read the TLS files\n");
            return 2;
        }
        // Certificates come in file order, so the server's own must stand first. A file with the
        // server's certificate followed by an intermediate gives first() as the identity and
        // mid(1) as a list holding the intermediate.
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        // QSslKey reads one algorithm at a time: RSA, else an EC key.
        const QByteArray keyPem = keyFile.readAll();
        QSslKey privateKey(keyPem, QSsl::Rsa, QSsl::Pem);
        // A key of another algorithm reads as null, which is what triggers the second attempt.
        if (privateKey.isNull())
            privateKey = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || privateKey.isNull()) {
            std::fprintf(stderr, "velkani-relay: unreadable certificate or key\n");
            return 2;
        }
        tls = velkani::relay::TlsIdentity { chain.first(), privateKey, chain.mid(1) };
    }
    // Returns the port really bound, which is how --port 0 yields a usable number for the line
    // printed below; 0 means failure.
    const quint16 bound = server.listen(QHostAddress(parser.value(address)), quint16(parser.value(port).toUInt()), tls);
    if (bound == 0) {
        std::fprintf(stderr, "velkani-relay: cannot listen\n");
        return 1;
    }
    std::printf("velkani-relay listening on %s:%u\n", qPrintable(parser.value(address)), unsigned(bound));
    if (parser.isSet(cellPort)) {
        if (!tls) {
            std::fprintf(stderr, "velkani-relay: --cell-port needs --tls-cert and --tls-key\n");
            return 2;
        }
        // A second port on the same server object, so the cells share its routes, limits and
        // database with the first port.
        const quint16 cells
            = server.listen(QHostAddress(parser.value(address)), quint16(parser.value(cellPort).toUInt()), tls);
        if (cells == 0) {
            std::fprintf(stderr, "velkani-relay: cannot listen for the cells\n");
            return 1;
        }
        std::printf("velkani-relay cells on %s:%u\n", qPrintable(parser.value(address)), unsigned(cells));
    }
    // A separate server object, so the directory's routes are not served on the relay's ports. It
    // is declared outside the block to stay alive during exec(), and does not listen unless
    // --directory-port is given.
    velkani::relay::RelayServer directory;
    if (parser.isSet(directoryPort)) {
        // Exactly one "=" is accepted: "cell1=cell1.relay.local" gives "cell1" and
        // "cell1.relay.local", while "cell1" alone gives one part and is refused. A ":port" stays
        // attached to the host.
        const QStringList place = parser.value(directoryPlace).split(QLatin1Char('='));
        if (!tls || place.size() != 2) {
            std::fprintf(stderr, "velkani-relay: --directory-port needs TLS and --directory-place cellN=host\n");
            return 2;
        }
        velkani::relay::registerDirectoryRoutes(directory, { place[0], place[1] });
        const quint16 bound
            = directory.listen(QHostAddress(parser.value(address)), quint16(parser.value(directoryPort).toUInt()), tls);
        if (bound == 0) {
            std::fprintf(stderr, "velkani-relay: cannot listen for the directory\n");
            return 1;
        }
        std::printf("velkani-relay directory on %s:%u\n", qPrintable(parser.value(address)), unsigned(bound));
    }
    // Output to a pipe or file is buffered, and exec() does not return while the relay runs.
    // Without the flush, a program waiting to read the chosen ports could wait indefinitely.
    std::fflush(stdout);
    return app.exec();
}
