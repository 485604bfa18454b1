/*
 * Writes an event to the log for each screen change it is told of, with the names of the two
 * routes involved. Opening and replacing wait for a zero-delay call on the clock, while closing is
 * written at once. All three get their names from nameOf, which may search the route's object
 * tree.
 */
#include "app/diag/screen_log.h"

#include "app/diag/event_log.h"
#include "app/util/clock.h"

#include <QMetaObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr int kMaxWalkDepth = 60;

// The bare type name: QML types carry a generated suffix
// ("ChatSheet_QMLTYPE_3"), C++ types their namespaces.
QString viewTypeName(const QObject& object)
{
    QString name = QString::fromLatin1(object.metaObject()->className());
    // Position 0 is left alone, since cutting there would leave an empty name.
    if (const qsizetype suffix = name.indexOf(u"_QML"); suffix > 0)
        name.truncate(suffix);
    if (const qsizetype scope = name.lastIndexOf(u"::"); scope >= 0)
        name.remove(0, scope + 2);
    return name;
}

bool isScreenType(const QString& name)
{
    // Anchored at the end: "ChatSheet" matches, "SheetHeader" does not.
    static const QRegularExpression screenLike(u"(Screen|Sheet|Dialog|Page|Picker|Popup|Viewer|Pager)$"_s);
    return screenLike.match(name).hasMatch() && !name.startsWith(u'_') && !name.startsWith(u"Modal")
        && name != u"VelkaniPage";
}

QString firstScreenType(const QObject& object, int depth)
{
    const QString name = viewTypeName(object);
    if (isScreenType(name))
        return name;
    // An object at the depth limit is still tested by name; only its children are skipped.
    if (depth >= kMaxWalkDepth)
        return {};
    for (const QObject* child : object.children()) {
        if (QString found = firstScreenType(*child, depth + 1); !found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

// One waiting call and whether it has run; the flag lets a later afterFrame drop the handle.
struct ScreenLog::Deferred {
    bool fired = false;
    std::unique_ptr<ScheduledCall> call;
};

ScreenLog::ScreenLog(EventLog& log) : m_log(log)
{
}

ScreenLog::~ScreenLog() = default;

QString ScreenLog::nameOf(const ScreenRoute* route)
{
    if (!route)
        return u"—"_s;
    if (!route->name.isEmpty() && route->name != u"/")
        return route->name;
    if (route->content) {
        if (QString found = firstScreenType(*route->content, 0); !found.isEmpty())
            return found;
    }
    // The greedy match runs from the first "<" to the last ">", so "Route<List<int>>" becomes
    // "Route".
    static const QRegularExpression typeArguments(u"<.*>"_s);
    return QString(route->typeName).remove(typeArguments);
}

void ScreenLog::afterFrame(std::function<void()> record)
{
    // Handles of calls that already ran are dropped here, never from inside
    // their own call.
    m_deferred.remove_if([](const auto& deferred) { return deferred->fired; });
    // The callback keeps a raw pointer to this entry. The entry stays at its heap address when the
    // unique_ptr moves into the list, so the pointer remains good.
    auto deferred = std::make_unique<Deferred>();
    deferred->call = Clock::instance().schedule(
        std::chrono::milliseconds(0), [state = deferred.get(), record = std::move(record)] {
            state->fired = true;
            record();
        });
    m_deferred.push_back(std::move(deferred));
}

void ScreenLog::pushed(const ScreenRoute& route, const ScreenRoute* previous)
{
    // The previous route is named now, because its pointer need not outlive this call. The new
    // route is copied; if its content is destroyed before the callback, the QPointer reads null
    // and nameOf falls back to the type name.
    afterFrame([this, route, previousName = nameOf(previous)] {
        m_log.log(u"ui", u"open", Json { { "s", nameOf(&route) }, { "from", previousName } });
    });
}

void ScreenLog::replaced(const ScreenRoute& route, const ScreenRoute* old)
{
    afterFrame([this, route, oldName = nameOf(old)] {
        m_log.log(u"ui", u"replace", Json { { "s", nameOf(&route) }, { "was", oldName } });
    });
}

void ScreenLog::popped(const ScreenRoute& route, const ScreenRoute* nowOnTop)
{
    m_log.log(u"ui", u"close", Json { { "s", nameOf(&route) }, { "to", nameOf(nowOnTop) } });
}

} // namespace velkani
