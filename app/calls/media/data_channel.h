#pragma once

// A data channel of a peer connection: text and binary messages, ordered or
// not, with its state and how much is queued to send. Main thread only.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace velkani {

struct DataChannelInit {
    bool ordered = true;
    QString protocol;
    // Absent: fully reliable.
    std::optional<int> maxRetransmits;
    std::optional<int> maxPacketLifeTime;
};

enum class DataChannelState { connecting, open, closing, closed };

// "Connecting", "Open", "Closing", "Closed": the short names the logs use.
QString dataChannelStateName(DataChannelState state);

struct DataChannelMessage {
    bool binary = false;
    QByteArray data;
    QString text() const { return QString::fromUtf8(data); }
};

class DataChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString label() const = 0;
    virtual QString protocol() const = 0;
    virtual bool ordered() const = 0;
    // The channel's stream id; -1 until the engine has given it one.
    virtual int id() const = 0;
    virtual DataChannelState state() const = 0;
    // Bytes handed to `send` and not yet on the wire.
    virtual quint64 bufferedAmount() const = 0;
    virtual void send(const QString& text) = 0;
    virtual void send(const QByteArray& binary) = 0;
    virtual void close() = 0;

Q_SIGNALS:
    void stateChanged(DataChannelState state);
    void message(const DataChannelMessage& message);
    void bufferedAmountChanged(quint64 amount);
};

} // namespace velkani
