#pragma once

// Hands the pages the allocator keeps after a large free back to the system.
// glibc keeps freed heap memory for reuse; after the app lets go of much at
// once (a chat's older messages, a window of rows) that memory would stay
// resident though nothing uses it.

namespace velkani {

// Trims now; from any thread.
void trimHeap();

// Trims once, shortly after the caller's turn of the event loop, so the
// items deleted later are gone first; calls meanwhile share that one trim.
void trimHeapSoon();

} // namespace velkani
