#pragma once

// The Google account behind the Google Drive place. Signing in needs a
// platform account service this desktop host does not have, so no account
// is ever signed in here: the permission request answers no and there are
// no headers to authorise a Drive request with.

#include "app/backup/destinations/sigv4.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class GoogleDriveAuth {
public:
    GoogleDriveAuth() = delete;

    // Asks for sign-in and access to a Drive folder of the app's own; true
    // when the user allowed it.
    static QCoro::Task<bool> request();
    // The headers that authorise a Drive request, or none when no Google
    // account is signed in.
    static QCoro::Task<std::optional<HeaderList>> headers();
};

} // namespace velkani
