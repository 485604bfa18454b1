// Renders the kit's gallery page in the light and the dark theme to PNG
// files in the folder given as the first argument (default: the current
// folder). Run it under Xvfb for real OpenGL rendering:
//   xvfb-run -a build/tests/kit/kit_gallery /tmp/kit-gallery

#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/theme/theme_qml.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    velkani::registerL10nQmlTypes();
    velkani::registerThemeQmlTypes();
    velkani::registerKitQmlTypes();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    if (!out.exists() && !QDir().mkpath(out.path()))
        return 1;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/KitGallery/KitGallery.qml")));
    std::unique_ptr<QObject> made(component.create());
    auto* page = qobject_cast<QQuickItem*>(made.get());
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(int(page->width()), int(page->height()));
    page->setParentItem(window.contentItem());
    window.show();

    int failures = 0;
    for (const bool dark : { false, true }) {
        velkani::ThemeQml::instance()->setDark(dark);
        // Lets the theme change and the spinners settle into a frame.
        QEventLoop settle;
        QTimer::singleShot(400, &settle, &QEventLoop::quit);
        settle.exec();
        const QString path
            = out.filePath(dark ? QStringLiteral("kit-gallery-dark.png") : QStringLiteral("kit-gallery-light.png"));
        if (!window.grabWindow().save(path))
            ++failures;
        else
            std::printf("%s\n", qPrintable(path));
    }
    return failures;
}
