/*
 * Converts an Echo's share key to a link and back. Parsing cuts the first link out of surrounding
 * text, reads its fields and accepts them only together; a missing id, key or usable handle
 * rejects the link.
 */
#include "app/state/groups/echo_key.h"

#include "app/models/echo_meta.h"
#include "app/util/uri_query.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Counted in UTF-16 units, as QString measures its size.
constexpr qsizetype kMaxIdChars = 64;

bool validId(const QString& value)
{
    return !value.isEmpty() && value.size() <= kMaxIdChars;
}

bool endsLink(QChar c)
{
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"';
}

} // namespace

std::optional<EchoKey> EchoKey::tryParse(const QString& text)
{
    const QString trimmed = text.trimmed();
    const qsizetype start = trimmed.indexOf(u"velkani://echo?"_s);
    if (start < 0)
        return std::nullopt;
    qsizetype end = start;
    while (end < trimmed.size() && !endsLink(trimmed[end]))
        ++end;
    // Strict mode reports a malformed link as invalid instead of repairing it.
    const QUrl url(trimmed.mid(start, end - start), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"velkani" || url.host() != u"echo")
        return std::nullopt;
    const QUrlQuery query = formQuery(url);
    // The handle stays empty until it has been normalised below; the name is not checked, as it
    // may be empty.
    EchoKey key { formValue(query, u"g"_s).trimmed(), formValue(query, u"c"_s).trimmed(),
        formValue(query, u"k"_s).trimmed(), QString(), formValue(query, u"n"_s).trimmed() };
    const auto handle = EchoMeta::normalizeHandle(formValue(query, u"h"_s));
    if (!handle || !validId(key.groupId) || !validId(key.conductorId) || !validId(key.key))
        return std::nullopt;
    key.handle = *handle;
    return key;
}

QString EchoKey::toUri() const
{
    QString uri = u"velkani://echo?g="_s + uriComponent(groupId) + u"&c="_s + uriComponent(conductorId) + u"&k="_s
        + uriComponent(key) + u"&h="_s + uriComponent(handle);
    if (!name.isEmpty())
        uri += u"&n="_s + uriComponent(name);
    return uri;
}

QString EchoKey::shareText() const
{
    return u"Attune to :::"_s + handle + u" on Velkani — "_s + toUri();
}

} // namespace velkani
