#pragma once

// The media engine's side of one call's media encryption: the shared-key
// provider and the frame cryptors of every sender and receiver, created
// with the settings both ends of a call use. Main thread only.

#include "app/calls/media/frame_cryptor.h"

#include <functional>
#include <vector>

namespace velkani {

class FrameCryptorBackend {
public:
    // The participant id of every cryptor, the same at both ends.
    static constexpr const char* kParticipantId = "velkani";
    using StateHandler = std::function<void(FrameCryptorState)>;

    explicit FrameCryptorBackend(FrameCryptorFactory& factory) : m_factory(factory) { }

    // The key provider's settings.
    static KeyProviderOptions keyProviderOptions();

    bool started() const { return m_keyProvider != nullptr; }
    const std::vector<FrameCryptorPtr>& cryptors() const { return m_cryptors; }

    // Creates the key provider and sets `key` as the shared key at index 0.
    QCoro::Task<> start(QByteArray key);
    // Creates, keys and enables a cryptor; MediaE2eeNotStarted before start.
    QCoro::Task<> attachSender(SenderPtr sender, StateHandler onState);
    QCoro::Task<> attachReceiver(ReceiverPtr receiver, StateHandler onState);
    // Applied to every cryptor in order; one cryptor's error is skipped.
    QCoro::Task<> setEnabled(bool enabled);
    // Disposes every cryptor and the key provider, skipping their errors.
    QCoro::Task<> dispose();

private:
    using Create = std::function<QCoro::Task<FrameCryptorPtr>(FrameCryptorFactory&, KeyProviderPtr)>;
    QCoro::Task<> attach(Create create, StateHandler onState);

    FrameCryptorFactory& m_factory;
    KeyProviderPtr m_keyProvider;
    std::vector<FrameCryptorPtr> m_cryptors;
};

} // namespace velkani
