/*
 * Keeps the user's recently picked emoji, newest first, in memory and as a JSON array of strings
 * in the secure store. Listing and recording both wait for load first, so the stored list is read
 * before it is shown or changed. Recording then writes the whole list back.
 */
#include "app/state/emoji_recents.h"

#include "app/data/secure_store.h"
#include "app/state/state_saves.h"

#include "app/util/json.h"

namespace velkani {

namespace {

const QString kRecentsKey = QStringLiteral("velkani.emoji_recents");

QStringList parsedList(const QString& text)
{
    QStringList out;
    // With exceptions switched off, malformed text gives a discarded value, which is not an array,
    // so the result is an empty list.
    const auto json = Json::parse(text.toStdString(), nullptr, false);
    if (!json.is_array())
        return out;
    for (const auto& item : json) {
        if (item.is_string() && out.size() < EmojiRecents::kLimit)
            out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

QString listText(const QStringList& list)
{
    Json json = Json::array();
    for (const QString& item : list)
        json.push_back(item.toStdString());
    return QString::fromStdString(json.dump());
}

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
    // Another call may have finished loading during the wait; its list may already hold new picks,
    // which this older text must not replace.
    if (m_loaded)
        co_return;
    m_loaded = true;
    if (text)
        m_recents = parsedList(*text);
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
    // Removing before prepending keeps an emoji unique: picking c in [a, b, c] gives [c, a, b].
    m_recents.removeAll(emoji);
    m_recents.prepend(emoji);
    while (m_recents.size() > kLimit)
        m_recents.removeLast();
    // The copy is what gets saved and returned, even if another pick changes the member during the
    // save.
    const QStringList now = m_recents;
    auto saving = saveQuietly(m_store->_w(kRecentsKey, listText(now)));
    co_await std::move(saving);
    co_return now;
}

} // namespace velkani
