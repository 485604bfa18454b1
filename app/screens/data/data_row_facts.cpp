/*
 * Turns a message into the short texts and names that a row, tile or card shows. The functions
 * keep no state; the current time and the zone come in as arguments, so equal input gives equal
 * text, except for the video poster, which depends on a file being on disk. Absent optional values
 * mostly lead to an empty string or a shorter line.
 */
#include "app/screens/data/data_row_facts.h"

#include "app/data/velkani_storage.h"
#include "app/kit/labels/time_labels.h"
#include "app/l10n/lang.h"
#include "app/net/preview/link_preview_fetcher.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <array>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The part after the last dot, when that dot is neither first nor last.
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // lastIndexOf gives -1 without a dot. "a.tar.gz" gives "gz", while ".profile" and "name." give
    // nothing.
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

bool containsAny(const QString& text, std::initializer_list<const char16_t*> parts)
{
    return std::any_of(parts.begin(), parts.end(), [&text](const char16_t* part) { return text.contains(part); });
}

bool isOneOf(const QString& text, std::initializer_list<const char16_t*> values)
{
    return std::any_of(values.begin(), values.end(), [&text](const char16_t* value) { return text == value; });
}

} // namespace

DocGlyphFace docGlyphFor(const std::optional<QString>& contentType, const std::optional<QString>& name)
{
    const QString type = contentType.value_or(QString()).toLower();
    const QString ext = extensionOf(name.value_or(QString()).toLower());
    // "report.docx" is labelled "DOCX"; "sheet.numbers" has seven letters after the dot and gets
    // no label, though its glyph is still found.
    const QString label = ext.size() <= 4 ? ext.toUpper() : QString();
    if (type == u"application/pdf" || ext == u"pdf")
        return { DocGlyph::pdf, u"PDF"_s };
    // The order of the rules decides: "data.csv" with the type text/csv stops here as text, and
    // reaches the table rule only when its type does not match first.
    if (type.contains(u"wordprocessingml") || type == u"application/msword" || type.startsWith(u"text/")
        || isOneOf(ext, { u"doc", u"docx", u"odt", u"rtf", u"txt", u"md", u"pages" }))
        return { DocGlyph::text, label };
    if (type.contains(u"spreadsheetml") || type == u"application/vnd.ms-excel"
        || isOneOf(ext, { u"xls", u"xlsx", u"csv", u"tsv", u"ods", u"numbers" }))
        return { DocGlyph::table, label };
    if (type.contains(u"presentationml") || type == u"application/vnd.ms-powerpoint"
        || isOneOf(ext, { u"ppt", u"pptx", u"odp", u"key" }))
        return { DocGlyph::slides, label };
    if (containsAny(type, { u"zip", u"compressed", u"x-tar", u"gzip" })
        || isOneOf(ext, { u"zip", u"rar", u"7z", u"tar", u"gz", u"tgz", u"bz2", u"xz" }))
        return { DocGlyph::archive, label };
    if (type.startsWith(u"audio/")
        || isOneOf(ext, { u"mp3", u"m4a", u"wav", u"aac", u"ogg", u"oga", u"flac", u"opus" }))
        return { DocGlyph::audio, label };
    // Pictures and films are known by content type alone; "photo.png" without a type ends as a
    // plain file labelled "PNG".
    if (type.startsWith(u"image/"))
        return { DocGlyph::image, label };
    if (type.startsWith(u"video/"))
        return { DocGlyph::film, label };
    return { DocGlyph::file, label };
}

QString docGlyphName(DocGlyph glyph)
{
    // Indexed by the enum's value, so the names must stay in the order of DocGlyph, and a new
    // glyph needs its name at the same place.
    static constexpr std::array<const char*, 9> kNames
        = { "pdf", "text", "table", "slides", "archive", "audio", "image", "film", "file" };
    return QString::fromLatin1(kNames.at(size_t(glyph)));
}

QString dataSizeText(qint64 bytes)
{
    // Adding half a unit before the whole-number division rounds half up: 499 bytes give "0 KB",
    // 500 give "1 KB" and 999,500 give "1000 KB".
    if (bytes < 1'000'000)
        return QString::number((bytes + 500) / 1'000) + u" KB"_s;
    // Counts tenths of a megabyte to avoid floating point: 1,250,000 becomes 13 tenths, shown as
    // "1.3 MB".
    const qint64 tenths = (bytes + 50'000) / 100'000;
    return u"%1.%2 MB"_s.arg(tenths / 10).arg(tenths % 10);
}

QString dataSubtitle(const HubItem& item, qint64 nowMs, const QTimeZone& zone)
{
    QString subtitle = item.contact.nickname() + u" · "_s + formatTime(item.message.t(), nowMs, zone);
    // Tests whether a size is known, not whether it is above zero; a known size of 0 shows "0 KB".
    if (item.message.mediaSize())
        subtitle += u" · "_s + dataSizeText(*item.message.mediaSize());
    return subtitle;
}

QString voiceDateLine(qint64 timeMs, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs, zone).toString(u"dd/MM/yyyy HH:mm"_s);
}

LinkCardFacts linkCardFacts(const Message& message)
{
    LinkCardFacts facts;
    const QList<QUrl> urls = LinkPreviewFetcher::allUrls(message.text());
    // Without a link all fields stay empty, even if the message has a preview title.
    if (urls.isEmpty())
        return facts;
    facts.firstLink = urls.first().toString();
    QString host = urls.first().host();
    if (host.startsWith(u"www."))
        host = host.mid(4);
    const QString title = message.linkPreview() ? message.linkPreview()->title().trimmed() : QString();
    // A title of blanks only counts as none after the trim, and the host takes its place.
    facts.title = title.isEmpty() ? host : title;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, urls.size()); ++i) {
        QString link = urls[i].toString();
        // The full link is stored before its scheme is cut, so `shown` and `shownUrls` have equal
        // length and match by index; factsOf in the rows model pairs them that way.
        facts.shownUrls.append(link);
        for (const QString& scheme : { u"https://"_s, u"http://"_s })
            if (link.startsWith(scheme))
                link = link.mid(scheme.size());
        facts.shown.append(link);
    }
    // Five links show three and "+2 more".
    if (urls.size() > 3)
        facts.more = u'+' + QString::number(urls.size() - 3) + tx(u" more"_s);
    return facts;
}

QString linkSenderLine(const Message& message, const QString& display, qint64 nowMs, const QTimeZone& zone)
{
    return tx(message.mine() ? u"Sent to"_s : u"From"_s) + u' ' + display + u" · "_s
        + formatTime(message.t(), nowMs, zone);
}

bool offersBuildPreview(const AppState& state, const Message& message)
{
    return message.mine() && !message.linkPreview() && !message.viewOnce() && state.settings().privacy.linkPreviews
        && !state.values().duressActive;
}

QString videoPosterOf(const Message& m)
{
    if (m.mediaKind() != MediaKind::video || !m.mediaPath())
        return {};
    // The poster's path is derived from the video's home path, or from the media path when there
    // is none. The disk is checked at each call, so a poster made later is found by the next one.
    const QString poster = VelkaniStorage::posterPathFor(MediaFamily::videoHomePath(m).value_or(*m.mediaPath()));
    return QFileInfo::exists(poster) ? poster : QString();
}

} // namespace velkani
