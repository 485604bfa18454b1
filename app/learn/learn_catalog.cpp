/*
 * Turns the decoded catalogue into the videos that can be shown, dropping an entry that breaks a
 * rule rather than failing the list. learnVideosOf first collects the usable section names, then
 * passes each item through videoOf, which needs both renditions accepted by LearnFile::fromJson.
 * Signature, version and edition are not looked at here; LearnStore::parseIndex checks them before
 * it calls in. No state is kept between calls apart from the compiled patterns.
 */
#include "app/learn/learn_catalog.h"

#include "app/util/json_int.h"

#include <QRegularExpression>

#include <cmath>
#include <map>
#include <set>

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
constexpr double kMaxDurationSeconds = 600;
constexpr qsizetype kMaxTitle = 60;
constexpr qsizetype kMaxSummary = 120;
constexpr qsizetype kMaxSectionName = 40;

std::optional<QString> textAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<QString>();
}

// Missing text counts as no match, so the guards can test fields that may be absent and
// dereference them afterwards.
bool matches(const QRegularExpression& pattern, const std::optional<QString>& text)
{
    return text && pattern.match(*text).hasMatch();
}

std::optional<qint64> sizeAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? std::nullopt : jsonInteger(*it, { .min = 1, .max = kMaxFileBytes });
}

std::map<QString, QString> sectionNames(const Json& catalog)
{
    std::map<QString, QString> names;
    const auto sections = catalog.find("sections");
    if (sections == catalog.end() || !sections->is_object())
        return names;
    // A section with a bad name is left out on its own; videos that refer to it are kept but get
    // no section.
    for (const auto& [id, name] : sections->items()) {
        if (!name.is_string())
            continue;
        const QString text = name.get<QString>();
        if (!text.isEmpty() && text.size() <= kMaxSectionName)
            names[qstr(id)] = text;
    }
    return names;
}

std::optional<LearnVideo> videoOf(const Json& item, const QString& folder, const std::map<QString, QString>& sections)
{
    static const QRegularExpression idPattern(u"^[a-z0-9-]{1,40}$"_s);
    if (!item.is_object())
        return std::nullopt;
    const auto files = item.find("files");
    if (files == item.end() || !files->is_object() || !files->contains("dark") || !files->contains("light"))
        return std::nullopt;
    const auto dark = LearnFile::fromJson((*files)["dark"], folder);
    const auto light = LearnFile::fromJson((*files)["light"], folder);
    const auto id = textAt(item, "id");
    const auto title = textAt(item, "title");
    // An absent summary becomes an empty one and is accepted, while a summary that is present but
    // not a string gives none and drops the video.
    const auto summary = item.contains("summary") ? textAt(item, "summary") : std::optional<QString>(QString());
    if (!dark || !light || !matches(idPattern, id) || !title || title->isEmpty() || title->size() > kMaxTitle
        || !summary || summary->size() > kMaxSummary)
        return std::nullopt;
    std::optional<QString> section;
    if (const auto sectionId = textAt(item, "section")) {
        if (const auto named = sections.find(*sectionId); named != sections.end())
            section = named->second;
    }
    return LearnVideo { *id, *title, *summary, *dark, *light, section };
}

} // namespace

QString LearnFile::durLabel() const
{
    // Rounded before it is split, so 59.6 becomes 60 and shows as "1:00", never "0:60".
    const long seconds = std::lround(dur);
    return QString::number(seconds / 60) + u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QChar(u'0'));
}

std::optional<LearnFile> LearnFile::fromJson(const Json& value, const QString& folder)
{
    // The names allow no slash, so both URLs stay directly in the folder; "intro-v2.mp4" passes,
    // while "intro.mp4" lacks the version and fails.
    static const QRegularExpression videoName(u"^[a-z0-9-]{1,48}-v[0-9]{1,3}\\.mp4$"_s);
    static const QRegularExpression posterName(u"^[a-z0-9-]{1,48}-v[0-9]{1,3}\\.webp$"_s);
    static const QRegularExpression sha(u"^[0-9a-f]{64}$"_s);
    if (!value.is_object())
        return std::nullopt;
    const auto file = textAt(value, "file");
    const auto poster = textAt(value, "poster");
    const auto fileSha = textAt(value, "sha256");
    const auto posterSha = textAt(value, "poster_sha256");
    const auto bytes = sizeAt(value, "bytes");
    const auto posterBytes = sizeAt(value, "poster_bytes");
    const auto dur = value.find("dur");
    if (!matches(videoName, file) || !matches(posterName, poster) || !matches(sha, fileSha) || !matches(sha, posterSha)
        || !bytes || !posterBytes || dur == value.end() || !dur->is_number())
        return std::nullopt;
    const double seconds = dur->get<double>();
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too; 600 passes and 600.5 does not.
    if (!(seconds > 0 && seconds <= kMaxDurationSeconds))
        return std::nullopt;
    return LearnFile { *file, *bytes, *fileSha, *poster, *posterBytes, *posterSha, seconds, QUrl(folder + u'/' + *file),
        QUrl(folder + u'/' + *poster) };
}

std::vector<LearnVideo> learnVideosOf(const Json& catalog, const QString& folder)
{
    const auto sections = sectionNames(catalog);
    std::vector<LearnVideo> videos;
    std::set<QString> seen;
    for (const Json& item : catalog.at("videos")) {
        auto video = videoOf(item, folder, sections);
        // An id counts as seen only once a valid video has used it, so a broken entry does not
        // hide a later good one with the same id.
        if (video && seen.insert(video->id).second)
            videos.push_back(std::move(*video));
    }
    return videos;
}

} // namespace velkani
