#include "relay/directory_routes.h"

#include "relay/relay_server.h"

namespace velkani::relay {

void registerDirectoryRoutes(RelayServer& directory, const DirectoryPlacement& placement)
{
    const Json answer { { "cell_id", placement.cellId.toStdString() },
        { "endpoint", placement.endpoint.toStdString() } };
    directory.route("GET", QStringLiteral("/api/acd/bootstrap"),
        [answer](const RelayRequest&) { return RelayResponse::json(200, answer); });
}

} // namespace velkani::relay
