#pragma once

// End-to-end frame encryption of the media engine: a key provider holding
// the call's media key, and one frame cryptor per sender or receiver that
// seals the frames it sends or opens the frames it receives.

#include "app/calls/media/rtp.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace velkani {

enum class KeyDerivation { pbkdf2 };

struct KeyProviderOptions {
    // One key for every participant.
    bool sharedKey = true;
    QByteArray ratchetSalt;
    // Frames starting with these bytes pass unencrypted; empty for none.
    QByteArray uncryptedMagicBytes;
    int ratchetWindowSize = 0;
    // Failures tolerated before a cryptor reports one; -1 for no limit.
    int failureTolerance = -1;
    int keyRingSize = 1;
    bool discardFrameWhenCryptorNotReady = true;
    KeyDerivation keyDerivation = KeyDerivation::pbkdf2;
};

class KeyProvider {
public:
    virtual ~KeyProvider() = default;
    virtual QCoro::Task<> setSharedKey(int index, QByteArray key) = 0;
    virtual QCoro::Task<> dispose() = 0;
};

using KeyProviderPtr = std::shared_ptr<KeyProvider>;

enum class FrameCryptorState {
    created,
    ok,
    encryptionFailed,
    decryptionFailed,
    missingKey,
    keyRatcheted,
    internalError
};

enum class FrameCryptorAlgorithm { aesGcm };

class FrameCryptor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString participantId() const = 0;
    virtual FrameCryptorState state() const = 0;
    virtual QCoro::Task<> setKeyIndex(int index) = 0;
    // A disabled cryptor lets frames pass without the end-to-end layer.
    virtual QCoro::Task<> setEnabled(bool enabled) = 0;
    virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    void stateChanged(FrameCryptorState state);
};

using FrameCryptorPtr = std::shared_ptr<FrameCryptor>;

class FrameCryptorFactory {
public:
    virtual ~FrameCryptorFactory() = default;
    virtual QCoro::Task<KeyProviderPtr> createKeyProvider(KeyProviderOptions options) = 0;
    virtual QCoro::Task<FrameCryptorPtr> createForSender(
        QString participantId, SenderPtr sender, FrameCryptorAlgorithm algorithm, KeyProviderPtr keyProvider)
        = 0;
    virtual QCoro::Task<FrameCryptorPtr> createForReceiver(
        QString participantId, ReceiverPtr receiver, FrameCryptorAlgorithm algorithm, KeyProviderPtr keyProvider)
        = 0;
};

} // namespace velkani
