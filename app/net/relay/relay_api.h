#pragma once

// The client of the relay's REST interface: one asynchronous operation per
// endpoint, bound to one relay base URL (origin without a trailing "/").
// Every request goes through VelkaniHttp::client(), has its own time limit
// (relay_api_limits.h) and is retried only where an operation says so.
// Failures are the RelayException family (relay_exception.h), the plain
// RelayPlainError of a few endpoints, RelayTypeError for a success answer
// without its required fields, and NetError for transport failures and
// time-outs. Ids from outside are percent-encoded into their path segment,
// so no id can change which endpoint is called.
//
// RelayApi holds no mutable state: any number of calls may run at once, and
// an operation keeps what it needs, so the object may be dropped while its
// operations run.

#include "app/net/transport/http_types.h"
#include "app/util/json.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace velkani {

namespace relay_call {
struct Answer;
}

struct RegistrationResult {
    QString accountId;
    QString token;
};

struct LoginChallenge {
    QString accountId;
    QString challenge;
    QString nonce; // base64 of the 32 bytes to sign
};

struct LoginResult {
    QString accountId;
    std::optional<QString> share;
    QString token;
};

// The optional fields of a login verification, each sent only when given.
struct LoginVerifyOptions {
    std::optional<QString> pin;
    std::optional<QString> reset; // "start", "complete" or "status"
    std::optional<QString> recovery;
    std::optional<QString> newPin;
};

struct PinStatus {
    bool recoverySet = false;
    std::optional<QDateTime> resetDueAt;
};

struct SecurityNotices {
    std::vector<Json> notices;
    std::optional<QDateTime> oldBackupsAt;
    bool pinSet = false;
    bool recoverySet = false;
    std::optional<QDateTime> resetDueAt;
};

struct NotMeResult {
    std::optional<QDateTime> blockedUntil;
    QString deviceToken;
    QString share;
    QString token;
};

struct BlobDownload {
    QByteArray ciphertext;
    QString contentType;
};

// Where the account directory places a new installation.
struct AcdPlacement {
    std::optional<QString> cellId;
    std::optional<QString> endpoint;
    QString why; // "ok", "bad_answer", "refused_host", "unreachable" or "http_<status>"
};

// The fields of one device registration; how each is made is the caller's.
struct DeviceRegistration {
    QString deviceId;
    QString deviceProof;
    QString devicePub;
    qint64 deviceTs = 0; // seconds since the epoch
    bool isPrimary = true;
    QString label;
    QString signature;
    std::optional<QString> spk;
    std::optional<QString> spkSig;
};

class RelayApi {
public:
    // Fetches and solves one proof-of-work challenge of the relay; none when
    // no proof could be had (registration then goes ahead without one).
    using ProofSource = std::function<QCoro::Task<std::optional<Json>>(QString baseUrl)>;
    using Progress = std::function<void(double)>;

    explicit RelayApi(QString baseUrl, ProofSource pow = {});

    const QString& baseUrl() const { return m_baseUrl; }

    // --- Helpers -----------------------------------------------------------
    static HttpHeaders authHeaders(const QString& token, const QString& deviceToken = {}, bool json = false);
    static std::optional<QString> relayErrorCode(const QByteArray& body);
    static bool isAccountGone(int status, const QByteArray& body);
    static std::optional<QString> accountMovedEndpoint(int status, const QByteArray& body);
    // Raises the PIN or device failure the answer names; returns when it names none.
    static void throwPinError(int status, const QByteArray& body);

    // --- Account ------------------------------------------------------------
    QCoro::Task<RegistrationResult> registerAccount(Json bundle) const;
    QCoro::Task<LoginChallenge> loginChallenge(QString identityKey) const;
    QCoro::Task<LoginResult> loginVerify(QString challenge, QString signature, LoginVerifyOptions options = {}) const;
    QCoro::Task<QString> me(QString token) const;

    // --- Devices and keys ---------------------------------------------------
    QCoro::Task<Json> listDevices(QString token) const;
    QCoro::Task<Json> registerDevice(QString token, DeviceRegistration device) const;
    QCoro::Task<> revokeDevice(QString token, QString deviceId, QString deviceToken) const;
    QCoro::Task<Json> fetchBundle(QString accountId) const;
    QCoro::Task<bool> putPqPrekey(QString token, Json payload) const;
    QCoro::Task<bool> putPqAuth(QString token, Json payload) const;
    QCoro::Task<bool> putCaps(QString token) const;
    QCoro::Task<bool> deletePqPrekey(QString token) const;

