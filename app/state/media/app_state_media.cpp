// The state's side of the media road's shared rules (the relay limit, the
// send notice, transfers under way) and of held media and video posters,
// each its own family (media_limits.h, media_transfers.h, held_media.h,
// video_posters.h).
#include "app/state/app_state.h"
#include "app/state/media_send/media_limits.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_families.h"

namespace velkani {

using namespace Qt::StringLiterals;

qint64 AppState::relayMediaLimit() const
{
    if (const std::optional<qint64> announced = relay().mediaMaxBytes())
        return *announced;
    return m_settings.media.mediaMaxBytes.value_or(media_limits::kDefaultRelayLimit);
}

qint64 AppState::largeMediaMaxBytes() const
{
    return media_limits::largeMax(relayMediaLimit());
}

QString AppState::mediaMaxLabel() const
{
    return media_limits::label(relayMediaLimit());
}

bool AppState::_guardMediaSize(qint64 size, const QString& subject)
{
    const qint64 limit = relayMediaLimit();
    if (size <= limit)
        return true;
    m_sendNotice = media_limits::tooBigNotice(subject, size, limit);
    _log(u"error"_s, u"media_too_big"_s, Json { { "bytes", size } });
    notifyListeners();
    return false;
}

void AppState::setSendNotice(QString notice)
{
    m_sendNotice = std::move(notice);
    notifyListeners();
}

std::optional<QString> AppState::takeSendNotice()
{
    return std::exchange(m_sendNotice, std::nullopt);
}

void AppState::_progress(const QString& key, double fraction)
{
    if (m_transfers.progress(key, fraction))
        notifyListeners();
}

QCoro::Task<> AppState::_markSentIfLive(QString contactId, QString messageId, FanOutResult result)
{
    return sendFamilies().text.markSentOnAnswer(std::move(contactId), std::move(messageId), std::move(result));
}

void AppState::_setOwnStatus(const QString& contactId, const QString& messageId, MessageStatus status)
{
    sendFamilies().text.setStatus(contactId, messageId, status);
}

HeldMediaHooks AppState::heldMediaHooks()
{
    return HeldMediaHooks {
        [this] { return m_conversations ? &*m_conversations : nullptr; },
        [this](Conversation conversation, Message message, QString key) {
            return _fetchMedia(std::move(conversation), std::move(message), std::move(key));
        },
        [this] { notifyListeners(); },
    };
}

PosterHooks AppState::posterHooks()
{
    return PosterHooks {
        [this](Message message) { return _makePoster(std::move(message)); },
    };
}

QCoro::Task<> AppState::_drainHeldMedia()
{
    auto draining = m_heldMedia.drain();
    co_await std::move(draining);
}

QCoro::Task<> AppState::ensureVideoPoster(Message message)
{
    auto ensuring = m_videoPosters.ensureVideoPoster(std::move(message));
    co_await std::move(ensuring);
}

} // namespace velkani
