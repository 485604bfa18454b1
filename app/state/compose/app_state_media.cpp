// The media family built over the state: what it reads and asks of the
// loaded conversations, the inbound road, the placement, the outgoing
// media's transfers and posters and the host (media/media_hooks.h); and
// the state's side of the media road's shared rules (the relay limit, the
// send notice, transfers under way) and of the video poster queue
// (media_limits.h, media_transfers.h, video_posters.h).
#include "app/net/relay/velkani_http.h"
#include "app/platform/call_recorder.h"
#include "app/platform/transcriber.h"
#include "app/platform/video_trim.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media/media_family.h"
#include "app/state/media_send/media_limits.h"
#include "app/state/messages/messages_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/road/inbound_road.h"
#include "app/state/road/special_kinds_in.h"
#include "app/state/send/send_family.h"

namespace velkani {

using namespace Qt::StringLiterals;

namespace {

// The host's frames of a plain video; none without a host messenger.
QCoro::Task<QStringList> hostVideoFrames(std::shared_ptr<VideoTrim> trim, QString videoPath, int count)
{
    // The shared pointer is taken by value, so this coroutine keeps its VideoTrim alive even if
    // setHostMessenger replaces the state's one while the frames are being fetched.
    if (!trim)
        co_return QStringList();
    auto asking = trim->frames(std::move(videoPath), count);
    QStringList frames = co_await std::move(asking);
    co_return frames;
}

// The host's cut of a plain video; none without a host messenger.
QCoro::Task<std::optional<QString>> hostVideoTrim(
    std::shared_ptr<VideoTrim> trim, QString videoPath, qint64 startMs, qint64 endMs)
{
    // Nullopt is also a possible answer of the cut itself, so the caller cannot tell a missing
    // host from a cut that gave no file.
    if (!trim)
        co_return std::nullopt;
    auto cutting = trim->trim(std::move(videoPath), startMs, endMs);
    std::optional<QString> made = co_await std::move(cutting);
    co_return made;
}

} // namespace

// Builds the media family on first use from two sets of hooks: those of the media road and those
// of the sticker packs. Later calls return the same object. Apart from m_store and the HTTP
// client, which are fixed here, the hooks read the state when they are called.
MediaFamily& AppState::media() const
{
    if (!m_media) {
        auto* state = const_cast<AppState*>(this);
        MediaHooks hooks;
        MediaSources& sources = hooks.sources;
        sources.settings = m_store;
        // The reference return types here and below have to be spelled out. A lambda without one
        // returns a copy, and a change such as a new entry in noSave or peerAvatars would then be
        // lost instead of reaching the state.
        sources.messageStore = [state]() -> MessageStore& { return state->messageStore(); };
        sources.conversations = [state] { return state->loadedConversations(); };
        sources.conversationList = [state]() -> QList<Conversation>& { return state->conversations(); };
        sources.loadedConversation = [state](const QString& contactId) { return state->loadedConversation(contactId); };
        sources.loadedMessage = [state](const QString& contactId, const QString& messageId) {
            return state->loadedMessage(contactId, messageId);
        };
        sources.paths = [state]() -> const MediaPaths& { return state->m_paths; };
        sources.token = [state] { return state->m_settings.account.token; };
        sources.relayBaseUrl = [state] { return state->m_relayBaseUrl; };
        sources.channelLive = [state] { return state->m_channelLive; };
        sources.autoDownloadMetered = [state] { return state->m_settings.media.autoDownloadMetered; };
        sources.largeMediaMaxBytes = [state] { return state->largeMediaMaxBytes(); };
        sources.noSave = [state]() -> QSet<QString>& { return state->m_collections.legacyNoSave; };
        sources.selfAvatar = [state]() -> std::optional<QString>& { return state->m_settings.profile.selfAvatar; };
        sources.peerAvatars = [state]() -> std::map<QString, QString>& { return state->m_collections.peerAvatars; };
        sources.pendingDeleteIds = [state] { return state->messages().pendingDeleteIds(); };
        sources.canForward = [state](const Message& message) { return MessagesFamily::canForward(message); };
        MediaInboundSeams& inbound = hooks.inbound;
        inbound.nextInboundId = [state] { return state->ids().nextInboundId(); };
        // Works from the sender's claimed time and the relay's time alone, so it needs nothing
        // from the state.
        inbound.sentAt = [](const Json& claimed, std::optional<qint64> relayAtMs) {
            return InboundRoad::inSentAt(claimed, relayAtMs);
        };
        inbound.deliveredReceipt = [state](const QString& to, const std::optional<QString>& wire) {
            state->inboundRoad().deliveredReceipt(to, wire);
        };
        inbound.unarchive = [state](const QString& account) { state->_maybeUnarchive(account); };
        // Only the id goes back and not the conversation, so the media side holds no reference
        // into a list that may change.
        inbound.connectedConversationId = [state](const QString& account) {
            return state->_connectedConversationFor(account, true).contact().id();
        };
        inbound.alreadyHaveWire = [](const Conversation& conversation, const std::optional<QString>& wireId) {
            return AppState::_alreadyHaveWire(conversation, wireId);
        };
        inbound.placeMessage = [state](Conversation& conversation, Message message) {
            state->placement().placeMessage(conversation, std::move(message));
        };
        // The fixed false is the edit flag: arriving media is announced as a new message.
        inbound.notifyMessage
            = [state](const Conversation& conversation, std::optional<QString> preview, std::optional<QString> wireId) {
                  state->_maybeNotifyMessage(conversation, std::move(preview), false, std::move(wireId));
              };
        inbound.focusSourceChanged = [state](const QString& conversationId, const Message& message) {
            // The seam is read on each call, so one that is installed later takes effect.
            // inbound() does not set it when it builds the family, hence the test before the call.
            if (const auto& changed = state->inbound().controlEffects().seams().focusSourceChanged)
                changed(conversationId, message);
        };
        MediaSeams& seams = hooks.seams;
        // Progress goes through _progress, which may wake the listeners. Clearing goes straight to
        // the transfers and wakes nobody from here.
        seams.progress = [state](const QString& key, double fraction) { state->_progress(key, fraction); };
        seams.clearProgress = [state](const QString& key) { state->m_transfers.clearProgress(key); };
        // The poster path comes back to this family: ensureVideoPoster hands the message to the
        // state's poster queue, and posterHooks gives that queue _makePoster as the maker.
        seams.queuePoster = [state](Message message) { return state->ensureVideoPoster(std::move(message)); };
        // m_videoTrim is read at the time of the call, so frames and cuts go to the current host,
        // or give an empty result when there is none.
        seams.videoFrames = [state](QString videoPath, int count) {
            return hostVideoFrames(state->m_videoTrim, std::move(videoPath), count);
        };
        seams.trimVideo = [state](QString videoPath, qint64 startMs, qint64 endMs) {
            return hostVideoTrim(state->m_videoTrim, std::move(videoPath), startMs, endMs);
        };
        seams.cardFor = [state](QString text) { return state->send().cardFor(std::move(text)); };
        seams.attachAndSendCard = [state](Conversation conversation, Message message, LinkPreview card) {
            return state->send()._attachAndSendCard(std::move(conversation), std::move(message), std::move(card), true);
        };
        hooks.notify = [state] { state->notifyListeners(); };
        // The packs read face cards and moods through const references but can write stickerPacks
        // and packsAuto, which belong to the state.
        PackHooks packs;
        packs.settings = m_store;
        packs.http = &VelkaniHttp::sharedHttpClient();
        packs.stickerPacks = [state]() -> std::map<QString, Json>& { return state->m_collections.stickerPacks; };
        packs.peerFaceCards
            = [state]() -> const std::map<QString, QString>& { return state->m_collections.peerFaceCards; };
        packs.moods = [state]() -> const std::map<QString, MmMood>& { return state->specialKinds().moods(); };
        packs.packsAuto = [state]() -> bool& { return state->m_settings.display.packsAuto; };
        packs.resolveMedia = [state](const QString& path) { return state->_resolveMedia(path); };
        packs.notify = [state] { state->notifyListeners(); };
        m_media = std::make_unique<MediaFamily>(std::move(hooks), std::move(packs));
    }
    return *m_media;
}

// Moves the video trimmer, the transcriber and the call recorder over to a new host together. A
// null messenger means that no host is left: trimmer and transcriber become null, and the recorder
// is handed the null as well.
void AppState::setHostMessenger(channels::BinaryMessenger* messenger)
{
    // Swaps the state's share only; a frame or trim request already running holds its own share of
    // the old trimmer.
    m_videoTrim = messenger ? std::make_shared<VideoTrim>(*messenger) : nullptr;
    // The transcriber of the previous host goes with it; the state owns the
    // one it makes for this host.
    if (m_transcriber && m_transcriber->parent() == this)
        delete m_transcriber.data();
    // The old transcriber has to be deleted before this, because setTranscriber overwrites the
    // pointer and frees nothing. One with another parent is left to its owner.
    setTranscriber(messenger ? new Transcriber(*messenger, this) : nullptr);
    // The recorder speaks to this host; whether it can record is asked now.
    CallRecorder::instance().setMessenger(messenger);
    // Has to follow setMessenger, or the question would go to the previous host. The answer is not
    // awaited, so availability may still be unknown when this method returns.
    auto asking = calls().recordings().refreshAvailability();
    Q_UNUSED(asking);
}

// Stores the pointer without taking ownership, and does not delete the one it replaces.
void AppState::setTranscriber(Transcriber* transcriber)
{
    m_transcriber = transcriber;
}

qint64 AppState::relayMediaLimit() const
{
    // What the relay announces wins, even over a larger saved value: with 20 MB announced and 50
    // MB saved, the limit is 20 MB. Without an announcement the saved value counts, and the
    // built-in default comes last.
    if (const std::optional<qint64> announced = relay().mediaMaxBytes())
        return *announced;
    return m_settings.media.mediaMaxBytes.value_or(media_limits::kDefaultRelayLimit);
}

// Derived from the relay limit on every call and not stored, so it follows when the relay
// announces another one.
qint64 AppState::largeMediaMaxBytes() const
{
    return media_limits::largeMax(relayMediaLimit());
}

QString AppState::mediaMaxLabel() const
{
    return media_limits::label(relayMediaLimit());
}

// Returns whether a file of this size may be sent. The limit itself still passes: with a limit of
// 1000 bytes, 1000 is accepted and 1001 refused. Only a refusal has side effects, so a caller that
// gets false need not set a notice of its own.
bool AppState::_guardMediaSize(qint64 size, const QString& subject)
{
    const qint64 limit = relayMediaLimit();
    if (size <= limit)
        return true;
    // The notice is set before the listeners are woken, so that one of them can fetch it with
    // takeSendNotice in the same round.
    m_sendNotice = media_limits::tooBigNotice(subject, size, limit);
    _log(u"error"_s, u"media_too_big"_s, Json { { "bytes", size } });
    notifyListeners();
    return false;
}

// There is room for one notice, so a new one replaces an earlier one that nobody has taken yet.
void AppState::setSendNotice(QString notice)
{
    m_sendNotice = std::move(notice);
    notifyListeners();
}

std::optional<QString> AppState::takeSendNotice()
{
    // Reading empties the slot, so a notice is handed out once; a second call gets nullopt until
    // another is set.
    return std::exchange(m_sendNotice, std::nullopt);
}

void AppState::_progress(const QString& key, double fraction)
{
    // Listeners are woken only when the transfers return true for this step, which spares a redraw
    // for the others.
    if (m_transfers.progress(key, fraction))
        notifyListeners();
}

// Media sends settle their status on the text road, so both kinds of message follow the same rule
// after a fan-out.
QCoro::Task<> AppState::_markSentIfLive(QString contactId, QString messageId, FanOutResult result)
{
    return send().text().markSentOnAnswer(std::move(contactId), std::move(messageId), std::move(result));
}

void AppState::_setOwnStatus(const QString& contactId, const QString& messageId, MessageStatus status)
{
    send().text().setStatus(contactId, messageId, status);
}

PosterHooks AppState::posterHooks()
{
    // media() is called when a poster is made and not here, so asking for these hooks does not
    // build the media family.
    return PosterHooks {
        [this](Message message) { return media()._makePoster(std::move(message)); },
    };
}

QCoro::Task<> AppState::ensureVideoPoster(Message message)
{
    // The message is passed by value and moved into the queue, so the caller's copy may go away
    // while the poster is still being made.
    auto ensuring = m_videoPosters.ensureVideoPoster(std::move(message));
    co_await std::move(ensuring);
}

} // namespace velkani
