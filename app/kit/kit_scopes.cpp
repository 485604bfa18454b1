/*
 * Finds what surrounds an item by walking up its visual parents to a marker property, then
 * converts the value found to the type asked for. It also keeps one hidden probe item per window,
 * remembered in a property of that window, through which the Controls overlay is read.
 */
#include "app/kit/kit_scopes.h"

#include "app/kit/sheets/panel_size.h"
#include "app/kit/sheets/sheet_close_claim.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace velkani {

namespace {

// Starts at the item itself, and the nearest marker wins. A marker that is declared but false or
// null is still a valid QVariant and ends the walk, so an inner scope can switch off an outer one.
// A null item gives an invalid value, which the callers turn into false or null.
QVariant markerAbove(QQuickItem* item, const char* marker)
{
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        const QVariant value = at->property(marker);
        if (value.isValid())
            return value;
    }
    return {};
}

// The overlay is a private type of Qt Quick Controls; its attached property
// reaches it from QML, so a hidden probe item reads it once per window.
constexpr char kOverlayProbe[] = "import QtQuick\nimport QtQuick.Templates as T\n"
                                 "Item { visible: false; readonly property Item overlay: T.Overlay.overlay }";
constexpr char kOverlayMarker[] = "velkaniOverlayProbe";

} // namespace

bool KitScopes::insidePanel(QQuickItem* item)
{
    return markerAbove(item, "velkaniPanelScope").toBool();
}

SheetCloseClaim* KitScopes::closeClaimAbove(QQuickItem* item)
{
    return qobject_cast<SheetCloseClaim*>(markerAbove(item, "velkaniCloseClaim").value<QObject*>());
}

QObject* KitScopes::routeOf(QQuickItem* item)
{
    return markerAbove(item, "velkaniRoute").value<QObject*>();
}

bool KitScopes::insideSettingsTone(QQuickItem* item)
{
    return markerAbove(item, "velkaniSettingsTone").toBool();
}

TwoPaneScope* KitScopes::twoPaneOf(QQuickItem* item)
{
    return qobject_cast<TwoPaneScope*>(markerAbove(item, "velkaniTwoPane").value<QObject*>());
}

QSizeF KitScopes::panelSize(double windowWidth, double windowHeight)
{
    return desktopPanelSize({ windowWidth, windowHeight });
}

QQuickItem* KitScopes::overlayOf(QQuickItem* context)
{
    QQuickItem* probe = windowAnchorOf(context);
    return probe ? probe->property("overlay").value<QQuickItem*>() : nullptr;
}

QQuickItem* KitScopes::windowAnchorOf(QQuickItem* context)
{
    QQuickWindow* window = context ? context->window() : nullptr;
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!window || !engine)
        return nullptr;
    auto* probe = window->property(kOverlayMarker).value<QQuickItem*>();
    if (!probe) {
        QQmlComponent component(engine);
        component.setData(kOverlayProbe, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Kit/overlay_probe.qml")));
        probe = qobject_cast<QQuickItem*>(component.beginCreate(engine->rootContext()));
        if (!probe)
            return nullptr;
        // Both parents are set before completeCreate, so the probe is already in the window when
        // its creation finishes; the attached overlay depends on that window. The QObject parent
        // also makes the probe go away with the window's content item.
        probe->setParent(window->contentItem());
        probe->setParentItem(window->contentItem());
        component.completeCreate();
        window->setProperty(kOverlayMarker, QVariant::fromValue(probe));
    }
    return probe;
}

} // namespace velkani
