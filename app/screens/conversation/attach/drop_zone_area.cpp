#include "app/screens/conversation/attach/drop_zone_area.h"

#include "app/kit/kit_scopes.h"
#include "app/platform/drop_bridge.h"
#include "app/screens/chats/root_navigator.h"

#include <QPointer>
#include <QQuickWindow>

namespace velkani {

namespace {

bool holds(const QQuickItem* outer, const QQuickItem* item)
{
    return outer == item || outer->isAncestorOf(item);
}

// The open popup an item of the overlay belongs to, when it blocks what lies
// under it: a modal popup, or a route of the kit (its barrier covers the
// window although the popup is not modal).
bool blocksBelow(const QQuickItem* overlayChild)
{
    if (!overlayChild->isVisible())
        return false;
    const QObject* popup = overlayChild->parent();
    if (!popup || !popup->inherits("QQuickPopup"))
        return false;
    if (popup->property("modal").toBool())
        return true;
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    return content && KitScopes::routeOf(content);
}

} // namespace

DropZoneAreaState::DropZoneAreaState(QQuickItem* parent) : QQuickItem(parent)
{
}

DropZoneAreaState::~DropZoneAreaState()
{
    // A bridge the app let go of first is gone already.
    if (m_zone && m_bridge && m_bridge == DropBridge::ofWindow())
        m_bridge->remove(m_zone);
}

void DropZoneAreaState::setDropEnabled(bool on)
{
    if (on == m_dropEnabled)
        return;
    m_dropEnabled = on;
    Q_EMIT dropEnabledChanged();
    if (isComponentComplete())
        _sync();
}

void DropZoneAreaState::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT labelChanged();
}

void DropZoneAreaState::componentComplete()
{
    QQuickItem::componentComplete();
    _sync();
}

void DropZoneAreaState::_sync()
{
    if (m_dropEnabled && !m_zone) {
        m_bridge = DropBridge::ofWindow();
        if (!m_bridge)
            return;
        const QPointer<DropZoneAreaState> self = this;
        m_zone = std::make_shared<DropZone>(DropZone {
            .contains = [self](QPointF point) { return self && self->_contains(point); },
            .onHover =
                [self](bool on) {
                    if (self)
                        self->_hover(on);
                },
            .onDrop =
                [self](const QStringList& paths, int folders) {
                    if (self)
                        self->_drop(paths, folders);
                },
        });
        m_bridge->add(m_zone);
        return;
    }
    if (!m_dropEnabled && m_zone) {
        if (m_bridge && m_bridge == DropBridge::ofWindow())
            m_bridge->remove(m_zone);
        m_zone.reset();
        _hover(false);
    }
}

bool DropZoneAreaState::topmost(QQuickItem* item)
{
    if (!item || !item->window())
        return false;
    if (QQuickItem* navigator = rootNavigatorOf(item)) {
        const auto* current = navigator->property("currentItem").value<QQuickItem*>();
        if (!current || !holds(current, item))
            return false;
    }
    QQuickItem* overlay = KitScopes::overlayOf(item);
    if (!overlay)
        return true;
    // Popups lie on the overlay in the order they stack: only those above
    // the one that holds the item (all, when none does) cover it.
    const QList<QQuickItem*> stacked = overlay->childItems();
    qsizetype from = 0;
    for (qsizetype i = 0; i < stacked.size(); ++i)
        if (holds(stacked[i], item))
            from = i + 1;
    for (qsizetype i = from; i < stacked.size(); ++i)
        if (blocksBelow(stacked[i]))
            return false;
    return true;
}

bool DropZoneAreaState::_contains(QPointF point)
{
    if (!window() || !isVisible() || width() <= 0 || height() <= 0 || !topmost(this))
        return false;
    return mapRectToScene(QRectF(0, 0, width(), height())).contains(point);
}

void DropZoneAreaState::_hover(bool on)
{
    if (on == m_hovered)
        return;
    m_hovered = on;
    Q_EMIT hoveredChanged();
}

void DropZoneAreaState::_drop(const QStringList& paths, int folders)
{
    Q_EMIT dropped(paths, folders);
}

} // namespace velkani