    // --- Media blobs (blob_transfer.cpp) -------------------------------------
    static bool hasBlobCap(const QString& blobId);
    QCoro::Task<QString> uploadBlob(QString token, QString contentType, QByteArray bytes) const;
    QCoro::Task<BlobDownload> downloadBlob(QString token, QString blobId) const;
    QCoro::Task<QString> uploadBlobV2(QString token, QString contentType, qint64 chunkCount, Progress progress,
        QString sealedPath, QString root, qint64 size) const;
    QCoro::Task<> downloadBlobV2(QString blobId, QString path, Progress progress, qint64 sealedLength) const;
    QCoro::Task<QByteArray> fetchRange(QString blobId, qint64 first, qint64 last) const;

    // --- PIN, recovery, lost device, security ---------------------------------
    QCoro::Task<PinStatus> pinStatus(QString challenge, QString signature) const;
    QCoro::Task<QString> putPin(QString token, QString deviceToken, QString pinVerifier) const;
    QCoro::Task<> putPinRecovery(QString token, QString deviceToken, QString recovery) const;
    QCoro::Task<> deletePinRecovery(QString token, QString deviceToken) const;
    QCoro::Task<std::optional<QString>> previousShare(QString token) const;
    QCoro::Task<> cancelPreviousShare(QString token, QString deviceToken) const;
    QCoro::Task<> cancelPinReset(QString token, QString deviceToken) const;
    QCoro::Task<> deleteRecoveryBlob(QString blobKey, QString ownerTag) const;
    QCoro::Task<std::optional<Json>> lostCheck(
        QString token, QString deviceId, std::function<void(std::optional<QDateTime>)> pending) const;
    QCoro::Task<qint64> reportOtherDevicesLost(QString token, QString deviceId, QString deviceToken,
        std::function<void(QString, std::optional<QDateTime>)> lane, std::optional<QString> proof) const;
    QCoro::Task<> cancelLostReport(QString token, std::optional<QString> pinVerifier) const;
    QCoro::Task<> confirmLostErased(QString token, QString deviceId) const;
    QCoro::Task<> putLostVerifier(QString token, QString verifier) const;
    QCoro::Task<SecurityNotices> securityNotices(QString token, QString deviceToken) const;
    QCoro::Task<NotMeResult> notMe(QString token, QString deviceToken, QString deviceId, QString newPinVerifier,
        QString pinVerifier, std::optional<QString> proof) const;
    QCoro::Task<> deleteAccount(QString token, QString deviceToken, std::optional<QString> pinVerifier) const;

    // --- Directory and lookups ---------------------------------------------------
    static QCoro::Task<AcdPlacement> acdBootstrap();
    static AcdPlacement acdParse(const QByteArray& body);
    static QString acdEndpointFor(const QString& cellId);
    static QCoro::Task<std::optional<QString>> acdRegion();
    QCoro::Task<std::optional<QString>> dataRegion(QString token) const;
    QCoro::Task<std::optional<QString>> tagDataRegion(QString token, QString region) const;
    QCoro::Task<std::optional<QString>> takeProvision(QString linkId) const;
    QCoro::Task<std::optional<Json>> turnCredentials(QString token) const;
    // {"version", "entries": {id: {"answer", "base"}}}, or none.
    QCoro::Task<std::optional<Json>> corpus(qint64 versionHeld) const;
    QCoro::Task<std::optional<std::map<QString, QStringList>>> frontends() const;
    QCoro::Task<bool> health() const;

    // The "region" of a JSON object answer when it is "eu" or "in"; never fails.
    static std::optional<QString> regionIn(const QByteArray& body);

private:
    QCoro::Task<relay_call::Answer> postRegister(Json body) const;
    QCoro::Task<QString> uploadBlobJson(QString token, QString contentType, QByteArray bytes) const;
    QUrl url(const QString& path) const;

    QString m_baseUrl;
    ProofSource m_pow;
};

} // namespace velkani
