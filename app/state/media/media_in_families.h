#pragma once

// The families of incoming media, built together on first use: the
// received message, its fetch, the posters, the temporary plain copies and
// the denied permissions.

#include "app/state/media/incoming_posters.h"
#include "app/state/media/media_fetch.h"
#include "app/state/media/media_in.h"
#include "app/state/media/media_permissions.h"
#include "app/state/media/media_tmp_copies.h"

namespace velkani {

struct MediaInFamilies {
    explicit MediaInFamilies(AppState& state)
        : incoming(state), fetch(state), posters(state), copies(state), permissions(state)
    {
    }

    MediaIn incoming;
    MediaFetch fetch;
    IncomingPosters posters;
    MediaTmpCopies copies;
    MediaPermissions permissions;
};

} // namespace velkani
