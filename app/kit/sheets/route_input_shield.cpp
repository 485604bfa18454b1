#include "app/kit/sheets/route_input_shield.h"

#include <QEvent>
#include <QMetaObject>
#include <QQuickWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace velkani {
namespace {

// One per window with an open route: it watches the window's presses and
// knows its open routes in the order they opened, the topmost last.
class WindowShield final : public QObject {
public:
    static WindowShield* of(QQuickWindow* window)
    {
        for (QObject* child : window->children())
            if (auto* existing = dynamic_cast<WindowShield*>(child))
                return existing;
        auto* shield = new WindowShield(window);
        window->installEventFilter(shield);
        return shield;
    }

    void add(RouteInputShield* route)
    {
        remove(route);
        m_routes.emplace_back(route);
    }
    void remove(RouteInputShield* route)
    {
        std::erase_if(m_routes, [route](const QPointer<RouteInputShield>& r) { return r.isNull() || r == route; });
    }

private:
    explicit WindowShield(QQuickWindow* window) : QObject(window), m_window(window) { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            sitOutBeneath();
            break;
        default:
            break;
        }
        return false;
    }

    // Switches off, until this press is delivered, every enabled handler
    // that is neither in the topmost route nor above it in the overlay.
    void sitOutBeneath()
    {
        standBackUp();
        std::erase_if(m_routes, [](const QPointer<RouteInputShield>& r) { return r.isNull() || !r->routeItem(); });
        if (m_routes.empty())
            return;
        QQuickItem* top = m_routes.back()->routeItem();
        QQuickItem* overlay = top->parentItem();
        std::vector<QQuickItem*> lowerRoutes;
        for (const QPointer<RouteInputShield>& route : m_routes)
            if (route->routeItem() != top)
                lowerRoutes.push_back(route->routeItem());
        sitOut(m_window->contentItem(), top, overlay, lowerRoutes);
        // Restored once this press has been delivered: handlers that took no
        // grab on the press take no part in its release.
        if (!m_satOut.empty())
            QMetaObject::invokeMethod(this, &WindowShield::standBackUp, Qt::QueuedConnection);
    }

    void sitOut(QQuickItem* item, QQuickItem* top, QQuickItem* overlay, const std::vector<QQuickItem*>& lowerRoutes)
    {
        if (item == top)
            return;
        // In the overlay only the routes beneath the top one sit out: the
        // notice and the menus opened above keep their taps.
        if (item->parentItem() == overlay && std::ranges::find(lowerRoutes, item) == lowerRoutes.end())
            return;
        for (QObject* child : item->children()) {
            if (child->inherits("QQuickPointerHandler") && !child->inherits("QQuickHoverHandler")
                && child->property("enabled").toBool()) {
                child->setProperty("enabled", false);
                m_satOut.emplace_back(child);
            }
        }
        for (QQuickItem* child : item->childItems())
            sitOut(child, top, overlay, lowerRoutes);
    }

    void standBackUp()
    {
        for (const QPointer<QObject>& handler : std::exchange(m_satOut, {}))
            if (handler)
                handler->setProperty("enabled", true);
    }

    QQuickWindow* m_window;
    std::vector<QPointer<RouteInputShield>> m_routes;
    std::vector<QPointer<QObject>> m_satOut;
};

} // namespace

RouteInputShield::~RouteInputShield()
{
    detach();
}

void RouteInputShield::setContent(QQuickItem* content)
{
    if (m_content == content)
        return;
    detach();
    m_content = content;
    attach();
    Q_EMIT contentChanged();
}

void RouteInputShield::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        attach();
    else
        detach();
    Q_EMIT activeChanged();
}

void RouteInputShield::attach()
{
    if (!m_active || !m_content || !m_content->window())
        return;
    m_window = m_content->window();
    WindowShield::of(m_window)->add(this);
}

void RouteInputShield::detach()
{
    if (m_window)
        WindowShield::of(m_window)->remove(this);
    m_window = nullptr;
}

} // namespace velkani
