#pragma once

// Protocol links handed from a later launch to the running instance, over a
// local socket in the user's private runtime folder. The running instance
// listens; a later launch sends one line (its link in encoded form, or
// nothing) and exits. The host's single-instance lock decides which launch
// is the running instance.

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace velkani {

// The link among launch arguments: the first one that parses as a URL with
// a scheme of two or more letters (a drive letter is a path) and is not an
// option.
std::optional<QUrl> appLinkOf(const QStringList& arguments);

// The running instance's socket; empty when the user has no runtime folder.
QString appLinkSocketPath();

// A later launch's side: hands the link among `arguments`, or only the
// request to come to the front, to the running instance. True when one took
// it. Blocks for at most a few seconds; needs no event loop.
bool sendAppLinkToInstance(const QStringList& arguments);

// The running instance's side: reports every hand-over that arrives.
class AppLinkListener : public QObject {
    Q_OBJECT
public:
    // Bounds what one launch can make the running instance hold; longer
    // messages are dropped (links are far shorter).
    static constexpr qsizetype kMaxMessageBytes = 128 * 1024;
    // A connected launch that has not sent its line by then is dropped, so
    // a stuck one holds nothing open.
    static constexpr std::chrono::milliseconds kReadLimit { 2000 };

    explicit AppLinkListener(QObject* parent = nullptr);
    ~AppLinkListener() override;

    // Listens on the socket, replacing one that nobody answers on (left by
    // a crashed instance) but never one that answers. True when listening.
    bool listen();

Q_SIGNALS:
    // A later launch asked for the window to come to the front.
    void frontRequested();
    // The link it handed over; follows its frontRequested.
    void linkArrived(const QUrl& link);

private:
    void accept();
    // Takes the connection's one line once it is complete; with `ended`
    // (the launch went, or its time is up) drops whatever came without one.
    void read(QLocalSocket* socket, bool ended);
    void take(const QByteArray& line);

    QLocalServer* m_server;
};

} // namespace velkani
