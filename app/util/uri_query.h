#pragma once

// Query values of the app's share links, written and read the way web forms
// and JavaScript's encodeURIComponent do.

#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace velkani {

// `value` as a URI component: everything but letters, digits and
// "-_.!~*'()" percent-encoded with upper-case digits.
inline QString uriComponent(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!*'()"));
}

// The query of `url`, where "+" stands for a blank as in forms.
inline QUrlQuery formQuery(const QUrl& url)
{
    QString encoded = url.query(QUrl::FullyEncoded);
    encoded.replace(u'+', QStringLiteral("%20"));
    return QUrlQuery(encoded);
}

// The decoded value of `key` in `query`, empty when absent.
inline QString formValue(const QUrlQuery& query, const QString& key)
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace velkani
