#pragma once

// The languages of transcripts: the names shown for language tags, from a
// fixed table of the recognisers' languages, and the tag of the device's
// own language.

#include <QString>
#include <QStringList>

namespace velkani {

class TranscriptLanguages {
public:
    TranscriptLanguages() = delete;

    // The row of that tag (ignoring case), else the first row of its
    // language ("en-AU" is "English (US)"), else the tag itself.
    static QString languageName(const QString& tag);
    // The tags of the table, in the order the languages are offered.
    static QStringList offeredTags();
    // Both tags name the same language, whatever their regions.
    static bool _sameLanguage(const QString& a, const QString& b);
    // The tag of a platform's locale name ("de_DE" or "de-DE" is "de-DE");
    // a bare "en" is "en-US", and the C locale counts as English.
    static QString deviceTagOf(const QString& platformName);
    // The tag of this system's locale.
    static QString deviceLocaleTag();
};

} // namespace velkani
