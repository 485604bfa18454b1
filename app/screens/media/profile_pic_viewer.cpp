/*
 * Opens the profile photo page as a route and passes it the view's fields as properties. The
 * actions go along as a plain QObject pointer and change owner only once the route exists.
 */
#include "app/screens/media/profile_pic_viewer.h"

#include "app/data/velkani_storage.h"
#include "app/kit/sheets/kit_routes.h"

#include <QJSEngine>
#include <QQuickItem>
#include <QUrl>

namespace velkani {

namespace {

const QUrl kViewer(QStringLiteral("qrc:/qt/qml/Velkani/Screens/media/ProfilePicViewer.qml"));

} // namespace

void openProfilePicViewer(QQuickItem* context, const ProfilePicView& view, std::unique_ptr<AvatarActions> actions)
{
    const QString path = view.photoPath.value_or(QString());
    // The object has no parent yet when the page receives it; explicit C++ ownership keeps the QML
    // garbage collector from deleting it.
    if (actions)
        QJSEngine::setObjectOwnership(actions.get(), QJSEngine::CppOwnership);
    QObject* route = openRoute(context, kViewer,
        { { QStringLiteral("photoPath"), path },
            // Profile photos are sealed under keys of their own.
            { QStringLiteral("photoKey"), VelkaniStorage::instance().avatarKeyFor(path).value_or(QString()) },
            { QStringLiteral("initials"), view.initials }, { QStringLiteral("label"), view.label },
            { QStringLiteral("ring"), view.ring }, { QStringLiteral("group"), view.group },
            { QStringLiteral("focusCollection"), view.focus }, { QStringLiteral("official"), view.official },
            { QStringLiteral("actions"), QVariant::fromValue<QObject*>(actions.get()) } });
    // Without a route the unique_ptr keeps the actions and deletes them on return.
    if (route && actions)
        actions.release()->setParent(route);
}

} // namespace velkani
