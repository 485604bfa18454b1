#pragma once

// The state's one archive transfer between two devices of the account: the
// transfer engine of the current session, the device on the other end, the
// session id, and the signals between them. Signals go to that one device
// as {"xf": map + "sid"} sealed for it; received ones of the current
// session reach the engine. A session id from the other device is taken
// only in the form this device's own ids have, since the receive file in
// the private temporary folder is named after it. Main thread only.

#include "app/calls/transfer_engine.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct DeviceTransferHooks {
    std::function<QCoro::Task<Json>()> iceServers;
    TransferMediaSource media;
    // Seals the bytes for one other device of the account and sends them
    // with the wake class; the failure's text, if any.
    std::function<QCoro::Task<std::optional<QString>>(QString device, QByteArray bytes, QString wake)> sendToDevice;
    // The account's private temporary folder; none without a storage root.
    std::function<std::optional<QString>()> tempFolder;
    std::function<void()> notify;
};

class DeviceTransfer {
public:
    static constexpr int kSidLength = 12;

    explicit DeviceTransfer(DeviceTransferHooks hooks);
    ~DeviceTransfer();

    // A new session id: 12 characters of A-Z, a-z, 0-9, "_" and "-".
    static QString _newSid();
    // True for an id of exactly that form.
    static bool saneSid(const QString& sid);

    TransferEngine* engine() const { return m_engine.get(); }
    const QString& sid() const { return m_sid; }
    const QString& peer() const { return m_peer; }
    // An engine exists and is neither idle, done nor failed.
    bool busy() const;

    // Disposes the previous engine and makes the new one of the state.
    TransferEngine& _newTransfer();
    // Sends one signal to an own device under `sid` (default the current
    // session); failures are logged "backup"/"xf_signal_fail", never retried.
    void _sendXf(
        QString device, Json map, std::optional<QString> sid = std::nullopt, QString wake = QStringLiteral("none"));
    // One received "xf" map of the own account and its sending device.
    void _handleTransfer(const Json& map, const std::optional<QString>& from);

    // The sending side of a new session to `device` for the archive at
    // `path`, waiting for the other device; the session id, none while
    // a transfer runs or the file cannot be read.
    std::optional<QString> prepareSend(QString device, QString path);
    // The receiving side of the other device's session `sid`, waiting;
    // false while a transfer runs or when `sid` is not of the sender's form.
    bool prepareReceive(QString device, QString sid, qint64 bytes);
    // Streams the prepared archive; true once the other device confirmed it.
    QCoro::Task<bool> _xfBeginSend();
    // Receives into the temporary folder's file of the session; its path
    // once the archive arrived verified.
    QCoro::Task<std::optional<QString>> _xfReceive();

private:
    struct Later {
        void operator()(TransferEngine* engine) const;
    };

    DeviceTransferHooks m_hooks;
    std::unique_ptr<TransferEngine, Later> m_engine;
    QString m_peer;
    QString m_sid;
    QString m_archive;
};

} // namespace velkani
