#pragma once

// Frame encryption of the GStreamer engine: the key provider derives the
// frame key once, and each cryptor drives the sealing element of its sender
// or the opening element of its receiver. States reported on the streaming
// thread are delivered on the main thread.

#include "app/calls/gst/frame_seal_element.h"
#include "app/calls/gst/gst_handles.h"
#include "app/calls/media/frame_cryptor.h"

#include <vector>

namespace velkani::gst {

class GstKeyProvider final : public KeyProvider {
public:
    explicit GstKeyProvider(KeyProviderOptions options) : m_options(std::move(options)) { }

    QCoro::Task<> setSharedKey(int index, QByteArray key) override;
    QCoro::Task<> dispose() override;

    std::shared_ptr<const FrameKey> key() const { return m_key; }
    void follow(const SealControlPtr& control) { m_controls.push_back(control); }

private:
    KeyProviderOptions m_options;
    std::shared_ptr<const FrameKey> m_key;
    std::vector<std::weak_ptr<FrameSealControl>> m_controls;
};

class GstFrameCryptor final : public FrameCryptor {
    Q_OBJECT
public:
    GstFrameCryptor(QString participantId, SealControlPtr control, std::shared_ptr<GstKeyProvider> provider);
    ~GstFrameCryptor() override;

    QString participantId() const override { return m_participantId; }
    FrameCryptorState state() const override { return m_state; }
    QCoro::Task<> setKeyIndex(int index) override;
    QCoro::Task<> setEnabled(bool enabled) override;
    QCoro::Task<> dispose() override;

private:
    QString m_participantId;
    SealControlPtr m_control;
    std::shared_ptr<GstKeyProvider> m_provider;
    GuardPtr m_guard;
    FrameCryptorState m_state = FrameCryptorState::created;
};

class GstFrameCryptorFactory final : public FrameCryptorFactory {
public:
    QCoro::Task<KeyProviderPtr> createKeyProvider(KeyProviderOptions options) override;
    QCoro::Task<FrameCryptorPtr> createForSender(
        QString participantId, SenderPtr sender, FrameCryptorAlgorithm algorithm, KeyProviderPtr keyProvider) override;
    QCoro::Task<FrameCryptorPtr> createForReceiver(QString participantId, ReceiverPtr receiver,
        FrameCryptorAlgorithm algorithm, KeyProviderPtr keyProvider) override;
};

} // namespace velkani::gst
