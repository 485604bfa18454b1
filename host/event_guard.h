#pragma once

// Around the delivery of one event: an exception that escapes the app's
// event handling is handed to the app's error route while it is being
// handled, and the event counts as not handled, so the loop goes on.

#include "channels/c_messenger.h"

#include <cstdio>

namespace velkani::host {

template <typename Deliver> bool deliverCatching(Deliver&& deliver, VelkaniReportUncaughtFn report)
{
    try {
        return deliver();
    } catch (...) {
        if (report)
            report();
        else
            std::fprintf(stderr, "velkani: unhandled exception in an event handler\n");
    }
    return false;
}

} // namespace velkani::host
