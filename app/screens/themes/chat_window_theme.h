#pragma once

// The chat window editor: the two bubble rows with their samples, the chat
// background and button swatches, the wallpaper row and the way back to the
// theme's own chat. Every change stores a copy of the state's chat skin
// with that one change and the preset "custom"; the reset stores the
// default skin.

#include "app/screens/themes/theme_choice_view.h"
#include "app/theme/chat_skin.h"

#include <QColor>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ChatWindowThemeController : public ThemeChoiceView {
    Q_OBJECT
    QML_ELEMENT
    // [{side ("sent" or "received"), mine, icon, title, fill, ink}].
    Q_PROPERTY(QVariantList bubbles READ bubbles NOTIFY changed)
    Q_PROPERTY(QVariant backgroundCode READ backgroundCode NOTIFY changed)
    Q_PROPERTY(QColor backgroundFallback READ backgroundFallback NOTIFY changed)
    Q_PROPERTY(QVariant buttonCode READ buttonCode NOTIFY changed)
    Q_PROPERTY(QColor buttonFallback READ buttonFallback NOTIFY changed)
    // The wallpaper row: its subtitle and what its swatch draws (the
    // picture when its file exists, else the pattern on the backdrop).
    Q_PROPERTY(QString wallpaperSubtitle READ wallpaperSubtitle NOTIFY changed)
    Q_PROPERTY(QString swatchPicture READ swatchPicture NOTIFY changed)
    Q_PROPERTY(QString swatchWallpaper READ swatchWallpaper NOTIFY changed)
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY changed)
    // Whether the skin holds any choice: the reset is enabled only then.
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
public:
    explicit ChatWindowThemeController(QObject* parent = nullptr);

    QVariantList bubbles() const { return m_bubbles; }
    QVariant backgroundCode() const { return m_backgroundCode; }
    QColor backgroundFallback() const { return m_backgroundFallback; }
    QVariant buttonCode() const { return m_buttonCode; }
    QColor buttonFallback() const { return m_buttonFallback; }
    QString wallpaperSubtitle() const { return m_wallpaperSubtitle; }
    QString swatchPicture() const { return m_swatchPicture; }
    QString swatchWallpaper() const { return m_swatchWallpaper; }
    QColor backdrop() const { return m_backdrop; }
    bool canReset() const { return m_canReset; }

    Q_INVOKABLE void setBackground(const QVariant& code);
    Q_INVOKABLE void setButton(const QVariant& code);
    // Null: the theme's own (no wallpaper, no picture); a wallpaper's name
    // sets it and drops the picture.
    Q_INVOKABLE void setWallpaper(const QVariant& name);
    // Sets the picture; the wallpaper field stays as it was.
    Q_INVOKABLE void setPicture(const QString& path);
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();

protected:
    void refresh() override;

private:
    ChatSkin skin();
    void store(const ChatSkin& skin);
    void change(ChatSkin::Change change);

    QVariantList m_bubbles;
    QVariant m_backgroundCode;
    QColor m_backgroundFallback;
    QVariant m_buttonCode;
    QColor m_buttonFallback;
    QString m_wallpaperSubtitle;
    QString m_swatchPicture;
    QString m_swatchWallpaper;
    QColor m_backdrop;
    bool m_canReset = false;
};

} // namespace velkani
