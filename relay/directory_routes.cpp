/*
 * Registers two fixed GET answers, both settled when the routes are registered.
 */
#include "relay/directory_routes.h"

#include "relay/relay_server.h"

namespace velkani::relay {

void registerDirectoryRoutes(RelayServer& directory, const DirectoryPlacement& placement)
{
    // Built once and copied into the handler, so the placement need not outlive this call, and
    // changing it later has no effect on the answers.
    const Json answer { { "cell_id", placement.cellId.toStdString() },
        { "endpoint", placement.endpoint.toStdString() } };
    directory.route("GET", QStringLiteral("/api/acd/bootstrap"),
        [answer](const RelayRequest&) { return RelayResponse::json(200, answer); });
    const QString region = placement.region;
    directory.route("GET", QStringLiteral("/api/acd/region"), [region](const RelayRequest&) {
        return region.isEmpty() ? RelayResponse::json(404, Json { { "error", "none" } })
                                : RelayResponse::json(200, Json { { "region", region.toStdString() } });
    });
}

} // namespace velkani::relay
