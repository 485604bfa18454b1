/*
 * Plays the media engine for call code under test, without real media or network. The methods note
 * what they were asked in public lists, and flags or callbacks set by a test make them throw, wait
 * or return nothing. Most are coroutines, so a scripted failure reaches the caller when it awaits
 * the task. The engine passes its settings on to each connection it creates, and keeps a shared
 * pointer to it so the test can inspect and script the same object the call code uses.
 */
#include "tests/calls/support/fake_media.h"

#include "app/util/clock.h"

#include <QUuid>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani::test {

QCoro::Task<SenderPtr> FakePeerConnection::addTrack(TrackPtr track, StreamPtr)
{
    // Numbered from the list's length, so the first sender is "sender-1". Transceivers draw on the
    // same list: one added next gets "sender-2".
    auto sender = std::make_shared<FakeSender>(u"sender-%1"_s.arg(scriptedSenders.size() + 1), std::move(track));
    scriptedSenders.push_back(sender);
    co_return sender;
}

QCoro::Task<TransceiverPtr> FakePeerConnection::addTransceiver(QString kind, TransceiverInit init)
{
    // Answers with a null transceiver and records nothing, so the caller's fallback can be tested.
    if (noTransceivers)
        co_return TransceiverPtr();
    auto sender = std::make_shared<FakeSender>(u"sender-%1"_s.arg(scriptedSenders.size() + 1));
    scriptedSenders.push_back(sender);
    auto transceiver = std::make_shared<FakeTransceiver>(u"0"_s, std::move(kind), std::move(sender));
    // A fake transceiver starts as recvonly, so the requested direction has to be set explicitly.
    transceiver->setDirection(init.direction);
    scriptedTransceivers.push_back(transceiver);
    co_return transceiver;
}

QCoro::Task<> FakePeerConnection::setLocalDescription(SessionDescription description)
{
    m_local = std::move(description);
    co_return;
}

QCoro::Task<> FakePeerConnection::setRemoteDescription(SessionDescription description)
{
    // Until the delay is over, remoteDescription() still gives the previous value, which lets a
    // test act while the description is being applied. With no delay the task doesn't suspend at
    // all.
    if (applyDelay.count() > 0)
        co_await delayFor(applyDelay);
    m_remote = std::move(description);
    co_return;
}

QCoro::Task<> FakePeerConnection::addCandidate(IceCandidate candidate)
{
    // An unset callback accepts every candidate. A refused one throws before it is recorded, so
    // `addedCandidates` holds accepted ones only.
    if (refuseCandidate && refuseCandidate(candidate))
        throw std::runtime_error("candidate refused");
    addedCandidates.push_back(std::move(candidate));
    co_return;
}

std::vector<SenderPtr> FakePeerConnection::senders() const
{
    // Not a coroutine, so this throws straight out of the call instead of through a task.
    if (failListing)
        throw std::runtime_error("listing refused");
    return scriptedSenders;
}

QCoro::Task<> FakePeerConnection::close()
{
    // Set before the state change goes out, so a listener already sees the connection as closed.
    closed = true;
    scriptState(PeerConnectionState::closed);
    co_return;
}

void FakePeerConnection::scriptState(PeerConnectionState state)
{
    // Stored before the signal, so a listener that asks connectionState() gets the new state.
    // Scripting the same state twice signals twice.
    m_state = state;
    Q_EMIT connectionStateChanged(state);
}

QCoro::Task<StreamPtr> FakeMediaDevices::getUserMedia(Json constraints)
{
    // Recorded ahead of the failure check, so refused attempts show up in the list too.
    userMediaAsked.push_back(constraints);
    if (failUserMedia)
        throw std::runtime_error("microphone busy");
    auto stream = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    for (const char* kind : { "audio", "video" }) {
        const auto wanted = constraints.find(kind);
        // An object, even an empty one, or `true` asks for a track; `false` or a missing key does
        // not. Audio {} with video false gives a stream with one audio track.
        if (wanted != constraints.end() && (wanted->is_object() || (wanted->is_boolean() && wanted->get<bool>())))
            stream->addTrack(std::make_shared<FakeTrack>(u"track-%1"_s.arg(++m_nextTrack), QString::fromLatin1(kind)));
    }
    co_return stream;
}

QCoro::Task<StreamPtr> FakeMediaDevices::getDisplayMedia(Json constraints)
{
    displayAsked.push_back(constraints);
    if (displayFailure)
        throw std::runtime_error(displayFailure->toStdString());
    auto stream = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (displayWithoutTrack)
        co_return stream;
    // Shares its counter with user media: after "track-1" and "track-2" the screen track is
    // "screen-3".
    stream->addTrack(std::make_shared<FakeTrack>(u"screen-%1"_s.arg(++m_nextTrack), u"video"_s));
    co_return stream;
}

