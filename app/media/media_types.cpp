/*
 * Works out a content type from a file name and tells which extensions are runnable, using two
 * constant tables built on first use. A name is cut to its lower-case extension, and that is
 * matched exactly against the type table. The runnable check takes a bare extension and folds case
 * itself, so it does not rely on that step.
 */
#include "app/media/media_types.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace velkani {

QString mimeForExtension(const QString& extension)
{
    static const QHash<QString, QString> table {
        { u"jpg"_s, u"image/jpeg"_s },
        { u"jpeg"_s, u"image/jpeg"_s },
        { u"png"_s, u"image/png"_s },
        { u"gif"_s, u"image/gif"_s },
        { u"webp"_s, u"image/webp"_s },
        { u"heic"_s, u"image/heic"_s },
        { u"bmp"_s, u"image/bmp"_s },
        { u"mp4"_s, u"video/mp4"_s },
        { u"mov"_s, u"video/quicktime"_s },
        { u"m4a"_s, u"audio/mp4"_s },
        { u"aac"_s, u"audio/aac"_s },
        { u"mp3"_s, u"audio/mpeg"_s },
        { u"wav"_s, u"audio/wav"_s },
        { u"ogg"_s, u"audio/ogg"_s },
        { u"pdf"_s, u"application/pdf"_s },
        { u"txt"_s, u"text/plain"_s },
        { u"csv"_s, u"text/csv"_s },
        { u"zip"_s, u"application/zip"_s },
        { u"doc"_s, u"application/msword"_s },
        { u"docx"_s, u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s },
        { u"xls"_s, u"application/vnd.ms-excel"_s },
        { u"xlsx"_s, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s },
        { u"ppt"_s, u"application/vnd.ms-powerpoint"_s },
        { u"pptx"_s, u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s },
        { u"json"_s, u"application/json"_s },
        { u"heif"_s, u"image/heif"_s },
        { u"m4v"_s, u"video/x-m4v"_s },
        { u"3gp"_s, u"video/3gpp"_s },
        { u"mkv"_s, u"video/x-matroska"_s },
        { u"webm"_s, u"video/webm"_s },
        { u"avi"_s, u"video/x-msvideo"_s },
    };
    // The key is matched as given, so "JPG" misses; a miss returns a default-constructed QString.
    return table.value(extension);
}

QString fileExtension(const QString& name)
{
    // The last dot decides: "a.tar.gz" gives "gz", ".profile" gives "profile", and "name." gives
    // an empty string.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString mimeForFileName(const QString& name)
{
    return mimeForExtension(fileExtension(name));
}

bool isExecutableExtension(const QString& extension)
{
    // Entries must be lower case, because the argument is lowered before the lookup and an
    // upper-case entry would never match.
    static const QSet<QString> runnable { u"desktop"_s, u"sh"_s, u"bash"_s, u"run"_s, u"bin"_s, u"appimage"_s, u"exe"_s,
        u"msi"_s, u"bat"_s, u"cmd"_s, u"com"_s, u"scr"_s, u"ps1"_s, u"vbs"_s, u"js"_s, u"jar"_s, u"py"_s, u"pl"_s,
        u"deb"_s, u"rpm"_s, u"apk"_s, u"command"_s, u"app"_s };
    return runnable.contains(extension.toLower());
}

} // namespace velkani
