#pragma once

// What the fixtures that start real servers share: files written, a test CA with a certificate for 127.0.0.1, and
// waiting for a server to listen or to stop.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace velkani::test {

bool writeText(const QString& path, const QString& text);
// The file's bytes; empty when it cannot be read.
QByteArray readBytes(const QString& path);
// Runs a tool in `folder`; an empty text on success, else its output.
QString runTool(const QString& folder, const QString& program, const QStringList& arguments);
// ca.pem (with ca.key), server.pem and server.key in `folder`.
QString makeTestCertificates(const QString& folder);
// True once something accepts connections on the loopback port.
bool waitForListening(const QProcess& server, int port);
// Reserves a loopback port into `port`, has `launch` write what the server
// needs for it and start `server`, and waits until it listens there. False
// when it did not start or listen.
bool startOnFreePort(QProcess& server, int& port, const std::function<void(int)>& launch);
void stopServer(QProcess& server);

} // namespace velkani::test
