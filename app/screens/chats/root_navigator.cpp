#include "app/screens/chats/root_navigator.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace velkani {

QQuickItem* rootNavigatorOf(QQuickItem* item)
{
    QQuickItem* found = nullptr;
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at->objectName() == u"navigator")
            found = at;
    return found;
}

void resetRootNavigator(QQuickItem* navigator, const QString& pageName)
{
    QQmlEngine* engine = navigator ? qmlEngine(navigator) : nullptr;
    if (!engine)
        return;
    // The navigator's parent keeps the component as long as the page it makes.
    auto* page = new QQmlComponent(engine, navigator);
    page->setData("import Velkani.Screens\nNamedPage {}", QUrl(QStringLiteral("reset.qml")));
    // StackView's replace takes its arguments only from JavaScript.
    QJSValue replace = engine->evaluate(
        QStringLiteral("(function (stack, page, name) { stack.replace(null, page, { name: name }) })"));
    replace.call({ engine->newQObject(navigator), engine->newQObject(page), QJSValue(pageName) });
}

} // namespace velkani
