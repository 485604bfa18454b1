#pragma once

// The event loop of fuzz targets that run Qt code: one QCoreApplication for
// the process, and delivering what an input left queued (posted calls,
// deferred deletes) before the next input starts.

#include <QCoreApplication>

namespace velkani::fuzz {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    new QCoreApplication(argc, argv); // kept for the whole process
}

// A queued call may queue another: a few rounds deliver the chains these
// targets make.
inline void deliverQueued()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace velkani::fuzz
