/*
 * Hands QML calls on to the free functions that word handles and times, and writes to the
 * clipboard, all through one object per process.
 */
#include "app/kit/labels/kit_labels.h"

#include "app/kit/accounts/display_handle.h"
#include "app/kit/labels/time_labels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>

namespace velkani {

KitLabels* KitLabels::instance()
{
    static KitLabels* labels = new KitLabels;
    return labels;
}

KitLabels* KitLabels::create(QQmlEngine*, QJSEngine*)
{
    KitLabels* labels = instance();
    // C++ callers share this object through instance(), so the engine must not delete it.
    QJSEngine::setObjectOwnership(labels, QJSEngine::CppOwnership);
    return labels;
}

QString KitLabels::displayHandle(const QString& handle) const
{
    // The namespace prefix reaches the free function; without it the method would call itself.
    return velkani::displayHandle(handle);
}

QString KitLabels::formatTime(double timeMs) const
{
    return velkani::formatTime(qint64(timeMs));
}

QString KitLabels::formatLastSeen(double timeMs) const
{
    return velkani::formatLastSeen(qint64(timeMs));
}

void KitLabels::copy(const QString& text) const
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace velkani
