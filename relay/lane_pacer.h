#pragma once

// The frames of one socket of the anonymous sealed lane, handled at the pace
// its client address's anonymous budget allows (RelayServer's): each costs
// its size kLaneByteWeight times over, for the items it stores, plus
// kLaneFrameCost. A frame the budget cannot pay for waits, in order, and
// frames are handled one per turn of the event loop, so a flooding client
// slows only itself. Waiting frames past RelayLimits::maxAnonymousMessageBytes
// in all close the socket (1008).

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

class QWebSocket;

namespace velkani::relay {

class RelayServer;

class LanePacer : public QObject {
public:
    static constexpr qint64 kLaneByteWeight = 8;
    static constexpr qint64 kLaneFrameCost = 1024;

    // A child of `ws`; `handle` runs for each frame in arrival order.
    LanePacer(QWebSocket* ws, RelayServer& server, std::function<void(const QString&)> handle);

    void add(const QString& text);

private:
    void pump();

    QWebSocket* m_ws;
    RelayServer& m_server;
    QString m_peer;
    std::function<void(const QString&)> m_handle;
    std::deque<QString> m_frames;
    qint64 m_waitingBytes = 0;
    QTimer m_next;
};

} // namespace velkani::relay
