#include "app/state/appearance/appearance_prefs.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/state/messages/messages_family.h"
#include "app/state/weak_state.h"
#include "app/theme/chat_skin.h"
#include "app/theme/surface_skin.h"
#include "app/theme/theme_palette.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

AppearancePrefs::AppearancePrefs(AppState& state) : m_state(state)
{
}

QString AppearancePrefs::nameOf(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return u"light"_s;
    case ThemeMode::dark:
        return u"dark"_s;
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
    const QString known = knownThemeId(id);
    QString& current = m_state.m_values.themeId;
    if (known == current)
        return;
    current = known;
    saveDetached(m_state.m_store->saveThemeId(known));
    // A catalogue name, not a person's id: logged whole.
    EventLog::instance().log(u"ui"_s, u"app_theme"_s, Json { { "id", known } });
    m_state.notifyListeners();
}

void AppearancePrefs::setThemeMode(ThemeMode mode)
{
    m_state.m_values.themeMode = mode;
    const QString name = nameOf(mode);
    saveDetached(m_state.m_store->saveThemeMode(name));
    m_state._log(u"ui"_s, u"theme_mode"_s, Json { { "mode", name } });
    m_state.notifyListeners();
}

void AppearancePrefs::setChatSkin(const ChatSkin& skin)
{
    QString& current = m_state.m_values.chatSkin;
    if (ChatSkin::decode(current) == skin)
        return;
    current = skin.encode();
    saveDetached(m_state.m_store->saveChatSkin(current));
    m_state._log(u"ui"_s, u"chat_skin"_s, Json { { "preset", skin.preset }, { "default", skin.isDefault() } });
    m_state.notifyListeners();
}

void AppearancePrefs::setSurfaceSkin(const SurfaceSkin& skin)
{
    QString& current = m_state.m_values.surfaceSkin;
    if (SurfaceSkin::decode(current) == skin)
        return;
    current = skin.encode();
    saveDetached(m_state.m_store->saveSurfaceSkin(current));
    m_state._log(
        u"ui"_s, u"surface_skin"_s, Json { { "parts", qint64(skin.colours.size()) }, { "default", skin.isDefault() } });
    m_state.notifyListeners();
}

void AppearancePrefs::setChatLine2(ChatLine2 line)
{
    ChatLine2& current = m_state.m_settings.display.chatLine2;
    if (current == line)
        return;
    current = line;
    const QString name = DisplayPrefs::nameOf(line);
    saveDetached(m_state.m_store->saveChatLine2(name));
    m_state._log(u"ui"_s, u"chat_line2"_s, Json { { "v", name } });
    m_state.notifyListeners();
}

void AppearancePrefs::resortLoaded(MessageOrder order)
{
    QList<Conversation>* all = m_state.loadedConversations();
    if (!all)
        return;
    for (Conversation& conversation : *all) {
        QList<Message>& messages = conversation.messages();
        std::stable_sort(messages.begin(), messages.end(),
            [order](const Message& a, const Message& b) { return MessageClock::compare(a, b, order) < 0; });
    }
}

QCoro::Task<> AppearancePrefs::setMessageOrder(MessageOrder order)
{
    AppState& state = m_state;
    MessageOrder& current = state.m_settings.display.messageOrder;
    if (current == order)
        co_return;
    current = order;
    saveDetached(state.m_store->saveMessageOrder(toName(order)));
    resortLoaded(order);
    state.notifyListeners();
    state._log(u"ui"_s, u"message_order"_s, Json { { "o", toName(order) } });

    // A message deleted for me within the undo window must not come back.
    const QSet<QString> pending = state.messages().pendingDeleteIds();
    QStringList chatIds;
    if (const QList<Conversation>* all = state.loadedConversations()) {
        for (const Conversation& conversation : *all)
            chatIds.append(conversation.contact().id());
    }
    const bool byReceived = order == MessageOrder::received;
    QPointer<AppState> weak(&state);
    int inserted = 0;
    for (const QString& chatId : std::as_const(chatIds)) {
        AppState& before = alive(weak);
        const Conversation* chat = before.loadedConversation(chatId);
        if (!chat || chat->historyComplete() || chat->messages().isEmpty())
            continue;
        const qint64 anchor = MessageClock::keyOf(chat->messages().first(), order);
        auto loading = before.messageStore().loadMessagesFrom(chatId, anchor, byReceived);
        const QList<Message> found = co_await std::move(loading);
        AppState& now = alive(weak);
        if (now.m_settings.display.messageOrder != order)
            co_return;
        Conversation* target = now.loadedConversation(chatId);
        if (!target)
            continue;
        QList<Message>& messages = target->messages();
        QSet<QString> loaded;
        for (const Message& m : std::as_const(messages))
            loaded.insert(m.id());
        for (const Message& m : found) {
            if (loaded.contains(m.id()) || pending.contains(m.id()))
                continue;
            messages.insert(MessageClock::insertIndex(messages, m, order), m);
            loaded.insert(m.id());
            ++inserted;
        }
    }
    if (inserted > 0) {
        AppState& now = alive(weak);
        now._log(u"perf"_s, u"order_topup"_s, Json { { "n", inserted } });
        now.notifyListeners();
    }
}

} // namespace velkani
