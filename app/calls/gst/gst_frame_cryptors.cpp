/*
 * Ties the sealing controls of senders and receivers to a shared key. The provider derives the key
 * on a worker and pushes it to the controls that follow it; a cryptor makes its control follow a
 * provider and relays the control's states to the main thread. Following does not hand over a key
 * that is already there: that takes a call to setKeyIndex.
 */
#include "app/calls/gst/gst_frame_cryptors.h"

#include "app/calls/gst/gst_error.h"
#include "app/calls/gst/gst_rtp_objects.h"
#include "app/util/worker.h"

namespace velkani::gst {

QCoro::Task<> GstKeyProvider::setSharedKey(int index, QByteArray key)
{
    // The ring holds one key, at index 0. As this is a coroutine, the exception reaches the caller
    // at its co_await.
    if (index != 0)
        throw GstRefused("key index out of the ring");
    // The worker gets copies of key and salt, so it does not read the provider's members from its
    // thread.
    const QByteArray salt = m_options.ratchetSalt;
    auto deriving = runOnWorker([key, salt] { return std::make_shared<const FrameKey>(key, salt); });
    m_key = co_await std::move(deriving);
    for (const auto& weak : m_controls) {
        // Following does not keep a control alive; one that is gone is skipped.
        if (auto control = weak.lock())
            control->setKey(m_key);
    }
}

QCoro::Task<> GstKeyProvider::dispose()
{
    m_key.reset();
    m_controls.clear();
    co_return;
}

GstFrameCryptor::GstFrameCryptor(
    QString participantId, SealControlPtr control, std::shared_ptr<GstKeyProvider> provider)
    : m_participantId(std::move(participantId)), m_control(std::move(control)), m_provider(std::move(provider)),
      m_guard(std::make_shared<MainThreadGuard>(this))
{
    // The callback holds the guard and not `this`, because the control may outlive the cryptor; a
    // state reported after the guard is cleared is dropped.
    const GuardPtr guard = m_guard;
    m_control->attach([guard](FrameCryptorState state) {
        guard->postToTarget([state](QObject* target) {
            auto* self = static_cast<GstFrameCryptor*>(target);
            self->m_state = state;
            Q_EMIT self->stateChanged(state);
        });
    });
    m_provider->follow(m_control);
}

GstFrameCryptor::~GstFrameCryptor()
{
    m_guard->clear();
}

QCoro::Task<> GstFrameCryptor::setKeyIndex(int index)
{
    if (index != 0)
        throw GstRefused("key index out of the ring");
    // Gives the key as it is now, which is null until setSharedKey has finished.
    m_control->setKey(m_provider->key());
    co_return;
}

QCoro::Task<> GstFrameCryptor::setEnabled(bool enabled)
{
    m_control->setEnabled(enabled);
    co_return;
}

QCoro::Task<> GstFrameCryptor::dispose()
{
    m_control->detach();
    m_guard->clear();
    co_return;
}

namespace {

std::shared_ptr<GstKeyProvider> gstProvider(const KeyProviderPtr& provider)
{
    // A null provider fails the cast too and is refused in the same way.
    auto gst = std::dynamic_pointer_cast<GstKeyProvider>(provider);
    if (!gst)
        throw GstRefused("key provider of another engine");
    return gst;
}

} // namespace

QCoro::Task<KeyProviderPtr> GstFrameCryptorFactory::createKeyProvider(KeyProviderOptions options)
{
    co_return std::make_shared<GstKeyProvider>(std::move(options));
}

QCoro::Task<FrameCryptorPtr> GstFrameCryptorFactory::createForSender(
    QString participantId, SenderPtr sender, FrameCryptorAlgorithm, KeyProviderPtr keyProvider)
{
    auto* gstSender = dynamic_cast<GstSender*>(sender.get());
    if (!gstSender)
        throw GstRefused("sender of another engine");
    co_return std::make_shared<GstFrameCryptor>(std::move(participantId), gstSender->control, gstProvider(keyProvider));
}

QCoro::Task<FrameCryptorPtr> GstFrameCryptorFactory::createForReceiver(
    QString participantId, ReceiverPtr receiver, FrameCryptorAlgorithm, KeyProviderPtr keyProvider)
{
    auto* gstReceiver = dynamic_cast<GstReceiver*>(receiver.get());
    if (!gstReceiver)
        throw GstRefused("receiver of another engine");
    co_return std::make_shared<GstFrameCryptor>(
        std::move(participantId), gstReceiver->slot()->control, gstProvider(keyProvider));
}

} // namespace velkani::gst
