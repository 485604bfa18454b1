/*
 * Gives the transport tests a scripted host lookup and a way to read back what was logged. A
 * lookup counts itself first, then throws, waits or answers by the mode set at that moment.
 * Waiting lookups share their pending result with the resolver, whose destructor settles them with
 * an empty address list. For the log, take logMark() before the action and pass it as the start
 * index, so that earlier events are left out.
 */
#include "tests/net/net_fixture.h"

#include <QElapsedTimer>

namespace velkani::test {

QCoro::Task<QList<QHostAddress>> ScriptedResolver::lookup(QString)
{
    ++lookups;
    if (mode == Mode::fail)
        throw NetError::of(NetError::Kind::HostLookup);
    if (mode == Mode::hang) {
        auto pending = std::make_shared<Pending<QList<QHostAddress>>>();
        m_hanging.push_back(pending);
        co_return co_await pending->wait();
    }
    QList<QHostAddress> answer = addresses; // GCC 12 would move from the member
    co_return answer;
}

ScriptedResolver::~ScriptedResolver()
{
    for (auto& pending : m_hanging)
        pending->resolve({});
}

size_t logMark()
{
    return EventLog::instance().events().size();
}

std::vector<DiagEvent> eventsOf(const QString& cat, size_t from)
{
    std::vector<DiagEvent> out;
    const auto events = EventLog::instance().events();
    for (size_t i = from; i < events.size(); ++i) {
        if (events[i].cat == cat)
            out.push_back(events[i]);
    }
    return out;
}

std::vector<std::string> loggedData(const QString& cat, QStringView action, size_t from)
{
    std::vector<std::string> out;
    for (const DiagEvent& e : eventsOf(cat, from)) {
        // An event logged without data has none to read.
        if (e.action == action)
            out.push_back(e.data ? e.data->dump() : std::string("null"));
    }
    return out;
}

bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        // The condition is tested before the clock, so one that already holds succeeds without
        // running the event loop.
        if (guard.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace velkani::test
