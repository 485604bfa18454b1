/*
 * Sorts files by name ending, by declared type and, for GIFs, by their first bytes; the tests are
 * independent, and no file is opened here.
 */
#include "app/media/attach_types.h"

#include "app/media/media_types.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

bool endsWithAny(const QString& name, const QStringList& extensions)
{
    // Only the name is lowered, so the extensions passed in must be lower case and carry their
    // dot.
    const QString lower = name.toLower();
    for (const QString& ext : extensions)
        if (lower.endsWith(ext))
            return true;
    return false;
}

} // namespace

std::optional<QString> attachExtOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" gives "gz", while ".profile" (dot at 0) and "photo." (dot last) give none.
    if (dot <= 0 || dot == name.size() - 1)
        return std::nullopt;
    return name.mid(dot + 1);
}

QString attachContentTypeForExt(const std::optional<QString>& extension)
{
    const QString known = mimeForExtension(extension.value_or(QString()).toLower());
    return known.isEmpty() ? u"application/octet-stream"_s : known;
}

bool isVideoFile(const QString& name, const std::optional<QString>& type)
{
    static const QStringList videos { u".mp4"_s, u".mov"_s, u".m4v"_s, u".3gp"_s, u".mkv"_s, u".webm"_s, u".avi"_s };
    // Either sign is enough: "clip.MP4" passes without a type, and a "video/" type passes under
    // any name.
    return (type && type->startsWith(u"video/"_s)) || endsWithAny(name, videos);
}

bool isStillImageFile(const QString& name)
{
    static const QStringList stills { u".jpg"_s, u".jpeg"_s, u".png"_s, u".webp"_s, u".heic"_s, u".heif"_s, u".bmp"_s };
    return endsWithAny(name, stills);
}

bool isGifFile(const QString& name, const std::optional<QString>& type, const std::optional<QByteArray>& bytes)
{
    if ((type && *type == u"image/gif"_s) || name.toLower().endsWith(u".gif"_s))
        return true;
    // Three bytes reading just "GIF" are not enough; a fourth must follow.
    return bytes && bytes->size() >= 4 && bytes->startsWith("GIF");
}

} // namespace velkani
