/*
 * Compares the current thread with the application object's thread to choose between a direct call
 * and a queued one.
 */
#include "app/util/main_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace velkani {

void onMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace velkani
