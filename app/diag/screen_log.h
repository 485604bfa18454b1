#pragma once

// Records which screen opens and closes: "ui"/"open", "ui"/"replace" and
// "ui"/"close" events. The navigator's observer calls it with the routes
// involved.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <utility>

namespace velkani {

class EventLog;
class ScheduledCall;

// What the screen log needs to know of one route.
struct ScreenRoute {
    QString name; // the name the route was given; may be empty or "/"
    QPointer<QObject> content; // the route's content, once it is mounted
    QString typeName; // the route's own type name
};

class ScreenLog {
public:
    explicit ScreenLog(EventLog& log);
    ~ScreenLog();

    // A route's name for the log: "—" for none; its given name unless empty
    // or "/"; for a route with mounted content the first view type met in
    // a depth-first walk of it (60 levels at most) whose name ends in Screen, Sheet, Dialog, Page, Picker, Popup,
    // Viewer or Pager; else its own type name without "<…>" parts.
    static QString nameOf(const ScreenRoute* route);

    // After the current frame, so a new route's content is mounted by then.
    void pushed(const ScreenRoute& route, const ScreenRoute* previous);
    void replaced(const ScreenRoute& route, const ScreenRoute* old);
    // At once.
    void popped(const ScreenRoute& route, const ScreenRoute* nowOnTop);

private:
    struct Deferred;
    void afterFrame(std::function<void()> record);

    EventLog& m_log;
    std::list<std::unique_ptr<Deferred>> m_deferred;
};

} // namespace velkani
