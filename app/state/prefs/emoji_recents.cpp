/*
 * Keeps the picked emoji in memory and writes the whole list back after each pick. Both list() and
 * record() go through load() first, which reads the store until one read has finished and does
 * nothing from then on.
 */
#include "app/state/prefs/emoji_recents.h"

#include "app/data/secure_store.h"
#include "app/state/common/state_saves.h"
#include "app/state/prefs/settings_decoding.h"

namespace velkani {

namespace {

const QString kRecentsKey = QStringLiteral("velkani.emoji_recents");

} // namespace

EmojiRecents::EmojiRecents(std::shared_ptr<SecureStore> store) : m_store(std::move(store))
{
}

QCoro::Task<> EmojiRecents::load()
{
    if (m_loaded)
        co_return;
    std::optional<QString> text;
    try {
        auto reading = m_store->_r(kRecentsKey);
        text = co_await std::move(reading);
    } catch (...) {
        // An unreadable list starts empty; the next pick writes a new one.
    }
    // Two early calls can both be reading. The one that ends second must stop here, or it would
    // overwrite a pick recorded since.
    if (m_loaded)
        co_return;
    m_loaded = true;
    m_recents = SettingsDecoding::textList(text).mid(0, kLimit);
}

QCoro::Task<QStringList> EmojiRecents::list()
{
    auto loading = load();
    co_await std::move(loading);
    // A copy: QCoro's co_return would move out of the member.
    co_return QStringList(m_recents);
}

QCoro::Task<QStringList> EmojiRecents::record(QString emoji)
{
    auto loading = load();
    co_await std::move(loading);
    if (emoji.isEmpty())
        co_return QStringList(m_recents);
    putFirst(m_recents, emoji, kLimit);
    // Copied before the wait, so the answer is the list as this pick left it, even if another pick
    // changes the member during the save.
    const QStringList now = m_recents;
    auto saving = saveQuietly(m_store->_w(kRecentsKey, textListText(now)));
    co_await std::move(saving);
    co_return now;
}

} // namespace velkani
