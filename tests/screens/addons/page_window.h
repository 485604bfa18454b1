#pragma once

// One page of the app's page table in a window of its own, over whatever
// state AppScope holds: opened with its values as the first page of a
// navigator, found by object name, tapped where it is drawn, read, and
// photographed.

#include "app/kit/kit_qml.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang_qml.h"
#include "app/screens/home/home_controller.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/theme/theme_qml.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velkani::test {

class PageWindow {
public:
    static void registerTypes()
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

    PageWindow() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    // Opens the page the home's page table calls `name`, with `values`.
    void open(const char* name, const QVariantMap& values = {})
    {
        const QUrl source = HomeController::builtPageSource(QString::fromUtf8(name));
        ASSERT_TRUE(source.isValid()) << name << " is not in the page table";
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls.Basic\nWindow {\n"
                               "  width: 420; height: 820\n"
                               "  property alias stack: stack\n"
                               "  function openPage(url, values) { stack.push(url, values) }\n"
                               "  StackView { id: stack; anchors.fill: parent }\n}\n";
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("inline.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        QMetaObject::invokeMethod(window.get(), "openPage", Q_ARG(QVariant, QVariant(source)), Q_ARG(QVariant, values));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(page()) << name << " did not open";
    }
    void close() { window.reset(); }

    QQuickItem* stack() const { return window->property("stack").value<QQuickItem*>(); }
    QQuickItem* page() const { return stack()->property("currentItem").value<QQuickItem*>(); }
    int depth() const { return stack()->property("depth").toInt(); }
    template <typename Controller> Controller* controller() const
    {
        return qobject_cast<Controller*>(page()->property("controller").value<QObject*>());
    }

    QQuickItem* shown(const QString& name) const { return shownNamed(window->contentItem(), name); }
    // Whether a shown item reads `text` (its English or its text).
    bool reads(const QString& text) const { return readsBelow(window->contentItem(), text); }
    // The English of the notice on show; empty when none is.
    static QString notice()
    {
        QQuickItem* current = NoticeSlot::instance()->current();
        return current ? current->property("english").toString() : QString();
    }
    // The shown item called `name` inside the shown item called `within`.
    QQuickItem* inside(const QString& within, const QString& name) const
    {
        QQuickItem* outer = shown(within);
        return outer ? shownNamed(outer, name) : nullptr;
    }
    // The English subtitle of the shown row called `row`.
    QString subtitleOf(const QString& row) const
    {
        QQuickItem* text = inside(row, QStringLiteral("panel-row-subtitle"));
        return text ? text->property("english").toString() : QString();
    }

    // Clicks the middle of the shown item called `name` once it is drawn.
    void tap(const QString& name)
    {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (item = shown(name)); })) << name.toStdString() << " is not shown";
        tapItem(item);
    }
    void tapItem(QQuickItem* item)
    {
        drawFrame();
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    }
    bool drawFrame()
    {
        bool drawn = false;
        const auto connection
            = QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { drawn = true; });
        window->update();
        const bool settled = waitUntil([&] { return drawn; });
        QObject::disconnect(connection);
        return settled;
    }
    void shoot(const char* name)
    {
        drawFrame();
        saveScreenShots(window.get(), QString::fromUtf8(name));
    }

private:
    static bool readsBelow(QQuickItem* root, const QString& text)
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

    QQmlEngine m_engine;

public:
    // Made by the engine above, so it goes first.
    std::unique_ptr<QQuickWindow> window;
};

} // namespace velkani::test
