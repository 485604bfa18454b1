#pragma once

// The appearance family as the screens reach it (state.appearance()): the
// theme with its mode, the chat and surface skins, the chat list's second
// line and the message order (appearance_prefs.h). Built by the state over
// its hooks (appearance_hooks.h). Main thread only.

#include "app/models/message_clock.h"
#include "app/state/appearance/appearance_hooks.h"
#include "app/state/appearance/appearance_prefs.h"
#include "app/state/prefs/display_prefs.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace velkani {

struct AppThemeSpec;
class ChatSkin;
class SurfaceSkin;

class AppearanceFamily {
public:
    explicit AppearanceFamily(AppearanceHooks hooks) : m_hooks(std::move(hooks)) { }
    AppearanceFamily(const AppearanceFamily&) = delete;
    AppearanceFamily& operator=(const AppearanceFamily&) = delete;

    // The catalogue entry of the theme id; the default one when none matches.
    const AppThemeSpec& appTheme() const;
    void setTheme(const QString& id) { m_prefs.setTheme(id); }
    void setThemeMode(ThemeMode mode) { m_prefs.setThemeMode(mode); }
    void setChatSkin(const ChatSkin& skin) { m_prefs.setChatSkin(skin); }
    void setSurfaceSkin(const SurfaceSkin& skin) { m_prefs.setSurfaceSkin(skin); }
    // Keeps a picture for the chats sealed in the profile folder, named
    // "wallpaper-" + the time + "." + the cleaned extension; its path, or
    // none when nothing could be written. A skin that stops naming it
    // deletes it (setChatSkin); a kept picture no skin took is dropped.
    QCoro::Task<std::optional<QString>> keepWallpaper(QByteArray bytes, QString extension);
    void dropWallpaper(const QString& path);
    void setChatLine2(ChatLine2 line) { m_prefs.setChatLine2(line); }
    // Re-sorts the loaded chats and tops up the holes the new order opens.
    QCoro::Task<> setMessageOrder(MessageOrder order) { return m_prefs.setMessageOrder(order); }

private:
    const AppearanceHooks m_hooks;
    AppearancePrefs m_prefs { m_hooks };
};

} // namespace velkani
