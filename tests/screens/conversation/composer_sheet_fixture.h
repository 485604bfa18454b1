#pragma once

// The composer over the real send road with its chat page in an offscreen
// window, so the composer's flows open their real sheets there; taps land
// on items found by name, popups included.

#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/screens/screens_qml.h"
#include "app/theme/theme_qml.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/conversation/composer_road_fixture.h"
#include "tests/support/wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace velkani::test {

class ComposerSheetFixture : public ComposerRoadFixture {
protected:
    static void SetUpTestSuite()
    {
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        registerKitQmlTypes();
        registerScreensQmlTypes();
    }
    ~ComposerSheetFixture() override
    {
        // The page item parents the chat: the chat goes first.
        m_composer.reset();
        m_chat.reset();
        m_window.reset();
    }

    // Opens the chat `contactId` as a page of a window.
    void openChatPage(const QString& contactId)
    {
        AppScope::instance().setState(&state());
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData(
            "import QtQuick\nWindow { width: 800; height: 700; Item { objectName: \"page\"; anchors.fill: parent } }",
            QUrl(QStringLiteral("inline.qml")));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_chat = std::make_unique<ConversationController>(m_window->findChild<QQuickItem*>(QStringLiteral("page")));
        m_chat->setContactId(contactId);
        openComposer();
    }

    // A visible item called `name`, in the item tree (popups included).
    QQuickItem* shown(const QString& name) const { return test::shownNamed(m_window->contentItem(), name); }
    static QQuickItem* shownIn(QQuickItem* root, const QString& name) { return test::shownNamed(root, name); }
    // Waits until `name` shows, then taps its centre.
    void tap(const QString& name)
    {
        VELKANI_WAIT_TRUE(shown(name) != nullptr);
        drawn();
        QQuickItem* item = shown(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Types `text` into the kit's prompt field inside the item `name`.
    void type(const QString& name, const QString& text)
    {
        VELKANI_WAIT_TRUE(shown(name) != nullptr);
        QQuickItem* field = test::shownNamed(shown(name), QStringLiteral("prompt-field"));
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->setProperty("text", text);
    }
    // Waits for a frame, so what changed before is laid out.
    void drawn()
    {
        bool swapped = false;
        const auto connection
            = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [&] { swapped = true; });
        m_window->update();
        VELKANI_WAIT_TRUE(swapped);
        QObject::disconnect(connection);
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace velkani::test
