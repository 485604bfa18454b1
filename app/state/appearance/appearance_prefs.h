#pragma once

// The user's appearance choices (theme, light or dark mode, the chat and
// surface skins, the chat list's second line) and the message order. Each
// setter stores the value in the state, saves it without waiting, logs one
// "ui" event and notifies. Changing the order re-sorts every loaded chat
// and tops up the holes the new order opens in the loaded windows. Main
// thread only.

#include "app/models/message_clock.h"
#include "app/state/common/life_token.h"
#include "app/state/prefs/display_prefs.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct AppearanceHooks;
class Conversation;
class ChatSkin;
class SurfaceSkin;

class AppearancePrefs {
public:
    explicit AppearancePrefs(const AppearanceHooks& hooks);

    static QString nameOf(ThemeMode mode);
    // The id when a built-in theme has exactly it, else "velkani".
    static QString knownThemeId(const std::optional<QString>& text);

    // An id outside the catalogue becomes "velkani"; nothing when unchanged.
    void setTheme(const QString& id);
    // Saves, logs and notifies even when unchanged.
    void setThemeMode(ThemeMode mode);
    // Nothing for a skin equal to the current one.
    void setChatSkin(const ChatSkin& skin);
    void setSurfaceSkin(const SurfaceSkin& skin);
    void setChatLine2(ChatLine2 line);
    // Re-sorts the loaded chats under `order`, then loads each incomplete
    // chat's messages from its oldest loaded one's time on and inserts those
    // not loaded and not waiting in the delete-for-me undo window; logs
    // "perf"/"order_topup" when any came. Stops when the order changes
    // meanwhile. Store errors reach the caller; the re-sort stays.
    QCoro::Task<> setMessageOrder(MessageOrder order);

private:
    void resortLoaded(MessageOrder order);
    // The loaded chat of the id; none when not loaded.
    Conversation* loaded(const QString& chatId) const;

    const AppearanceHooks& m_hooks;
    const LifeToken m_life;
};

} // namespace velkani
