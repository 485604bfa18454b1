#include "app/main/app_entry.h"

#include "app/l10n/lang_qml.h"
#include "app/theme/theme_qml.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace velkani {

AppRuntime::AppRuntime(QStringList arguments, const VelkaniMessenger& messenger, QQuickWindow* window)
    : QObject(window), m_arguments(std::move(arguments)), m_messenger(messenger), m_window(window),
      m_engine(new QQmlEngine(this))
{
    // The QML modules live in static libraries: their types are registered
    // explicitly, and their files are found under the resource prefix.
    static const bool registered = [] {
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        return true;
    }();
    Q_UNUSED(registered);
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

AppRuntime::~AppRuntime() = default;

bool AppRuntime::mountRoot()
{
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Main/Root.qml")));
    QObject* object = component.create();
    m_root = qobject_cast<QQuickItem*>(object);
    if (!m_root) {
        delete object;
        return false;
    }
    m_root->setParent(this);
    m_root->setParentItem(m_window->contentItem());
    // The root always fills the window.
    auto fit = [this] { m_root->setSize(m_window->size()); };
    connect(m_window, &QWindow::widthChanged, m_root, fit);
    connect(m_window, &QWindow::heightChanged, m_root, fit);
    fit();
    return true;
}

} // namespace velkani

extern "C" __attribute__((visibility("default"))) int velkani_app_main(const VelkaniAppContext* context)
{
    if (!context || !context->messenger || !context->window)
        return 1;
    QStringList arguments;
    for (int i = 0; i < context->argc; ++i)
        arguments.append(QString::fromUtf8(context->argv[i]));
    auto* window = static_cast<QQuickWindow*>(context->window);
    auto* runtime = new velkani::AppRuntime(std::move(arguments), *context->messenger, window);
    return runtime->mountRoot() ? 0 : 2;
}
