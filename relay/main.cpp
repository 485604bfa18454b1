// velkani-relay: the local relay server as a program, for running the app on
// one machine. Listens on the given address and port (plain, or TLS with a
// certificate and key in PEM) and writes its JSON-lines log to a file.

#include "relay/live_routes.h"
#include "relay/relay_db.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "relay/rest_routes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Address to listen on."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: any free port)."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption cert(
        QStringLiteral("tls-cert"), QStringLiteral("PEM certificate for TLS."), QStringLiteral("file"));
    const QCommandLineOption key(
        QStringLiteral("tls-key"), QStringLiteral("PEM private key for TLS."), QStringLiteral("file"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("JSON-lines log file."), QStringLiteral("file"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the relay database."),
        QStringLiteral("folder"), QStringLiteral("relay-data"));
    parser.addOptions({ address, port, cert, key, log, data });
    parser.process(app);

    velkani::relay::RelayServer server;
    server.addStandardRoutes();
    std::unique_ptr<velkani::relay::RelayDb> db;
    try {
        db = std::make_unique<velkani::relay::RelayDb>(parser.value(data));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velkani-relay: cannot open the database: %s\n", error.what());
        return 2;
    }
    velkani::relay::RelayPow pow;
    velkani::relay::registerPowRoute(server, pow);
    velkani::relay::registerRestRoutes(server, *db, pow);
    velkani::relay::SqliteItemQueue queue(*db);
    velkani::relay::registerLiveRoutes(server, queue, *db, pow);
    if (parser.isSet(log))
        server.setLogFile(parser.value(log));

    std::optional<velkani::relay::TlsIdentity> tls;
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
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QSslKey privateKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        if (chain.isEmpty() || privateKey.isNull()) {
            std::fprintf(stderr, "velkani-relay: unreadable certificate or key\n");
            return 2;
        }
        tls = velkani::relay::TlsIdentity { chain.first(), privateKey, chain.mid(1) };
    }
    const quint16 bound = server.listen(QHostAddress(parser.value(address)), quint16(parser.value(port).toUInt()), tls);
    if (bound == 0) {
        std::fprintf(stderr, "velkani-relay: cannot listen\n");
        return 1;
    }
    std::printf("velkani-relay listening on %s:%u\n", qPrintable(parser.value(address)), unsigned(bound));
    std::fflush(stdout);
    return app.exec();
}
