/*
 * Hands closures to the thread this object lives on through Qt's event queue. Posting and closing
 * share one mutex-guarded flag, so a task is either queued before the flag falls, and then run or
 * removed, or refused.
 */
#include "host/platform_relay.h"

#include <QCoreApplication>
#include <QEvent>

namespace velkani::host {

namespace {

const QEvent::Type relayEventType = QEvent::Type(QEvent::registerEventType());

// The posted event owns its task: the queue frees it when the event is
// removed, run or not.
class RelayEvent : public QEvent {
public:
    explicit RelayEvent(PlatformRelay::Task task) : QEvent(relayEventType), task(std::move(task)) { }
    PlatformRelay::Task task;
};

} // namespace

PlatformRelay::PlatformRelay() = default;

PlatformRelay::~PlatformRelay()
{
    close();
}

bool PlatformRelay::post(Task task)
{
    const std::lock_guard lock(m_mutex);
    if (!m_open || !task)
        return false;
    // Queued under the lock: otherwise close() could clear the queue between the check and this
    // call, and the task would still arrive afterwards.
    QCoreApplication::postEvent(this, new RelayEvent(std::move(task)));
    return true;
}

void PlatformRelay::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_open = false;
    }
    // Runs after the lock is released, because freeing a task destroys its captures, and a
    // destructor that called post() would deadlock on the mutex.
    QCoreApplication::removePostedEvents(this, relayEventType);
}

bool PlatformRelay::event(QEvent* event)
{
    if (event->type() != relayEventType)
        return QObject::event(event);
    auto& relayed = static_cast<RelayEvent&>(*event);
    if (relayed.task)
        relayed.task();
    return true;
}

} // namespace velkani::host
