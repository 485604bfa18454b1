/*
 * Receives the host's drag messages and passes them to zones that the app registers. A call runs
 * from the channel handler through handle, which contains errors, to dispatch, which scales the
 * position and looks for a zone there. Hover changes go through one function that remembers the
 * current zone, so a zone hears only of entering and leaving. A drop first ends the hover, then
 * hands the paths to the zone and tells the host whether it was taken.
 */
#include "app/platform/drop_bridge.h"

#include "app/diag/event_log.h"
#include "app/platform/host_call.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

QString DroppedFile::name() const
{
    // lastIndexOf gives -1 when a separator is absent, so the later of the two wins, and a bare
    // name is returned whole because the cut then starts at 0.
    const qsizetype cut = std::max(m_path.lastIndexOf(u'\\'), m_path.lastIndexOf(u'/'));
    return m_path.mid(cut + 1);
}

qint64 DroppedFile::length() const
{
    const QFileInfo info(m_path);
    return info.exists() ? info.size() : -1;
}

QByteArray DroppedFile::readAsBytes() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace {

// Not owned. Whoever sets it must set it back to null before the bridge is destroyed, as the
// destructor does not touch it.
DropBridge* g_dropBridgeOfWindow = nullptr;

std::optional<double> firstWindowRatio()
{
    const auto windows = QGuiApplication::topLevelWindows();
    if (windows.isEmpty())
        return std::nullopt;
    return windows.first()->devicePixelRatio();
}

} // namespace

// The ratio is kept as a function and asked again for each point, so a changed ratio is followed.
DropBridge::DropBridge(channels::BinaryMessenger& messenger, RatioSource ratio)
    : m_channel(messenger, u"velkani/drop"_s), m_ratio(ratio ? std::move(ratio) : RatioSource(&firstWindowRatio))
{
}

DropBridge* DropBridge::ofWindow()
{
    return g_dropBridgeOfWindow;
}

void DropBridge::setOfWindow(DropBridge* bridge)
{
    g_dropBridgeOfWindow = bridge;
}

DropBridge::~DropBridge()
{
    // The handler captures this object, so it has to go before the object does.
    if (m_handlerInstalled)
        m_channel.setHandler({});
}

void DropBridge::add(std::shared_ptr<DropZone> zone)
{
    m_zones.push_back(std::move(zone));
    // One handler serves all zones and stays when the last zone is removed; calls then simply find
    // no zone.
    if (m_handlerInstalled)
        return;
    m_handlerInstalled = true;
    m_channel.setHandler([this](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
        reply(MethodResult::success(handle(call)));
    });
}

void DropBridge::remove(const std::shared_ptr<DropZone>& zone)
{
    std::erase(m_zones, zone);
    // Otherwise the next hover change would call into a zone that was already removed, and the
    // bridge would keep it alive.
    if (m_hovered == zone)
        m_hovered.reset();
}

EncodableValue DropBridge::handle(const channels::MethodCall& call)
{
    // Also catches what a zone's callbacks throw, so the host still gets a reply, an empty one.
    // The log names the method and the type of error.
    try {
        return dispatch(call);
    } catch (const std::exception& error) {
        EventLog::instance().log(
            u"drop", u"fail", Json { { "m", call.method }, { "err", EventLog::errorType(error) } });
    }
    return {};
}

EncodableValue DropBridge::dispatch(const channels::MethodCall& call)
{
    if (call.method == u"entered" || call.method == u"updated") {
        const auto* list = call.arguments.get<EncodableList>();
        // A position that is missing or too short counts as being over no zone, which ends the
        // current hover.
        hover(list && list->size() >= 2 ? zoneAt(point((*list)[0], (*list)[1])) : nullptr);
        return {};
    }
    if (call.method == u"exited") {
        hover(nullptr);
        return {};
    }
    if (call.method != u"dropped")
        return {};

    const EncodableMap* map = call.arguments.map();
    std::shared_ptr<DropZone> zone;
    if (map) {
        const EncodableValue none;
        const EncodableValue* x = map->find(u"x");
        const EncodableValue* y = map->find(u"y");
        zone = zoneAt(point(x ? *x : none, y ? *y : none));
    }
    // The zone hears that the pointer left before it gets the files, and the hover ends even if
    // nothing takes the drop.
    hover(nullptr);
    if (!zone)
        return false;

    // A zone was found only if the arguments were a map, so the map can be used from here without
    // another check.
    QStringList paths;
    if (const EncodableValue* entry = map->find(u"paths")) {
        if (const auto* list = entry->get<EncodableList>()) {
            for (const auto& item : *list) {
                if (const auto* path = item.get<QString>(); path && !path->isEmpty())
                    paths.append(*path);
            }
        }
    }
    int dirs = 0;
    if (const EncodableValue* entry = map->find(u"dirs")) {
        if (const auto* list = entry->get<EncodableList>())
            dirs = int(list->size());
    }
    // Folders are only counted, so a drop of folders alone still reaches the zone, with an empty
    // path list.
    if (paths.isEmpty() && dirs == 0)
        return false;
    EventLog::instance().log(u"drop", u"files", Json { { "n", paths.size() }, { "dirs", dirs } });
    if (zone->onDrop)
        zone->onDrop(paths, dirs);
    return true;
}

std::optional<QPointF> DropBridge::point(const EncodableValue& x, const EncodableValue& y) const
{
    const auto px = numberOf(x);
    const auto py = numberOf(y);
    if (!px || !py)
        return std::nullopt;
    // Host positions are divided by the ratio to get logical pixels: (300, 150) at 1.5 becomes
    // (200, 100). Without a positive ratio they are used as they come.
    const auto ratio = m_ratio();
    if (ratio && *ratio > 0)
        return QPointF(*px / *ratio, *py / *ratio);
    return QPointF(*px, *py);
}

std::shared_ptr<DropZone> DropBridge::zoneAt(const std::optional<QPointF>& point) const
{
    if (!point)
        return nullptr;
    // A copy: a zone's test may add or remove zones.
    const auto zones = m_zones;
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
        if ((*it)->contains && (*it)->contains(*point))
            return *it;
    }
    return nullptr;
}

void DropBridge::hover(const std::shared_ptr<DropZone>& zone)
{
    // Repeated "updated" calls within one zone end here.
    if (zone == m_hovered)
        return;
    // The new zone is stored before the callbacks run, so one that calls back into the bridge sees
    // the new state, and the local copy keeps the old zone alive until it has been told.
    const auto previous = std::exchange(m_hovered, zone);
    if (previous && previous->onHover)
        previous->onHover(false);
    if (zone && zone->onHover)
        zone->onHover(true);
}

} // namespace velkani
