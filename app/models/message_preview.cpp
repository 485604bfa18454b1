// Previews and caption rules of Message: the chat list, notifications and
// pings all show the same line.
#include "app/models/message.h"

#include "app/models/visible_text.h"

namespace velkani {

namespace {

bool isGif(const Message& m)
{
    return m.contentType() == QStringLiteral("image/gif");
}

// The emoji that introduces a caption of this kind; empty for kinds without one.
QString captionPrefix(const Message& m)
{
    switch (m.mediaKind()) {
    case MediaKind::image:
        return isGif(m) ? QStringLiteral("🎞") : QStringLiteral("📷");
    case MediaKind::video:
        return QStringLiteral("🎥");
    case MediaKind::file:
        return QStringLiteral("📎");
    default:
        return QString();
    }
}

// Puts the emoji of the kind and a space before the caption, so "Hi" under a GIF reads "🎞 Hi"; a
// kind without an emoji keeps the bare caption.
QString withCaptionPrefix(const Message& m, const QString& caption)
{
    const QString prefix = captionPrefix(m);
    return prefix.isEmpty() ? caption : prefix + u' ' + caption;
}

QString label(const char16_t* emoji, const QString& words)
{
    return QString::fromUtf16(emoji) + u' ' + words;
}

} // namespace

// Trimming makes a text of nothing but white space count as no caption, which both preview and
// previewIsLabel rely on.
QString Message::caption() const
{
    return m_text.trimmed();
}

bool Message::hasAlbumKeys() const
{
    // The three optionals are tested before any is dereferenced. The index counts from 0: an album
    // of 3 takes 0, 1 and 2, and a count of 1 is no album.
    return albumId() && albumIdx() && albumN() && *albumN() > 1 && *albumIdx() >= 0 && *albumIdx() < *albumN();
}

bool Message::isAlbumItem() const
{
    // A view-once picture or video is left out even with valid album keys, so it is previewed as a
    // single item.
    return hasAlbumKeys() && !m_viewOnce && (m_mediaKind == MediaKind::image || m_mediaKind == MediaKind::video);
}

// Picks the line in a fixed order: deletion hides everything else, then album items, then the
// media kind. previewIsLabel walks the same branches, so a change to one usually needs the
// matching change in the other.
QString Message::preview() const
{
    if (m_deleted)
        return visibleText(QStringLiteral("This message was deleted"));
    const QString cap = caption();
    if (isAlbumItem()) {
        if (!cap.isEmpty())
            return withCaptionPrefix(*this, cap);
        // The count is that of the whole album, not of this item: a photo in an album of 4 gives
        // "📷 4 photos". albumN is known to be set because isAlbumItem has checked it. The number
        // is filled in after visibleText, so the text it returns must still hold "%1".
        return m_mediaKind == MediaKind::video ? label(u"🎥", visibleText(QStringLiteral("%1 videos")).arg(*albumN()))
                                               : label(u"📷", visibleText(QStringLiteral("%1 photos")).arg(*albumN()));
    }
    switch (m_mediaKind) {
    case MediaKind::none:
        // Plain text is returned as stored, without the trimming that captions get.
        return m_text;
    case MediaKind::image:
        if (!cap.isEmpty())
            return withCaptionPrefix(*this, cap);
        return isGif(*this) ? label(u"🎞", visibleText(QStringLiteral("GIF")))
                            : label(u"📷", visibleText(QStringLiteral("Photo")));
    case MediaKind::file:
        if (!cap.isEmpty())
            return withCaptionPrefix(*this, cap);
        // The stored file name stands in for a missing caption, and the general word is used only
        // when that name is absent or empty.
        return label(u"📎", mediaName() && !mediaName()->isEmpty() ? *mediaName() : visibleText(QStringLiteral("File")));
    case MediaKind::voice:
        return label(u"🎤", visibleText(QStringLiteral("Voice note")));
    case MediaKind::location:
        return label(u"📍", visibleText(QStringLiteral("Location")));
    case MediaKind::video:
        if (!cap.isEmpty())
            return withCaptionPrefix(*this, cap);
        return label(u"🎥", visibleText(QStringLiteral("Video")));
    case MediaKind::pay:
        return label(u"₹", visibleText(QStringLiteral("Payment request")));
    case MediaKind::sticker:
        return label(u"✨", visibleText(QStringLiteral("Sticker")));
    case MediaKind::poll:
        return label(u"📊", visibleText(QStringLiteral("Poll")));
    case MediaKind::contact:
        return label(u"👤", visibleText(QStringLiteral("Contact")));
    case MediaKind::expression:
        return label(u"🎭", visibleText(QStringLiteral("Reaction")));
    }
    // Reached only by a kind that has no case above.
    return m_text;
}

// Tells whether the preview counts as a label rather than the user's own words. Media that can
// carry a caption is a label only while the caption is empty; the other media kinds are one in
// every case.
bool Message::previewIsLabel() const
{
    // A system message counts as a label here, although preview has no branch for it and chooses
    // its line by media kind.
    if (m_deleted || m_system)
        return true;
    if (isAlbumItem())
        return caption().isEmpty();
    switch (m_mediaKind) {
    case MediaKind::none:
        return false;
    case MediaKind::image:
    case MediaKind::file:
    case MediaKind::video:
        return caption().isEmpty();
    default:
        return true;
    }
}

} // namespace velkani
