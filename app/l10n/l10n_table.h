#pragma once

// The small built-in table of English texts that screens look up by key,
// and the locales the UI offers.

#include <QList>
#include <QLocale>
#include <QString>

namespace velkani {

class L10n {
public:
    // The English text of `key`, or `key` itself when the table lacks it.
    static QString t(const QString& key);

    // "en", then the locale of `code` unless it is "en".
    static QList<QLocale> supportedLocales(const QString& code);
};

} // namespace velkani
