// The state's side of held media and video posters: each its own family
// (held_media.h, video_posters.h); the media road's fetch and poster making
// are least-form steps until that road lands.
#include "app/state/app_state.h"

namespace velkani {

HeldMediaHooks AppState::heldMediaHooks()
{
    return HeldMediaHooks {
        [this] { return m_conversations ? &*m_conversations : nullptr; },
        [this](Conversation, Message, QString) -> QCoro::Task<std::optional<QString>> {
            m_laterSteps.fetchMedia();
            co_return std::nullopt;
        },
        [this] { notifyListeners(); },
    };
}

PosterHooks AppState::posterHooks()
{
    return PosterHooks {
        [this](Message) -> QCoro::Task<> {
            m_laterSteps.makePoster();
            co_return;
        },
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
