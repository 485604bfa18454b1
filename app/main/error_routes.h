#pragma once

// Routes that carry every uncaught error of the app into the event log
// (category "error") while the app keeps running:
//
// - Qt's own reports: critical and fatal messages through a message handler
//   chained in front of the one installed before ("qt", with "lib": the
//   logging category and "ctx": file and line when Qt gives them), then
//   passed on to that handler;
// - QML errors of an engine (warnings signal: "qml", "lib": "qml", "ctx":
//   the document and line), still printed by the engine as before;
// - exceptions escaping a slot, timer or callback wrapped with `guarded`,
//   and failures of tasks started with `startDetached` ("uncaught"), also
//   printed to the console as unhandled;
// - exceptions escaping work run on a thread through `guardedThread`
//   ("thread"), recorded on the main thread.
//
// Exceptions that escape an event handler through Qt's own dispatch are
// caught by the host around each event and handed back through the C entry
// `velkani_report_uncaught` (recorded as "uncaught").

#include <QPointer>

#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

class QQmlEngine;

namespace velkani {

// Installs the Qt message route (once per process).
void installErrorRoutes();
// Routes the engine's QML errors.
void routeQmlErrors(QQmlEngine* engine);

// Records an exception that nobody handled (action "uncaught").
void reportUncaught(std::exception_ptr error);

// `fn` with every exception it throws recorded as uncaught.
std::function<void()> guarded(std::function<void()> fn);
// Runs the task to its end without awaiting; a failure is recorded as uncaught.
void startDetached(QCoro::Task<> task);
// `fn` for a thread of its own: an escaping exception is recorded (action
// "thread") on the main thread instead of ending the process.
std::function<void()> guardedThread(std::function<void()> fn);

} // namespace velkani

// For the host: records the exception being handled as uncaught.
extern "C" void velkani_report_uncaught(void);
