#pragma once

// Awaiting a GStreamer promise from a main-thread coroutine: the reply is
// copied on the thread that gives it and handed over through the event loop.

#include "app/calls/gst/gst_handles.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace velkani::gst {

// Hands a fresh promise to `emit` (which passes it to an action signal) and
// answers a copy of the reply (an empty structure when there is none);
// GstRefused when the promise was interrupted or the reply names an error.
QCoro::Task<StructurePtr> awaitPromise(std::function<void(GstPromise*)> emit);

} // namespace velkani::gst
