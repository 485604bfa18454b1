/*
 * Creates one shared-key provider and puts a frame cryptor on each sender and receiver handed to
 * it, so that a call's media frames run under one key. `start` has to finish before either attach
 * method is used, because `attach` builds from the provider that `start` stores. After that
 * `setEnabled` switches the attached cryptors together, and `dispose` takes down the cryptors
 * first and their provider last.
 */
#include "app/calls/frame_cryptor_backend.h"

#include "app/calls/media_e2ee_error.h"

namespace velkani {

KeyProviderOptions FrameCryptorBackend::keyProviderOptions()
{
    KeyProviderOptions options;
    options.sharedKey = true;
    options.ratchetSalt = QByteArrayLiteral("wandolu-frost-pq4k-z8");
    options.uncryptedMagicBytes = {};
    options.ratchetWindowSize = 0;
    options.failureTolerance = -1;
    // One slot is enough: `start` sets the key at index 0 and `attach` points every cryptor at
    // index 0.
    options.keyRingSize = 1;
    options.discardFrameWhenCryptorNotReady = true;
    options.keyDerivation = KeyDerivation::pbkdf2;
    return options;
}

QCoro::Task<> FrameCryptorBackend::start(QByteArray key)
{
    auto creating = m_factory.createKeyProvider(keyProviderOptions());
    KeyProviderPtr provider = co_await std::move(creating);
    auto keying = provider->setSharedKey(0, key);
    co_await std::move(keying);
    // Stored only once the key is set, so a failure above leaves `started()` as it was.
    m_keyProvider = std::move(provider);
}

QCoro::Task<> FrameCryptorBackend::attachSender(SenderPtr sender, StateHandler onState)
{
    auto attaching = attach(
        [sender](FrameCryptorFactory& factory, KeyProviderPtr provider) {
            return factory.createForSender(
                QString::fromLatin1(kParticipantId), sender, FrameCryptorAlgorithm::aesGcm, std::move(provider));
        },
        std::move(onState));
    co_await std::move(attaching);
}

QCoro::Task<> FrameCryptorBackend::attachReceiver(ReceiverPtr receiver, StateHandler onState)
{
    auto attaching = attach(
        [receiver](FrameCryptorFactory& factory, KeyProviderPtr provider) {
            return factory.createForReceiver(
                QString::fromLatin1(kParticipantId), receiver, FrameCryptorAlgorithm::aesGcm, std::move(provider));
        },
        std::move(onState));
    co_await std::move(attaching);
}

QCoro::Task<> FrameCryptorBackend::attach(Create create, StateHandler onState)
{
    if (!m_keyProvider)
        throw MediaE2eeNotStarted();
    auto creating = create(m_factory, m_keyProvider);
    FrameCryptorPtr cryptor = co_await std::move(creating);
    // Connected before the key index and enabling, so that state changes from those steps reach
    // the handler. The cryptor is its own context, so the connection ends with it.
    QObject::connect(cryptor.get(), &FrameCryptor::stateChanged, cryptor.get(), std::move(onState));
    auto indexing = cryptor->setKeyIndex(0);
    co_await std::move(indexing);
    auto enabling = cryptor->setEnabled(true);
    co_await std::move(enabling);
    m_cryptors.push_back(std::move(cryptor));
}

QCoro::Task<> FrameCryptorBackend::setEnabled(bool enabled)
{
    // A copy, because an attach that finishes during an await below may grow `m_cryptors` and
    // invalidate its iterators.
    const auto cryptors = m_cryptors;
    for (const FrameCryptorPtr& cryptor : cryptors) {
        try {
            auto setting = cryptor->setEnabled(enabled);
            co_await std::move(setting);
        } catch (const std::exception&) {
            // One cryptor's failure leaves the others to be done.
        }
    }
}

QCoro::Task<> FrameCryptorBackend::dispose()
{
    // Emptied before the first await, so an overlapping `dispose` does not take the same cryptors
    // again.
    const auto cryptors = std::exchange(m_cryptors, {});
    for (const FrameCryptorPtr& cryptor : cryptors) {
        try {
            auto disposing = cryptor->dispose();
            co_await std::move(disposing);
        } catch (const std::exception&) {
        }
    }
    if (KeyProviderPtr provider = std::exchange(m_keyProvider, nullptr)) {
        try {
            auto disposing = provider->dispose();
            co_await std::move(disposing);
        } catch (const std::exception&) {
        }
    }
}

} // namespace velkani
