#pragma once

// Deployment values: where the maker's services live. Each is a build setting
// (CMake cache variables VELKANI_RELAY_URL, VELKANI_RELAY_FALLBACKS,
// VELKANI_WEB_ORIGIN, VELKANI_ACCOUNT_DIRECTORY, VELKANI_PROBE_CONNECTIVITY,
// VELKANI_PROBE_TRACE, VELKANI_OFFICIAL_ACCOUNT, VELKANI_OFFICIAL_IDENTITY_KEY,
// VELKANI_RELAY_CELL_HOST, VELKANI_RELAY_INFRA_HOST, VELKANI_RELAY_TUNNEL_HOSTS,
// VELKANI_CLOUD_EU, VELKANI_CLOUD_IN)
// that the environment variable of the same name overrides at run time, so
// tests and the local run point everything at loopback. Fallback lists read
// "host=ip,ip;host2=ip".

#include <QString>
#include <QStringList>

#include <map>

namespace velkani {

using HostAddressMap = std::map<QString, QStringList>;

struct Deployment {
    QString relayBaseUrl; // production relay origin, no trailing "/"
    HostAddressMap relayFallbacks; // built-in fallback addresses per relay host
    QString webOrigin; // the maker's web site
    QString accountDirectory; // the maker's account directory origin
    QString probeConnectivity; // public endpoint answering "/generate_204"
    QString probeTrace; // public CDN endpoint answering "/cdn-cgi/trace"
    QString officialAccountId; // account id of the official account, a lower-case UUID
    QString officialIdentityKey; // its 32-byte identity public key, standard base64
    // A relay cell's host name with "{cell}" for its label; may end in ":port".
    QString relayCellHost;
    QString relayInfraHost; // the maker's infrastructure host, lower case
    QStringList relayTunnelHosts; // tunnelling services' names, lower case
    // The cloud backup service's origin per data region ("eu", "in").
    QString cloudEu;
    QString cloudIn;

    // The host name (with the template's port, if any) of relay cell `cell`.
    QString cellHost(const QString& cell) const;

    // Whether the process runs under a test run (VELKANI_TEST_RUN is "true"),
    // read at each call: such a run fetches no add-on updates by itself.
    static bool testRun();

    // The values in force: build settings, each replaced by its environment variable.
    static const Deployment& current();
    static HostAddressMap parseHostMap(const QString& text);
};

} // namespace velkani
