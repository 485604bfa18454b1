#include "app/screens/conversation/page_pop.h"

#include <QJSEngine>
#include <QJSValue>
#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

void popRootPage(QQuickItem* navigator)
{
    QJSEngine* engine = navigator ? qjsEngine(navigator) : nullptr;
    if (!engine || navigator->property("depth").toInt() < 2)
        return;
    // StackView's pop takes script arguments: it is called as script.
    QJSValue stack = engine->toScriptValue(static_cast<QObject*>(navigator));
    stack.property(u"pop"_s).callWithInstance(stack);
}

} // namespace velkani
