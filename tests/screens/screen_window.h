#pragma once

// What the screen tests' windows share: the app's QML modules with the
// state's scope registered as the app registers them, a window made from
// inline QML and shown, a drawn frame, the shown item of a name, a tap once
// an item rests where it is drawn, the texts shown and the notice on show.

#include "app/kit/kit_qml.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang_qml.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/theme/theme_qml.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/support/wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace velkani::test {

// The app's QML modules, the screens' included, and AppScope as the app
// registers it for every engine (the kit's app bar reads the state through it).
inline void registerScreenWindowTypes()
{
    registerL10nQmlTypes();
    registerThemeQmlTypes();
    registerKitQmlTypes();
    registerScreensQmlTypes();
    static const int registered = qmlRegisterSingletonType<AppScope>(
        "Velkani.State", 1, 0, "AppScope", [](QQmlEngine*, QJSEngine*) -> QObject* {
            QJSEngine::setObjectOwnership(&AppScope::instance(), QJSEngine::CppOwnership);
            return &AppScope::instance();
        });
    Q_UNUSED(registered);
}

// The window `engine` makes of `qml` with the app's modules; null, with
// the test failed, when the QML makes no window.
inline std::unique_ptr<QQuickWindow> makeInlineWindow(QQmlEngine& engine, const QByteArray& qml)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("inline.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        ADD_FAILURE() << component.errorString().toStdString();
    return window;
}

// Shows `window` and waits until it is exposed.
inline void showExposed(QQuickWindow& window)
{
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window)) << "the window was never exposed";
}

// The window of `qml`, shown and exposed; null when the QML makes none.
inline std::unique_ptr<QQuickWindow> showInlineWindow(QQmlEngine& engine, const QByteArray& qml)
{
    std::unique_ptr<QQuickWindow> window = makeInlineWindow(engine, qml);
    if (window)
        showExposed(*window);
    return window;
}

// Whether `window` drew a frame within `bound` of being asked for one: the
// frame lays out everything changed before it.
inline bool drawWindowFrame(QQuickWindow& window, std::chrono::milliseconds bound = kRealWorkBound)
{
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { drawn = true; });
    window.update();
    const bool settled = waitUntil([&] { return drawn; }, bound);
    QObject::disconnect(connection);
    return settled;
}

// A visible object called `name` in `window`, else a shown item of that
// name in its item tree (popups and list delegates lie outside the QObject
// tree).
inline QQuickItem* shownInWindow(QQuickWindow& window, const QString& name)
{
    for (QQuickItem* item : window.findChildren<QQuickItem*>(name))
        if (item->isVisible())
            return item;
    return shownNamed(window.contentItem(), name);
}

// Whether a shown item below `root` reads `text` (its English or its text).
inline bool readsBelow(QQuickItem* root, const QString& text)
{
    if (!root->isVisible())
        return false;
    if (root->property("english").toString() == text || root->property("text").toString() == text)
        return true;
    for (QQuickItem* child : root->childItems())
        if (readsBelow(child, text))
            return true;
    return false;
}

// The English text of the notice on show, empty when none is.
inline QString noticeEnglish()
{
    QQuickItem* notice = NoticeSlot::instance()->current();
    return notice ? notice->property("english").toString() : QString();
}

inline QPoint centreOfItem(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Clicks the middle of `item` after a frame has placed it.
inline void clickDrawn(QQuickWindow& window, QQuickItem* item)
{
    drawWindowFrame(window);
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOfItem(item));
}

// Clicks the item `find()` gives once two frames running drew it in one
// place (a menu or sheet still coming in would take the tap elsewhere); an
// item `find()` gives as null, or disabled when `enabledOnly`, is not there
// yet. The test fails when none came to rest.
template <typename Find>
void tapWhenSteady(QQuickWindow& window, Find find, const QString& name, bool enabledOnly = false,
    std::chrono::milliseconds frameBound = kRealWorkBound)
{
    QQuickItem* item = nullptr;
    std::optional<QPoint> drawnAt;
    QPoint centre;
    const bool steady = waitUntil([&] {
        item = drawWindowFrame(window, frameBound) ? find() : nullptr;
        if (!item || (enabledOnly && !item->isEnabled())) {
            drawnAt.reset();
            return false;
        }
        centre = centreOfItem(item);
        return std::exchange(drawnAt, centre) == centre;
    });
    ASSERT_TRUE(steady) << name.toStdString() << (item ? " kept moving" : " was never shown");
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre);
}

} // namespace velkani::test
