#include "app/screens/conversation/composer/reply_snippet.h"

#include "app/screens/conversation/media/quote_thumb.h"

namespace velkani {

namespace {

QString withName(const QString& word, const QString& name)
{
    return name.isEmpty() ? word : word + u' ' + name;
}

// The label of a kind that never quotes its text; empty for the kinds
// whose text (a caption or the message itself) may stand for them.
QString labelOf(MediaKind kind)
{
    switch (kind) {
    case MediaKind::pay:
        return QStringLiteral("Payment request");
    case MediaKind::sticker:
        return QStringLiteral("Sticker");
    case MediaKind::poll:
        return QStringLiteral("Poll");
    case MediaKind::contact:
        return QStringLiteral("Contact");
    case MediaKind::expression:
        return QStringLiteral("Reaction");
    case MediaKind::voice:
        return QStringLiteral("Voice message");
    case MediaKind::location:
        return QStringLiteral("Location");
    case MediaKind::none:
    case MediaKind::image:
    case MediaKind::file:
    case MediaKind::video:
        break;
    }
    return QString();
}

// What stands for a message of a captioned kind without a caption.
QString blankTextLabel(const Message& m)
{
    switch (m.mediaKind()) {
    case MediaKind::video:
        return QStringLiteral("Video");
    case MediaKind::image:
        return m.contentType() == u"image/gif" ? QStringLiteral("GIF") : QStringLiteral("Photo");
    case MediaKind::none:
        return m.linkPreview() ? withName(QStringLiteral("Link"), m.linkPreview()->host()) : QStringLiteral("message");
    case MediaKind::file:
        return withName(QStringLiteral("Document"), m.mediaName().value_or(QString()).trimmed());
    default:
        return m.text();
    }
}

} // namespace

QString replyQuoteSnippet(const Message& message)
{
    if (message.deleted())
        return QStringLiteral("message");
    // What stands for a profile photo carries its quote in the text itself.
    if (isProfilePhotoWire(message.id()))
        return message.text();
    if (message.viewOnce())
        return QStringLiteral("View once message");
    if (const QString label = labelOf(message.mediaKind()); !label.isEmpty())
        return label;
    if (message.text().trimmed().isEmpty())
        return blankTextLabel(message);
    return message.text();
}

QString replyReferenceOf(const Message& message)
{
    return message.wireId().value_or(message.id());
}

} // namespace velkani
