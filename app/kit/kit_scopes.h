#pragma once

// Lookups of the kit's scopes above an item: the desktop panel, the close
// claim of the nearest corner-close frame, the route (sheet, panel or dialog)
// that holds the item, the settings icon tone and the two-pane layout. A
// scope is an ancestor item that declares the marker property named below;
// looking one up registers no dependency.

#include "app/kit/sheets/sheet_close_claim.h"
#include "app/kit/two_pane_scope.h"

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velkani {

class KitScopes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // `velkaniPanelScope: true` on the surface of every desktop panel.
    Q_INVOKABLE static bool insidePanel(QQuickItem* item);
    // `velkaniCloseClaim` on every corner-close frame.
    Q_INVOKABLE static velkani::SheetCloseClaim* closeClaimAbove(QQuickItem* item);
    // `velkaniRoute` on the frame of every route the kit opens.
    Q_INVOKABLE static QObject* routeOf(QQuickItem* item);
    // `velkaniSettingsTone: true` on the settings icon tone marker.
    Q_INVOKABLE static bool insideSettingsTone(QQuickItem* item);
    // `velkaniTwoPane` on the home shell, set to its scope while the layout
    // is wide and to null while it is narrow.
    Q_INVOKABLE static velkani::TwoPaneScope* twoPaneOf(QQuickItem* item);

    Q_INVOKABLE static QSizeF panelSize(double windowWidth, double windowHeight);

    // The root overlay of the window that shows `context` (created when the
    // window has none yet), or null when the item is in no window.
    static QQuickItem* overlayOf(QQuickItem* context);
    // A hidden item of the kit that lives as long as the window that shows
    // `context`, made in `context`'s engine; null when it is in no window.
    static QQuickItem* windowAnchorOf(QQuickItem* context);
};

} // namespace velkani
