// Renders the kit's gallery pages in the light and the dark theme to PNG
// files in the folder given as the first argument (default: the current
// folder). Run it under Xvfb for real OpenGL rendering:
//   xvfb-run -a build/tests/kit/kit_gallery /tmp/kit-gallery

#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/state/app_scope.h"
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

namespace {

// Writes <page>-light.png and <page>-dark.png (the page name in kebab case);
// the number of pictures that could not be made.
int renderPage(QQmlEngine& engine, const QString& page, const QDir& out)
{
    QQmlComponent component(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/KitGallery/") + page + QStringLiteral(".qml")));
    std::unique_ptr<QObject> made(component.create());
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    QQuickWindow window;
    window.resize(int(item->width()), int(item->height()));
    item->setParentItem(window.contentItem());
    window.show();

    // KitGalleryRows -> kit-gallery-rows.
    QString stem;
    for (const QChar c : page)
        stem += c.isUpper() ? (stem.isEmpty() ? QString() : QStringLiteral("-")) + c.toLower() : QString(c);
    int failures = 0;
    for (const bool dark : { false, true }) {
        velkani::ThemeQml::instance()->setDark(dark);
        // Lets the theme change, the colour animations (slow under Xvfb's
        // software rendering) and the spinners settle into a frame.
        QEventLoop settle;
        QTimer::singleShot(1500, &settle, &QEventLoop::quit);
        settle.exec();
        const QString path = out.filePath(stem + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        if (!window.grabWindow().save(path))
            ++failures;
        else
            std::printf("%s\n", qPrintable(path));
    }
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    velkani::registerL10nQmlTypes();
    velkani::registerThemeQmlTypes();
    velkani::registerKitQmlTypes();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    if (!out.exists() && !QDir().mkpath(out.path()))
        return 1;

    // The bars read the application state through AppScope; the gallery has none.
    qmlRegisterSingletonInstance("Velkani.State", 1, 0, "AppScope", &velkani::AppScope::instance());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    int failures = 0;
    for (const char* page : { "KitGallery", "KitGalleryRows", "KitGalleryCards", "KitGalleryTopics" })
        failures += renderPage(engine, QString::fromLatin1(page), out);
    return failures;
}
