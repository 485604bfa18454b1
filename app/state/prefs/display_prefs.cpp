/*
 * Converts between stored texts and display values with functions that keep no state and report no
 * error. An absent text has its own path in each parser, so callers can pass on what the store
 * gave them.
 */
#include "app/state/prefs/display_prefs.h"

#include <QStringList>

namespace velkani {

ThemeMode DisplayPrefs::themeModeFromString(const std::optional<QString>& text)
{
    // An absent text equals neither name and falls through to system.
    if (text == u"light")
        return ThemeMode::light;
    if (text == u"dark")
        return ThemeMode::dark;
    return ThemeMode::system;
}

ChatLine2 DisplayPrefs::parseChatLine2(const std::optional<QString>& text)
{
    if (text == u"timestamp" || text == u"message")
        return ChatLine2::message;
    return ChatLine2::lastSeen;
}

QString DisplayPrefs::nameOf(ChatLine2 line)
{
    return line == ChatLine2::message ? QStringLiteral("message") : QStringLiteral("lastSeen");
}

ChatSwipe DisplayPrefs::applyChatSwipe(const std::optional<QString>& text, ChatSwipe current)
{
    if (!text)
        return current;
    // "archive, delete" turns both on and "archive" alone turns delete off. A text that is present
    // but empty turns both off, unlike an absent one.
    QStringList items = text->split(u',');
    for (QString& item : items)
        item = item.trimmed();
    return ChatSwipe { items.contains(u"archive"), items.contains(u"delete") };
}

MessageOrder DisplayPrefs::parseMessageOrder(const std::optional<QString>& text)
{
    return messageOrderFromName(text.value_or(QString()));
}

} // namespace velkani
