#pragma once

// The account directory as the local relay serves it, on an origin of its
// own: GET "/api/acd/bootstrap" places every new installation in one relay
// cell and answers {"cell_id", "endpoint"}, the host (and port) of that
// cell's TLS listener; GET "/api/acd/region" answers {"region"}, the data
// region of the caller (404 when the placement names none).

#include <QString>

namespace velkani::relay {

class RelayServer;

struct DirectoryPlacement {
    QString cellId; // "cell1" to "cell9999"
    QString endpoint; // the cell's host name, with ":port" when not 443
    QString region = QStringLiteral("eu"); // "eu", "in", or empty for none
};

void registerDirectoryRoutes(RelayServer& directory, const DirectoryPlacement& placement);

} // namespace velkani::relay
