/*
 * Builds the process's one set of deployment values, taking each from the environment or else from
 * the build's default. The text is normalised on the way in, so users can compare and join the
 * values without further trimming. The result is a function-local static: environment changes
 * after the first call to current() have no effect on it, while testRun() reads its variable anew.
 */
#include "app/net/transport/deployment.h"

#include "app/net/transport/deployment_defaults.h"

#include <QUrl>

namespace velkani {
namespace {

QString setting(const char* envName, const char* built)
{
    // An empty variable counts as unset, so the environment cannot blank out a build default.
    const QByteArray env = qgetenv(envName);
    return QString::fromUtf8(env.isEmpty() ? QByteArray(built) : env);
}

QString origin(QString url)
{
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

} // namespace

HostAddressMap Deployment::parseHostMap(const QString& text)
{
    HostAddressMap map;
    for (const QString& entry : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(u'=');
        // Skips an entry without "=" or with nothing before it.
        if (eq <= 0)
            continue;
        const QString host = entry.left(eq).trimmed().toLower();
        QStringList ips;
        for (const QString& ip : entry.mid(eq + 1).split(u',', Qt::SkipEmptyParts))
            ips.append(ip.trimmed());
        // An entry such as "b=" adds no host, and a host given twice keeps its last list.
        if (!ips.isEmpty())
            map[host] = ips;
    }
    return map;
}

QString Deployment::cellHost(const QString& cell) const
{
    // replace() changes the string in place, so it works on a copy and the template keeps its
    // "{cell}".
    QString host = relayCellHost;
    return host.replace(QStringLiteral("{cell}"), cell);
}

bool Deployment::testRun()
{
    return qEnvironmentVariable("VELKANI_TEST_RUN") == u"true";
}

const Deployment& Deployment::current()
{
    // These initialisers go by position and must follow the field order in Deployment; two swapped
    // strings would still compile.
    static const Deployment deployment {
        origin(setting("VELKANI_RELAY_URL", VELKANI_DEFAULT_RELAY_URL)),
        parseHostMap(setting("VELKANI_RELAY_FALLBACKS", VELKANI_DEFAULT_RELAY_FALLBACKS)),
        origin(setting("VELKANI_WEB_ORIGIN", VELKANI_DEFAULT_WEB_ORIGIN)),
        origin(setting("VELKANI_ACCOUNT_DIRECTORY", VELKANI_DEFAULT_ACCOUNT_DIRECTORY)),
        origin(setting("VELKANI_PROBE_CONNECTIVITY", VELKANI_DEFAULT_PROBE_CONNECTIVITY)),
        origin(setting("VELKANI_PROBE_TRACE", VELKANI_DEFAULT_PROBE_TRACE)),
        setting("VELKANI_OFFICIAL_ACCOUNT", VELKANI_DEFAULT_OFFICIAL_ACCOUNT),
        setting("VELKANI_OFFICIAL_IDENTITY_KEY", VELKANI_DEFAULT_OFFICIAL_IDENTITY_KEY),
        setting("VELKANI_RELAY_CELL_HOST", VELKANI_DEFAULT_RELAY_CELL_HOST).toLower(),
        setting("VELKANI_RELAY_INFRA_HOST", VELKANI_DEFAULT_RELAY_INFRA_HOST).toLower(),
        setting("VELKANI_RELAY_TUNNEL_HOSTS", VELKANI_DEFAULT_RELAY_TUNNEL_HOSTS)
            .toLower()
            .split(u';', Qt::SkipEmptyParts),
        origin(setting("VELKANI_CLOUD_EU", VELKANI_DEFAULT_CLOUD_EU)),
        origin(setting("VELKANI_CLOUD_IN", VELKANI_DEFAULT_CLOUD_IN)),
    };
    return deployment;
}

} // namespace velkani
