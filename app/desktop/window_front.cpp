/*
 * Reads Qt's current focus state on each call, caching nothing; no focused window means false.
 */
#include "app/desktop/window_front.h"

#include <QGuiApplication>
#include <QWindow>

namespace velkani {

bool appWindowInFront()
{
    const QWindow* focused = QGuiApplication::focusWindow();
    return QGuiApplication::applicationState() == Qt::ApplicationActive && focused && focused->isVisible();
}

} // namespace velkani
