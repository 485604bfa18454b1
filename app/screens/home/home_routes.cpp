/*
 * Turns a screen's wish to navigate into either a direct call on the two-pane scope above the
 * asking item or a signal tagged with that item's window. An empty contact id or page name ends
 * the request before anything is emitted.
 */
#include "app/screens/home/home_routes.h"

#include "app/kit/kit_scopes.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQuickItem>

namespace velkani {

namespace {

QQuickWindow* windowOf(QQuickItem* item)
{
    return item ? item->window() : nullptr;
}

} // namespace

HomeRoutes::HomeRoutes(QObject* parent) : QObject(parent)
{
}

HomeRoutes* HomeRoutes::instance()
{
    // Lives with the application, so every engine and every C++ caller share it.
    static QPointer<HomeRoutes> routes;
    // The pointer clears itself when the application deletes the object, so a later call builds a
    // new one.
    if (!routes)
        routes = new HomeRoutes(QCoreApplication::instance());
    return routes;
}

HomeRoutes* HomeRoutes::create(QQmlEngine*, QJSEngine*)
{
    HomeRoutes* routes = instance();
    // Without this the engine would own the object that create() returns and could delete it under
    // other users.
    QJSEngine::setObjectOwnership(routes, QJSEngine::CppOwnership);
    return routes;
}

void HomeRoutes::openConversation(QQuickItem* from, const QString& contactId, const QString& replyTo)
{
    if (contactId.isEmpty())
        return;
    if (TwoPaneScope* pane = KitScopes::twoPaneOf(from)) {
        pane->open(contactId, replyTo);
        return;
    }
    Q_EMIT conversationPageRequested(windowOf(from), contactId, replyTo);
}

void HomeRoutes::pushPage(QQuickItem* from, const QString& name, const QVariantMap& properties)
{
    if (name.isEmpty())
        return;
    Q_EMIT pageRequested(windowOf(from), name, properties);
}

void HomeRoutes::replaceWithConversation(QQuickItem* page, const QString& contactId)
{
    if (contactId.isEmpty())
        return;
    Q_EMIT replaceRequested(windowOf(page), page, contactId);
}

} // namespace velkani