QCoro::Task<> FakeMediaDevices::selectAudioOutput(QString deviceId)
{
    for (const MediaDeviceInfo& device : scriptedDevices) {
        if (device.kind == u"audiooutput"_s && device.deviceId == deviceId) {
            selectedOutput = deviceId;
            co_return;
        }
    }
    // Reached when no audio output has that id; the earlier selection stays in place.
    throw std::runtime_error("no such output");
}

QCoro::Task<> FakeFrameCryptor::setKeyIndex(int index)
{
    keyIndexCalls.push_back(index);
    co_return;
}

QCoro::Task<> FakeFrameCryptor::setEnabled(bool enabled)
{
    // Throws before recording, so `enabledCalls` lists only the calls that succeeded.
    if (failSetEnabled)
        throw std::runtime_error("cryptor refused");
    enabledCalls.push_back(enabled);
    co_return;
}

QCoro::Task<> FakeFrameCryptor::dispose()
{
    if (failDispose)
        throw std::runtime_error("cryptor refused");
    disposed = true;
    co_return;
}

void FakeFrameCryptor::emitState(FrameCryptorState state)
{
    m_state = state;
    Q_EMIT stateChanged(state);
}

QCoro::Task<> FakeKeyProvider::setSharedKey(int index, QByteArray key)
{
    // Appends even when the index was used before, so a test sees each key in the order it was
    // set.
    keys.emplace_back(index, std::move(key));
    co_return;
}

QCoro::Task<> FakeKeyProvider::dispose()
{
    disposed = true;
    co_return;
}

QCoro::Task<KeyProviderPtr> FakeFrameCryptorFactory::createKeyProvider(KeyProviderOptions options)
{
    if (failKeyProvider)
        throw std::runtime_error("key provider refused");
    auto provider = std::make_shared<FakeKeyProvider>();
    provider->options = std::move(options);
    providers.push_back(provider);
    co_return provider;
}

QCoro::Task<FrameCryptorPtr> FakeFrameCryptorFactory::createForSender(
    QString participantId, SenderPtr sender, FrameCryptorAlgorithm algorithm, KeyProviderPtr)
{
    // The prefix keeps senders and receivers apart when their ids are equal. A first sender
    // becomes "s:sender-1", the form that failCryptorFor and cryptorFor() work with.
    auto making = make(std::move(participantId), u"s:"_s + sender->id(), algorithm);
    FrameCryptorPtr cryptor = co_await std::move(making);
    co_return cryptor;
}

QCoro::Task<FrameCryptorPtr> FakeFrameCryptorFactory::createForReceiver(
    QString participantId, ReceiverPtr receiver, FrameCryptorAlgorithm algorithm, KeyProviderPtr)
{
    auto making = make(std::move(participantId), u"r:"_s + receiver->id(), algorithm);
    FrameCryptorPtr cryptor = co_await std::move(making);
    co_return cryptor;
}

QCoro::Task<FrameCryptorPtr> FakeFrameCryptorFactory::make(
    QString participantId, QString target, FrameCryptorAlgorithm algorithm)
{
    // The wait comes before the failure check, so failCryptorFor is asked only once the delay is
    // over, and a cryptor still being made is not yet in the list.
    if (creationDelay.count() > 0)
        co_await delayFor(creationDelay);
    if (failCryptorFor && failCryptorFor(target))
        throw std::runtime_error("cryptor refused");
    auto cryptor = std::make_shared<FakeFrameCryptor>(target);
    cryptor->setParticipant(std::move(participantId));
    cryptors.push_back(cryptor);
    // Grows in step with `cryptors`: entry i is the algorithm cryptor i was made with.
    algorithms.push_back(algorithm);
    co_return cryptor;
}

std::shared_ptr<FakeFrameCryptor> FakeFrameCryptorFactory::cryptorFor(const QString& target) const
{
    // Returns the oldest match, so when a target was given a second cryptor, the later one has to
    // be taken from `cryptors` directly.
    for (const auto& cryptor : cryptors) {
        if (cryptor->target == target)
            return cryptor;
    }
    return nullptr;
}

QCoro::Task<PeerConnectionPtr> FakeMediaEngine::createPeerConnection(PeerConnectionConfig)
{
    auto connection = std::make_shared<FakePeerConnection>();
    // Copied at creation: changing the engine's settings afterwards affects later connections, not
    // this one.
    connection->applyDelay = applyDelay;
    connection->noTransceivers = noTransceivers;
    connections.push_back(connection);
    co_return connection;
}

} // namespace velkani::test
