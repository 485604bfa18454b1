/*
 * Carries failures into the event log along two paths. Qt messages and QML warnings are logged
 * directly, while exceptions travel as std::exception_ptr and are rethrown to read their text. The
 * wrappers catch at the edge of a callback, task or thread, so the code that runs them sees a
 * normal return.
 */
#include "app/main/error_routes.h"

#include "app/diag/event_log.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQmlError>
#include <QThread>

#include <cstdio>

namespace velkani {

namespace {

QtMessageHandler g_previousHandler = nullptr;
// Logging may itself emit a Qt message; that one goes straight on.
thread_local bool t_inRoute = false;

void qtMessageRoute(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only the application's own thread logs here. A fatal message ends the process once the
    // handlers return, so it has to be logged before it is passed on.
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !t_inRoute && QThread::currentThread() == qApp->thread()) {
        t_inRoute = true;
        Json extra { { "lib", context.category ? context.category : "default" } };
        if (context.file)
            extra["ctx"] = QStringLiteral("%1:%2").arg(QString::fromUtf8(context.file)).arg(context.line);
        EventLog::instance().logError(u"qt", message, std::move(extra));
        t_inRoute = false;
    }
    // Runs for unlogged messages too, so warnings and messages from other threads keep their usual
    // output.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The error text of any exception: typed for std::exception, a fixed word otherwise.
void logException(QStringView action, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        EventLog::instance().logError(action, e);
    } catch (...) {
        EventLog::instance().logError(action, u"unknown exception");
    }
}

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return EventLog::errText(e);
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        // The by-value parameter keeps the task in this coroutine's frame across suspensions; its
        // exception surfaces at the co_await.
        co_await std::move(task);
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

} // namespace

void installErrorRoutes()
{
    // The static initialiser runs once. A second installation would return qtMessageRoute itself
    // as the previous handler, and every message would then recurse without end.
    static const bool installed = [] {
        g_previousHandler = qInstallMessageHandler(&qtMessageRoute);
        return true;
    }();
    Q_UNUSED(installed);
}

void routeQmlErrors(QQmlEngine* engine)
{
    // With the engine as context object, the connection ends when the engine is destroyed.
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) {
            Json extra { { "lib", "qml" } };
            if (error.url().isValid())
                extra["ctx"] = QStringLiteral("%1:%2").arg(error.url().fileName()).arg(error.line());
            EventLog::instance().logError(u"qml", error.description(), std::move(extra));
        }
    });
}

void reportUncaught(std::exception_ptr error)
{
    logException(u"uncaught", error);
    // The console still shows what nobody handled.
    std::fprintf(stderr, "velkani: unhandled exception: %s\n", qPrintable(describe(error)));
}

std::function<void()> guarded(std::function<void()> fn)
{
    return [fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            reportUncaught(std::current_exception());
        }
    };
}

void startDetached(QCoro::Task<> task)
{
    // The wrapper owns the task; QCoro keeps a started coroutine alive when
    // its handle is dropped.
    runDetached(std::move(task));
}

std::function<void()> guardedThread(std::function<void()> fn)
{
    // The captured exception_ptr keeps the exception alive until the queued call runs, after this
    // thread may have finished.
    return [fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            // The event log lives on the main thread.
            QMetaObject::invokeMethod(
                qApp, [error = std::current_exception()] { logException(u"thread", error); }, Qt::QueuedConnection);
        }
    };
}

} // namespace velkani

extern "C" __attribute__((visibility("default"))) void velkani_report_uncaught(void)
{
    // Call this from inside a catch block: elsewhere std::current_exception() is null and there is
    // nothing to rethrow.
    velkani::reportUncaught(std::current_exception());
}
