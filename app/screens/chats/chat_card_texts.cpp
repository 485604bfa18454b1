/*
 * Maps a link verdict or a muted channel to fixed English card texts. Both calls are static and
 * keep no state, so the same input gives the same text.
 */
#include "app/screens/chats/chat_card_texts.h"

namespace velkani {

namespace {

// Builds the four keys that make up a network card, so the branches below cannot differ in their
// shape.
QVariantMap card(const char* icon, const char* tone, const QString& title, const QString& body)
{
    return { { QStringLiteral("icon"), QString::fromUtf8(icon) }, { QStringLiteral("tone"), QString::fromUtf8(tone) },
        { QStringLiteral("title"), title }, { QStringLiteral("body"), body } };
}

} // namespace

QVariantMap ChatCardTexts::netCard(const QString& verdict)
{
    if (verdict == u"offline")
        return card("error", "muted", QStringLiteral("This device is offline"),
            QStringLiteral("No network connection. Messages you send are kept and go out as soon as you are back — "
                           "nothing is lost."));
    if (verdict == u"unreachable")
        return card("error", "brand", QStringLiteral("Can’t reach Velkani from this network"),
            QStringLiteral("Your device is online but our relay is not answering. We cannot tell yet whether that "
                           "is us or this network. Trying mobile data instead of Wi-Fi (or the other way round) "
                           "usually settles it in seconds."));
    if (verdict == u"interfered")
        return card("warning", "danger", QStringLiteral("This network is interfering with Velkani"),
            QStringLiteral("Connections are being cut, or this network is answering for our address with one that "
                           "is not ours. That is not a fault at our end and not a fault of your device. Another "
                           "network will very likely work."));
    // A healthy verdict and one not listed above both end here; the empty map means there is no
    // card to show.
    return {};
}

QStringList ChatCardTexts::notifOffBody(const QString& mutedChannel)
{
    // The first sentence ends in a space because the parts are joined after translation. The
    // channel's own text is not shown: a non-empty value merely picks the second wording, which
    // also asks for the Messages category.
    return { QStringLiteral("Nothing pops up, so new messages wait until you open Velkani. "),
        mutedChannel.isEmpty()
            ? QStringLiteral("In Settings → Apps → Velkani → Notifications, turn on notifications.")
            : QStringLiteral(
                "In Settings → Apps → Velkani → Notifications, turn on notifications and the Messages category.") };
}

} // namespace velkani
