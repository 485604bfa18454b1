/*
 * Applies each appearance choice by writing it through a reference into the state's own settings,
 * starting a save that is not awaited, and then logging and notifying. Listeners therefore see the
 * new value before it is known to be stored. Changing the message order goes further: it sorts the
 * loaded chats at once, then reads from the message store chat by chat to fill gaps. As the state
 * can change during those reads, the code looks everything up again after each one.
 */
#include "app/state/appearance/appearance_prefs.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/appearance/appearance_hooks.h"
#include "app/state/appearance/wallpaper_pictures.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/messages/messages_family.h"
#include "app/state/prefs/settings_values.h"
#include "app/theme/chat_skin.h"
#include "app/theme/surface_skin.h"
#include "app/theme/theme_palette.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

AppearancePrefs::AppearancePrefs(const AppearanceHooks& hooks) : m_hooks(hooks)
{
}

QString AppearancePrefs::nameOf(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return u"light"_s;
    case ThemeMode::dark:
        return u"dark"_s;
    // Leaves the switch for the final return, so a value outside the enum also becomes "system".
    case ThemeMode::system:
        break;
    }
    return u"system"_s;
}

QString AppearancePrefs::knownThemeId(const std::optional<QString>& text)
{
    if (text) {
        const auto& themes = builtInThemes();
        if (std::any_of(themes.begin(), themes.end(), [&](const AppThemeSpec& t) { return t.id == *text; }))
            return *text;
    }
    return DisplayPrefs::kDefaultThemeId.toString();
}

void AppearancePrefs::setTheme(const QString& id)
{
    // The id is resolved before the comparison, so an unknown id does nothing when the default
    // theme is already active.
    const QString known = knownThemeId(id);
    QString& current = m_hooks.shell().themeId;
    if (known == current)
        return;
    current = known;
    saveDetached(m_hooks.store->saveThemeId(known));
    // A catalogue name, not a person's id: logged whole.
    EventLog::instance().log(u"ui"_s, u"app_theme"_s, Json { { "id", known } });
    m_hooks.notify();
}

void AppearancePrefs::setThemeMode(ThemeMode mode)
{
    m_hooks.shell().themeMode = mode;
    const QString name = nameOf(mode);
    saveDetached(m_hooks.store->saveThemeMode(name));
    logState(u"ui"_s, u"theme_mode"_s, Json { { "mode", name } });
    m_hooks.notify();
}

void AppearancePrefs::setChatSkin(const ChatSkin& skin)
{
    QString& current = m_hooks.shell().chatSkin;
    // Decoded before the text is overwritten below, because the old picture's path is still needed
    // afterwards.
    const ChatSkin before = ChatSkin::decode(current);
    if (before == skin)
        return;
    current = skin.encode();
    // The picture the skin no longer names is of no use any more.
    if (before.image && before.image != skin.image) {
        // Reached only when the new skin names another picture or none. A skin that changes other
        // parts around the same picture keeps the file.
        auto forgetting = WallpaperPictures::forget(m_hooks.store, *before.image);
        Q_UNUSED(forgetting);
    }
    saveDetached(m_hooks.store->saveChatSkin(current));
    logState(u"ui"_s, u"chat_skin"_s, Json { { "preset", skin.preset }, { "default", skin.isDefault() } });
    m_hooks.notify();
}

void AppearancePrefs::setSurfaceSkin(const SurfaceSkin& skin)
{
    QString& current = m_hooks.shell().surfaceSkin;
    // The decoded skins are compared, not their texts, so a stored text written differently for an
    // equal skin is not saved again.
    if (SurfaceSkin::decode(current) == skin)
        return;
    current = skin.encode();
    saveDetached(m_hooks.store->saveSurfaceSkin(current));
    logState(
        u"ui"_s, u"surface_skin"_s, Json { { "parts", qint64(skin.colours.size()) }, { "default", skin.isDefault() } });
    m_hooks.notify();
}

void AppearancePrefs::setChatLine2(ChatLine2 line)
{
    ChatLine2& current = m_hooks.settings().display.chatLine2;
    if (current == line)
        return;
    current = line;
    const QString name = DisplayPrefs::nameOf(line);
    saveDetached(m_hooks.store->saveChatLine2(name));
    logState(u"ui"_s, u"chat_line2"_s, Json { { "v", name } });
    m_hooks.notify();
}

