/*
 * Answers language questions from one fixed table and turns the system's locale name into a tag of
 * the same form. Lookups ignore case and compare either whole tags or just the part before the
 * first dash. The table's order matters twice: it is the order offered, and the first row of a
 * language names its unlisted regions.
 */
#include "app/state/calls/transcript_languages.h"

#include <QLocale>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// (tag, name), in the order the languages are offered.
constexpr std::array<std::pair<QStringView, QStringView>, 27> kRows { {
    { u"en-US", u"English (US)" },
    { u"en-GB", u"English (UK)" },
    { u"en-IN", u"English (India)" },
    { u"hi-IN", u"Hindi" },
    { u"kn-IN", u"Kannada" },
    { u"ta-IN", u"Tamil" },
    { u"te-IN", u"Telugu" },
    { u"ml-IN", u"Malayalam" },
    { u"mr-IN", u"Marathi" },
    { u"bn-IN", u"Bengali" },
    { u"gu-IN", u"Gujarati" },
    { u"pa-IN", u"Punjabi" },
    { u"ur-PK", u"Urdu" },
    { u"es-ES", u"Spanish" },
    { u"fr-FR", u"French" },
    { u"de-DE", u"German" },
    { u"pt-BR", u"Portuguese" },
    { u"it-IT", u"Italian" },
    { u"nl-NL", u"Dutch" },
    { u"ru-RU", u"Russian" },
    { u"ar-SA", u"Arabic" },
    { u"tr-TR", u"Turkish" },
    { u"zh-CN", u"Chinese" },
    { u"ja-JP", u"Japanese" },
    { u"ko-KR", u"Korean" },
    { u"id-ID", u"Indonesian" },
    { u"vi-VN", u"Vietnamese" },
} };

// "pt-BR" gives "pt"; a tag without a dash is returned whole. The result is a view into the
// argument's text and must not outlive it.
QStringView primary(QStringView tag)
{
    const qsizetype dash = tag.indexOf(u'-');
    return dash < 0 ? tag : tag.left(dash);
}

} // namespace

QStringList TranscriptLanguages::offeredTags()
{
    QStringList tags;
    for (const auto& [tag, name] : kRows)
        tags.append(tag.toString());
    return tags;
}

// Whole tags are tried over the entire table first, so "en-GB" gives "English (UK)". In a single
// pass the en-US row would already match it by language. "en-AU" has no row and gets the first
// English one, "English (US)"; an unlisted language returns its tag unchanged.
QString TranscriptLanguages::languageName(const QString& tag)
{
    for (const auto& [rowTag, name] : kRows) {
        if (rowTag.compare(tag, Qt::CaseInsensitive) == 0)
            return name.toString();
    }
    for (const auto& [rowTag, name] : kRows) {
        if (primary(rowTag).compare(primary(tag), Qt::CaseInsensitive) == 0)
            return name.toString();
    }
    return tag;
}

// Regions don't count: "en-US" and "en-GB" are the same language here.
bool TranscriptLanguages::_sameLanguage(const QString& a, const QString& b)
{
    return primary(a).compare(primary(b), Qt::CaseInsensitive) == 0;
}

// "de_DE" becomes "de-DE", and "C" becomes "en" and then "en-US". Other tags without a region pass
// through as they are.
QString TranscriptLanguages::deviceTagOf(const QString& platformName)
{
    QString tag = platformName;
    tag.replace(u'_', u'-');
    // The C and POSIX locales speak the English of their messages.
    if (tag == u"C"_s || tag == u"POSIX"_s)
        tag = u"en"_s;
    return tag == u"en"_s ? u"en-US"_s : tag;
}

QString TranscriptLanguages::deviceLocaleTag()
{
    // Qt names locales with an underscore, as in "en_US", hence the conversion.
    return deviceTagOf(QLocale::system().name());
}

} // namespace velkani
