#pragma once

// One page of the app's page table in a window of its own, over whatever
// state AppScope holds: opened with its values as the first page of a
// navigator, found by object name, tapped where it is drawn, read, and
// photographed.

#include "app/screens/home/home_controller.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_window.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace velkani::test {

class PageWindow {
public:
    static void registerTypes() { registerScreenWindowTypes(); }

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
        window = makeInlineWindow(m_engine, qml);
        ASSERT_TRUE(window);
        QMetaObject::invokeMethod(window.get(), "openPage", Q_ARG(QVariant, QVariant(source)), Q_ARG(QVariant, values));
        showExposed(*window);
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
    static QString notice() { return noticeEnglish(); }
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
    void tapItem(QQuickItem* item) { clickDrawn(*window, item); }
    bool drawFrame() { return drawWindowFrame(*window); }
    void shoot(const char* name)
    {
        drawFrame();
        saveScreenShots(window.get(), QString::fromUtf8(name));
    }

private:
    QQmlEngine m_engine;

public:
    // Made by the engine above, so it goes first.
    std::unique_ptr<QQuickWindow> window;
};

} // namespace velkani::test
