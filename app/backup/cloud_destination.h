#pragma once

// The maker's cloud backup service in one data region. Requests carry no
// account: each is a JSON body {"pub", "ts", ...} signed with an Ed25519 key
// made from the cloud seed of the recovery phrase, POSTed to
// "<origin>/v1/<operation>" with the signature in "x-vlk-sig". The signed
// text is "velkani/cloud/v1|/v1/<operation>|" followed by the body exactly
// as sent. File bytes go up to and come down from addresses the service
// hands out. Every failure is a BackupDestError naming the service; events
// carry the operation, the status and the code only.

#include "app/backup/backup_destination.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace velkani {

class CloudDestination : public BackupDestination {
public:
    // A connection within this, the answer's head and then its body each
    // within the answer limit.
    static constexpr std::chrono::seconds kConnectLimit { 15 };
    static constexpr std::chrono::seconds kAnswerLimit { 30 };
    // A part upload or a download connects within this; a part's answer
    // comes within the part answer limit after its body.
    static constexpr std::chrono::seconds kTransferConnectLimit { 20 };
    static constexpr std::chrono::seconds kPartAnswerLimit { 300 };
    // Tries of one part, waiting twice as long before each further one.
    static constexpr int kPartAttempts = 3;
    static constexpr std::chrono::seconds kFirstRetryWait { 2 };

    // `seed`: the 32-byte cloud seed.
    CloudDestination(QString region, QByteArray seed);

    QString kind() const override { return QStringLiteral("cloud"); }
    const QString& region() const { return m_region; }

    struct Signed {
        QByteArray body;
        QString signature;
    };
    // The body of `operation` with `members` after "pub" and "ts" (now, in
    // whole seconds), and its signature.
    Signed signed_(const QString& operation, const Json& members);
    // The answer object of status 200 (an answer that is no JSON object is
    // an empty one); every failure a BackupDestError.
    QCoro::Task<Json> _call(QString operation, Json members);
    static BackupDestError _error(int status, const QString& reason);

    QCoro::Task<Json> usage();
    QCoro::Task<bool> keepsChains();
    QCoro::Task<> wipe();
    QCoro::Task<> putProfile(QByteArray snapshot);
    // None when the service holds none.
    QCoro::Task<std::optional<QByteArray>> getProfile();

    QCoro::Task<> check() override;
    // The files at the service, newest first; a name that is not one plain
    // file name is left out.
    QCoro::Task<std::vector<RemoteBackup>> list() override;
    // Under VelkaniCloud::nameFor the time and chain of `name`.
    QCoro::Task<> upload(QString file, QString name, BackupProgress progress) override;
    QCoro::Task<> download(RemoteBackup item, QString file, BackupProgress progress) override;
    QCoro::Task<> remove(RemoteBackup item) override;

private:
    const Ed25519KeyPair& _key();
    // The part records {"n", "etag"} of every part sent.
    QCoro::Task<Json> _sendParts(QString file, QString member, Json started, BackupProgress progress);
    // Bytes [from, to) of `file` to the part link `url`; the part's ETag.
    // `sent` hears the bytes of the current attempt sent so far.
    QCoro::Task<QString> _putPart(
        QString url, QString file, qint64 from, qint64 to, std::function<void(qint64 sent)> sent);

    const QString m_region;
    const Secret<32> m_seed;
    std::optional<Ed25519KeyPair> m_key;
};

} // namespace velkani
