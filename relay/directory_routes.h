#pragma once

// The account directory as the local relay serves it, on an origin of its
// own: GET "/api/acd/bootstrap" places every new installation in one relay
// cell and answers {"cell_id", "endpoint"}, the host (and port) of that
// cell's TLS listener.

#include <QString>

namespace velkani::relay {

class RelayServer;

struct DirectoryPlacement {
    QString cellId; // "cell1" to "cell9999"
    QString endpoint; // the cell's host name, with ":port" when not 443
};

void registerDirectoryRoutes(RelayServer& directory, const DirectoryPlacement& placement);

} // namespace velkani::relay
