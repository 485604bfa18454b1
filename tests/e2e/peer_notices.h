#pragma once

// The peer program's notification service: a recording one in place of the
// desktop's, taken by the push service on first use, so the requests of a
// test can read what the app showed. Main thread only.

#include "tests/support/recording_notifications.h"

namespace velkani::test {

RecordingNotifications& peerNotices();

} // namespace velkani::test
