#pragma once

// The state's one archive transfer between two devices of the account: the
// transfer engine of the current session, the device on the other end, the
// session id, and the signals between them. Signals go to that one device
// as {"xf": map + "sid"} sealed for it; received ones of the current
// session reach the engine. A session id from the other device is taken
// only in the form this device's own ids have, since the receive file in
// the private temporary folder is named after it.
//
// Over it the history transfer: "Send my chats" writes a whole archive and
// invites the other device, "Get my chats" asks the other device with a
// pull; an invite or pull waits for the user's answer in the pending
// invite, except the invite that answers this device's own pull, which is
// taken at once. The receiver imports the archive as a backup file. Main
// thread only.

#include "app/calls/transfer_engine.h"
#include "app/state/common/life_token.h"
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
    // A whole archive of the account with its media in the temporary
    // folder; none when it cannot be written.
    std::function<QCoro::Task<std::optional<QString>>()> writeArchive;
    // Imports an archive as a backup file: its message count, none when
    // the import failed.
    std::function<QCoro::Task<std::optional<qint64>>(QString path)> importArchive;
    // The invite waiting for the user's answer, which the app's invite
    // sheet shows.
    std::function<std::optional<Json>&()> pendingInvite;
    std::function<void()> notify;
    // A device-sync control ("op": "sync") and the device that sent it.
    std::function<void(const Json& control, const std::optional<QString>& from)> syncSignal;
};

class DeviceTransfer {
public:
    static constexpr int kSidLength = 12;
    // The failure texts of the history transfer.
    static constexpr QStringView kDeclined = u"your other phone declined";
    static constexpr QStringView kNoArchive = u"could not prepare the archive";
    static constexpr QStringView kNoRoom = u"no room for the archive";

    explicit DeviceTransfer(DeviceTransferHooks hooks);
    ~DeviceTransfer();

    // A new session id: 12 characters of A-Z, a-z, 0-9, "_" and "-".
    static QString _newSid();
    // True for an id of exactly that form.
    static bool saneSid(const QString& sid);

    TransferEngine* engine() const { return m_engine.get(); }
    const QString& sid() const { return m_sid; }
    const QString& peer() const { return m_peer; }
    // This device asked for the other's history and waits for its invite.
    bool awaitingInvite() const { return m_awaitingInvite; }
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

    // "Send my chats" to `device`, also the answer to its pull: writes the
    // archive and invites the device; nothing while a transfer runs.
    QCoro::Task<> startHistorySend(QString device);
    // "Get my chats" from `device`: asks it for its history and waits for
    // its invite; nothing while a transfer runs.
    void startHistoryReceive(QString device);
    // The user's answers to the pending invite.
    QCoro::Task<> acceptTransferInvite();
    void rejectTransferInvite();
    // Stops the running transfer and deletes a prepared archive.
    QCoro::Task<> cancelTransfer();

    // The sending side of a new session to `device` for the archive at
    // `path`, waiting for the other device; the session id, none while
    // a transfer runs or the file cannot be read.
    std::optional<QString> prepareSend(QString device, QString path);
    // The receiving side of the other device's session `sid`, waiting;
    // false while a transfer runs or when `sid` is not of the sender's form.
    bool prepareReceive(QString device, QString sid, qint64 bytes);
    // Streams the prepared archive and deletes it; true once the other
    // device confirmed it.
    QCoro::Task<bool> _xfBeginSend();
    // Receives the archive of the session into the temporary folder's file
    // of the session; its path once it arrived verified.
    QCoro::Task<std::optional<QString>> receiveArchive();
    // Receives the archive, imports it and deletes it; the engine ends done
    // with the message count or failed.
    QCoro::Task<> _xfReceive();

private:
    struct Later {
        void operator()(TransferEngine* engine) const;
    };

    // A new session of this device as the sender, in `phase`.
    TransferEngine& sendSession(QString device, TransferPhase phase);
    // The other device's session `sid` with this device receiving, waiting.
    void receiveSession(QString device, QString sid, qint64 bytes);
    // The sender takes the archive at `path` and waits for the other device.
    void adoptArchive(QString path);
    void takeInvite(const Json& map, const QString& from, const QString& sid, const char* kind);
    void answerPull(const Json& map, const QString& from, const QString& sid);

    DeviceTransferHooks m_hooks;
    std::unique_ptr<TransferEngine, Later> m_engine;
    QString m_peer;
    QString m_sid;
    QString m_archive;
    bool m_awaitingInvite = false;
    const LifeToken m_life;
};

} // namespace velkani
