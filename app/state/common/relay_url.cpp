/*
 * Decides from text which relay address to use, which host a move names and whether a failed
 * handshake was a refusal. A stored address passes a row of refusals and falls back to the
 * deployment's default at the first that applies. For a move, movedHost reduces the endpoint to a
 * bare host, the form knownCell takes.
 */
#include "app/state/common/relay_url.h"

#include "app/net/transport/deployment.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Addresses that only make sense on a developer's machine: the local host,
// IPv4 loopback and the address an Android emulator reaches its host under.
const QStringList& localNames()
{
    static const QStringList names { u"localhost"_s, u"127.0.0.1"_s, u"10.0.2.2"_s };
    return names;
}

QString hostOrText(const QString& text)
{
    // Text without a scheme parses with no host, so a bare host name falls back to the text itself
    // and still compares.
    const QUrl url(text);
    const QString host = url.isValid() ? url.host() : QString();
    return host.isEmpty() ? text.toLower() : host.toLower();
}

} // namespace

QString RelayUrl::effective(const std::optional<QString>& stored)
{
    const Deployment& deployment = Deployment::current();
    const QString trimmed = stored.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return deployment.relayBaseUrl;
    const QString lower = trimmed.toLower();
    QStringList refused = localNames() + deployment.relayTunnelHosts;
    if (!deployment.relayInfraHost.isEmpty())
        refused.append(deployment.relayInfraHost);
    // A substring test on the whole lower-cased text, so it also works on text that does not parse
    // as a URL; the listed names must be lower case to match.
    for (const QString& name : std::as_const(refused)) {
        if (lower.contains(name))
            return deployment.relayBaseUrl;
    }
    // Compares whole hosts, so a host that merely ends in the main relay's name is not refused
    // here.
    if (hostOrText(trimmed) == QUrl(deployment.relayBaseUrl).host().toLower())
        return deployment.relayBaseUrl;
    // Tokens travel in the socket's address: only TLS may carry them.
    if (!lower.startsWith(u"https://"))
        return deployment.relayBaseUrl;
    return trimmed;
}

QString RelayUrl::cellOf(const QString& url)
{
    const QUrl parsed(url);
    const QString host = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : url;
    for (const QString& label : host.split(u'.')) {
        if (label.startsWith(u"cell"))
            return label;
    }
    return host;
}

QString RelayUrl::movedHost(const QString& endpoint)
{
    QString host = endpoint.trimmed();
    for (const QString& scheme : { u"https://"_s, u"http://"_s }) {
        if (host.startsWith(scheme, Qt::CaseInsensitive)) {
            host = host.mid(scheme.size());
            break;
        }
    }
    const qsizetype slash = host.indexOf(u'/');
    if (slash >= 0)
        host.truncate(slash);
    return host.toLower();
}

std::optional<QString> RelayUrl::knownCell(const QString& host)
{
    static const QRegularExpression cellPattern(u"^cell[1-9][0-9]{0,3}$"_s);
    const QString cell = cellOf(u"https://"_s + host);
    // The pattern refuses "cell0" and "cell07"; the comparison then refuses a well-formed label
    // under a foreign domain.
    if (!cellPattern.match(cell).hasMatch() || host != Deployment::current().cellHost(cell))
        return std::nullopt;
    return cell;
}

bool RelayUrl::handshakeRefused(const std::optional<QString>& message)
{
    if (!message || !message->contains(u"not upgraded to websocket"))
        return false;
    static const QRegularExpression statusPattern(u"status code:?\\s*(\\d{3})"_s);
    const QRegularExpressionMatch match = statusPattern.match(*message);
    // Without a status the upgrade failure itself counts as a refusal; "status code: 502" does
    // not.
    if (!match.hasMatch())
        return true;
    const QString status = match.captured(1);
    return status == u"401" || status == u"403";
}

bool RelayUrl::isValidAccountId(const QString& text)
{
    static const QRegularExpression uuid(
        u"^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"_s);
    return uuid.match(text.trimmed()).hasMatch();
}

} // namespace velkani
