#pragma once

#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/theme/theme_qml.h"
#include "tests/support/wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velkani::test {

// The shown item called `name` below `root`, walking the items as drawn and
// skipping hidden branches: a repeater's entries and popups are no object
// children.
inline QQuickItem* shownNamed(QQuickItem* root, const QString& name)
{
    if (!root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = shownNamed(child, name))
            return found;
    return nullptr;
}

// A shown offscreen window made from inline QML with the app's modules.
class QmlWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        registerKitQmlTypes();
    }

    void load(const char* qml)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("inline.qml")));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    template <typename T = QQuickItem> T* find(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromUtf8(name));
    }

    QString text(const char* name) const { return find<QObject>(name)->property("text").toString(); }

    // The window position of the centre of the item called `name`.
    QPoint centreOf(const char* name) const
    {
        QQuickItem* item = find(name);
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // Waits for a frame: it lays out everything changed before it, so
    // geometry read afterwards is where the window draws it.
    void settle() { ASSERT_TRUE(drawFrame()) << "no frame was drawn"; }
    bool drawFrame()
    {
        bool drawn = false;
        const auto connection
            = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [&] { drawn = true; });
        m_window->update();
        const bool settled = waitUntil([&] { return drawn; });
        QObject::disconnect(connection);
        return settled;
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace velkani::test
