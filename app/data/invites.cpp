/*
 * Converts an invite between its link forms and the struct. tryParse tries the text as a link
 * first and as a bare account id second, while both writers share one query builder, so the app
 * link and the web link differ only in what precedes the query.
 */
#include "app/data/invites.h"

#include "app/net/transport/deployment.h"
#include "app/util/uri_query.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr qsizetype kMinBareIdChars = 6;
constexpr qsizetype kMaxBareIdChars = 64;

std::optional<QString> nonEmpty(const QString& value)
{
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

bool isInviteLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"velkani")
        return true;
    if (scheme != u"https" && scheme != u"http")
        return false;
    // The host is not compared: "/i" and "/app/i" pass, "/i/" does not.
    const QString path = url.path();
    return path == u"/i" || path.endsWith(u"/i");
}

QString query(const VelkaniInvite& invite)
{
    QString text = u"?a="_s + uriComponent(invite.accountId);
    // An empty handle or token is left out, matching the parser, which reads an empty value as
    // none.
    if (invite.handle && !invite.handle->isEmpty())
        text += u"&h="_s + uriComponent(*invite.handle);
    if (invite.preAuth && !invite.preAuth->isEmpty())
        text += u"&p="_s + uriComponent(*invite.preAuth);
    return text;
}

} // namespace

std::optional<VelkaniInvite> VelkaniInvite::tryParse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && isInviteLink(url)) {
        const QUrlQuery items = formQuery(url);
        const QString accountId = formValue(items, u"a"_s).trimmed();
        // A link without an account id ends here and is not tried as a bare id.
        if (accountId.isEmpty())
            return std::nullopt;
        return VelkaniInvite { accountId, nonEmpty(formValue(items, u"h"_s)), nonEmpty(formValue(items, u"p"_s)) };
    }
    static const QRegularExpression bareId(u"^[0-9a-fA-F]{6,}[0-9a-fA-F-]*$"_s);
    // The pattern sets no upper length, so the size check does. "abcdef-12" passes; "abc-def123"
    // fails, its dash falling within the first six characters.
    if (trimmed.size() >= kMinBareIdChars && trimmed.size() <= kMaxBareIdChars && bareId.match(trimmed).hasMatch())
        return VelkaniInvite { trimmed, std::nullopt, std::nullopt };
    return std::nullopt;
}

QString VelkaniInvite::toUri() const
{
    return u"velkani://add"_s + query(*this);
}

QString VelkaniInvite::toWebUri() const
{
    return Deployment::current().relayBaseUrl + u"/i"_s + query(*this);
}

} // namespace velkani