// The pointer leads into the shared list and is good only until that list changes, so it must not
// be held across a co_await.
Conversation* AppearancePrefs::loaded(const QString& chatId) const
{
    std::optional<QList<Conversation>>& all = m_hooks.conversations();
    if (!all)
        return nullptr;
    const auto it
        = std::find_if(all->begin(), all->end(), [&](const Conversation& c) { return c.contact().id() == chatId; });
    return it == all->end() ? nullptr : &*it;
}

void AppearancePrefs::resortLoaded(MessageOrder order)
{
    std::optional<QList<Conversation>>& all = m_hooks.conversations();
    if (!all)
        return;
    for (Conversation& conversation : *all) {
        QList<Message>& messages = conversation.messages();
        // A stable sort keeps messages that compare as equal in the order they had.
        std::stable_sort(messages.begin(), messages.end(),
            [order](const Message& a, const Message& b) { return MessageClock::compare(a, b, order) < 0; });
    }
}

QCoro::Task<> AppearancePrefs::setMessageOrder(MessageOrder order)
{
    // Taken before the first suspension. It is checked after each load and before the members are
    // used again, since this object may not outlast the wait.
    const LifeToken::Watch life = m_life.watch();
    MessageOrder& current = m_hooks.settings().display.messageOrder;
    if (current == order)
        co_return;
    current = order;
    saveDetached(m_hooks.store->saveMessageOrder(toName(order)));
    resortLoaded(order);
    m_hooks.notify();
    logState(u"ui"_s, u"message_order"_s, Json { { "o", toName(order) } });

    // A message deleted for me within the undo window must not come back.
    const QSet<QString> pending = m_hooks.messages().pendingDeleteIds();
    // The ids are copied because the conversation list may change while a load is suspended, which
    // would break a loop running over it.
    QStringList chatIds;
    if (const std::optional<QList<Conversation>>& all = m_hooks.conversations()) {
        for (const Conversation& conversation : *all)
            chatIds.append(conversation.contact().id());
    }
    const bool byReceived = order == MessageOrder::received;
    int inserted = 0;
    for (const QString& chatId : std::as_const(chatIds)) {
        life.check();
        const Conversation* chat = loaded(chatId);
        // A complete history has no holes to fill, and an empty chat has no first message to take
        // the anchor from.
        if (!chat || chat->historyComplete() || chat->messages().isEmpty())
            continue;
        // The re-sort put the smallest key under the new order first. With loaded keys 50, 70 and
        // 90 the anchor is 50, so a stored message with key 60 is found and fills its hole, while
        // older ones stay unloaded.
        const qint64 anchor = MessageClock::keyOf(chat->messages().first(), order);
        auto loading = m_hooks.messageStore().loadMessagesFrom(chatId, anchor, byReceived);
        const QList<Message> found = co_await std::move(loading);
        life.check();
        // Another call has changed the order during the load, so these results were fetched for
        // the wrong key and the remaining chats are left to that call.
        if (m_hooks.settings().display.messageOrder != order)
            co_return;
        // The chat is looked up afresh because the earlier pointer may no longer be valid after
        // the wait.
        Conversation* target = loaded(chatId);
        if (!target)
            continue;
        QList<Message>& messages = target->messages();
        // From here to the end of the loop body this name means the set and hides the method
        // loaded(), so the lookup above has to come first.
        QSet<QString> loaded;
        for (const Message& m : std::as_const(messages))
            loaded.insert(m.id());
        for (const Message& m : found) {
            if (loaded.contains(m.id()) || pending.contains(m.id()))
                continue;
            // Each message goes to its sorted place, so the list stays ordered for the next
            // insertIndex() call.
            messages.insert(MessageClock::insertIndex(messages, m, order), m);
            loaded.insert(m.id());
            ++inserted;
        }
    }
    // The re-sort was already announced above; a second notice is due only if messages were added.
    if (inserted > 0) {
        life.check();
        logState(u"perf"_s, u"order_topup"_s, Json { { "n", inserted } });
        m_hooks.notify();
    }
}

} // namespace velkani
