/*
 * Hands the emoji picker's recents to the callers of the state. The list object is made over the
 * secure store on first use and then kept, so what it has loaded serves the later calls.
 */
#include "app/state/app_state.h"
#include "app/state/prefs/emoji_recents.h"

namespace velkani {

EmojiRecents& AppState::emojiRecentList()
{
    if (!m_emojiRecents)
        m_emojiRecents = std::make_unique<EmojiRecents>(m_store);
    return *m_emojiRecents;
}

QCoro::Task<QStringList> AppState::emojiRecents()
{
    auto listing = emojiRecentList().list();
    const QStringList list = co_await std::move(listing);
    co_return list;
}

QCoro::Task<QStringList> AppState::recordEmojiRecent(QString emoji)
{
    auto recording = emojiRecentList().record(std::move(emoji));
    const QStringList list = co_await std::move(recording);
    co_return list;
}

} // namespace velkani
